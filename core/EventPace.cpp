/*
 * Decides when a fetch runs in answer to announced events. event() marks one as pending, and
 * schedule() starts it or arms the single timer, which comes back through due(). After a fetch
 * that started, the owner reports its end with answered(), from which the next wait follows. One
 * fetch is under way at a time, and events arriving meanwhile share one later fetch. Failures,
 * repeated empty answers and a spent budget lengthen the wait.
 */
#include "core/EventPace.h"

#include <algorithm>
#include <limits>
#include <utility>

// The lambdas hold this, so the object must stay at its address while the timer can fire.
EventPace::EventPace(std::function<bool()> fetch, int spacingMs)
    : m_fetch(std::move(fetch))
    , m_spacing(std::max(1, spacingMs))
{
    m_defaultClock.start();
    m_defaultTimer.setSingleShot(true);
    QObject::connect(&m_defaultTimer, &QTimer::timeout, &m_defaultTimer, [this] { due(); });
    m_timer.start = [this](int ms) { m_defaultTimer.start(ms); };
    m_timer.stop = [this] { m_defaultTimer.stop(); };
}

void EventPace::setSpacing(int ms)
{
    m_spacing = std::max(1, ms);
}

void EventPace::setClock(std::function<qint64()> monotonicMs)
{
    m_clock = std::move(monotonicMs);
}

void EventPace::setTimer(Timer timer)
{
    m_timer.stop();
    m_timer = std::move(timer);
    // A wait under way goes on with the new timer.
    if (std::exchange(m_armed, false))
        schedule();
}

qint64 EventPace::now() const
{
    return m_clock ? m_clock() : m_defaultClock.elapsed();
}

void EventPace::event()
{
    const qint64 t = now();
    forgetBefore(t);
    // Only whether there were more than the budget counts.
    m_events.append(t);
    // Dropping the oldest loses nothing: the newest stay in the window longest.
    if (m_events.size() > kEventBudget + 1)
        m_events.removeFirst();
    m_pending = true;
    schedule();
}

void EventPace::answered(Outcome outcome, int cost)
{
    // An answer that comes after reset() or the time limit is ignored here unless another fetch
    // has started.
    if (!m_inFlight)
        return;
    m_inFlight = false;
    const qint64 t = now();
    forgetBefore(t);
    m_lastEnd = t;
    m_costs.append({m_startedAt, std::max(cost, 0)});
    // Judged once, at the end: a later announcement does not shorten the
    // wait.
    m_pastBudget = pastBudget(t);
    switch (outcome) {
    case Outcome::Failed: {
        // The wait doubles with each failure in a row: one spacing, two, four, up to the limit. A
        // spacing above the limit is used as it is.
        qint64 delay = m_spacing;
        for (int i = 0; i < m_failures && delay < kLongestRetryMs; ++i)
            delay *= 2;
        delay = std::min<qint64>(delay, std::max(kLongestRetryMs, m_spacing));
        if (delay < kLongestRetryMs)
            ++m_failures;
        m_retry = true;
        m_retryMs = delay;
        break;
    }
    case Outcome::Nothing:
        m_failures = 0;
        m_empty = std::min(m_empty + 1, 64);
        break;
    case Outcome::Changed:
        m_failures = 0;
        m_empty = 0;
        break;
    }
    schedule();
}

void EventPace::reset()
{
    if (std::exchange(m_armed, false))
        m_timer.stop();
    m_pending = m_inFlight = m_retry = m_pastBudget = false;
    m_lastEnd.reset();
    m_failures = 0;
    m_empty = 0;
    m_events.clear();
    m_costs.clear();
}

void EventPace::due()
{
    m_armed = false;
    // The fetch's end was never told: it counts as one that brought
    // nothing.
    if (m_inFlight && now() - m_startedAt >= kLongestAnswerMs) {
        answered(Outcome::Nothing);
        return;
    }
    schedule();
}

void EventPace::schedule()
{
    const qint64 t = now();
    if (m_inFlight) {
        arm(m_startedAt + kLongestAnswerMs - t);
        return;
    }
    if (!m_pending && !m_retry) {
        if (std::exchange(m_armed, false))
            m_timer.stop();
        return;
    }
    const qint64 at = nextStart();
    if (at <= t)
        fire();
    else
        arm(at - t);
}

qint64 EventPace::nextStart() const
{
    // No fetch has ended yet, so the first one starts at once.
    if (!m_lastEnd)
        return std::numeric_limits<qint64>::min();
    const qint64 end = *m_lastEnd;
    if (m_retry)
        return end + m_retryMs;
    const qint64 longest = qint64(m_spacing) * kLongestSpacingFactor;
    qint64 wait = 0;
    // The first empty fetch beyond the free ones costs one spacing, the next two, then four, up to
    // longest.
    if (m_empty > kFreeEmptyFetches) {
        wait = m_spacing;
        for (int i = kFreeEmptyFetches + 1; i < m_empty && wait < longest; ++i)
            wait *= 2;
        wait = std::min(wait, longest);
    }
    if (m_pastBudget)
        wait = std::max<qint64>(wait, m_spacing);
    return end + wait;
}

bool EventPace::pastBudget(qint64 now) const
{
    const qint64 since = now - kBudgetWindowMs;
    // An entry exactly as old as the window is out, as in forgetBefore.
    const auto recent = [since](qint64 at) { return at > since; };
    if (std::count_if(m_events.cbegin(), m_events.cend(), recent) > kEventBudget)
        return true;
    int cost = 0;
    for (const auto &[startedAt, requests] : m_costs) {
        if (recent(startedAt))
            cost += requests;
    }
    return cost > kCostBudget;
}

void EventPace::forgetBefore(qint64 now)
{
    const qint64 since = now - kBudgetWindowMs;
    while (!m_events.isEmpty() && m_events.first() <= since)
        m_events.removeFirst();
    while (!m_costs.isEmpty() && m_costs.first().first <= since)
        m_costs.removeFirst();
}

void EventPace::fire()
{
    // Cleared before the fetch, so an event arriving during it asks for another.
    m_pending = m_retry = false;
    if (std::exchange(m_armed, false))
        m_timer.stop();
    m_startedAt = now();
    // Set before the call, because m_fetch may call answered() itself, which would otherwise
    // return without effect.
    m_inFlight = true;
    if (!m_fetch()) {
        // Nothing went: nothing to wait for.
        m_inFlight = false;
        return;
    }
    // Arms the wait for a lost answer (unless it was told already).
    if (m_inFlight)
        schedule();
}

void EventPace::arm(qint64 ms)
{
    m_armed = true;
    // A wait beyond the int range is cut; due() then arms the rest.
    m_timer.start(int(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max())));
}
