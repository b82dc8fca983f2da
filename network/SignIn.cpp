/*
 * Runs the password sign-in and, when the server asks for it, the confirmation by code. A login
 * ends with tokens, with a challenge token that is kept for verify, or with a failure. Both
 * requests capture the attempt number, and a reply whose number no longer matches is dropped
 * without a signal. verify reuses the number of its login, so several codes can be tried within
 * one attempt until one succeeds.
 */
#include "network/SignIn.h"

#include "core/Log.h"
#include "core/StoredCredentials.h"
#include "network/ApiClient.h"
#include "network/AuthSession.h"
#include "platform/PeerText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSysInfo>

using AuthReply::accessToken;
using AuthReply::messageOr;

SignIn::SignIn(AuthSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
}

void SignIn::login(const QString &email, const QString &password, bool remember)
{
    StoredSignIn &stored = m_session.stored();
    // Decided before the request goes out, because the tokens are kept later, when the reply is
    // handled. The wish to be remembered counts only where storing is possible.
    stored.setRemembered(remember && stored.canStore());
    m_challengeToken.clear();
    m_email = email.trimmed();
    const int attempt = ++m_attempt;

    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("supports_challenge"), true}};
    const QString deviceToken = loadDeviceToken();
    // Without a device token the field is left out rather than sent empty.
    if (!deviceToken.isEmpty())
        body.insert(QStringLiteral("device_token"), deviceToken);

    QPointer<SignIn> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/login"), body,
        [self, attempt](bool success, const QJsonObject &reply) {
            if (!self || attempt != self->m_attempt)
                return;
            if (success && !accessToken(reply).isEmpty()) {
                self->succeed(reply);
                return;
            }
            const QString challengeToken = reply.value(QLatin1String("challenge_token")).toString();
            if (success && !challengeToken.isEmpty()) {
                // Set before the signal, so that a handler may call verify at once.
                self->m_challengeToken = challengeToken;
                const QString method = reply.value(QLatin1String("challenge")).toString();
                logInfo(QStringLiteral("Login needs confirmation: ") + PeerText::line(method));
                Q_EMIT self->challenged(method, reply.value(QLatin1String("email_hint")).toString(),
                                        reply.value(QLatin1String("message")).toString());
                return;
            }
            // Also reached by a successful reply that holds neither an access token nor a
            // challenge token.
            self->m_session.stored().forget();
            const QString error =
                messageOr(reply, QCoreApplication::translate("AuthService", "Login failed"));
            Q_EMIT self->failed(error);
            logWarning(QStringLiteral("Login failed: ") + PeerText::line(error));
        });
}

void SignIn::verify(const QString &code, bool trustDevice)
{
    // Empty when no challenge is open: none was asked for, it was cancelled, or an earlier answer
    // ended it. Nothing is sent then, and the false tells the listener that another code will not
    // help.
    if (m_challengeToken.isEmpty()) {
        Q_EMIT verifyFailed(
            QStringLiteral("Die Anmeldung ist abgelaufen. Bitte melde dich neu an."), false);
        return;
    }
    const QJsonObject body{{QStringLiteral("challenge_token"), m_challengeToken},
                           {QStringLiteral("code"), code.trimmed()},
                           {QStringLiteral("trust_device"), trustDevice},
                           {QStringLiteral("device_label"), QSysInfo::machineHostName()}};
    // Not counted up: a wrong code and its correction belong to the same attempt, while a newer
    // login or a cancel makes this reply stale.
    const int attempt = m_attempt;
    QPointer<SignIn> self(this);
    ApiClient::instance().post(
        QStringLiteral("/api/auth/login/verify"), body,
        [self, attempt, trustDevice](bool success, const QJsonObject &reply) {
            if (!self || attempt != self->m_attempt)
                return;
            if (success && !accessToken(reply).isEmpty()) {
                self->m_challengeToken.clear();
                const QString deviceToken = reply.value(QLatin1String("device_token")).toString();
                // A device token the server sends without the user's consent to trust this device
                // is ignored.
                if (trustDevice && !deviceToken.isEmpty())
                    self->m_session.stored().keepDeviceToken(deviceToken);
                self->succeed(reply);
                return;
            }
            const int status = AuthReply::status(reply);
            QString error;
            bool retry = false;
            if (success) {
                // An answer without tokens is the server's fault, not the
                // network's.
                self->m_challengeToken.clear();
                error =
                    messageOr(reply, QCoreApplication::translate("AuthService", "Login failed"));
            } else {
                // Only 422 leaves the challenge open. After it the same challenge token goes out
                // with the next code; after a 401 the token is cleared and the next verify stops
                // at its first check.
                retry = status == 422;
                if (!retry)
                    self->m_challengeToken.clear();
                error = status != 0
                            ? messageOr(reply,
                                        QCoreApplication::translate("AuthService", "Login failed"))
                            : QCoreApplication::translate(
                                  "AuthService", "Server not reachable - please try again.");
            }
            logWarning(QStringLiteral("Login confirmation failed: ") + PeerText::line(error));
            Q_EMIT self->verifyFailed(error, retry);
        });
}

void SignIn::cancelChallenge()
{
    // Clearing the token stops further codes, and counting up drops the reply to one already sent.
    m_challengeToken.clear();
    ++m_attempt;
}

void SignIn::succeed(const QJsonObject &reply)
{
    // Later replies of this attempt (a second confirmation, say) are stale.
    ++m_attempt;
    // Kept with the stored sign-in as the tokens are.
    m_session.setAccountEmail(m_email);
    // Emitted after the address is set, so a handler that applies the tokens stores them with this
    // address and not with that of an earlier account.
    Q_EMIT succeeded(reply);
}
