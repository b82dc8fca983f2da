#include "core/EventPace.h"

#include <algorithm>
#include <limits>
#include <utility>

EventPace::EventPace(std::function<void()> fetch, int spacingMs)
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
    m_waiting = false;
}

qint64 EventPace::now() const
{
    return m_clock ? m_clock() : m_defaultClock.elapsed();
}

void EventPace::event()
{
    // The fetch that waits will see this change too.
    if (m_waiting)
        return;
    const qint64 since = m_lastFetch ? std::max<qint64>(now() - *m_lastFetch, 0) : m_spacing;
    if (since >= m_spacing)
        fire();
    else
        wait(m_spacing - since);
}

void EventPace::answered(bool ok)
{
    if (ok) {
        m_failures = 0;
        return;
    }
    // An announcement that waits brings the next attempt soon enough.
    if (m_waiting)
        return;
    qint64 delay = m_spacing;
    for (int i = 0; i < m_failures && delay < kLongestRetryMs; ++i)
        delay *= 2;
    delay = std::min<qint64>(delay, std::max(kLongestRetryMs, m_spacing));
    if (delay < kLongestRetryMs)
        ++m_failures;
    wait(delay);
}

void EventPace::reset()
{
    m_timer.stop();
    m_waiting = false;
    m_lastFetch.reset();
    m_failures = 0;
}

void EventPace::due()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    fire();
}

void EventPace::fire()
{
    m_lastFetch = now();
    m_fetch();
}

void EventPace::wait(qint64 ms)
{
    m_waiting = true;
    m_timer.start(int(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max())));
}
