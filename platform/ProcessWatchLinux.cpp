#include "platform/ProcessWatch.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Called through syscall(): the C library's wrappers of this vintage lack C
// linkage in their header.
int openProcessFd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int signalProcessFd(int pidfd, int signalNumber)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
}

struct ProcStat {
    bool exists = false;
    char state = '?';
    qint64 session = 0;
    quint64 startTime = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime ...". The command
// name may hold blanks and parentheses, so fields are counted from the last
// closing parenthesis; the session is field 6, the start time field 22.
ProcStat readStat(qint64 pid)
{
    ProcStat stat;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return stat;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return stat;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (state); field 22 is fields[19].
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return stat;
    bool ok = false;
    stat.startTime = fields.at(19).toULongLong(&ok);
    if (!ok)
        return stat;
    stat.state = fields.at(0).at(0);
    stat.session = fields.at(3).toLongLong();
    stat.exists = true;
    return stat;
}

bool hasEnded(const ProcStat &stat)
{
    return !stat.exists || stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
}

} // namespace

WatchedProcess::WatchedProcess(qint64 pid)
{
    attach(pid, 0);
}

WatchedProcess::WatchedProcess(qint64 pid, quint64 startTime)
{
    if (startTime != 0)
        attach(pid, startTime);
    else
        m_pid = pid;
}

WatchedProcess::~WatchedProcess()
{
    release();
}

WatchedProcess::WatchedProcess(WatchedProcess &&other) noexcept
    : m_pid(other.m_pid)
    , m_startTime(other.m_startTime)
    , m_pidfd(other.m_pidfd)
{
    other.m_pid = 0;
    other.m_startTime = 0;
    other.m_pidfd = -1;
}

WatchedProcess &WatchedProcess::operator=(WatchedProcess &&other) noexcept
{
    if (this != &other) {
        release();
        m_pid = other.m_pid;
        m_startTime = other.m_startTime;
        m_pidfd = other.m_pidfd;
        other.m_pid = 0;
        other.m_startTime = 0;
        other.m_pidfd = -1;
    }
    return *this;
}

void WatchedProcess::release()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
}

void WatchedProcess::attach(qint64 pid, quint64 expectedStartTime)
{
    m_pid = pid;
    if (pid <= 0)
        return;
    const ProcStat before = readStat(pid);
    if (!before.exists || (expectedStartTime != 0 && before.startTime != expectedStartTime))
        return;
    const int fd = openProcessFd(pid_t(pid));
    // The id may have changed hands between reading the start time and
    // opening the descriptor; only a descriptor of the same process counts.
    if (readStat(pid).startTime != before.startTime) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_startTime = before.startTime;
    m_pidfd = fd; // -1 on kernels without process descriptors: the start time decides then
}

bool WatchedProcess::isRunning() const
{
    if (m_pid <= 0 || m_startTime == 0)
        return false;
    if (m_pidfd >= 0) {
        // The descriptor becomes readable when the process has exited.
        pollfd p{m_pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready > 0)
            return false;
    }
    const ProcStat now = readStat(m_pid);
    return !hasEnded(now) && now.startTime == m_startTime;
}

WatchedProcess::SignalResult WatchedProcess::terminate()
{
    return sendSignal(SIGTERM);
}

WatchedProcess::SignalResult WatchedProcess::kill()
{
    return sendSignal(SIGKILL);
}

WatchedProcess::SignalResult WatchedProcess::sendSignal(int signalNumber)
{
    if (!isRunning())
        return SignalResult::Gone;
    int result;
    if (m_pidfd >= 0)
        result = signalProcessFd(m_pidfd, signalNumber);
    else
        result = ::kill(pid_t(m_pid), signalNumber);
    if (result == 0)
        return SignalResult::Sent;
    return errno == ESRCH ? SignalResult::Gone : SignalResult::Failed;
}

quint64 WatchedProcess::startTimeOf(qint64 pid)
{
    if (pid <= 0)
        return 0;
    const ProcStat stat = readStat(pid);
    return hasEnded(stat) ? 0 : stat.startTime;
}

QByteArray WatchedProcess::bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

WatchedSession::WatchedSession(qint64 pid)
    : m_leader(pid)
{
    m_startTime = m_leader.startTime();
    // A session of its own: its id is the program's, and whatever runs in
    // it was started by the program.
    if (m_startTime != 0 && readStat(pid).session == pid) {
        m_sessionId = pid;
        m_seenStart = m_startTime;
        if (m_leader.isRunning())
            isRunning();
        else
            leaderEnded();
    }
}

WatchedSession::WatchedSession(qint64 pid, quint64 startTime, qint64 sessionId, quint64 seenStart)
    : m_leader(pid, startTime)
    , m_startTime(startTime)
    , m_sessionId(sessionId > 0 && sessionId == pid && startTime != 0 ? sessionId : 0)
    , m_seenStart(m_sessionId != 0 ? std::max(seenStart, startTime) : 0)
{
}

QList<WatchedSession::Member> WatchedSession::membersOf(qint64 sid, quint64 seenStart)
{
    QList<Member> members;
    if (sid <= 0)
        return members;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return members;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || !end || *end != '\0')
            continue;
        const ProcStat stat = readStat(pid);
        if (hasEnded(stat) || stat.session != sid || (seenStart != 0 && stat.startTime > seenStart))
            continue;
        members.append({pid, stat.startTime});
    }
    ::closedir(proc);
    return members;
}

bool WatchedSession::isRunning()
{
    if (m_sessionId == 0)
        return m_leader.isRunning();
    bool ours = m_leader.isRunning();
    // Listed after the leader was seen: while it runs, the session is its.
    const QList<Member> members = membersOf(m_sessionId);
    // The leader is gone: a process that holds its id means the game's
    // session ended; else the session is the game's while a process seen
    // in it lives.
    if (!ours && WatchedProcess::startTimeOf(m_sessionId) == 0) {
        for (const Member &member : members)
            ours = ours || member.startTime <= m_seenStart;
    }
    if (!ours)
        return false;
    for (const Member &member : members)
        m_seenStart = std::max(m_seenStart, member.startTime);
    return true;
}

void WatchedSession::leaderEnded()
{
    if (m_sessionId == 0 || m_leader.isRunning() || WatchedProcess::startTimeOf(m_sessionId) != 0)
        return;
    for (const Member &member : membersOf(m_sessionId))
        m_seenStart = std::max(m_seenStart, member.startTime);
}

WatchedProcess::SignalResult WatchedSession::terminate()
{
    return signalAll(SIGTERM);
}

WatchedProcess::SignalResult WatchedSession::kill()
{
    return signalAll(SIGKILL);
}

WatchedProcess::SignalResult WatchedSession::signalAll(int signalNumber)
{
    using Result = WatchedProcess::SignalResult;
    Result result = signalNumber == SIGKILL ? m_leader.kill() : m_leader.terminate();
    if (m_sessionId == 0 || !isRunning())
        return result;
    bool failed = result == Result::Failed;
    bool sent = result == Result::Sent;
    for (const Member &member : membersOf(m_sessionId, m_seenStart)) {
        if (member.pid == m_leader.pid())
            continue;
        // Pinned before the signal: the id may change hands in between.
        const int fd = openProcessFd(pid_t(member.pid));
        const ProcStat now = readStat(member.pid);
        if (hasEnded(now) || now.session != m_sessionId || now.startTime != member.startTime) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        const int done =
            fd >= 0 ? signalProcessFd(fd, signalNumber) : ::kill(pid_t(member.pid), signalNumber);
        if (done == 0)
            sent = true;
        else if (errno != ESRCH)
            failed = true;
        if (fd >= 0)
            ::close(fd);
    }
    return sent ? Result::Sent : failed ? Result::Failed : Result::Gone;
}
