#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class AuthSession;

// Sign-in with e-mail and password and the confirmation step the server may
// ask for (a code by e-mail or from an authenticator), with the trusted-device
// token. Only the replies of the latest attempt are acted on: a newer
// sign-in, a cancel, a sign-out or an ended session make older ones stale.
class SignIn : public QObject {
    Q_OBJECT

public:
    explicit SignIn(AuthSession &session, QObject *parent = nullptr);

    void login(const QString &email, const QString &password, bool remember);
    void verify(const QString &code, bool trustDevice);
    void cancelChallenge();
    // Replies of the attempts so far are stale from now on.
    void invalidate() { ++m_attempt; }

Q_SIGNALS:
    // The reply with the tokens and the user; the attempt is over.
    void succeeded(const QJsonObject &reply);
    void failed(const QString &error);
    void challenged(const QString &method, const QString &emailHint, const QString &message);
    void verifyFailed(const QString &error, bool retry);

private:
    void succeed(const QJsonObject &reply);

    AuthSession &m_session;
    QString m_challengeToken;
    // The e-mail address of the latest attempt.
    QString m_email;
    // Counts sign-in attempts, cancels and sign-outs.
    int m_attempt = 0;
};
