#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class AuthSession;

// Restores the sign-in stored on this computer: exchanges the stored
// refresh token for a new pair, loads the user's profile and announces the
// user. While the server cannot be reached the stored sign-in is kept and
// the restore is tried again every 30 seconds; a refusal deletes it.
class SessionRestore : public QObject {
    Q_OBJECT

public:
    static constexpr int kRetryIntervalMs = 30 * 1000;

    explicit SessionRestore(AuthSession &session, QObject *parent = nullptr);

    void setRetryInterval(int milliseconds) { m_retryIntervalMs = milliseconds; }

    // Sends nothing and announces nothing when no usable stored sign-in is
    // there; `nothingToRestore` tells that apart.
    void restore();

Q_SIGNALS:
    // The stored token was exchanged: the new tokens are to be applied (in
    // the handler); the profile is loaded next.
    void tokensArrived(const QJsonObject &reply);
    // The profile arrived and is in SessionManager.
    void restored(const QString &username, const QString &friendId);
    void failed(const QString &reason);
    // The tokens of a restore whose profile could not be loaded are given
    // up; renewals stop.
    void abandoned();
    void nothingToRestore();

private:
    void start(const QString &token);
    void onReply(bool success, const QJsonObject &reply, int generation, int attempt);
    void loadProfile();
    void retryLater();

    AuthSession &m_session;
    // Counts restore attempts: only the latest one's reply ends the restore.
    int m_attempt = 0;
    int m_retryIntervalMs = kRetryIntervalMs;
};
