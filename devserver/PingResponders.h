#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QUdpSocket>

// Game-server stand-ins on loopback for the launcher's ping measurement: a
// UDP server that answers the Source engine server query (A2S_INFO), and a
// TCP server that accepts connections. The demo points its server list at
// them; tests make them misbehave.
class DevQueryResponder {
public:
    enum class Mode {
        Plain,     // answers with an info reply
        Challenge, // answers with a challenge reply (the client must ask again)
        WrongPort, // answers from another port than the one asked
        Silent,    // never answers
        Noise,     // sends a datagram that is no query reply, then the info reply
    };

    explicit DevQueryResponder(Mode mode = Mode::Plain, int delayMs = 0);

    // 127.0.0.1; port 0 picks a free one. Returns the port or 0.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_socket.localPort(); }

    void setMode(Mode mode) { m_mode = mode; }
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    // Every request datagram received so far.
    const QList<QByteArray> &requests() const { return m_requests; }

    static QByteArray infoReply(const QString &name);
    static QByteArray challengeReply();

private:
    void onReadyRead();
    void answer(const QHostAddress &to, quint16 port);

    Mode m_mode;
    int m_delayMs;
    QUdpSocket m_socket;
    QUdpSocket m_otherPort;
    QList<QByteArray> m_requests;
};

class DevConnectResponder {
public:
    // 127.0.0.1; port 0 picks a free one. Returns the port or 0.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};
