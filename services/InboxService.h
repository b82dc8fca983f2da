#pragma once

#include "core/EventPace.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <optional>

// The signed-in user's notification inbox: support tickets with news,
// tickets waiting in the staff panel, forum notifications and new comments on
// the own profile. Polled every minute while signed in (and when a view
// asks), never more often than every five seconds; the channel's
// announcements of a change are paced on their own (EventPace): at once
// while they bring something new, a stream of empty ones one every few
// seconds. One request is under way at a time; what asks meanwhile is
// answered by one more after it.
class InboxService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(int supportCount READ supportCount NOTIFY changed)
    Q_PROPERTY(int staffCount READ staffCount NOTIFY changed)
    Q_PROPERTY(QString staffUrl READ staffUrl NOTIFY changed)
    Q_PROPERTY(int forumCount READ forumCount NOTIFY changed)
    Q_PROPERTY(QString forumUrl READ forumUrl NOTIFY changed)
    Q_PROPERTY(int commentCount READ commentCount NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)

public:
    static constexpr int kPollIntervalMs = 60000;
    static constexpr qint64 kMinSpacingMs = 5000;

    explicit InboxService(QObject *parent = nullptr);
    ~InboxService() override;

    QVariantList items() const { return m_items; }
    int supportCount() const { return m_supportCount; }
    int staffCount() const { return m_staffCount; }
    QString staffUrl() const { return m_staffUrl; }
    int forumCount() const { return m_forumCount; }
    QString forumUrl() const { return m_forumUrl; }
    int commentCount() const { return m_commentCount; }
    int total() const;

    Q_INVOKABLE void refresh();

    // Tests shorten the poll and drive the clock. The clock counts
    // milliseconds and must never run backwards.
    void setPollInterval(int milliseconds) { m_pollTimer.setInterval(milliseconds); }
    int pollInterval() const { return m_pollTimer.interval(); }
    void setClock(std::function<qint64()> clock);
    void setEventSpacing(int milliseconds) { m_eventPace.setSpacing(milliseconds); }
    // A fetch for the channel's announcements waits for its time, or a
    // request is under way.
    bool isFetching() const { return m_eventPace.waiting() || m_busy; }

public Q_SLOTS:
    void start();
    void stop();
    void handleWsMessage(const QJsonObject &message);

Q_SIGNALS:
    void changed();

private:
    // Whether it differs from the inbox shown.
    bool applyInbox(const QJsonObject &reply);
    // Asks now, or after the request under way; false when signed out.
    bool fetch();

    QTimer m_pollTimer;
    QElapsedTimer m_monotonic;
    std::function<qint64()> m_clock;
    bool m_active = false;
    // When the last request went out; empty lets the next one through.
    std::optional<qint64> m_lastRefreshMs;
    EventPace m_eventPace;
    bool m_busy = false;
    bool m_again = false;
    int m_generation = 0;
    QVariantList m_items;
    int m_supportCount = 0;
    int m_staffCount = 0;
    QString m_staffUrl;
    int m_forumCount = -1;
    QString m_forumUrl;
    int m_commentCount = 0;
    QJsonObject m_shownReply;
};
