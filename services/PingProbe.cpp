#include "services/PingProbe.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace {

constexpr qint64 kMaxDatagramSize = 1400;

bool inIPv4Range(quint32 address, quint32 network, int prefixLength)
{
    const quint32 mask = prefixLength == 0 ? 0 : ~quint32(0) << (32 - prefixLength);
    return (address & mask) == (network & mask);
}

} // namespace

QByteArray a2sInfoRequest()
{
    QByteArray request(4, char(0xFF));
    request.append('T');
    request.append("Source Engine Query");
    request.append('\0');
    return request;
}

bool isQueryReply(const QByteArray &datagram)
{
    return datagram.startsWith(QByteArray(4, char(0xFF)));
}

bool isRefusedPingAddress(const QHostAddress &input)
{
    QHostAddress address = input;
    bool mapped = false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
    }
    if (address.isNull())
        return true;
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() ||
        address.isBroadcast() || address.isUniqueLocalUnicast())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        // 0.0.0.0/8 reaches this machine; then the private-use ranges.
        return inIPv4Range(v4, 0x00000000, 8) || inIPv4Range(v4, 0x0A000000, 8) ||
               inIPv4Range(v4, 0xAC100000, 12) || inIPv4Range(v4, 0xC0A80000, 16);
    }
    // "::" reaches this machine as well.
    return address == QHostAddress(QHostAddress::AnyIPv6);
}

bool isPingableAddress(const QHostAddress &address)
{
    return !isRefusedPingAddress(address);
}

void probeUdp(QObject *owner, const QHostAddress &address, quint16 port, int timeoutMs,
              PingDone done)
{
    auto *socket = new QUdpSocket(owner);
    auto finished = std::make_shared<bool>(false);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto finish = [socket, finished, done](int milliseconds) {
        if (*finished)
            return;
        *finished = true;
        socket->deleteLater();
        done(milliseconds);
    };

    QObject::connect(socket, &QUdpSocket::readyRead, socket, [=] {
        while (!*finished && socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram(kMaxDatagramSize);
            // Only the server itself answers: same address, same port.
            if (datagram.senderPort() != int(port) ||
                !datagram.senderAddress().isEqual(address, QHostAddress::ConvertV4MappedToIPv4) ||
                !isQueryReply(datagram.data()))
                continue;
            finish(int(clock->elapsed()));
        }
    });
    QTimer::singleShot(timeoutMs, socket, [finish] { finish(-1); });

    if (socket->writeDatagram(a2sInfoRequest(), address, port) < 0)
        finish(-1);
}

void probeTcp(QObject *owner, const QHostAddress &address, quint16 port, int timeoutMs,
              PingDone done)
{
    auto *socket = new QTcpSocket(owner);
    auto finished = std::make_shared<bool>(false);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto finish = [socket, finished, done](int milliseconds) {
        if (*finished)
            return;
        *finished = true;
        socket->abort();
        socket->deleteLater();
        done(milliseconds);
    };

    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [finish, clock] { finish(int(clock->elapsed())); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [finish] { finish(-1); });
    QTimer::singleShot(timeoutMs, socket, [finish] { finish(-1); });
    socket->connectToHost(address, port, QIODevice::ReadWrite);
}
