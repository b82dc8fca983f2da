/*
 * Owns a directory descriptor and compares it with paths by file identity. open() and child() give
 * an object that is not open on failure, and the other calls accept such an object.
 */
#include "platform/OpenFolder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenFolder::OpenFolder(OpenFolder &&other) noexcept
    : m_fd(other.m_fd)
{
    // Leaves one owner, so the descriptor is not closed twice.
    other.m_fd = -1;
}

OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept
{
    // Moving onto itself would otherwise close the descriptor and leave the object not open.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

OpenFolder OpenFolder::open(const QString &path, int *error)
{
    const int fd = path.isEmpty() ? -1
                                  : ::open(QFile::encodeName(path).constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // error is written only on failure; a success leaves its old value.
    if (fd < 0 && error)
        *error = path.isEmpty() ? ENOENT : errno;
    return OpenFolder(fd);
}

OpenFolder OpenFolder::child(const QByteArray &name, int *error) const
{
    const int fd = m_fd < 0 ? -1
                            : ::openat(m_fd, name.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && error)
        *error = m_fd < 0 ? EBADF : errno;
    return OpenFolder(fd);
}

bool OpenFolder::isDeleted() const
{
    struct stat st {};
    // A folder that is not open or cannot be examined counts as deleted too.
    return m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_nlink == 0;
}

bool OpenFolder::isAt(const QString &path) const
{
    struct stat held {};
    struct stat there {};
    if (m_fd < 0 || ::fstat(m_fd, &held) != 0 || held.st_nlink == 0)
        return false;
    if (::stat(QFile::encodeName(path).constData(), &there) != 0)
        return false;
    // An inode number is unique only within its device, so both must match; stat() follows links,
    // so a link to the held folder matches.
    return held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}
