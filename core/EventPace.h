#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <QTimer>

#include <functional>
#include <optional>

// How often the announcements of one kind on the channel ("your inbox
// changed", "your friend's presence changed") may cost a fetch of what they
// announce. The first announcement fetches at once; while more keep coming,
// at most one fetch goes every `spacing`, and the last one of a burst is
// always followed by a fetch. However fast the server answers or the
// announcements come, a burst costs about one fetch per spacing, and a real
// change shows within it.
//
// A fetch that failed can be tried again after growing waits (the spacing,
// doubled after every further failure, at most a minute) by telling the
// pace so; an announcement meanwhile does not bring it forward.
//
// The clock and the timer are the owner's to choose (tests drive both); by
// default the process's monotonic clock and a QTimer.
class EventPace {
public:
    static constexpr int kSpacingMs = 3000;
    static constexpr int kLongestRetryMs = 60000;

    // The timer the pace waits with: start(ms) replaces a wait under way,
    // and the end of the wait calls due().
    struct Timer {
        std::function<void(int ms)> start;
        std::function<void()> stop;
    };

    explicit EventPace(std::function<void()> fetch, int spacingMs = kSpacingMs);
    EventPace(const EventPace &) = delete;
    EventPace &operator=(const EventPace &) = delete;

    void setSpacing(int ms);
    int spacing() const { return m_spacing; }
    void setClock(std::function<qint64()> monotonicMs);
    void setTimer(Timer timer);

    // Something changed on the server.
    void event();
    // How the last fetch went, where the owner learns it: a failed one is
    // tried again by itself, a good one ends the growing of the waits.
    void answered(bool ok);
    // Forgets what was fetched and what waits (a sign-out, a stop).
    void reset();
    // A fetch waits for its time.
    bool waiting() const { return m_waiting; }
    // The wait ended.
    void due();

private:
    void fire();
    void wait(qint64 ms);
    qint64 now() const;

    std::function<void()> m_fetch;
    int m_spacing;
    std::function<qint64()> m_clock;
    Timer m_timer;
    QElapsedTimer m_defaultClock;
    QTimer m_defaultTimer;
    std::optional<qint64> m_lastFetch;
    bool m_waiting = false;
    // Fetches that failed one after another.
    int m_failures = 0;
};
