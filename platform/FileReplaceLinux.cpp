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
    const bool ok = sync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!ok)
        *error = {code, qt_error_string(code)};
    return ok;
}

} // namespace

bool syncFileSystemOf(const QString &folder, FileWriteError *error)
{
    // syncfs also reports a write-back of the file system that failed
    // earlier and was not reported yet.
    return syncThrough(folder, O_DIRECTORY, ::syncfs, error);
}
