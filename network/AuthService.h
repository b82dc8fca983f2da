#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

class WebSocketClient;

// Signs the user in to the maker's service and keeps the session alive:
// sign-in with e-mail and password and the confirmation step the server may
// ask for, trusted devices, registration with a friend ID, the display name,
// sign-out, token refresh (every 14 minutes, after a 401 and after the
// channel rejected the session) and the restore of a stored sign-in. The
// tokens live in SessionManager; the WebSocket channel is connected whenever
// new tokens are applied and closed at sign-out.
//
// Late replies: sign-out, refresh, restore and the profile load after a
// restore are dropped when the session changed in between (a generation
// count); a sign-in or confirmation reply is dropped when a newer sign-in,
// a cancel or a sign-out came after it; a friend-ID check's reply is dropped
// when a newer check was sent, so an answer about older text never arrives
// after the answer about the newer one.
class AuthService : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 14 * 60 * 1000;
    static constexpr int kRetryIntervalMs = 30 * 1000;
    static constexpr int kRejectCheckIntervalMs = 5 * 60 * 1000;

    explicit AuthService(WebSocketClient *webSocket, QObject *parent = nullptr);

    // Tests shorten the 14-minute refresh, the 30-second retry (refresh and
    // restore) and the 5-minute limit on channel-triggered refreshes.
    void setIntervals(int refreshMs, int retryMs, int rejectCheckMs);
    bool isRefreshScheduled() const { return m_refreshTimer.isActive(); }
    int refreshDelay() const { return m_refreshTimer.interval(); }
    bool isRestoreInProgress() const { return m_restoreInProgress; }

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

private Q_SLOTS:
    void onAuthRejected(const QString &message);

private:
    void finishLogin(const QJsonObject &reply);
    void applyTokens(const QJsonObject &reply);
    void startRestore(const QString &token);
    void onRefreshReply(bool success, const QJsonObject &reply, const QString &sentToken,
                        int generation);
    void onRestoreReply(bool success, const QJsonObject &reply, int generation, int attempt);
    void fetchProfileAndAnnounce();
    void scheduleRestoreRetry();
    // Ends a session the server no longer accepts (`sessionEnded`).
    void endRejectedSession();
    QString siteUrl(const QString &subDomain) const;

    bool m_remember = false;
    QString m_challengeToken;
    bool m_restoreInProgress = false;
    WebSocketClient *m_webSocket;
    QTimer m_refreshTimer;
    bool m_loggingOut = false;
    bool m_refreshInFlight = false;
    int m_generation = 0;
    QElapsedTimer m_lastRejectCheck;
    // Counts sign-in attempts, cancels and sign-outs: only the replies of
    // the latest sign-in attempt are acted on.
    int m_signInAttempt = 0;
    // Counts restore attempts: only the latest one's reply ends the restore.
    int m_restoreAttempt = 0;
    // Counts friend-ID checks: only the latest one is answered.
    int m_friendIdCheck = 0;
    int m_retryIntervalMs = kRetryIntervalMs;
    int m_refreshIntervalMs = kRefreshIntervalMs;
    int m_rejectCheckIntervalMs = kRejectCheckIntervalMs;
};
