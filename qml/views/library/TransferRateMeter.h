#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>

// Measures how fast a transfer runs, from the byte counts its progress
// reports, over the last few seconds. It gives a figure only when one is
// honest: not in the first seconds after the transfer starts or resumes
// (the connection is still ramping up), and not once nothing has arrived
// for the whole window. The page feeds it and shows `bytesPerSecond`.
class TransferRateMeter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // True while bytes are expected (a transfer runs and is not paused).
    // Every start begins a new measurement.
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // Bytes per second over the window; -1 while there is no honest figure.
    Q_PROPERTY(double bytesPerSecond READ bytesPerSecond NOTIFY bytesPerSecondChanged)

public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    static constexpr qint64 kWindowMs = 5000;
    static constexpr qint64 kWarmUpMs = 2000;

    explicit TransferRateMeter(QObject *parent = nullptr);

    // Tests drive time themselves; the meter then re-evaluates only on
    // addBytes() and update().
    void setClock(Clock clock);

    bool running() const { return m_running; }
    void setRunning(bool running);
    double bytesPerSecond() const { return m_rate; }

    // The transfer's byte count so far (it may count from an earlier part:
    // only the growth is measured). A smaller count than before starts a
    // new measurement.
    Q_INVOKABLE void addBytes(qlonglong received);
    // Re-evaluates the figure at the current time.
    Q_INVOKABLE void update();

Q_SIGNALS:
    void runningChanged();
    void bytesPerSecondChanged();

private:
    struct Sample {
        qint64 at;
        qint64 bytes;
    };
    qint64 now() const;
    void restart();
    void setRate(double rate);

    Clock m_clock;
    QElapsedTimer m_elapsed;
    QTimer m_tick;
    bool m_running = false;
    qint64 m_startedAt = 0;
    qint64 m_lastGrowthAt = 0;
    std::deque<Sample> m_samples;
    double m_rate = -1;
};
