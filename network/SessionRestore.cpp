/*
 * Turns the stored refresh token into a running session in steps: load the token, exchange it at
 * the server, then fetch the profile. Each request captures the generation it was sent under, and
 * its reply may change the session only while that generation is current. The handler of
 * tokensArrived has to apply the tokens before it returns, because the profile request follows at
 * once. A refusal deletes the stored sign-in, while an unreachable server leaves it in place and
 * schedules the whole sequence again.
 */
#include "network/SessionRestore.h"

#include "core/Log.h"
#include "network/ApiClient.h"
#include "network/AuthSession.h"
#include "network/SessionManager.h"
#include "platform/PeerText.h"

#include <QPointer>
#include <QTimer>

namespace {

// The text names the 30 seconds of kRetryIntervalMs, so a change to that constant has to be made
// here too.
const QString kOfflineText = QStringLiteral(
    "Server nicht erreichbar - die Anmeldung bleibt gespeichert. Neuer Versuch in 30 Sekunden.");
const QString kStoredSessionInvalid =
    QStringLiteral("Die gespeicherte Anmeldung gilt nicht mehr - bitte neu anmelden.");

SessionManager &session()
{
    return SessionManager::instance();
}

} // namespace

SessionRestore::SessionRestore(AuthSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
}

void SessionRestore::restore()
{
    StoredLoad outcome;
    QString email;
    const QString token = m_session.stored().load(&outcome, &email);
    if (!token.isEmpty()) {
        // Whatever the server says of the token, the sign-in page can offer
        // the account's address again. A file written before the address was
        // kept has none; the profile brings it then, and the next renewal
        // of the tokens keeps it.
        if (!email.isEmpty())
            m_session.setAccountEmail(email);
        start(token);
        return;
    }
    // Nothing stored is not an error, so it has its own signal and no message.
    if (outcome == StoredLoad::Missing) {
        Q_EMIT nothingToRestore();
        return;
    }
    // The sign-in view waits for an outcome. An empty or foreign file would
    // only fail again next time; one that cannot be read now is kept.
    if (outcome != StoredLoad::Unavailable)
        clearStoredSession();
    logInfo(QStringLiteral("Stored session could not be restored: ") + kStoredSessionInvalid);
    Q_EMIT failed(kStoredSessionInvalid);
}

void SessionRestore::start(const QString &token)
{
    m_session.stored().setRemembered(true);
    m_session.setRestoreInProgress(true);
    // The two numbers guard different things: the generation decides whether the reply may touch
    // the session, the attempt whether it may end the restore flag. A sign-in during the exchange
    // makes the generation stale, yet the reply still clears the flag.
    const int generation = m_session.advance();
    const int attempt = ++m_attempt;
    m_session.setLoggingOut(false);
    // With an empty access token the session still counts as signed out, although the refresh
    // token is already held.
    session().setTokens(QString(), token);

    QPointer<SessionRestore> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/refresh"), QJsonObject{{QStringLiteral("refresh_token"), token}},
        [self, token, generation, attempt](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            QJsonObject tokens = reply;
            // A reply without a new refresh token gets the one just sent, so the handler of
            // tokensArrived does not store an empty token over a working one.
            if (success && tokens.value(QLatin1String("refresh_token")).toString().isEmpty())
                tokens.insert(QStringLiteral("refresh_token"), token);
            self->onReply(success, tokens, generation, attempt);
        });
}

void SessionRestore::onReply(bool success, const QJsonObject &reply, int generation, int attempt)
{
    // Only the latest attempt ends the restore, even when its reply comes
    // too late to count; otherwise refreshes would stay blocked.
    if (attempt == m_attempt)
        m_session.setRestoreInProgress(false);
    if (!m_session.isCurrent(generation))
        return;

    // For example, status 0 or 503 clears just the session in memory and tries again later, while
    // 401 goes on to the branch that deletes the stored sign-in.
    if (!success && !AuthReply::isRejection(reply)) {
        session().clearSession();
        logWarning(QStringLiteral(
            "Stored session could not be checked (server unreachable) - keeping it, retrying"));
        Q_EMIT failed(kOfflineText);
        retryLater();
        return;
    }
    // A successful reply without an access token ends like a refusal.
    if (!success || AuthReply::accessToken(reply).isEmpty()) {
        m_session.stored().forget();
        session().clearSession();
        const QString reason = AuthReply::messageOr(reply, kStoredSessionInvalid);
        logInfo(QStringLiteral("Stored session could not be restored: ") + PeerText::line(reason));
        Q_EMIT failed(reason);
        return;
    }
    Q_EMIT tokensArrived(reply);
    loadProfile();
}

void SessionRestore::loadProfile()
{
    // Read after the handler of tokensArrived has run: applyTokens advances the generation, and a
    // number taken earlier would make this reply look stale.
    const int generation = m_session.generation();
    QPointer<SessionRestore> self(this);
    ApiClient::instance().get(
        QStringLiteral("/api/user/profile"),
        [self, generation](bool success, const QJsonObject &reply) {
            if (!self || !self->m_session.isCurrent(generation))
                return;
            if (success) {
                // The user may be nested under "user" or be the reply itself.
                const QJsonObject user = reply.contains(QLatin1String("user"))
                                             ? reply.value(QLatin1String("user")).toObject()
                                             : reply;
                AuthReply::takeUser(user);
                const QString email = user.value(QLatin1String("email")).toString().trimmed();
                if (!email.isEmpty())
                    self->m_session.setAccountEmail(email);
                const QString username = user.value(QLatin1String("username")).toString();
                Q_EMIT self->restored(username, user.value(QLatin1String("friend_id")).toString());
                logInfo(QStringLiteral("Signed in from stored session as: ") + username);
                return;
            }
            const bool rejected = AuthReply::isRejection(reply);
            if (rejected)
                self->m_session.stored().forget();
            // A refresh that a 401 here may have started belongs to the session
            // given up now.
            self->m_session.advance();
            // The generation has to be advanced before retryLater below captures it; the other way
            // round, the timer would find itself stale and the retry would not run.
            Q_EMIT self->abandoned();
            self->m_session.letGo();
            if (rejected) {
                Q_EMIT self->failed(
                    QStringLiteral("Konto konnte nicht geladen werden - bitte neu anmelden."));
            } else {
                Q_EMIT self->failed(kOfflineText);
                self->retryLater();
            }
        });
}

void SessionRestore::retryLater()
{
    const int generation = m_session.generation();
    // With this object as its context the timer is dropped when the object is destroyed, so the
    // lambda can capture a plain this.
    QTimer::singleShot(m_retryIntervalMs, this, [this, generation] {
        // Checked when the timer fires, since the user may have signed in or out while it ran, or
        // the stored sign-in may be gone.
        if (!m_session.isCurrent(generation) || m_session.isLoggingOut() ||
            session().isLoggedIn() || !m_session.stored().exists())
            return;
        restore();
    });
}
