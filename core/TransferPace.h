#pragma once

#include <QtGlobal>

// The slowest pace a transfer may keep once its first byte has arrived: on
// average at least bytesPerSecond over each window of windowMs. A server
// that drips a byte now and then fails at the end of the first window it
// spends below the floor, while a slow but steady line passes however long
// the transfer takes. Only the owner knows when the network is not what
// holds a transfer back (a disk that lags, a pause): it restarts the window
// then. Times are milliseconds on any monotonic clock the owner chooses.
class TransferPace {
public:
    struct Floor {
        qint64 bytesPerSecond = 0; // 0: no floor
        qint64 windowMs = 0;
    };

    TransferPace() = default;
    explicit TransferPace(Floor floor)
        : m_floor(floor)
    {
    }

    const Floor &floor() const { return m_floor; }
    bool isEnabled() const { return m_floor.bytesPerSecond > 0 && m_floor.windowMs > 0; }
    bool isRunning() const { return m_started; }

    // Begins a window with the bytes received so far; the first call comes
    // with the first byte.
    void restart(qint64 nowMs, qint64 bytes);
    // Forgets the transfer (a new request counts from its own first byte).
    void reset() { m_started = false; }

    // Judges the window once it is over: false when less than the floor
    // arrived in it. A window that passes is followed by the next one.
    // Before the window is over, or while not running, it is always true.
    bool keepsPace(qint64 nowMs, qint64 bytes);

    // When the running window is over; the owner looks again then.
    qint64 windowEndsAt() const { return m_windowStart + m_floor.windowMs; }
    // Milliseconds until then (at least 1).
    qint64 msUntilWindowEnds(qint64 nowMs) const;

private:
    Floor m_floor;
    bool m_started = false;
    qint64 m_windowStart = 0;
    qint64 m_windowBytes = 0;
};
