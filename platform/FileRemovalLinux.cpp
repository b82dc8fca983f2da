/*
 * Each function sets error to 0 first and to errno only on failure, so 0 accompanies every true.
 */
#include "platform/FileRemoval.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool removeFileReporting(const QString &path, int *error)
{
    *error = 0;
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    *error = errno;
    return false;
}

bool emptyFileInPlace(const QString &path, int *error)
{
    *error = 0;
    // Without O_NONBLOCK, opening a FIFO that has no reader would hang; with it, open fails with
    // ENXIO.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        // No call failed here, so errno is set by hand for the shared exit below.
        errno = EINVAL;
        ok = false;
    }
    // Synced, so that a crash right after it does not bring the data back.
    ok = ok && ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
    // Copied before close, which may change errno.
    if (!ok)
        *error = errno;
    ::close(fd);
    return ok;
}
