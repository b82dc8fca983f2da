#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

class AuthSession;

// Keeps the access token fresh: a renewal 14 minutes after every new pair
// of tokens, again after 30 seconds while the server gives no verdict, and
// at most every 5 minutes when the channel says the server rejected the
// session. A renewal the server refuses ends the session, unless another
// launcher of this user stored a newer token, which is taken over then.
class TokenRefresh : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 14 * 60 * 1000;
    static constexpr int kRetryIntervalMs = 30 * 1000;
    static constexpr int kRejectCheckIntervalMs = 5 * 60 * 1000;

    explicit TokenRefresh(AuthSession &session, QObject *parent = nullptr);

    void setIntervals(int refreshMs, int retryMs, int rejectCheckMs);
    int retryInterval() const { return m_retryIntervalMs; }

    // The next renewal after the full interval, from now.
    void schedule() { m_timer.start(m_refreshIntervalMs); }
    void stop() { m_timer.stop(); }
    bool isScheduled() const { return m_timer.isActive(); }
    int delay() const { return m_timer.interval(); }

    void refresh();
    // The channel's server rejected the session.
    void checkRejectedSession();

Q_SIGNALS:
    // The session cannot be renewed: its refresh token was refused, or
    // there is none while signed in.
    void sessionRejected();

private:
    void onReply(bool success, const QJsonObject &reply, const QString &sentToken, int generation);

    AuthSession &m_session;
    QTimer m_timer;
    bool m_inFlight = false;
    QElapsedTimer m_lastRejectCheck;
    int m_refreshIntervalMs = kRefreshIntervalMs;
    int m_retryIntervalMs = kRetryIntervalMs;
    int m_rejectCheckIntervalMs = kRejectCheckIntervalMs;
};
