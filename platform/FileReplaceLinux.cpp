#include "platform/FileReplace.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

ReplaceResult replaceFile(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return ReplaceResult::Done;
    return errno == EXDEV ? ReplaceResult::CrossDevice : ReplaceResult::Failed;
}

bool syncFileData(const QString &path, FileWriteError *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int code = errno;
        *error = {code, qt_error_string(code)};
        return false;
    }
    const bool ok = ::fdatasync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok)
        *error = {code, qt_error_string(code)};
    return ok;
}

bool syncFileSystemOf(const QString &folder, FileWriteError *error)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        *error = {code, qt_error_string(code)};
        return false;
    }
    // syncfs also reports a write-back of the file system that failed
    // earlier and was not reported yet.
    const bool ok = ::syncfs(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok)
        *error = {code, qt_error_string(code)};
    return ok;
}
