#pragma once

// A folder on a file system mounted read-only, as a games folder on a disk
// the user cannot write to. The mount lives in a mount namespace of a forked
// child of its own (with a user namespace too where the tests do not run as
// root), so nothing outside the child ever sees it.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Exit code of a child that could not set the mount up: the caller skips.
constexpr int kNoReadOnlyMount = 125;

namespace ReadOnlyFolderDetail {
inline bool writeText(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}
} // namespace ReadOnlyFolderDetail

// Mounts an empty read-only file system over folder (which must exist) in a
// forked child and runs job there; returns the exit code job chose,
// kNoReadOnlyMount when the mount could not be made, or -1 when the child
// did not exit by itself. The job must not use QTest macros or threads.
inline int runWithReadOnlyFolder(const QString &folder, const std::function<int()> &job)
{
    const QByteArray path = QFile::encodeName(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        using ReadOnlyFolderDetail::writeText;
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        bool entered = ::unshare(CLONE_NEWNS) == 0;
        if (!entered && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            entered = writeText("/proc/self/setgroups", "deny") &&
                      writeText("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
                      writeText("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
        }
        // Private, so the mount never reaches the namespace the child came
        // from.
        if (!entered || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("quarns-read-only", path.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            ::_exit(kNoReadOnlyMount);
        ::_exit(job());
    }
    if (child < 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
