#include "platform/RuntimeDir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isPrivateDirectory(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString runtimeDirectory()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR").trimmed();
    if (!xdg.isEmpty() && QDir(xdg).exists())
        return QDir::cleanPath(xdg);

    static const QString fallback = [] {
        const QString dir =
            QDir::tempPath() + QStringLiteral("/RerideDudaRuvedidi-%1").arg(::getuid());
        const QByteArray native = QFile::encodeName(dir);
        if ((::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) &&
            isPrivateDirectory(native))
            return dir;
        // The name is taken by another account or is not a private folder:
        // use a fresh private folder. Hand-over then finds no first instance,
        // which is better than talking to somebody else's socket.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + "/RerideDudaRuvedidi-XXXXXX");
        if (::mkdtemp(pattern.data()))
            return QFile::decodeName(pattern);
        return QDir::tempPath();
    }();
    return fallback;
}
