#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QString>
#include <QVariantList>

class AuthArea;
class AuthService;
class WebSocketClient;

// The sign-in and registration views' control, `signinTest`: besides the
// common controls, the server's confirmation codes and trusted devices, the
// transfer timeout, the stored sign-in and the end of the process.
class SignInTestControl : public DevServerTestControl {
    Q_OBJECT

public:
    SignInTestControl(DevServerFixture &fixture, WebSocketClient &ws, AuthService &auth,
                      QObject *parent = nullptr);

    // No session and no channel (a session is cleared only when there is
    // one), nothing stored and the usual transfer timeout.
    void reset() override;

    // From now on the account's sign-in asks for a code of this method
    // ("email" or "totp"; none when empty).
    Q_INVOKABLE bool requireChallenge(const QString &email, const QString &method);
    Q_INVOKABLE bool hasUser(const QString &email);
    Q_INVOKABLE QString friendIdOf(const QString &email);
    Q_INVOKABLE QString lastEmailCode(const QString &email) const;
    Q_INVOKABLE QString authenticatorCode(int userId) const;
    Q_INVOKABLE int trustedDeviceCount(int userId) const;

    Q_INVOKABLE void setTransferTimeout(int ms);
    // The server forgets every session of the user, as after its restart.
    Q_INVOKABLE void forgetSessions(int userId);

    // The query items of the requests to path, oldest first, decoded.
    Q_INVOKABLE QVariantList requestQueryItems(const QString &method, const QString &path) const;

    Q_INVOKABLE bool hasStoredSession() const;
    // Puts raw bytes where the stored sign-in lives (an unusable file), as
    // found by the next start: the sign-in service expects a restore.
    Q_INVOKABLE bool writeStoredSessionFile(const QString &content) const;
    // The end of the process as far as the next start can tell: the session
    // in memory and the channel are gone, the stored sign-in stays, and the
    // sign-in service expects its restore as at a start.
    Q_INVOKABLE void endProcessKeepingStoredSession();

private:
    AuthArea *area() const;

    WebSocketClient &m_ws;
    AuthService &m_auth;
};
