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

namespace {

// Runs sync on fd; false with error set when it fails.
bool syncReporting(int fd, int (*sync)(int), FileWriteError *error)
{
    if (sync(fd) == 0)
        return true;
    const int code = errno;
    *error = {code, qt_error_string(code)};
    return false;
}

// Opens path with flags and runs sync on it; false with error set when
// either fails.
bool syncThrough(const QString &path, int flags, int (*sync)(int), FileWriteError *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        *error = {code, qt_error_string(code)};
        return false;
    }
    const bool ok = syncReporting(fd, sync, error);
    ::close(fd);
    return ok;
}

} // namespace

bool syncFileSystemOf(const QString &folder, FileWriteError *error)
{
    // syncfs also reports a write-back of the file system that failed
    // earlier and was not reported yet.
    return syncThrough(folder, O_DIRECTORY, ::syncfs, error);
}

bool syncFileSystemIn(int fd, FileWriteError *error)
{
    return syncReporting(fd, ::syncfs, error);
}
