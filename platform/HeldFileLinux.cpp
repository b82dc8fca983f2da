#include "platform/HeldFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// A clean-up holds a file only between its lock and its unlink; a hold
// refused meanwhile finds the name gone within moments. One that stays held
// this long is held for good.
constexpr int kRemovalWaits = 10;
constexpr long kRemovalWaitNs = 1000 * 1000;
// Each round means that someone took the file away meanwhile.
constexpr int kMaxRounds = 100;

int lockNow(int fd)
{
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result;
}

// The open file is the one the path names now (not one removed or replaced
// since it was opened).
bool namesOpenFile(int fd, const QByteArray &path)
{
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool isRegular(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

std::unique_ptr<HeldFile> HeldFile::hold(const QString &path, Refusal *refusal, int *error)
{
    const auto refuse = [refusal, error](Refusal why, int code) {
        if (refusal)
            *refusal = why;
        if (error)
            *error = code;
        return std::unique_ptr<HeldFile>();
    };
    if (refusal)
        *refusal = Refusal::None;
    if (error)
        *error = 0;
    const QByteArray name = QFile::encodeName(path);
    for (int round = 0; round < kMaxRounds; ++round) {
        // Made as any file the launcher writes (the umask decides): it may
        // become a game's file as it is.
        const int fd =
            ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0)
            return refuse(Refusal::Failed, errno);
        if (!isRegular(fd)) {
            ::close(fd);
            return refuse(Refusal::Failed, EINVAL);
        }
        if (lockNow(fd) == 0) {
            if (namesOpenFile(fd, name))
                return std::unique_ptr<HeldFile>(new HeldFile(fd));
            // A clean-up removed it before the lock came: made anew.
            ::close(fd);
            continue;
        }
        const int code = errno;
        if (code != EWOULDBLOCK) {
            ::close(fd);
            return refuse(Refusal::Failed, code);
        }
        bool removed = false;
        for (int wait = 0; wait < kRemovalWaits && !removed; ++wait) {
            removed = !namesOpenFile(fd, name);
            if (!removed) {
                const timespec pause{0, kRemovalWaitNs};
                ::nanosleep(&pause, nullptr);
            }
        }
        ::close(fd);
        if (!removed)
            return refuse(Refusal::Elsewhere, EWOULDBLOCK);
    }
    return refuse(Refusal::Failed, EAGAIN);
}

HeldFile::~HeldFile()
{
    ::close(m_fd);
}

bool HeldFile::isAt(const QString &path) const
{
    return namesOpenFile(m_fd, QFile::encodeName(path));
}

bool isHeld(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = lockNow(fd) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

LeftoverRemoval removeUnlessHeld(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? LeftoverRemoval::Missing
                                                 : LeftoverRemoval::Failed;
    LeftoverRemoval result = LeftoverRemoval::Missing;
    if (!isRegular(fd))
        result = LeftoverRemoval::Missing;
    else if (lockNow(fd) != 0)
        result = errno == EWOULDBLOCK ? LeftoverRemoval::Held : LeftoverRemoval::Failed;
    // Replaced since it was opened: the new file is someone else's to judge.
    else if (!namesOpenFile(fd, name))
        result = LeftoverRemoval::Missing;
    else if (::unlink(name.constData()) == 0)
        result = LeftoverRemoval::Removed;
    else
        result = errno == ENOENT ? LeftoverRemoval::Missing : LeftoverRemoval::Failed;
    ::close(fd);
    return result;
}
