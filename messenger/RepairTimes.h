#pragma once

#include <QHash>
#include <QString>

// When a broken session with each device was last repaired: at most one
// repair per device an hour, so that a flood of undecryptable messages does
// not become a flood of new sessions. Times are ms since the epoch.
class RepairTimes {
public:
    static constexpr qint64 kIntervalMs = 3600000;

    // True, and the time noted, when the device's last repair is at least
    // the interval ago.
    bool allow(const QString &deviceId, qint64 nowMs)
    {
        if (nowMs - last(deviceId) < kIntervalMs)
            return false;
        m_times.insert(deviceId, nowMs);
        return true;
    }
    // 0 when the device was never repaired.
    qint64 last(const QString &deviceId) const { return m_times.value(deviceId, 0); }
    // A time as the device file lists it.
    void restore(const QString &deviceId, qint64 timeMs) { m_times.insert(deviceId, timeMs); }
    void clear() { m_times.clear(); }

    // Per device, for writing the device file.
    const QHash<QString, qint64> &byDevice() const { return m_times; }

private:
    QHash<QString, qint64> m_times;
};
