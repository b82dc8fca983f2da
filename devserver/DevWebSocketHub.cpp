/*
 * Keeps the list of open WebSocket connections and carries JSON messages between them and the
 * registered handlers. adopt() takes over a socket and wires its signals; onText() parses a frame,
 * finds the connection it came from and calls the handler for its "type", which may tie the
 * connection to a user through setUser(). Sending and the online checks go by that user id, and
 * onClosed() takes the entry out again.
 */
#include "devserver/DevWebSocketHub.h"

#include <QJsonDocument>
#include <QWebSocket>

DevWebSocketHub::DevWebSocketHub(QObject *parent)
    : QObject(parent)
{
}

DevWebSocketHub::~DevWebSocketHub()
{
    // Disconnecting first keeps abort() from reaching onClosed(), which would remove entries from
    // the list being walked.
    for (Connection &c : m_connections) {
        c.socket->disconnect(this);
        c.socket->abort();
        delete c.socket;
    }
}

void DevWebSocketHub::adopt(std::unique_ptr<QWebSocket> owned)
{
    QWebSocket *socket = owned.release();
    // A refused socket never enters the list and has no signals connected, so nothing is reported
    // for it.
    if (m_refuse) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_connections.append(Connection{socket, 0, {}});
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { onText(socket, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onClosed(socket); });
}

void DevWebSocketHub::onMessage(const QString &type, MessageHandler handler)
{
    m_handlers.insert(type, std::move(handler));
}

void DevWebSocketHub::send(QWebSocket *socket, const QJsonObject &message)
{
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

int DevWebSocketHub::sendToUser(int userId, const QJsonObject &message)
{
    return sendToOtherConnections(userId, {}, message);
}

int DevWebSocketHub::sendToOtherConnections(int userId, const QByteArray &token,
                                            const QJsonObject &message)
{
    int sent = 0;
    for (Connection &c : m_connections) {
        // User 0 stands for connections that have not authenticated, so it never matches; an empty
        // token excludes nobody.
        if (c.userId == userId && userId != 0 && (token.isEmpty() || c.token != token)) {
            send(c.socket, message);
            ++sent;
        }
    }
    return sent;
}

bool DevWebSocketHub::isOnline(int userId) const
{
    for (const Connection &c : m_connections) {
        if (c.userId == userId && userId != 0)
            return true;
    }
    return false;
}

QList<int> DevWebSocketHub::onlineUsers() const
{
    QList<int> users;
    for (const Connection &c : m_connections) {
        if (c.userId != 0 && !users.contains(c.userId))
            users.append(c.userId);
    }
    return users;
}

void DevWebSocketHub::setUser(Connection &connection, int userId)
{
    // Read before the assignment, so that a user's second connection does not announce them again.
    const bool wasOnline = isOnline(userId);
    connection.userId = userId;
    if (!wasOnline && userId != 0)
        Q_EMIT userOnline(userId);
}

void DevWebSocketHub::dropAll()
{
    // A copy is walked because abort() can lead to onClosed(), which changes m_connections.
    const auto sockets = m_connections;
    for (const Connection &c : sockets)
        c.socket->abort();
}

void DevWebSocketHub::dropUser(int userId)
{
    const auto sockets = m_connections;
    for (const Connection &c : sockets) {
        if (c.userId == userId)
            c.socket->abort();
    }
}

void DevWebSocketHub::onText(QWebSocket *socket, const QString &text)
{
    // Text that is not a JSON object becomes an empty object; it is still reported through
    // messageReceived.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    for (Connection &c : m_connections) {
        if (c.socket != socket)
            continue;
        Q_EMIT messageReceived(c.userId, message);
        const auto handler = m_handlers.constFind(message.value("type").toString());
        if (handler != m_handlers.constEnd())
            (*handler)(c, message);
        // Checked after the handler ran, since the handler may only now have set the user id and
        // sent its answer.
        if (m_closeAfterAuth && c.userId != 0 && message.value("type").toString() == "auth")
            socket->close();
        return;
    }
}

void DevWebSocketHub::onClosed(QWebSocket *socket)
{
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        if (m_connections[i].socket != socket)
            continue;
        const int userId = m_connections[i].userId;
        // Removed before isOnline() is asked, so only the other connections count: with two open,
        // closing one emits no userOffline.
        m_connections.removeAt(i);
        socket->deleteLater();
        if (userId != 0 && !isOnline(userId))
            Q_EMIT userOffline(userId);
        Q_EMIT connectionClosed();
        return;
    }
}
