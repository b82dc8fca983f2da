/*
 * Reads the mount flags of the nearest existing folder, unless an installed handler answers first.
 */
#include "platform/ProgramDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sys/statvfs.h>

namespace {

QMutex g_handlerMutex;
ProgramDriveHandler g_handler;

} // namespace

void setProgramDriveHandler(ProgramDriveHandler handler)
{
    const QMutexLocker lock(&g_handlerMutex);
    g_handler = std::move(handler);
}

bool driveRunsPrograms(const QString &path)
{
    if (path.trimmed().isEmpty())
        return true;
    {
        // The lock is held while the handler runs, so a handler must not call back into either
        // function here: the mutex is not recursive.
        const QMutexLocker lock(&g_handlerMutex);
        if (g_handler)
            return g_handler(path);
    }
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo::exists(at) && at != QLatin1String("/"))
        at = QFileInfo(at).absolutePath();
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(at).constData(), &disk) != 0)
        return true;
    return (disk.f_flag & ST_NOEXEC) == 0;
}
