#pragma once

#include <QByteArray>
#include <QList>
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
    // Becomes readable when the process ends (a process file descriptor,
    // owned by this object); -1 where the kernel offers none.
    int endDescriptor() const { return m_pidfd; }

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

// A started program with every process of its session: the launcher starts
// a game in a session of its own (see DetachedProcess), so a start file that
// starts the game's program in the background and ends, or a wrapper that
// forks and lets its parent go, is still the game. The session runs while
// its leader or any other process of it lives.
//
// A session's id is its leader's process id, which the kernel hands to no
// new process while any process of the session lives. While the leader
// runs, every process of the session is the game's, and the watch notes the
// newest start among them (seenStart). Once the leader has ended, the
// session is the game's only while it holds a process the watch has seen
// (started no later than seenStart): the game's session may have ended and
// its id gone to a new session of someone else's, whose processes all
// started later. While a seen process lives, the others are the game's too.
// A process that holds the id after the leader means the session ended.
class WatchedSession {
public:
    WatchedSession() = default;
    // The program just started as process pid, the leader of a session of
    // its own (else only the process itself is followed, as WatchedProcess
    // does).
    explicit WatchedSession(qint64 pid);
    // A session recorded earlier: its leader's id and start time, and the
    // newest start time of a process seen in it. sessionId 0: a record of a
    // process without its session (the leader alone is followed), and so is
    // a session that is not its leader's own (its id is not the leader's).
    WatchedSession(qint64 pid, quint64 startTime, qint64 sessionId, quint64 seenStart);

    qint64 pid() const { return m_leader.pid(); }
    quint64 startTime() const { return m_startTime; }
    // 0 when only the leader is followed.
    qint64 sessionId() const { return m_sessionId; }
    quint64 seenStart() const { return m_seenStart; }

    // A process of the session lives (see above). Processes seen in it move
    // seenStart on.
    bool isRunning();
    // Readable once the leader has ended; -1 when that cannot be told.
    int leaderEndDescriptor() const { return m_leader.endDescriptor(); }
    // The leader's end was just told: the processes of its session now are
    // the game's (they started while its id could be no one else's), as
    // long as no process has taken the id.
    void leaderEnded();

    // Every process of the session (SIGTERM, SIGKILL).
    WatchedProcess::SignalResult terminate();
    WatchedProcess::SignalResult kill();

    // The processes of session sid, with their start times, that started no
    // later than seenStart (0: whatever their start); zombies left out.
    struct Member {
        qint64 pid = 0;
        quint64 startTime = 0;
    };
    static QList<Member> membersOf(qint64 sid, quint64 seenStart = 0);

private:
    WatchedProcess::SignalResult signalAll(int signalNumber);

    WatchedProcess m_leader;
    quint64 m_startTime = 0;
    qint64 m_sessionId = 0;
    quint64 m_seenStart = 0;
};
