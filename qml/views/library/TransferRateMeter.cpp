/*
 * Keeps a queue of timed byte counts and turns it into a rate over a sliding window. Each report
 * from addBytes is queued and then evaluated by update, which the tick timer also calls, so the
 * figure falls and finally vanishes when reports stop. A start, a stop or a falling count goes
 * through restart, which empties the queue and begins the warm-up again.
 */
#include "TransferRateMeter.h"

TransferRateMeter::TransferRateMeter(QObject *parent)
    : QObject(parent)
{
    m_elapsed.start();
    m_tick.setInterval(500);
    connect(&m_tick, &QTimer::timeout, this, &TransferRateMeter::update);
}

void TransferRateMeter::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_tick.stop();
}

qint64 TransferRateMeter::now() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

void TransferRateMeter::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    restart();
    if (m_running && !m_clock)
        m_tick.start();
    else
        m_tick.stop();
    Q_EMIT runningChanged();
}

void TransferRateMeter::restart()
{
    m_samples.clear();
    m_startedAt = now();
    m_lastGrowthAt = m_startedAt;
    setRate(-1);
}

void TransferRateMeter::addBytes(qlonglong received)
{
    if (!m_running)
        return;
    // restart empties the queue, so the growth test below is skipped and the smaller count becomes
    // the first sample.
    if (!m_samples.empty() && received < m_samples.back().bytes)
        restart();
    const qint64 at = now();
    if (!m_samples.empty() && received > m_samples.back().bytes)
        m_lastGrowthAt = at;
    m_samples.push_back(Sample{at, received});
    update();
}

void TransferRateMeter::update()
{
    if (!m_running || m_samples.empty()) {
        setRate(-1);
        return;
    }
    const qint64 at = now();
    if (at - m_startedAt < kWarmUpMs || at - m_lastGrowthAt >= kWindowMs) {
        setRate(-1);
        return;
    }
    // Keep one sample at or before the window's start as its base.
    const qint64 windowStart = at - kWindowMs;
    while (m_samples.size() > 1 && m_samples[1].at <= windowStart)
        m_samples.pop_front();
    const Sample &base = m_samples.front();
    const Sample &last = m_samples.back();
    // A base before the window stands for the count at the window's start,
    // taken on the straight line to the next report.
    double baseBytes = double(base.bytes);
    qint64 from = base.at;
    if (base.at < windowStart && m_samples.size() > 1) {
        const Sample &next = m_samples[1];
        // With samples of 1,000,000 bytes at 4000 ms and 3,000,000 at 6000 ms, at 10000 ms the
        // window starts at 5000: the base becomes 2,000,000 and the rate 200,000 bytes per second.
        // The trimming above leaves next.at after windowStart, so the divisor is above zero.
        baseBytes += double(next.bytes - base.bytes) * double(windowStart - base.at) /
                     double(next.at - base.at);
        from = windowStart;
    }
    const qint64 span = at - from;
    if (span <= 0) {
        setRate(-1);
        return;
    }
    setRate((double(last.bytes) - baseBytes) * 1000.0 / double(span));
}

void TransferRateMeter::setRate(double rate)
{
    if (rate == m_rate)
        return;
    m_rate = rate;
    Q_EMIT bytesPerSecondChanged();
}
