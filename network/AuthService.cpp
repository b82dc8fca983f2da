#include "network/AuthService.h"

#include "core/Config.h"
#include "core/Log.h"
#include "core/StoredCredentials.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"

#include <QHostAddress>
#include <QPointer>
#include <QSysInfo>
#include <QUrl>

namespace {

const QString kOfflineText = QStringLiteral(
    "Server nicht erreichbar - die Anmeldung bleibt gespeichert. Neuer Versuch in 30 Sekunden.");
const QString kStoredSessionInvalid =
    QStringLiteral("Die gespeicherte Anmeldung gilt nicht mehr - bitte neu anmelden.");

QString messageOr(const QJsonObject &reply, const QString &fallback)
{
    const QJsonValue message = reply.value(QLatin1String("message"));
    return message.isString() ? message.toString() : fallback;
}

QString accessTokenOf(const QJsonObject &reply)
{
    return reply.value(QLatin1String("access_token")).toString();
}

int statusOf(const QJsonObject &reply)
{
    return reply.value(QLatin1String("_status")).toInt();
}

SessionManager &session()
{
    return SessionManager::instance();
}

} // namespace

AuthService::AuthService(WebSocketClient *webSocket, QObject *parent)
    : QObject(parent)
    , m_webSocket(webSocket)
{
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AuthService::refreshToken);
    if (m_webSocket)
        connect(m_webSocket, &WebSocketClient::authRejected, this, &AuthService::onAuthRejected);
}

void AuthService::setIntervals(int refreshMs, int retryMs, int rejectCheckMs)
{
    m_refreshIntervalMs = refreshMs;
    m_retryIntervalMs = retryMs;
    m_rejectCheckIntervalMs = rejectCheckMs;
}

// ---------------------------------------------------------------------------
// Sign-in

void AuthService::login(const QString &email, const QString &password, bool remember)
{
    m_remember = remember && canStoreSession();
    m_challengeToken.clear();
    const int attempt = ++m_signInAttempt;

    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("supports_challenge"), true}};
    const QString deviceToken = loadDeviceToken();
    if (!deviceToken.isEmpty())
        body.insert(QStringLiteral("device_token"), deviceToken);

    QPointer<AuthService> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/login"), body,
        [self, attempt](bool success, const QJsonObject &reply) {
            if (!self || attempt != self->m_signInAttempt)
                return;
            if (success && !accessTokenOf(reply).isEmpty()) {
                self->finishLogin(reply);
                return;
            }
            const QString challengeToken = reply.value(QLatin1String("challenge_token")).toString();
            if (success && !challengeToken.isEmpty()) {
                self->m_challengeToken = challengeToken;
                const QString method = reply.value(QLatin1String("challenge")).toString();
                logInfo(QStringLiteral("Login needs confirmation: ") + method);
                Q_EMIT self->loginChallenge(method,
                                            reply.value(QLatin1String("email_hint")).toString(),
                                            reply.value(QLatin1String("message")).toString());
                return;
            }
            self->m_remember = false;
            clearStoredSession();
            const QString error = messageOr(reply, tr("Login failed"));
            Q_EMIT self->loginFailed(error);
            logWarning(QStringLiteral("Login failed: ") + error);
        });
}

void AuthService::verifyLogin(const QString &code, bool trustDevice)
{
    if (m_challengeToken.isEmpty()) {
        Q_EMIT verifyFailed(
            QStringLiteral("Die Anmeldung ist abgelaufen. Bitte melde dich neu an."), false);
        return;
    }
    const QJsonObject body{{QStringLiteral("challenge_token"), m_challengeToken},
                           {QStringLiteral("code"), code.trimmed()},
                           {QStringLiteral("trust_device"), trustDevice},
                           {QStringLiteral("device_label"), QSysInfo::machineHostName()}};
    const int attempt = m_signInAttempt;
    QPointer<AuthService> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/login/verify"), body,
        [self, attempt, trustDevice](bool success, const QJsonObject &reply) {
            if (!self || attempt != self->m_signInAttempt)
                return;
            if (success && !accessTokenOf(reply).isEmpty()) {
                self->m_challengeToken.clear();
                const QString deviceToken = reply.value(QLatin1String("device_token")).toString();
                if (trustDevice && !deviceToken.isEmpty())
                    storeDeviceToken(deviceToken);
                self->finishLogin(reply);
                return;
            }
            const int status = statusOf(reply);
            QString error;
            bool retry = false;
            if (success) {
                // An answer without tokens is the server's fault, not the
                // network's.
                self->m_challengeToken.clear();
                error = messageOr(reply, tr("Login failed"));
            } else {
                retry = status == 422;
                if (!retry)
                    self->m_challengeToken.clear();
                error = status != 0 ? messageOr(reply, tr("Login failed"))
                                    : tr("Server not reachable - please try again.");
            }
            logWarning(QStringLiteral("Login confirmation failed: ") + error);
            Q_EMIT self->verifyFailed(error, retry);
        });
}

void AuthService::cancelChallenge()
{
    m_challengeToken.clear();
    ++m_signInAttempt;
}

void AuthService::finishLogin(const QJsonObject &reply)
{
    // Later replies of this attempt (a second confirmation, say) are stale.
    ++m_signInAttempt;
    applyTokens(reply);
    const QJsonObject user = reply.value(QLatin1String("user")).toObject();
    const QString username = user.value(QLatin1String("username")).toString();
    const QString friendId = user.value(QLatin1String("friend_id")).toString();
    session().setUserInfo(user.value(QLatin1String("id")).toInt(), username, friendId);
    session().setAvatarUrl(user.value(QLatin1String("avatar_url")).toString());
    Q_EMIT loginSuccess(username, friendId);
    logInfo(QStringLiteral("Login successful for: ") + username);
}

void AuthService::applyTokens(const QJsonObject &reply)
{
    ++m_generation;
    m_loggingOut = false;
    // A restore still under way belongs to the replaced state.
    m_restoreInProgress = false;
    const QString access = accessTokenOf(reply);
    const QString refresh = reply.value(QLatin1String("refresh_token")).toString();
    session().setTokens(access, refresh);
    if (m_remember)
        storeSession(refresh);
    if (m_webSocket)
        m_webSocket->connectToServer(Config::instance().wsUrl(), access);
    m_refreshTimer.start(m_refreshIntervalMs);
}

// ---------------------------------------------------------------------------
// Registration and account name

void AuthService::registerUser(const QString &email, const QString &username,
                               const QString &password, const QString &friendTag, int friendNumber,
                               bool acceptLegal)
{
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("username"), username},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("accept_legal"), acceptLegal}};
    if (!friendTag.isEmpty() && friendNumber > 0) {
        body.insert(QStringLiteral("friend_tag"), friendTag);
        body.insert(QStringLiteral("friend_number"), friendNumber);
    }
    QPointer<AuthService> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/register"), body, [self](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            if (success)
                Q_EMIT self->registerSuccess();
            else
                Q_EMIT self->registerFailed(messageOr(reply, tr("Registration failed")));
        });
}

void AuthService::checkFriendId(const QString &friendTag, int friendNumber)
{
    const QString endpoint = QStringLiteral("/api/auth/friend-id/available?tag=%1&number=%2")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(friendTag)))
                                 .arg(friendNumber);
    const int check = ++m_friendIdCheck;
    QPointer<AuthService> self(this);
    ApiClient::instance().get(endpoint, [self, check](bool success, const QJsonObject &reply) {
        if (!self || check != self->m_friendIdCheck)
            return;
        if (!success) {
            Q_EMIT self->friendIdChecked(QString(), false, QStringLiteral("unreachable"));
            return;
        }
        const bool available = reply.value(QLatin1String("available")).toBool(false);
        QString reason;
        if (!available)
            reason = reply.value(QLatin1String("reason")).toString(QStringLiteral("taken"));
        Q_EMIT self->friendIdChecked(reply.value(QLatin1String("friend_id")).toString(), available,
                                     reason);
    });
}

void AuthService::checkNameChange()
{
    QPointer<AuthService> self(this);
    ApiClient::instance().get(
        QStringLiteral("/api/user/profile"), [self](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            const QJsonValue state = reply.value(QLatin1String("name_change"));
            if (!success || !state.isObject()) {
                Q_EMIT self->nameChangeState(false, true, 0);
                return;
            }
            const QJsonObject nameChange = state.toObject();
            Q_EMIT self->nameChangeState(
                true, nameChange.value(QLatin1String("display_name_available")).toBool(true),
                nameChange.value(QLatin1String("display_name_hours_remaining")).toInt(0));
        });
}

void AuthService::updateNickname(const QString &nickname)
{
    QPointer<AuthService> self(this);
    ApiClient::instance().put(
        QStringLiteral("/api/user/nickname"), QJsonObject{{QStringLiteral("nickname"), nickname}},
        [self, nickname](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            if (!success) {
                Q_EMIT self->nicknameUpdateFailed(
                    messageOr(reply, tr("Failed to update nickname")));
                return;
            }
            const QString name = reply.value(QLatin1String("username")).toString(nickname);
            session().setUserInfo(session().userId(), name, session().friendId());
            Q_EMIT self->nicknameUpdated(name);
            logInfo(QStringLiteral("Nickname updated to: ") + name);
        });
}

// ---------------------------------------------------------------------------
// Sign-out

void AuthService::logout()
{
    m_loggingOut = true;
    const int generation = ++m_generation;
    ++m_signInAttempt;
    m_restoreInProgress = false;
    m_remember = false;
    clearStoredSession();
    if (m_webSocket)
        m_webSocket->disconnect();
    m_refreshTimer.stop();

    QPointer<AuthService> self(this);
    // The session still holds the tokens, so the request carries the bearer.
    ApiClient::instance().post(QStringLiteral("/api/auth/logout"), QJsonObject(),
                               [self, generation](bool, const QJsonObject &) {
                                   if (!self || generation != self->m_generation)
                                       return;
                                   session().clearSession();
                                   self->m_loggingOut = false;
                                   Q_EMIT self->logoutCompleted();
                                   logInfo(QStringLiteral("User logged out"));
                               });
}

bool AuthService::hasStoredSession() const
{
    return hasStoredSessionFile();
}

bool AuthService::canStoreSession() const
{
    return true;
}

// ---------------------------------------------------------------------------
// Token refresh

bool AuthService::isAuthRejection(const QJsonObject &failedReply)
{
    const int status = statusOf(failedReply);
    return status == 400 || status == 401 || status == 403 || status == 404;
}

void AuthService::refreshToken()
{
    if (m_loggingOut || m_refreshInFlight || m_restoreInProgress)
        return;
    const QString token = session().refreshToken();
    if (token.isEmpty()) {
        m_refreshTimer.stop();
        // A session that cannot be renewed is over; it ends like a rejected
        // one, so the channel and the services let go of the user as well.
        if (session().isLoggedIn())
            endRejectedSession();
        else
            session().clearSession();
        return;
    }
    m_refreshInFlight = true;
    const int generation = m_generation;
    QPointer<AuthService> self(this);
    ApiClient::instance().post(QStringLiteral("/api/auth/refresh"),
                               QJsonObject{{QStringLiteral("refresh_token"), token}},
                               [self, token, generation](bool success, const QJsonObject &reply) {
                                   if (self)
                                       self->onRefreshReply(success, reply, token, generation);
                               });
}

void AuthService::onRefreshReply(bool success, const QJsonObject &reply, const QString &sentToken,
                                 int generation)
{
    m_refreshInFlight = false;
    if (generation != m_generation)
        return;
    const QString held = session().refreshToken();
    if (held != sentToken) {
        // The session was cleared or got other tokens while this request ran;
        // its answer is about tokens no longer held and must not undo that.
        if (!held.isEmpty() && !m_refreshTimer.isActive())
            m_refreshTimer.start(m_retryIntervalMs);
        return;
    }

    if (success && !accessTokenOf(reply).isEmpty()) {
        const QString access = accessTokenOf(reply);
        // A server that does not rotate sends no new refresh token; the old
        // one stays valid then.
        QString refresh = reply.value(QLatin1String("refresh_token")).toString();
        if (refresh.isEmpty())
            refresh = sentToken;
        session().setTokens(access, refresh);
        if (m_webSocket)
            m_webSocket->ensureConnected(Config::instance().wsUrl(), access);
        if (m_remember)
            storeSession(refresh);
        m_refreshTimer.start(m_refreshIntervalMs);
        return;
    }

    if (!success && isAuthRejection(reply)) {
        const QString stored = m_remember ? loadStoredSession() : QString();
        if (!stored.isEmpty() && stored != sentToken) {
            logInfo(QStringLiteral("Refresh token was replaced by another launcher instance - "
                                   "continuing with the stored one"));
            session().setTokens(session().accessToken(), stored);
            QTimer::singleShot(0, this, &AuthService::refreshToken);
            return;
        }
        logInfo(QStringLiteral("Refresh token rejected - signing out"));
        endRejectedSession();
        return;
    }

    logWarning(QStringLiteral(
        "Token refresh failed (server unreachable) - keeping the session, retrying in 30 s"));
    m_refreshTimer.start(m_retryIntervalMs);
}

void AuthService::endRejectedSession()
{
    const QString rejected = session().refreshToken();
    m_refreshTimer.stop();
    m_remember = false;
    // session.bin is shared with other launchers of this user; one of them
    // may have stored a newer token that must stay.
    StoredLoad outcome;
    const QString stored = loadStoredSession(&outcome);
    if ((stored.isEmpty() && outcome != StoredLoad::Unavailable) || stored == rejected)
        clearStoredSession();
    ++m_generation;
    ++m_signInAttempt;
    m_restoreInProgress = false;
    if (m_webSocket)
        m_webSocket->disconnect();
    session().clearSession();
    Q_EMIT sessionEnded();
}

void AuthService::onAuthRejected(const QString &message)
{
    Q_UNUSED(message);
    if (!session().isLoggedIn() || m_loggingOut)
        return;
    if (m_lastRejectCheck.isValid() && m_lastRejectCheck.elapsed() < m_rejectCheckIntervalMs)
        return;
    m_lastRejectCheck.start();
    logInfo(QStringLiteral("WebSocket rejected the session - checking it with a token refresh"));
    refreshToken();
}

// ---------------------------------------------------------------------------
// Session restore

void AuthService::restoreSession()
{
    StoredLoad outcome;
    const QString token = loadStoredSession(&outcome);
    if (!token.isEmpty()) {
        startRestore(token);
        return;
    }
    if (outcome == StoredLoad::Missing)
        return;
    // The sign-in view waits for an outcome. An empty or foreign file would
    // only fail again next time; one that cannot be read now is kept.
    if (outcome != StoredLoad::Unavailable)
        clearStoredSession();
    logInfo(QStringLiteral("Stored session could not be restored: ") + kStoredSessionInvalid);
    Q_EMIT sessionRestoreFailed(kStoredSessionInvalid);
}

void AuthService::startRestore(const QString &token)
{
    m_remember = true;
    m_restoreInProgress = true;
    const int generation = ++m_generation;
    const int attempt = ++m_restoreAttempt;
    m_loggingOut = false;
    session().setTokens(QString(), token);

    QPointer<AuthService> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/refresh"), QJsonObject{{QStringLiteral("refresh_token"), token}},
        [self, token, generation, attempt](bool success, const QJsonObject &reply) {
            if (!self)
                return;
            QJsonObject tokens = reply;
            if (success && tokens.value(QLatin1String("refresh_token")).toString().isEmpty())
                tokens.insert(QStringLiteral("refresh_token"), token);
            self->onRestoreReply(success, tokens, generation, attempt);
        });
}

void AuthService::onRestoreReply(bool success, const QJsonObject &reply, int generation,
                                 int attempt)
{
    // Only the latest attempt ends the restore, even when its reply comes
    // too late to count; otherwise refreshes would stay blocked.
    if (attempt == m_restoreAttempt)
        m_restoreInProgress = false;
    if (generation != m_generation)
        return;

    if (!success && !isAuthRejection(reply)) {
        session().clearSession();
        logWarning(QStringLiteral(
            "Stored session could not be checked (server unreachable) - keeping it, retrying"));
        Q_EMIT sessionRestoreFailed(kOfflineText);
        scheduleRestoreRetry();
        return;
    }
    if (!success || accessTokenOf(reply).isEmpty()) {
        m_remember = false;
        clearStoredSession();
        session().clearSession();
        const QString reason = messageOr(reply, kStoredSessionInvalid);
        logInfo(QStringLiteral("Stored session could not be restored: ") + reason);
        Q_EMIT sessionRestoreFailed(reason);
        return;
    }
    applyTokens(reply);
    fetchProfileAndAnnounce();
}

void AuthService::fetchProfileAndAnnounce()
{
    const int generation = m_generation;
    QPointer<AuthService> self(this);
    ApiClient::instance().get(
        QStringLiteral("/api/user/profile"),
        [self, generation](bool success, const QJsonObject &reply) {
            if (!self || generation != self->m_generation)
                return;
            if (success) {
                const QJsonObject user = reply.contains(QLatin1String("user"))
                                             ? reply.value(QLatin1String("user")).toObject()
                                             : reply;
                const QString username = user.value(QLatin1String("username")).toString();
                const QString friendId = user.value(QLatin1String("friend_id")).toString();
                session().setUserInfo(user.value(QLatin1String("id")).toInt(), username, friendId);
                session().setAvatarUrl(user.value(QLatin1String("avatar_url")).toString());
                Q_EMIT self->loginSuccess(username, friendId);
                logInfo(QStringLiteral("Signed in from stored session as: ") + username);
                return;
            }
            const bool rejected = isAuthRejection(reply);
            if (rejected) {
                self->m_remember = false;
                clearStoredSession();
            }
            // A refresh that a 401 here may have started belongs to the session
            // given up now.
            ++self->m_generation;
            self->m_refreshTimer.stop();
            if (self->m_webSocket)
                self->m_webSocket->disconnect();
            session().clearSession();
            if (rejected) {
                Q_EMIT self->sessionRestoreFailed(
                    QStringLiteral("Konto konnte nicht geladen werden - bitte neu anmelden."));
            } else {
                Q_EMIT self->sessionRestoreFailed(kOfflineText);
                self->scheduleRestoreRetry();
            }
        });
}

void AuthService::scheduleRestoreRetry()
{
    const int generation = m_generation;
    QTimer::singleShot(m_retryIntervalMs, this, [this, generation] {
        if (generation != m_generation || m_loggingOut || session().isLoggedIn() ||
            !hasStoredSessionFile())
            return;
        restoreSession();
    });
}

// ---------------------------------------------------------------------------
// Page addresses

QString AuthService::siteUrl(const QString &apiUrl, const QString &subDomain)
{
    QString host = QUrl(apiUrl, QUrl::TolerantMode).host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return {};
    for (const QLatin1String prefix :
         {QLatin1String("api."), QLatin1String("admin."), QLatin1String("www.")}) {
        if (host.startsWith(prefix, Qt::CaseInsensitive)) {
            host = host.mid(prefix.size());
            break;
        }
    }
    return QStringLiteral("https://") + subDomain + QLatin1Char('.') + host;
}

QString AuthService::siteUrl(const QString &subDomain) const
{
    return siteUrl(Config::instance().apiUrl(), subDomain);
}

QString AuthService::termsUrl() const
{
    const QString base = siteUrl(QStringLiteral("support"));
    return base.isEmpty() ? base : base + QStringLiteral("/agb");
}

QString AuthService::privacyUrl() const
{
    const QString base = siteUrl(QStringLiteral("support"));
    return base.isEmpty() ? base : base + QStringLiteral("/datenschutz");
}

QString AuthService::shopUrl(const QString &apiUrl)
{
    // A shop below an address or a local name ("shop.127.0.0.1",
    // "shop.localhost") cannot exist; such an API host has no shop.
    const QString host = QUrl(apiUrl, QUrl::TolerantMode).host(QUrl::FullyDecoded).toLower();
    if (!QHostAddress(host).isNull() || host == QLatin1String("localhost") ||
        host.endsWith(QLatin1String(".localhost")))
        return {};
    return siteUrl(apiUrl, QStringLiteral("shop"));
}

QString AuthService::shopUrl() const
{
    return shopUrl(Config::instance().apiUrl());
}
