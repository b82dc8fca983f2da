#include "platform/DetachedProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

extern char **environ;

namespace {
DetachedStartHandler &handler()
{
    static DetachedStartHandler h;
    return h;
}

ssize_t readWhole(int fd, void *buffer, size_t size)
{
    ssize_t n;
    while ((n = ::read(fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return n;
}

// The children keep only the descriptors they need. A descriptor with
// close-on-exec still lives until the exec, so a lock the launcher holds on
// it (a game's lock while the game starts) would outlast the launcher's own
// release by a moment; one without it would go with the program for its
// whole run. Async-signal-safe; limit bounds the fallback for kernels
// without close_range.
void closeAllBut(std::array<int, 3> keep, int limit)
{
    std::sort(keep.begin(), keep.end());
    int from = 3;
    for (int fd : keep) {
        if (fd < from)
            continue;
        if (fd > from && ::close_range(unsigned(from), unsigned(fd - 1), 0) != 0) {
            for (int other = from; other < fd; ++other)
                ::close(other);
        }
        from = fd + 1;
    }
    if (::close_range(unsigned(from), ~0U, 0) != 0) {
        for (int other = from; other < limit; ++other)
            ::close(other);
    }
}

// The program is run by a grandchild, the leader of a session of its own
// (its session id is its process id, and what it starts stays in the
// session): the middle process ends at once, so the program is nobody's
// child that must be waited for. Everything the children need is prepared before fork: after it
// only async-signal-safe calls are allowed. fd >= 0 runs the file held open
// there, else the file at path.
bool spawnDetached(int fd, const QByteArray &path, const QString &name,
                   const QStringList &arguments, const QByteArray &workingDirectory, qint64 *pid,
                   int *error)
{
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(name));
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    // The grandchild's error number when it fails before or in exec; closed
    // unwritten once the program runs. The middle process hands over the
    // grandchild's id.
    int report[2];
    int handOver[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = errno;
        return false;
    }
    if (::pipe2(handOver, O_CLOEXEC) != 0) {
        *error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    struct rlimit files {};
    const int limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? int(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                          : 1 << 16;
    const pid_t child = ::fork();
    if (child < 0) {
        *error = errno;
        for (int end : {report[0], report[1], handOver[0], handOver[1]})
            ::close(end);
        return false;
    }
    if (child == 0) {
        closeAllBut({report[1], handOver[1], fd}, limit);
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild > 0)
                (void)!::write(handOver[1], &grandchild, sizeof grandchild);
            ::_exit(grandchild < 0 ? 1 : 0);
        }
        closeAllBut({report[1], fd, -1}, limit);
        ::setsid();
        if (fd >= 0) {
            // A script's interpreter opens /proc/self/fd/<fd>: it must stay open.
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0)
                ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        int failure = 0;
        if (!workingDirectory.isEmpty() && ::chdir(workingDirectory.constData()) != 0)
            failure = errno;
        if (failure == 0) {
            // The program gets the signals' defaults, whatever the launcher
            // catches or blocks.
            struct sigaction defaults {};
            defaults.sa_handler = SIG_DFL;
            for (int signal = 1; signal < NSIG; ++signal)
                ::sigaction(signal, &defaults, nullptr);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (fd >= 0)
                ::fexecve(fd, argv.data(), environ);
            else
                ::execve(path.constData(), argv.data(), environ);
            failure = errno;
        }
        (void)!::write(report[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(handOver[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t started = 0;
    const bool handedOver = readWhole(handOver[0], &started, sizeof started) == sizeof started;
    ::close(handOver[0]);
    int failure = 0;
    const ssize_t reported = readWhole(report[0], &failure, sizeof failure);
    ::close(report[0]);
    if (reported != 0) {
        *error = reported == sizeof failure && failure != 0 ? failure : ECHILD;
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !handedOver || started <= 0) {
        *error = ECHILD;
        return false;
    }
    if (pid)
        *pid = started;
    return true;
}

} // namespace

void setDetachedStartHandler(DetachedStartHandler h)
{
    handler() = std::move(h);
}

bool startDetachedProcess(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory, qint64 *pid, int *error)
{
    int ignored = 0;
    int &failure = error ? *error : ignored;
    failure = 0;
    if (handler())
        return handler()(program, arguments, workingDirectory);
    // A bare name is looked up in PATH, and a relative path is taken from the
    // launcher's folder, not from the working folder the start changes into.
    const QString file = program.contains(QLatin1Char('/'))
                             ? QFileInfo(program).absoluteFilePath()
                             : QStandardPaths::findExecutable(program);
    if (file.isEmpty()) {
        failure = ENOENT;
        return false;
    }
    return spawnDetached(-1, QFile::encodeName(file), program, arguments,
                         QFile::encodeName(workingDirectory), pid, &failure);
}

bool startDetachedFromFile(int fd, const QString &name, const QStringList &arguments)
{
    if (handler())
        return handler()(name, arguments, QString());
    if (fd < 0)
        return false;
    int failure = 0;
    return spawnDetached(fd, QByteArray(), name, arguments, QByteArray(), nullptr, &failure);
}
