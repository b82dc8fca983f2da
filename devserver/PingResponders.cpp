/*
 * Answers UDP queries on loopback in the manner the current mode asks for, and accepts TCP
 * connections just to close them again. Incoming datagrams are recorded first; one with the query
 * prefix is then answered at once or after the set delay, unless the mode is silent. The mode also
 * decides which payload goes out and from which of two sockets. Both classes need listen() before
 * anything can arrive, and a running event loop to react to it.
 */
#include "devserver/PingResponders.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>

DevQueryResponder::DevQueryResponder(Mode mode, int delayMs)
    : m_mode(mode)
    , m_delayMs(delayMs)
{
    QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { onReadyRead(); });
}

quint16 DevQueryResponder::listen(quint16 port)
{
    if (!m_socket.bind(QHostAddress::LocalHost, port))
        return 0;
    // This socket gets a free port of its own, so a reply sent through it reaches the client from
    // a port it did not ask.
    m_otherPort.bind(QHostAddress::LocalHost, 0);
    return m_socket.localPort();
}

QByteArray DevQueryResponder::infoReply(const QString &name)
{
    // Header, 'I', protocol, then name, map, folder and game as C strings.
    QByteArray reply(4, char(0xFF));
    reply.append('I');
    reply.append(char(17));
    for (const QByteArray &text :
         {name.toUtf8(), QByteArray("harbour"), QByteArray("quarns"), QByteArray("Quarns")}) {
        reply.append(text);
        reply.append('\0');
    }
    return reply;
}

QByteArray DevQueryResponder::challengeReply()
{
    QByteArray reply(4, char(0xFF));
    reply.append('A');
    // The length is given so that exactly four bytes follow the type letter, with no terminator.
    reply.append("\x12\x34\x56\x78", 4);
    return reply;
}

void DevQueryResponder::onReadyRead()
{
    // One readyRead can stand for several datagrams, and Qt does not repeat it for those left
    // unread, so the queue is drained here.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        // Recorded before the filter below, so requests() also shows datagrams that get no answer.
        m_requests.append(datagram.data());
        if (m_mode == Mode::Silent || !datagram.data().startsWith("\xFF\xFF\xFF\xFFT"))
            continue;
        const QHostAddress to = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        // The delay is taken when the request arrives, but answer() reads the mode when it runs: a
        // setMode() during the wait changes the pending reply.
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, &m_socket, [this, to, port] { answer(to, port); });
        else
            answer(to, port);
    }
}

void DevQueryResponder::answer(const QHostAddress &to, quint16 port)
{
    switch (m_mode) {
    case Mode::Plain:
        m_socket.writeDatagram(infoReply(QStringLiteral("Quarns demo server")), to, port);
        break;
    case Mode::Challenge:
        m_socket.writeDatagram(challengeReply(), to, port);
        break;
    case Mode::WrongPort:
        m_otherPort.writeDatagram(infoReply(QStringLiteral("Quarns demo server")), to, port);
        break;
    case Mode::Noise:
        m_socket.writeDatagram(QByteArray("hello"), to, port);
        m_socket.writeDatagram(infoReply(QStringLiteral("Quarns demo server")), to, port);
        break;
    case Mode::Silent:
        break;
    }
}

quint16 DevConnectResponder::listen(quint16 port)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            // The measurement only needs the connection to open.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        }
    });
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return 0;
    return m_server.serverPort();
}
