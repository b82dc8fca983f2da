#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QWebSocket;

// The WebSocket side of the stand-in: one JSON object per text frame. Areas
// register handlers per message "type"; the sign-in area marks connections
// as belonging to a user once they authenticated.
class DevWebSocketHub : public QObject {
    Q_OBJECT
public:
    struct Connection {
        QWebSocket *socket = nullptr;
        int userId = 0; // 0 until authenticated
        QString device;
        QByteArray token; // the access token it authenticated with
    };
    using MessageHandler = std::function<void(Connection &, const QJsonObject &)>;

    explicit DevWebSocketHub(QObject *parent = nullptr);
    ~DevWebSocketHub() override;

    void adopt(std::unique_ptr<QWebSocket> socket);
    void onMessage(const QString &type, MessageHandler handler);

    void send(QWebSocket *socket, const QJsonObject &message);
    // Sends to every authenticated connection of the user; returns how many.
    int sendToUser(int userId, const QJsonObject &message);
    // The same, but not to the connections that authenticated with
    // `token` (the launcher whose request made the change).
    int sendToOtherConnections(int userId, const QByteArray &token, const QJsonObject &message);
    bool isOnline(int userId) const;
    QList<int> onlineUsers() const;
    int connectionCount() const { return int(m_connections.size()); }
    // The open connections' sockets (tests change how they send).
    QList<QWebSocket *> sockets() const
    {
        QList<QWebSocket *> out;
        for (const Connection &c : m_connections)
            out.append(c.socket);
        return out;
    }

    // Test controls.
    void dropAll();
    void dropUser(int userId);
    // Closes every new connection right after it was accepted.
    void setRefuseConnections(bool refuse) { m_refuse = refuse; }
    // Closes every connection right after it authenticated (the answer to
    // "auth" is sent first).
    void setCloseAfterAuth(bool close) { m_closeAfterAuth = close; }

Q_SIGNALS:
    void messageReceived(int userId, const QJsonObject &message);
    void userOnline(int userId);
    void userOffline(int userId);
    void connectionClosed();

public:
    // Called by the sign-in area when a connection authenticated.
    void setUser(Connection &connection, int userId);

private:
    void onText(QWebSocket *socket, const QString &text);
    void onClosed(QWebSocket *socket);

    QList<Connection> m_connections;
    QHash<QString, MessageHandler> m_handlers;
    bool m_refuse = false;
    bool m_closeAfterAuth = false;
};
