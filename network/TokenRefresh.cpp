/*
 * Renews the token pair on a single-shot timer. refresh() sends the held refresh token, and
 * onReply() sorts the answer: new tokens start the full interval, a refusal ends the session or
 * switches to a newer stored token, and the rest is retried after the short interval. One request
 * runs at a time, guarded by m_inFlight, and an answer counts only while the session generation
 * and the token it was sent for are still current.
 */
#include "network/TokenRefresh.h"

#include "core/Log.h"
#include "network/ApiClient.h"
#include "network/AuthSession.h"
#include "network/SessionManager.h"

#include <QPointer>

namespace {

// Holds the tokens; m_session, the AuthSession, knows about logout, restore and generations. The
// two are easy to mix up below.
SessionManager &session()
{
    return SessionManager::instance();
}

} // namespace

TokenRefresh::TokenRefresh(AuthSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TokenRefresh::refresh);
}

void TokenRefresh::setIntervals(int refreshMs, int retryMs, int rejectCheckMs)
{
    // A timer already running keeps its old interval; the new values count from its next start.
    m_refreshIntervalMs = refreshMs;
    m_retryIntervalMs = retryMs;
    m_rejectCheckIntervalMs = rejectCheckMs;
}

void TokenRefresh::refresh()
{
    if (m_session.isLoggingOut() || m_inFlight || m_session.isRestoreInProgress())
        return;
    const QString token = session().refreshToken();
    if (token.isEmpty()) {
        m_timer.stop();
        // A session that cannot be renewed is over; it ends like a rejected
        // one, so the channel and the services let go of the user as well.
        if (session().isLoggedIn())
            Q_EMIT sessionRejected();
        else
            session().clearSession();
        return;
    }
    m_inFlight = true;
    // Token and generation travel with the request so that onReply() can tell a late answer from a
    // current one. The QPointer covers an answer that arrives after this object is gone.
    const int generation = m_session.generation();
    QPointer<TokenRefresh> self(this);
    ApiClient::instance().post(QStringLiteral("/api/auth/refresh"),
                               QJsonObject{{QStringLiteral("refresh_token"), token}},
                               [self, token, generation](bool success, const QJsonObject &reply) {
                                   if (self)
                                       self->onReply(success, reply, token, generation);
                               });
}

void TokenRefresh::onReply(bool success, const QJsonObject &reply, const QString &sentToken,
                           int generation)
{
    // Cleared before any return below; left set, it would make refresh() return early from then
    // on.
    m_inFlight = false;
    if (!m_session.isCurrent(generation))
        return;
    const QString held = session().refreshToken();
    if (held != sentToken) {
        // The session was cleared or got other tokens while this request ran;
        // its answer is about tokens no longer held and must not undo that.
        if (!held.isEmpty() && !m_timer.isActive())
            m_timer.start(m_retryIntervalMs);
        return;
    }

    // A success without an access token is no renewal; it falls through to the retry at the end.
    const QString access = AuthReply::accessToken(reply);
    if (success && !access.isEmpty()) {
        // A server that does not rotate sends no new refresh token; the old
        // one stays valid then.
        QString refresh = reply.value(QLatin1String("refresh_token")).toString();
        if (refresh.isEmpty())
            refresh = sentToken;
        m_session.renewTokens(access, refresh);
        m_timer.start(m_refreshIntervalMs);
        return;
    }

    if (!success && AuthReply::isRejection(reply)) {
        const QString stored = m_session.stored().loadIfRemembered();
        if (!stored.isEmpty() && stored != sentToken) {
            logInfo(QStringLiteral("Refresh token was replaced by another launcher instance - "
                                   "continuing with the stored one"));
            // The old access token stays until the stored refresh token has brought a new one. The
            // zero timer starts that request from the event loop, after this handler has returned.
            session().setTokens(session().accessToken(), stored);
            QTimer::singleShot(0, this, &TokenRefresh::refresh);
            return;
        }
        logInfo(QStringLiteral("Refresh token rejected - signing out"));
        Q_EMIT sessionRejected();
        return;
    }

    logWarning(QStringLiteral(
        "Token refresh failed (server unreachable) - keeping the session, retrying in 30 s"));
    m_timer.start(m_retryIntervalMs);
}

void TokenRefresh::checkRejectedSession()
{
    if (!session().isLoggedIn() || m_session.isLoggingOut())
        return;
    // The first check passes, as the timer is not yet valid. With the default of 300000 ms, a
    // second rejection after 299 s is ignored and one after 300 s is checked.
    if (m_lastRejectCheck.isValid() && m_lastRejectCheck.elapsed() < m_rejectCheckIntervalMs)
        return;
    m_lastRejectCheck.start();
    logInfo(QStringLiteral("WebSocket rejected the session - checking it with a token refresh"));
    refresh();
}
