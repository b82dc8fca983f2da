#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A raw TCP server on loopback for the cases a real server would not
// produce: it accepts connections and then either closes them at once, never
// answers, sends the headers of an answer and then nothing more, or closes
// each connection once a whole request came (as a relay that passed the
// request on and lost the answer). connections() counts what arrived,
// requests() the whole requests; received() holds the bytes of every
// connection (for example the request lines).
class MisbehavingPeer {
public:
    enum class Mode { CloseAtOnce, NeverAnswer, HeadersThenSilence, CloseAfterRequest };

    explicit MisbehavingPeer(Mode mode)
        : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                m_sockets.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray data = socket->readAll();
                    m_received += data;
                    const QByteArray request = socket->property("request").toByteArray() + data;
                    socket->setProperty("request", request);
                    // Once the request's headers are in: a 200 that promises
                    // a body, one byte of it, and silence.
                    if (m_mode == Mode::HeadersThenSilence && request.contains("\r\n\r\n") &&
                        !socket->property("answered").toBool()) {
                        socket->setProperty("answered", true);
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 100\r\n\r\n{");
                    }
                    if (m_mode == Mode::CloseAfterRequest && isWhole(request)) {
                        ++m_requests;
                        socket->close();
                    }
                });
                if (m_mode == Mode::CloseAtOnce)
                    socket->close();
            }
        });
    }
    ~MisbehavingPeer()
    {
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
            if (socket)
                socket->abort();
        }
    }

    void setMode(Mode mode) { m_mode = mode; }
    quint16 port() const { return m_server.serverPort(); }
    QString httpUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QString wsUrl() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port()); }
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }
    QByteArray received() const { return m_received; }

private:
    // The head and as much body as it announces.
    static bool isWhole(const QByteArray &request)
    {
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        qsizetype length = 0;
        for (const QByteArray &line : request.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        return request.size() >= end + 4 + length;
    }

    Mode m_mode;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_connections = 0;
    int m_requests = 0;
    QByteArray m_received;
};
