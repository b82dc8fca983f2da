#pragma once

#include <QByteArray>
#include <QtGlobal>

// One process the launcher started and follows until it ends (a running
// game). The process is pinned when it is attached: by a process file
// descriptor where the kernel offers one, and by its start time, so a later
// process that happens to get the same id is never taken for it, and a
// signal never reaches that other process. A process that has ended but was
// not yet reaped (a zombie) counts as ended.
class WatchedProcess {
public:
    enum class SignalResult {
        Sent,   // delivered to the followed process
        Failed, // the process is there but refused (for example no permission)
        Gone,   // the followed process has ended
    };

    WatchedProcess() = default;
    // Attaches to the process with this id as it is now.
    explicit WatchedProcess(qint64 pid);
    // Attaches only when the process with this id is still the one that
    // started at startTime (as startTimeOf() reports it).
    WatchedProcess(qint64 pid, quint64 startTime);
    ~WatchedProcess();

    WatchedProcess(WatchedProcess &&other) noexcept;
    WatchedProcess &operator=(WatchedProcess &&other) noexcept;
    WatchedProcess(const WatchedProcess &) = delete;
    WatchedProcess &operator=(const WatchedProcess &) = delete;

    qint64 pid() const { return m_pid; }
    // What pins the process (see startTimeOf); 0 when it had already ended
    // when it was attached.
    quint64 startTime() const { return m_startTime; }
    bool isRunning() const;

    // SIGTERM: asks the process to end.
    SignalResult terminate();
    // SIGKILL: ends it at once.
    SignalResult kill();

    // The start time of a live process (clock ticks since boot), 0 when there
    // is no such process or it has ended.
    static quint64 startTimeOf(qint64 pid);
    // This boot of the computer (the kernel's boot id); start times count
    // from the boot, so they pin a process only within one. Empty when it
    // cannot be read.
    static QByteArray bootId();

private:
    void attach(qint64 pid, quint64 expectedStartTime);
    SignalResult sendSignal(int signalNumber);
    void release();

    qint64 m_pid = 0;
    quint64 m_startTime = 0; // 0 when the process was already gone
    int m_pidfd = -1;
};
