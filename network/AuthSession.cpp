/*
 * Keeps three things in step when a session begins, renews or ends: the tokens in SessionManager,
 * the stored sign-in and the WebSocket channel. Applying tokens opens a new generation, so a
 * callback that captured an older number can tell it is stale; renewing leaves the number alone
 * because the session stays the same. The AuthReply helpers read the JSON replies for the sign-in
 * and restore code.
 */
#include "network/AuthSession.h"

#include "core/Config.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"
#include "platform/PeerText.h"

AuthSession::AuthSession(WebSocketClient *channel)
    : m_channel(channel)
{
}

void AuthSession::applyTokens(const QString &access, const QString &refresh)
{
    ++m_generation;
    m_loggingOut = false;
    // A restore still under way belongs to the replaced state.
    m_restoreInProgress = false;
    SessionManager::instance().setTokens(access, refresh);
    m_stored.keep(refresh, m_accountEmail);
    if (m_channel)
        m_channel->connectToServer(Config::instance().wsUrl(), access);
}

void AuthSession::renewTokens(const QString &access, const QString &refresh)
{
    SessionManager::instance().setTokens(access, refresh);
    if (m_channel)
        m_channel->ensureConnected(Config::instance().wsUrl(), access);
    // An address set since the last write, such as one from a loaded profile, is handed over with
    // the tokens here.
    m_stored.keep(refresh, m_accountEmail);
}

void AuthSession::setAccountEmail(const QString &email)
{
    // An unchanged address stops here, so the listener is not run for nothing.
    if (m_accountEmail == email)
        return;
    m_accountEmail = email;
    if (m_emailListener)
        m_emailListener();
}

void AuthSession::closeChannel()
{
    if (m_channel)
        m_channel->disconnect();
}

void AuthSession::letGo()
{
    // Neither the generation nor the stored sign-in is touched; a caller that wants pending
    // replies dropped advances the generation itself.
    closeChannel();
    SessionManager::instance().clearSession();
}

namespace AuthReply {

bool isRejection(const QJsonObject &failedReply)
{
    const int code = status(failedReply);
    return code == 400 || code == 401 || code == 403 || code == 404;
}

QString accessToken(const QJsonObject &reply)
{
    return reply.value(QLatin1String("access_token")).toString();
}

int status(const QJsonObject &reply)
{
    // A missing or non-numeric "_status" reads as 0, which isRejection does not count as a
    // refusal.
    return reply.value(QLatin1String("_status")).toInt();
}

QString messageOr(const QJsonObject &reply, const QString &fallback)
{
    // Shown as it is on the sign-in page: made one plain, bounded text.
    const QString message = PeerText::text(reply.value(QLatin1String("message")).toString());
    return message.isEmpty() ? fallback : message;
}

void takeUser(const QJsonObject &user)
{
    SessionManager &session = SessionManager::instance();
    session.setUserInfo(user.value(QLatin1String("id")).toInt(),
                        user.value(QLatin1String("username")).toString(),
                        user.value(QLatin1String("friend_id")).toString());
    session.setAvatarUrl(user.value(QLatin1String("avatar_url")).toString());
}

} // namespace AuthReply
