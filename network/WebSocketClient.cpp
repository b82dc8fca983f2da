/*
 * Runs the authenticated WebSocket channel: it opens a socket, sends the token, hands incoming
 * messages out as signals and reconnects after a loss. Each attempt gets a new QWebSocket from
 * openSocket(); onConnected() sends the authentication, and only handleAuthSuccess() makes the
 * channel count as connected and starts the heartbeat. Losses arrive in onDisconnected(), which
 * plans the next attempt unless m_stopReconnecting is set. That flag separates a wanted end or a
 * refused token from a loss, while m_closedOnRequest marks the wanted end alone. m_backOffStep
 * carries the growing delay across attempts and even across short-lived authentications.
 */
#include "network/WebSocketClient.h"

#include "core/Log.h"
#include "platform/PeerText.h"

#include <QJsonDocument>
#include <QNetworkInformation>
#include <QSysInfo>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

WebSocketClient::WebSocketClient(QObject *parent)
    : QObject(parent)
{
    m_monotonic.start();
    // Milliseconds since construction. Only the difference between two readings is used, to tell
    // how long a channel stayed up, so the starting point does not matter.
    m_clock = [this] { return m_monotonic.elapsed(); };
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &WebSocketClient::tryReconnect);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &WebSocketClient::sendHeartbeat);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &WebSocketClient::onConnectTimeout);
}

WebSocketClient::~WebSocketClient()
{
    m_stopReconnecting = true;
    m_reconnectTimer.stop();
    m_heartbeatTimer.stop();
    m_connectTimer.stop();
    if (m_socket) {
        // Cut before closing, so that the close cannot call onDisconnected() on an object being
        // destroyed and plan another attempt from there.
        QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

void WebSocketClient::setReconnectDelays(int baseMilliseconds, int maxMilliseconds)
{
    m_reconnectBaseDelayMs = baseMilliseconds;
    m_reconnectMaxDelayMs = maxMilliseconds;
}

bool WebSocketClient::isSocketState(QAbstractSocket::SocketState state) const
{
    // Without a socket the state reads as unconnected, so callers need no null check of their own:
    // a true answer for another state proves that m_socket is set.
    return m_socket ? m_socket->state() == state : state == QAbstractSocket::UnconnectedState;
}

bool WebSocketClient::isConnected() const
{
    // An open socket is not enough: between onConnected() and auth_success the server has not
    // accepted the token yet.
    return m_isAuthenticated && isSocketState(QAbstractSocket::ConnectedState);
}

void WebSocketClient::openSocket()
{
    // The old socket goes first, whatever its state, so at most one socket reports to this object.
    dropSocket();
    m_socket = std::make_unique<QWebSocket>(QString(), QWebSocketProtocol::Version13);
    QWebSocket *socket = m_socket.get();
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingMessageBytes);
    socket->setReadBufferSize(kReadBufferBytes);
    // Each notification is acted on only while its socket is the current one.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket == m_socket.get())
            onConnected();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket == m_socket.get())
            onDisconnected();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &message) {
        if (socket == m_socket.get())
            onTextMessageReceived(message);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError error) {
                if (socket == m_socket.get())
                    onError(error);
            });
    // Started before open(), so it also covers the host lookup. onConnected() and onDisconnected()
    // stop it, and a new attempt restarts it in full.
    m_connectTimer.start(m_connectTimeoutMs);
    socket->open(QUrl(m_url));
}

void WebSocketClient::dropSocket()
{
    if (!m_socket)
        return;
    // Released before anything else, so isConnected() is already false when connectionChanged goes
    // out. With the signals cut, closing does not reach onDisconnected(): no reconnect is planned
    // for a socket that is being replaced, and the change has to be announced here by hand.
    // deleteLater() lets the socket outlive one of its own signal handlers, since a message
    // handler may lead here.
    QWebSocket *old = m_socket.release();
    QObject::disconnect(old, nullptr, this, nullptr);
    const bool wasOpen = old->state() != QAbstractSocket::UnconnectedState;
    if (wasOpen)
        old->close(QWebSocketProtocol::CloseCodeNormal);
    old->deleteLater();
    if (wasOpen)
        Q_EMIT connectionChanged();
}

void WebSocketClient::setReconnecting(bool reconnecting)
{
    if (m_reconnecting == reconnecting)
        return;
    // Set before the signal, so listeners read the new value; repeated calls with the same value
    // stay silent.
    m_reconnecting = reconnecting;
    Q_EMIT reconnectingChanged();
}

void WebSocketClient::connectToServer(const QString &url, const QString &token)
{
    m_url = url;
    m_token = token;
    // A wanted new start: the counters and the back-off return to zero, and both stop flags are
    // lifted so that later losses are retried. reopenWithNewToken() leaves the back-off alone
    // instead.
    m_reconnectAttempts = 0;
    m_missedHeartbeats = 0;
    m_isAuthenticated = false;
    m_stopReconnecting = false;
    m_closedOnRequest = false;
    m_backOffStep = 0;
    m_reconnectTimer.stop();
    m_heartbeatTimer.stop();
    logInfo(QStringLiteral("WS: Connecting to ") + url);
    // openSocket closes a connection that is still up first.
    openSocket();
}

// Brings the channel up with the given token without disturbing what already works. An
// authenticated channel or an attempt still connecting is left running; the new token is only
// stored, for the next authentication. A waiting reconnect timer is left running too. An open
// socket that is not authenticated yet is replaced through reopenWithNewToken(). After
// disconnect(), or when there has been no socket, connectToServer() starts from zero.
void WebSocketClient::ensureConnected(const QString &url, const QString &token)
{
    m_url = url;
    m_token = token;
    if (!m_stopReconnecting &&
        ((m_isAuthenticated && isSocketState(QAbstractSocket::ConnectedState)) ||
         isSocketState(QAbstractSocket::HostLookupState) ||
         isSocketState(QAbstractSocket::ConnectingState)))
        return;
    // The attempt the back-off waits for carries the new token. Renewed
    // tokens say nothing about the server, so the back-off goes on where it
    // was: a server that drops the channel is not tried ten times afresh
    // after every renewal.
    if (!m_stopReconnecting && m_reconnectTimer.isActive())
        return;
    // Stopped by a refused authentication, or still waiting for one: the
    // renewed token is tried at once, on the same back-off.
    if (m_socket && !m_closedOnRequest) {
        reopenWithNewToken();
        return;
    }
    connectToServer(url, token);
}

void WebSocketClient::reopenWithNewToken()
{
    m_missedHeartbeats = 0;
    m_isAuthenticated = false;
    // Lifted because a refused authentication had set it; otherwise a loss of the new socket would
    // not be retried. The timer is stopped as well, or it could fire later and replace the socket
    // opened here.
    m_stopReconnecting = false;
    m_reconnectTimer.stop();
    m_heartbeatTimer.stop();
    logInfo(QStringLiteral("WS: Connecting again with the renewed token"));
    openSocket();
}

void WebSocketClient::disconnect()
{
    m_isAuthenticated = false;
    // Both flags are set before the close, because onDisconnected() reads them whenever the
    // notification arrives: the first keeps it from planning an attempt, the second from reporting
    // the loss.
    m_stopReconnecting = true;
    m_closedOnRequest = true;
    m_heartbeatTimer.stop();
    m_reconnectTimer.stop();
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    setReconnecting(false);
    logInfo(QStringLiteral("WS: Disconnected intentionally"));
}

void WebSocketClient::onConnected()
{
    m_connectTimer.stop();
    logInfo(QStringLiteral("WS: TCP connected, sending auth..."));
    // The first message on each new socket. It carries m_token as it is now, so a token stored by
    // ensureConnected() during the connecting phase is already used here.
    sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("auth")},
                         {QStringLiteral("token"), m_token},
                         {QStringLiteral("device"), QSysInfo::machineHostName()}});
}

void WebSocketClient::onTextMessageReceived(const QString &text)
{
    // Anything but a JSON object is dropped with a warning, arrays included. Missing or mistyped
    // fields do not stop a message: they arrive in the signals as 0 or as an empty string.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        logWarning(QStringLiteral("WS: Received non-JSON message"));
        return;
    }
    const QJsonObject message = document.object();
    const QString type = message.value(QLatin1String("type")).toString();

    if (type == QLatin1String("auth_success")) {
        handleAuthSuccess(message);
    } else if (type == QLatin1String("auth_error")) {
        handleAuthError(message);
    } else if (type == QLatin1String("friend_status")) {
        Q_EMIT friendStatusChanged(message.value(QLatin1String("user_id")).toInt(),
                                   message.value(QLatin1String("status")).toString(),
                                   message.value(QLatin1String("game_id")).toInt(),
                                   message.value(QLatin1String("game_name")).toString());
    } else if (type == QLatin1String("friend_request")) {
        const QString name = message.value(QLatin1String("from_username")).toString();
        Q_EMIT friendRequestReceived(message.value(QLatin1String("from_user_id")).toInt(), name,
                                     message.value(QLatin1String("from_friend_id")).toString(),
                                     message.value(QLatin1String("friendship_id")).toInt());
        logInfo(QStringLiteral("WS: Friend request from ") + PeerText::line(name));
    } else if (type == QLatin1String("friend_accepted")) {
        const QString name = message.value(QLatin1String("username")).toString();
        Q_EMIT friendAccepted(message.value(QLatin1String("user_id")).toInt(), name,
                              message.value(QLatin1String("friend_id")).toString());
        logInfo(QStringLiteral("WS: Friend accepted by ") + PeerText::line(name));
    } else if (type == QLatin1String("heartbeat_ack")) {
        // One answer clears the whole count, however many heartbeats had gone unanswered before
        // it.
        m_missedHeartbeats = 0;
    } else if (type == QLatin1String("error")) {
        const QString error =
            message.value(QLatin1String("message")).toString(QStringLiteral("Unknown error"));
        logWarning(QStringLiteral("WS: Server error: ") + PeerText::line(error));
        Q_EMIT connectionError(error);
    } else {
        // Types not handled above, and objects without a type, are passed on whole for the
        // listeners to sort out.
        Q_EMIT messageReceived(message);
    }
}

void WebSocketClient::handleAuthSuccess(const QJsonObject &message)
{
    // Set before the signals, so a listener that sends something from its slot already finds
    // isConnected() true.
    m_isAuthenticated = true;
    m_missedHeartbeats = 0;
    m_reconnectAttempts = 0;
    // The back-off's step stays until the channel proved steady (see
    // onDisconnected).
    m_upSince = m_clock();
    m_heartbeatTimer.start(m_heartbeatIntervalMs);
    const int userId = message.value(QLatin1String("user_id")).toInt();
    const QJsonArray friends = message.value(QLatin1String("friends")).toArray();
    logInfo(QStringLiteral("WS: Authenticated as user #%1, %2 friends online")
                .arg(userId)
                .arg(friends.size()));
    Q_EMIT authenticated(userId, friends);
    Q_EMIT connectionChanged();
    setReconnecting(false);
}

void WebSocketClient::handleAuthError(const QJsonObject &message)
{
    const QString error =
        message.value(QLatin1String("message")).toString(QStringLiteral("Authentication failed"));
    logWarning(QStringLiteral("WS: Auth error: ") + error);
    m_isAuthenticated = false;
    Q_EMIT connectionError(error);
    // Must come before the close: onDisconnected() would otherwise plan a new attempt with the
    // token just refused. m_closedOnRequest stays false, which lets the loss be reported and lets
    // ensureConnected() reopen on the same back-off.
    m_stopReconnecting = true;
    m_heartbeatTimer.stop();
    m_reconnectTimer.stop();
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    // Down until AuthService connects again with a renewed token.
    setReconnecting(false);
    // Sent last, when the flags and timers are settled, so a listener may call ensureConnected()
    // straight from its slot.
    Q_EMIT authRejected(error);
}

void WebSocketClient::sendHeartbeat()
{
    if (!m_isAuthenticated)
        return;
    // Counted before sending, and an answer sets it back to 0, so a healthy channel stays at 1 or
    // below between ticks. Were the limit 3, three unanswered heartbeats would be tolerated and
    // the fourth tick would close the socket. m_isAuthenticated stays set here, so
    // onDisconnected() still sees a channel that had been up.
    ++m_missedHeartbeats;
    if (m_missedHeartbeats > kMaxMissedHeartbeats) {
        logWarning(QStringLiteral("WS: Too many missed heartbeats, reconnecting..."));
        m_heartbeatTimer.stop();
        if (m_socket)
            m_socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("heartbeat")}});
}

void WebSocketClient::onDisconnected()
{
    // Remembered before the flag is cleared, since scheduleReconnect() needs it to judge how long
    // the channel was up; m_upSince means nothing for an attempt that never authenticated.
    const bool wasAuthenticated = m_isAuthenticated;
    m_isAuthenticated = false;
    m_heartbeatTimer.stop();
    m_connectTimer.stop();
    Q_EMIT connectionChanged();
    if (wasAuthenticated)
        logInfo(QStringLiteral("WS: Connection lost"));
    if (!m_stopReconnecting)
        scheduleReconnect(wasAuthenticated);
    // Told once the next attempt is planned, so that whoever hears of the
    // loss finds the channel waiting for it.
    if (!m_closedOnRequest)
        Q_EMIT connectionLost();
}

void WebSocketClient::scheduleReconnect(bool wasAuthenticated)
{
    // Only a channel that stayed up a while starts the back-off afresh; one
    // that the server drops right after accepting it goes on where the
    // back-off was, and so do the fetches that follow each authentication.
    if (wasAuthenticated && m_clock() - m_upSince >= kStableAfterMs)
        m_backOffStep = 0;
    // The delay doubles with each step and is capped. With a base of 1000 ms and a cap of 30000,
    // steps 0, 1 and 2 wait 1000, 2000 and 4000 ms, and step 5 would give 32000 but waits 30000.
    // The cap is applied to the double, before the conversion, so a large power cannot overflow
    // the int.
    int delay = 0;
    if (m_backOffStep < kMaxReconnectAttempts) {
        const double exact = std::pow(2.0, m_backOffStep) * m_reconnectBaseDelayMs;
        delay = int(std::min<double>(exact, m_reconnectMaxDelayMs));
        logInfo(QStringLiteral("WS: Reconnecting in %1ms (attempt %2/%3)")
                    .arg(delay)
                    .arg(m_backOffStep + 1)
                    .arg(kMaxReconnectAttempts));
    } else {
        // The back-off is spent: friends, invites and messages stay out of
        // reach until the channel is back, so it is never given up.
        if (m_backOffStep == kMaxReconnectAttempts)
            Q_EMIT connectionError(tr("Connection lost. Trying again every minute."));
        delay = m_slowRetryDelayMs;
        logInfo(QStringLiteral("WS: Still offline, next attempt in %1ms").arg(delay));
    }
    // Started before setReconnecting(), so a listener of that signal finds the attempt already
    // planned and ensureConnected() leaves it alone.
    m_reconnectTimer.start(delay);
    setReconnecting(true);
    if (m_followReachability && !m_watchingReachability)
        watchReachability();
}

void WebSocketClient::tryReconnect()
{
    if (m_stopReconnecting)
        return;
    ++m_reconnectAttempts;
    // The step rises when an attempt starts, not when it is planned, so the first wait uses step 0
    // and the log counts that attempt as 1. m_reconnectAttempts goes back to 0 with each
    // authentication; this step does not.
    ++m_backOffStep;
    if (m_backOffStep <= kMaxReconnectAttempts)
        logInfo(QStringLiteral("WS: Reconnect attempt %1/%2")
                    .arg(m_backOffStep)
                    .arg(kMaxReconnectAttempts));
    else
        logInfo(QStringLiteral("WS: Reconnect attempt %1").arg(m_backOffStep));
    openSocket();
}

void WebSocketClient::followNetworkReachability()
{
    m_followReachability = true;
}

// Loaded at the first loss, not at start: the backend asks the system's
// network service over D-Bus, which a launcher that stays connected never
// needs.
void WebSocketClient::watchReachability()
{
    // Set before the load, so a system without a network state is asked once rather than at every
    // loss, and the signal below is connected only once.
    m_watchingReachability = true;
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::load(QNetworkInformation::Feature::Reachability)) {
        logInfo(QStringLiteral("WS: the system reports no network state, retrying on the timer"));
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    logInfo(QStringLiteral("WS: following the network state (%1)").arg(information->backendName()));
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Site counts too, as the server may be reachable without the wider internet.
                // Other states are ignored; a real loss shows up at the socket.
                if (reachability == QNetworkInformation::Reachability::Online ||
                    reachability == QNetworkInformation::Reachability::Site)
                    networkCameBack();
            });
}

void WebSocketClient::networkCameBack()
{
    // Only a channel that waits for its next attempt; one under way goes on.
    if (m_stopReconnecting || !m_reconnecting || !m_reconnectTimer.isActive())
        return;
    logInfo(QStringLiteral("WS: Network is back, reconnecting now"));
    // Stopped because the attempt is made at once; a timer left running would fire during it and
    // replace its socket. tryReconnect() raises the step from 0 to 1, so if this attempt fails,
    // the next wait is twice the base delay.
    m_reconnectTimer.stop();
    m_reconnectAttempts = 0;
    m_backOffStep = 0;
    tryReconnect();
}

void WebSocketClient::onConnectTimeout()
{
    // Passing this test also proves that m_socket is set, since a missing socket reads as
    // unconnected; the abort below relies on that.
    if (!isSocketState(QAbstractSocket::ConnectingState) &&
        !isSocketState(QAbstractSocket::HostLookupState))
        return;
    logWarning(QStringLiteral("WS: Connection attempt timed out"));
    // The disconnection that follows takes the usual back-off.
    m_socket->abort();
}

void WebSocketClient::onError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error);
    const QString text = m_socket ? m_socket->errorString() : QString();
    logError(QStringLiteral("WS: Socket error: ") + text);
    // Reports only. Reconnecting is left to onDisconnected(), so an error followed by a
    // disconnection does not plan two attempts.
    Q_EMIT connectionError(text);
}

void WebSocketClient::sendStatusUpdate(const QString &status, int gameId)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("status_update")},
                        {QStringLiteral("status"), status}};
    // An id of 0 or less means no game, and the field is then left out rather than sent as 0.
    if (gameId > 0)
        message.insert(QStringLiteral("game_id"), gameId);
    sendJson(message);
}

void WebSocketClient::sendStatusUpdate(const QString &status)
{
    sendStatusUpdate(status, 0);
}

void WebSocketClient::sendTyping(int toUserId)
{
    // Typing needs an authenticated channel and a real user id; otherwise it is dropped without a
    // word, as a late typing notice has no value.
    if (toUserId <= 0 || !isConnected())
        return;
    sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("typing")},
                         {QStringLiteral("to_user_id"), toUserId}});
}

void WebSocketClient::sendJson(const QJsonObject &message)
{
    // Asks for an open socket only, not for authentication, because the auth message itself passes
    // through here. With no open socket the message is dropped, not queued, so a caller that needs
    // it delivered has to send it again once connected.
    if (!isSocketState(QAbstractSocket::ConnectedState))
        return;
    m_socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}
