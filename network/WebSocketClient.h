#pragma once

#include <QAbstractSocket>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QElapsedTimer>

#include <functional>
#include <memory>

class QWebSocket;

// The launcher's one realtime channel to the maker's WebSocket server: it
// authenticates with the session's access token, keeps a heartbeat,
// reconnects with exponential back-off, turns the friend events into typed
// signals and passes every other message on whole through messageReceived.
// AuthService alone decides when it connects (address and token) and when it
// stops. A lost channel is never given up: after the back-off's attempts it
// is tried once a minute, and at once when the network comes back.
class WebSocketClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectionChanged)
    // The channel was lost (or never came up) and is being tried again.
    Q_PROPERTY(bool reconnecting READ isReconnecting NOTIFY reconnectingChanged)

public:
    static constexpr int kHeartbeatIntervalMs = 30000;
    static constexpr int kMaxMissedHeartbeats = 3;
    static constexpr int kReconnectBaseDelayMs = 1000;
    static constexpr int kReconnectMaxDelayMs = 30000;
    static constexpr int kMaxReconnectAttempts = 10;
    // After the back-off's attempts: one attempt a minute until the channel
    // is back or stopped.
    static constexpr int kSlowRetryDelayMs = 60000;
    // The back-off starts afresh only after a channel that stayed up this
    // long: a server that accepts the session and drops it at once is
    // tried on the growing delays, not every second.
    static constexpr int kStableAfterMs = 60000;
    // A connection whose opening handshake has not completed by then is given
    // up like a lost one; Qt's client socket has no limit of its own.
    static constexpr int kConnectTimeoutMs = 30000;
    // Larger messages or frames close the connection (which then takes the
    // usual back-off): the server's messages are small JSON objects.
    static constexpr qint64 kMaxIncomingMessageBytes = 1024 * 1024;
    // Bytes the socket reads ahead of the message handling, so a burst
    // waits in the kernel instead of piling up in memory.
    static constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;

    explicit WebSocketClient(QObject *parent = nullptr);
    ~WebSocketClient() override;

    bool isConnected() const;
    bool isReconnecting() const { return m_reconnecting; }

    // Tests shorten the heartbeat and the back-off; the rules stay the same.
    void setHeartbeatInterval(int milliseconds) { m_heartbeatIntervalMs = milliseconds; }
    void setReconnectDelays(int baseMilliseconds, int maxMilliseconds);
    void setSlowRetryDelay(int milliseconds) { m_slowRetryDelayMs = milliseconds; }
    void setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }
    // Milliseconds on a steady clock; tests step it by hand.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Attempts since the channel was last up.
    int reconnectAttempts() const { return m_reconnectAttempts; }

    Q_INVOKABLE void connectToServer(const QString &url, const QString &token);
    // Closes at the caller's request; no reconnect follows.
    Q_INVOKABLE void disconnect();
    Q_INVOKABLE void sendStatusUpdate(const QString &status, int gameId);
    Q_INVOKABLE void sendStatusUpdate(const QString &status);

    // Takes a new address and token (after a renewal of the tokens);
    // connects only when the channel is neither up, nor on its way up, nor
    // waiting for its next attempt. The back-off is kept: only a new
    // session (connectToServer), a channel that stayed up or the network
    // coming back start it afresh.
    void ensureConnected(const QString &url, const QString &token);
    void sendTyping(int toUserId);

    // From the first loss on, the system's reachability report (where Qt
    // has a backend for it) calls networkCameBack(); the timer runs anyway.
    void followNetworkReachability();

public Q_SLOTS:
    // The network is back: a channel waiting for its next attempt tries at
    // once, with the back-off from the start.
    void networkCameBack();

Q_SIGNALS:
    void connectionChanged();
    void reconnectingChanged();
    // The channel went down without being asked to (or could not be
    // opened): whatever it would have told meanwhile may be missed.
    void connectionLost();
    void friendStatusChanged(int userId, const QString &status, int gameId,
                             const QString &gameName);
    void friendRequestReceived(int fromUserId, const QString &fromUsername,
                               const QString &fromFriendId, int friendshipId);
    void friendAccepted(int userId, const QString &username, const QString &friendId);
    void messageReceived(const QJsonObject &message);
    void connectionError(const QString &error);
    void authenticated(int userId, const QJsonArray &friends);
    void authRejected(const QString &message);

private Q_SLOTS:
    void onConnected();
    void onDisconnected();
    void onTextMessageReceived(const QString &message);
    void onError(QAbstractSocket::SocketError error);
    void tryReconnect();
    void sendHeartbeat();
    void onConnectTimeout();

private:
    void openSocket();
    // A channel stopped by a refused authentication (or still waiting for
    // one) tries the renewed token now, keeping the back-off's step.
    void reopenWithNewToken();
    // The next attempt after a loss, on the back-off's delay.
    void scheduleReconnect(bool wasAuthenticated);
    void dropSocket();
    bool isSocketState(QAbstractSocket::SocketState state) const;
    void sendJson(const QJsonObject &message);
    void handleAuthSuccess(const QJsonObject &message);
    void handleAuthError(const QJsonObject &message);
    void setReconnecting(bool reconnecting);
    void watchReachability();

    // A fresh socket per connection: a late notification of a replaced
    // connection can then never be mistaken for one of the current.
    std::unique_ptr<QWebSocket> m_socket;
    QTimer m_reconnectTimer;
    QTimer m_heartbeatTimer;
    QTimer m_connectTimer;
    QString m_url;
    QString m_token;
    int m_reconnectAttempts = 0;
    // The back-off's step: each attempt advances it. It starts afresh only
    // when a channel stayed up for kStableAfterMs, the network came back or
    // a new session connects; an authentication or a renewal of the tokens
    // alone does not.
    int m_backOffStep = 0;
    // When the channel was last authenticated, on m_clock.
    qint64 m_upSince = 0;
    QElapsedTimer m_monotonic;
    Clock m_clock;
    int m_missedHeartbeats = 0;
    bool m_isAuthenticated = false;
    bool m_stopReconnecting = false;
    bool m_reconnecting = false;
    // Set by disconnect(): the end of the connection is no loss.
    bool m_closedOnRequest = false;
    bool m_followReachability = false;
    bool m_watchingReachability = false;
    int m_heartbeatIntervalMs = kHeartbeatIntervalMs;
    int m_reconnectBaseDelayMs = kReconnectBaseDelayMs;
    int m_reconnectMaxDelayMs = kReconnectMaxDelayMs;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    int m_slowRetryDelayMs = kSlowRetryDelayMs;
};
