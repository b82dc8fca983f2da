#pragma once

#include "network/AccountName.h"
#include "network/AuthSession.h"
#include "network/Registration.h"
#include "network/SessionRestore.h"
#include "network/SignIn.h"
#include "network/SignInState.h"
#include "network/TokenRefresh.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class WebSocketClient;

// The views' one entry to the user's account with the maker's service
// (`authService`). Each job is a part of its own: SignIn (e-mail and
// password, the confirmation step, trusted devices), Registration (with the
// friend-ID check), AccountName, TokenRefresh and SessionRestore; they share
// AuthSession (generation, the stored sign-in, the WebSocket channel). This
// class wires them, ends a session (sign-out, or a session the server no
// longer accepts) and owns the sign-in state the views read.
//
// Late replies: sign-out, refresh, restore and the profile load after a
// restore are dropped when the session changed in between (a generation
// count); a sign-in or confirmation reply is dropped when a newer sign-in,
// a cancel or a sign-out came after it; a friend-ID check's reply is dropped
// when a newer check was sent.
class AuthService : public QObject {
    Q_OBJECT
    // A stored sign-in found at start is being restored: the sign-in form
    // waits for its outcome.
    Q_PROPERTY(bool restoring READ isRestoring NOTIFY restoringChanged)
    // The e-mail address of the account of the current or last session
    // (typed at its sign-in or kept with the stored sign-in); the sign-in
    // page offers it again after a session the server ended. Empty after
    // the user's own sign-out.
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountEmailChanged)
    // Why "Stay signed in" could not be saved on this computer, in the
    // user's words; empty while it is saved or nothing is to be kept. The
    // next renewal of the tokens tries again.
    Q_PROPERTY(QString signInSaveError READ signInSaveError NOTIFY storedSignInChanged)
    // The same for the trusted-device token of a confirmed sign-in.
    Q_PROPERTY(QString trustSaveError READ trustSaveError NOTIFY storedSignInChanged)
    // After a sign-out whose stored sign-in could not be removed from this
    // computer: where it lies, why, and what is left of it, in the user's
    // words. Empty otherwise, and from the next sign-in on.
    Q_PROPERTY(QString signOutError READ signOutError NOTIFY storedSignInChanged)

public:
    static constexpr int kRefreshIntervalMs = TokenRefresh::kRefreshIntervalMs;
    static constexpr int kRetryIntervalMs = TokenRefresh::kRetryIntervalMs;
    static constexpr int kRejectCheckIntervalMs = TokenRefresh::kRejectCheckIntervalMs;

    explicit AuthService(WebSocketClient *webSocket, QObject *parent = nullptr);

    // Tests shorten the 14-minute refresh, the 30-second retry (refresh and
    // restore) and the 5-minute limit on channel-triggered refreshes.
    void setIntervals(int refreshMs, int retryMs, int rejectCheckMs);
    bool isRefreshScheduled() const { return m_refresh.isScheduled(); }
    int refreshDelay() const { return m_refresh.delay(); }
    bool isRestoreInProgress() const { return m_session.isRestoreInProgress(); }

    bool isRestoring() const { return m_state.isRestoring(); }
    QString accountEmail() const { return m_session.accountEmail(); }
    QString signInSaveError() const { return m_session.stored().sessionSaveError(); }
    QString trustSaveError() const { return m_session.stored().deviceSaveError(); }
    QString signOutError() const { return m_session.stored().signOutError(); }
    const SignInState &signInState() const { return m_state; }
    // As at the start (the constructor does it): when a stored sign-in
    // exists, the sign-in view waits for its restore, which the program
    // starts on the first turn of its event loop.
    void expectRestore();

    Q_INVOKABLE void login(const QString &email, const QString &password, bool remember = false);
    Q_INVOKABLE void verifyLogin(const QString &code, bool trustDevice);
    Q_INVOKABLE void cancelChallenge();
    Q_INVOKABLE void registerUser(const QString &email, const QString &username,
                                  const QString &password, const QString &friendTag = QString(),
                                  int friendNumber = 0, bool acceptLegal = false);
    Q_INVOKABLE QString termsUrl() const;
    Q_INVOKABLE QString privacyUrl() const;
    Q_INVOKABLE QString shopUrl() const;
    Q_INVOKABLE void checkFriendId(const QString &friendTag, int friendNumber);
    Q_INVOKABLE void refreshToken();
    Q_INVOKABLE void logout();
    // What must happen at a sign-out while the session still holds its
    // token (this computer's chat device is removed on the server); the
    // sign-out ends the session once `done` ran.
    using SignOutStep = std::function<void(std::function<void()> done)>;
    void setSignOutStep(SignOutStep step) { m_signOutStep = std::move(step); }
    Q_INVOKABLE void updateNickname(const QString &nickname);
    Q_INVOKABLE void checkNameChange();
    Q_INVOKABLE void restoreSession();
    Q_INVOKABLE bool hasStoredSession() const;
    Q_INVOKABLE bool canStoreSession() const;

    // 400, 401, 403 and 404 mean the server refused the token; anything else
    // (0 for no answer, other 4xx, 5xx) is no verdict.
    static bool isAuthRejection(const QJsonObject &failedReply);
    // "https://<subDomain>.<API host without api./admin./www.>", or empty.
    static QString siteUrl(const QString &apiUrl, const QString &subDomain);
    // The shop site for an API address; empty when its host is an IP
    // address or a local name, below which no shop site can exist.
    static QString shopUrl(const QString &apiUrl);

Q_SIGNALS:
    void loginSuccess(const QString &username, const QString &friendId);
    void loginFailed(const QString &error);
    void loginChallenge(const QString &method, const QString &emailHint, const QString &message);
    void verifyFailed(const QString &error, bool retry);
    void registerSuccess();
    void registerFailed(const QString &error);
    void friendIdChecked(const QString &friendId, bool available, const QString &reason);
    // The user signed out.
    void logoutCompleted();
    // The server ended the session (its refresh token was refused, or the
    // session cannot be renewed): no sign-out by the user. The services let
    // go of the user as at a sign-out, but what the user keeps on this
    // computer stays, and the sign-in page says why it is shown.
    void sessionEnded();
    void sessionRestoreFailed(const QString &reason);
    void nicknameUpdated(const QString &nickname);
    void nicknameUpdateFailed(const QString &error);
    void nameChangeState(bool known, bool available, int hoursRemaining);
    void restoringChanged();
    void accountEmailChanged();
    void storedSignInChanged();

private:
    void connectParts();
    void followOwnAnnouncements();
    void finishSignIn(const QJsonObject &reply);
    void applyTokens(const QJsonObject &reply);
    // Ends a session the server no longer accepts (`sessionEnded`).
    void endRejectedSession();

    AuthSession m_session;
    SignInState m_state;
    SignIn m_signIn;
    Registration m_registration;
    AccountName m_accountName;
    TokenRefresh m_refresh;
    SessionRestore m_restore;
    SignOutStep m_signOutStep;
};
