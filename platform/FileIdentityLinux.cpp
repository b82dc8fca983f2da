/*
 * Takes metadata snapshots of files and gives files and folders owner-only modes. Both identity
 * functions end in fromStat, so a path's snapshot can be compared with an open descriptor's.
 * Failure yields an invalid identity or false.
 */
#include "platform/FileIdentity.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {
FileIdentity fromStat(const struct stat &st)
{
    FileIdentity id;
    id.valid = S_ISREG(st.st_mode);
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    // The cast comes first so that the product is 64-bit: 2 s and 5 ns give 2000000005.
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.mode = quint32(st.st_mode & 07777);
    return id;
}
} // namespace

FileIdentity identityOfPath(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return fromStat(st);
}

FileIdentity identityOfOpenFile(const QFile &file)
{
    struct stat st {};
    if (file.handle() < 0 || ::fstat(file.handle(), &st) != 0)
        return {};
    return fromStat(st);
}

bool makeOwnerExecutable(QFile &file)
{
    return file.handle() >= 0 && ::fchmod(file.handle(), S_IRWXU) == 0;
}

bool restrictFolderToOwner(const QString &folder)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(folder);
    // lstat describes a link itself, so a link fails S_ISDIR here; chmod would follow it.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == S_IRWXU || ::chmod(native.constData(), S_IRWXU) == 0;
}

bool makeOwnerOnlyPath(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // The loop builds from the root, so the path must be absolute and without dots: /a/./b/../c
    // makes /a, then /a/c.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // mkdir applies the umask; the chmod that follows gives the folder
        // exactly its mode before anything can be put in it.
        if (::mkdir(native.constData(), S_IRWXU) == 0) {
            if (::chmod(native.constData(), S_IRWXU) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // EEXIST also covers a plain file in the way, which is caught here; stat follows links, so one
    // to a folder passes.
    struct stat st {};
    return ::stat(QFile::encodeName(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}
