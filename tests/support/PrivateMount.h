#pragma once

// A file system of a test's own, mounted where the test says: read-only (a
// games folder on a disk the user cannot write to), small (a disk that
// fills) or one that runs no program. The mount lives in a mount namespace of the process that
// makes it (with a user namespace too where the tests do not run as root), so nothing outside that
// process ever sees it; a process with threads cannot enter one, so it is made in a forked child or
// before the first thread.

#include "ForkedJob.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Exit code of a child (or a program) that could not set the mount up: the
// caller skips.
constexpr int kNoPrivateMount = 125;

namespace PrivateMountDetail {
inline bool writeText(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}
} // namespace PrivateMountDetail

// Enters mount (and, unprivileged, user) namespaces of this process's own,
// where mounts are private: what the process mounts from then on reaches no
// other process. False when that cannot be done here. Only while the
// process has one thread.
inline bool enterPrivateMounts()
{
    using PrivateMountDetail::writeText;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    bool entered = ::unshare(CLONE_NEWNS) == 0;
    if (!entered && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        entered = writeText("/proc/self/setgroups", "deny") &&
                  writeText("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
                  writeText("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
    }
    return entered && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Enters the mount namespace (and the user namespace, where it is another)
// of the process pid, which made its private mounts with the functions
// here: this process sees what that one mounted, as it sees it. False when
// that cannot be done here. Only while the process has one thread.
inline bool joinPrivateMountsOf(qint64 pid)
{
    const QByteArray at = "/proc/" + QByteArray::number(pid) + "/ns/";
    const int user = ::open((at + "user").constData(), O_RDONLY | O_CLOEXEC);
    const int mounts = ::open((at + "mnt").constData(), O_RDONLY | O_CLOEXEC);
    struct stat theirs {};
    struct stat mine {};
    bool joined = user >= 0 && mounts >= 0 && ::fstat(user, &theirs) == 0 &&
                  ::stat("/proc/self/ns/user", &mine) == 0;
    if (joined && (theirs.st_dev != mine.st_dev || theirs.st_ino != mine.st_ino))
        joined = ::setns(user, CLONE_NEWUSER) == 0;
    joined = joined && ::setns(mounts, CLONE_NEWNS) == 0;
    if (user >= 0)
        ::close(user);
    if (mounts >= 0)
        ::close(mounts);
    return joined;
}

// Binds the folder (or file) from at to (which must exist), as a user
// shares a folder into another with "mount --bind". In private mounts only.
inline bool bindMount(const QString &from, const QString &to)
{
    return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), nullptr,
                   MS_BIND, nullptr) == 0;
}

// Enters mount (and, unprivileged, user) namespaces of this process's own
// and mounts an empty tmpfs over folder, which must exist. options: the
// tmpfs options ("size=64k"). False when that cannot be done here. Only
// while the process has one thread.
inline bool mountPrivateFileSystem(const QString &folder, unsigned long flags, const char *options)
{
    // Private, so the mount never reaches the namespace the process came
    // from.
    return enterPrivateMounts() && ::mount("quarns-test", QFile::encodeName(folder).constData(),
                                           "tmpfs", flags, options) == 0;
}

// Mounts an empty read-only file system over folder (which must exist) in a
// forked child and runs job there; returns the exit code job chose,
// kNoPrivateMount when the mount could not be made, or -1 when the child
// did not exit by itself. The job must not use QTest macros or threads.
inline int runWithReadOnlyFolder(const QString &folder, const std::function<int()> &job)
{
    return exitCodeOfForkedJob([&] {
        return mountPrivateFileSystem(folder, MS_RDONLY, "size=64k") ? job() : kNoPrivateMount;
    });
}

// The same with a writable file system that runs no program ("noexec"), as
// temporary folders and some hardened or removable drives are mounted.
inline int runWithNoExecFolder(const QString &folder, const std::function<int()> &job)
{
    return exitCodeOfForkedJob([&] {
        return mountPrivateFileSystem(folder, MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=1m")
                   ? job()
                   : kNoPrivateMount;
    });
}
