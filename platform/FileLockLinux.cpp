#include "platform/FileLock.h"

#include <QDeadlineTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

// A holder keeps the lock for a read and a write of a small file; asking
// again this often costs nothing and answers soon after it lets go.
constexpr long kRetryNanoseconds = 5 * 1000 * 1000;
// A long wait (a holder on a slow disk) asks less often.
constexpr long kLongRetryNanoseconds = 50 * 1000 * 1000;

void pause(long nanoseconds)
{
    const timespec span{0, nanoseconds};
    ::nanosleep(&span, nullptr);
}

} // namespace

FileLock::FileLock(const QString &path, Unusable unusable)
    : m_path(QFile::encodeName(path))
    , m_unusable(unusable)
{
}

FileLock::~FileLock()
{
    unlock();
}

QString FileLock::path() const
{
    return QFile::decodeName(m_path);
}

bool FileLock::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd >= 0 || m_unusable == Unusable::Fail)
        return m_fd >= 0;
    // Something else stands at the lock file's place (ELOOP, EISDIR, EACCES,
    // ...): the folder is what every launcher can lock then. One that it
    // cannot open either has nothing to guard: the file beside it cannot be
    // written.
    const int slash = m_path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? m_path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    m_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_folderLock = m_fd >= 0;
    return m_fd >= 0;
}

bool FileLock::lock(int timeoutMs)
{
    if (m_locked)
        return true;
    if (!open())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pause(kRetryNanoseconds);
    }
}

bool FileLock::wait(const std::atomic_bool *stop)
{
    if (m_locked)
        return true;
    if (!open())
        return false;
    long retry = kRetryNanoseconds;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (stop && stop->load())
            return false;
        pause(retry);
        retry = std::min(retry * 2, kLongRetryNanoseconds);
    }
}

bool FileLock::setNote(const QByteArray &note)
{
    if (!m_locked || m_folderLock)
        return false;
    if (::ftruncate(m_fd, 0) != 0)
        return false;
    return ::pwrite(m_fd, note.constData(), size_t(note.size()), 0) == note.size();
}

QByteArray FileLock::readNote(const QString &path, int maxBytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray note(maxBytes, Qt::Uninitialized);
    ssize_t got;
    while ((got = ::pread(fd, note.data(), size_t(maxBytes), 0)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    note.resize(got > 0 ? qsizetype(got) : 0);
    return note;
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    // The note speaks only for a holder.
    if (m_locked && !m_folderLock)
        (void)!::ftruncate(m_fd, 0);
    // Closing the only descriptor of the open file lets go of its lock.
    ::close(m_fd);
    m_fd = -1;
    m_locked = false;
    m_folderLock = false;
}
