#include "core/TransferPace.h"

#include <algorithm>

void TransferPace::restart(qint64 nowMs, qint64 bytes)
{
    m_started = true;
    m_windowStart = nowMs;
    m_windowBytes = bytes;
}

bool TransferPace::keepsPace(qint64 nowMs, qint64 bytes)
{
    if (!isEnabled() || !m_started)
        return true;
    const qint64 elapsed = nowMs - m_windowStart;
    if (elapsed < m_floor.windowMs)
        return true;
    // Judged over the time that really passed, which a late timer can make
    // longer than the window. In doubles, so no product can wrap.
    const double arrived = double(bytes - m_windowBytes);
    if (arrived * 1000.0 < double(m_floor.bytesPerSecond) * double(elapsed))
        return false;
    restart(nowMs, bytes);
    return true;
}

qint64 TransferPace::msUntilWindowEnds(qint64 nowMs) const
{
    return std::max<qint64>(1, windowEndsAt() - nowMs);
}
