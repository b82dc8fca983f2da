#include "platform/FileLock.h"

#include <QDeadlineTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

// A holder keeps the lock for a read and a write of a small file; asking
// again this often costs nothing and answers soon after it lets go.
constexpr long kRetryNanoseconds = 5 * 1000 * 1000;

} // namespace

FileLock::FileLock(const QString &path)
    : m_path(QFile::encodeName(path))
{
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::lock(int timeoutMs)
{
    if (m_locked)
        return true;
    if (m_fd < 0) {
        m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return false;
    }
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
        const timespec pause{0, kRetryNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
}

bool FileLock::setNote(const QByteArray &note)
{
    if (!m_locked)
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
    if (m_locked)
        (void)!::ftruncate(m_fd, 0);
    // Closing the only descriptor of the open file lets go of its lock.
    ::close(m_fd);
    m_fd = -1;
    m_locked = false;
}
