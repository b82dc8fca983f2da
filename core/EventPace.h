#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QtGlobal>
#include <QTimer>

#include <functional>
#include <optional>

// How often the announcements of one kind on the channel ("your inbox
// changed", "your friend's presence changed") may cost a fetch of what they
// announce. One fetch runs at a time; an announcement that comes meanwhile
// is served by one fetch after it. The waits are timed from the end of the
// last fetch (all of its requests), and they depend on what it brought:
// - after a fetch that brought something new, the next announcement fetches
//   at once, so a conversation of quick replies shows each reply at once;
// - a fetch that brought nothing may be an echo of a change already read,
//   so the next one still goes at once; from the second such fetch in a row
//   on, the next waits `spacing`, doubled with each further empty fetch up
//   to four times the spacing;
// - past a budget far above a conversation's rate (more announcements, or
//   fetches costing more requests, within ten seconds than a conversation
//   ever needs, as judged at the end of a fetch) the next fetch waits at
//   least `spacing` after it, whatever it brought.
// So a burst of announcements costs a handful of fetches, and a list of many
// pages is not fetched again and again while announcements keep coming.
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
    // Fetches in a row that brought nothing before the spacing applies.
    static constexpr int kFreeEmptyFetches = 1;
    static constexpr int kLongestSpacingFactor = 4;
    // Within any window of this length: more announcements than
    // kEventBudget, or fetches that cost more requests than kCostBudget,
    // and the spacing applies.
    static constexpr qint64 kBudgetWindowMs = 10000;
    static constexpr int kEventBudget = 20;
    static constexpr int kCostBudget = 20;
    // A fetch whose end is not told within this counts as ended, with
    // nothing brought, so a lost answer never stops the pace.
    static constexpr int kLongestAnswerMs = 60000;

    // What a fetch brought.
    enum class Outcome { Failed, Nothing, Changed };

    // The timer the pace waits with: start(ms) replaces a wait under way,
    // and the end of the wait calls due().
    struct Timer {
        std::function<void(int ms)> start;
        std::function<void()> stop;
    };

    // `fetch` asks for what was announced and returns true when a request
    // went, whose end the owner tells through answered(); false when it
    // could not ask now (nothing to wait for).
    explicit EventPace(std::function<bool()> fetch, int spacingMs = kSpacingMs);
    EventPace(const EventPace &) = delete;
    EventPace &operator=(const EventPace &) = delete;

    void setSpacing(int ms);
    int spacing() const { return m_spacing; }
    void setClock(std::function<qint64()> monotonicMs);
    void setTimer(Timer timer);

    // Something changed on the server.
    void event();
    // The fetch the pace started ended: what it brought and how many
    // requests it cost. A failed one is tried again by itself. An end of a
    // fetch the pace did not start changes nothing.
    void answered(Outcome outcome, int cost = 1);
    // Forgets what was fetched and what waits (a sign-out, a stop).
    void reset();
    // A fetch is due: an announcement (or a failed fetch) waits for its
    // time, or for the fetch under way.
    bool waiting() const { return m_pending || m_retry; }
    // The fetch the pace started has not ended yet.
    bool fetching() const { return m_inFlight; }
    // The wait ended.
    void due();

private:
    void schedule();
    void fire();
    // When the next fetch may start, on the pace's clock.
    qint64 nextStart() const;
    bool pastBudget(qint64 now) const;
    void forgetBefore(qint64 now);
    void arm(qint64 ms);
    qint64 now() const;

    std::function<bool()> m_fetch;
    int m_spacing;
    std::function<qint64()> m_clock;
    Timer m_timer;
    QElapsedTimer m_defaultClock;
    QTimer m_defaultTimer;
    bool m_armed = false;
    // An announcement that no fetch started after it has served yet.
    bool m_pending = false;
    bool m_inFlight = false;
    qint64 m_startedAt = 0;
    std::optional<qint64> m_lastEnd;
    // The last fetch failed: it goes again by itself after m_retryMs.
    bool m_retry = false;
    qint64 m_retryMs = 0;
    // Fetches that failed one after another.
    int m_failures = 0;
    // Fetches in a row that brought nothing.
    int m_empty = 0;
    // At the end of the last fetch, the budget was spent.
    bool m_pastBudget = false;
    // Within the budget's window: when announcements came, and when the
    // fetches started with what they cost.
    QList<qint64> m_events;
    QList<QPair<qint64, int>> m_costs;
};
