#include "services/InstallMarker.h"

#include "platform/OpenFolder.h"
#include "services/InstallSafety.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

QString installMarkerFileName()
{
    return QStringLiteral(".quarns-game.json");
}

namespace {

// What stands at the folder's entry name: 0 when nothing does, else its
// st_mode (of the link itself unless followLink).
mode_t entryMode(const OpenFolder &folder, const char *name, bool followLink,
                 qint64 *size = nullptr)
{
    struct stat st {};
    if (!folder.isOpen() ||
        ::fstatat(folder.fd(), name, &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (size)
        *size = st.st_size;
    return st.st_mode;
}

// At most max + 1 bytes of the regular file name in the folder; ok false
// when it cannot be read. Only a regular file: opening a FIFO or device
// placed there would block or read without end.
QByteArray readEntry(const OpenFolder &folder, const char *name, qint64 max, bool followLink,
                     bool *ok)
{
    *ok = false;
    qint64 size = 0;
    if (!S_ISREG(entryMode(folder, name, followLink, &size)) || size > max)
        return {};
    const int fd = ::openat(folder.fd(), name,
                            O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return {};
    QFile file;
    QByteArray data;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        data = file.read(max + 1);
        *ok = file.error() == QFileDevice::NoError;
    } else {
        ::close(fd);
    }
    return data;
}

// The folder at path for a write; not open, with error set, when there is
// none.
OpenFolder folderToWrite(const QString &path, FileWriteError *error)
{
    int code = 0;
    OpenFolder folder = OpenFolder::open(path, &code);
    if (!folder.isOpen() && error)
        *error = {code, qt_error_string(code)};
    return folder;
}

// The object a small file of the folder holds; empty when there is no such
// file (or it is too large to be one of the launcher's).
QJsonObject readSmallObject(const OpenFolder &folder, const QString &name)
{
    bool ok = false;
    const QByteArray data =
        readEntry(folder, QFile::encodeName(name).constData(), kInstallMarkerMaxBytes, true, &ok);
    if (!ok || data.size() > kInstallMarkerMaxBytes)
        return {};
    return QJsonDocument::fromJson(data).object();
}

// A link in place of one of the folder's own files is replaced itself: the
// write must not be carried out of the install folder.
AtomicWriteOptions ownFile()
{
    AtomicWriteOptions options;
    options.replaceLink = true;
    return options;
}

} // namespace

InstallMarkerContent readInstallMarkerContent(const QString &folder)
{
    return readInstallMarkerContent(OpenFolder::open(folder));
}

InstallMarkerContent readInstallMarkerContent(const OpenFolder &folder)
{
    const QJsonObject object = readSmallObject(folder, installMarkerFileName());
    InstallMarkerContent content;
    content.gameId = object.value(QStringLiteral("game_id")).toInt(-1);
    if (content.gameId < 0)
        return content;
    content.version = object.value(QStringLiteral("version")).toString();
    content.filesOnly = object.value(QStringLiteral("files_only")).toBool();
    // Only names that could have come from a file list.
    const QJsonArray kept = object.value(QStringLiteral("kept")).toArray();
    for (const QJsonValue &name : kept) {
        if (isSafeRelativePath(name.toString()) && content.keptFiles.size() < kMarkerKeptNames)
            content.keptFiles.append(name.toString());
    }
    content.keptCount = std::max<int>(object.value(QStringLiteral("kept_count")).toInt(),
                                      int(content.keptFiles.size()));
    return content;
}

bool readInstallMarker(const QString &folder, int gameId, QString *version)
{
    const InstallMarkerContent content = readInstallMarkerContent(folder);
    if (content.gameId < 0 || content.gameId != gameId)
        return false;
    if (version)
        *version = content.version;
    return true;
}

bool writeInstallMarker(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error, bool filesOnly)
{
    const OpenFolder target = folderToWrite(folder, error);
    return target.isOpen() && writeInstallMarker(target, gameId, version, error, filesOnly);
}

bool writeInstallMarker(const OpenFolder &folder, int gameId, const QString &version,
                        FileWriteError *error, bool filesOnly)
{
    InstallMarkerContent content;
    content.gameId = gameId;
    content.version = version;
    content.filesOnly = filesOnly;
    return writeInstallMarker(folder, content, error);
}

bool writeInstallMarker(const OpenFolder &folder, const InstallMarkerContent &content,
                        FileWriteError *error)
{
    QJsonObject marker;
    marker.insert(QStringLiteral("game_id"), content.gameId);
    marker.insert(QStringLiteral("version"), content.version);
    if (content.filesOnly)
        marker.insert(QStringLiteral("files_only"), true);
    if (content.keptCount > 0) {
        // Bounded: the marker stays far below what a reader takes.
        marker.insert(QStringLiteral("kept"),
                      QJsonArray::fromStringList(content.keptFiles.mid(0, kMarkerKeptNames)));
        marker.insert(QStringLiteral("kept_count"), content.keptCount);
    }
    marker.insert(QStringLiteral("installed_by"), QStringLiteral("Rovuvur Ozideduz"));
    marker.insert(QStringLiteral("updated_at"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return writeFileAtomically(folder, installMarkerFileName(),
                               QJsonDocument(marker).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

QString installPendingFileName()
{
    return QStringLiteral(".quarns-game.installing");
}

bool hasInstallPending(const QString &folder)
{
    return hasInstallPending(OpenFolder::open(folder));
}

bool hasInstallPending(const OpenFolder &folder)
{
    return entryMode(folder, QFile::encodeName(installPendingFileName()).constData(), false) != 0;
}

PendingMark readInstallPending(const QString &folder)
{
    return readInstallPending(OpenFolder::open(folder));
}

PendingMark readInstallPending(const OpenFolder &folder)
{
    PendingMark mark;
    const QByteArray name = QFile::encodeName(installPendingFileName());
    if (entryMode(folder, name.constData(), false) == 0)
        return mark;
    mark.change = PendingChange::Unknown;
    // Only a regular file of its own says more than that it is there.
    bool ok = false;
    const QByteArray data = readEntry(folder, name.constData(), kInstallMarkerMaxBytes, false, &ok);
    if (!ok)
        return mark;
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    mark.gameId = object.value(QStringLiteral("game_id")).toInt(-1);
    if (mark.gameId < 0)
        return mark;
    // The marker itself under this name: an uninstall on a full disk moved
    // it here, as a write needs room and a rename does not.
    if (object.value(QStringLiteral("uninstall")).toBool() ||
        object.contains(QStringLiteral("installed_by"))) {
        mark.change = PendingChange::Uninstall;
        mark.wasInstalled = object.value(QStringLiteral("installed"))
                                .toBool(object.contains(QStringLiteral("installed_by")));
        mark.filesOnly = object.value(QStringLiteral("files_only")).toBool();
    } else if (object.value(QStringLiteral("version")).isString()) {
        mark.change = PendingChange::Update;
        mark.filesOnly = object.value(QStringLiteral("files_only")).toBool();
        mark.version = object.value(QStringLiteral("version")).toString();
        mark.check = object.value(QStringLiteral("check")).toBool();
    } else {
        mark.change = PendingChange::Install;
    }
    return mark;
}

bool writeInstallPending(const QString &folder, int gameId, FileWriteError *error)
{
    const OpenFolder target = folderToWrite(folder, error);
    return target.isOpen() && writeInstallPending(target, gameId, error);
}

bool writeInstallPending(const OpenFolder &folder, int gameId, FileWriteError *error)
{
    // A file (or a link) already there is left as it is.
    if (hasInstallPending(folder))
        return true;
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    // It must be on the disk before the files it speaks for.
    return writeFileAtomically(folder, installPendingFileName(),
                               QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

void removeInstallPending(const QString &folder)
{
    removeInstallPending(OpenFolder::open(folder));
}

void removeInstallPending(const OpenFolder &folder)
{
    if (folder.isOpen())
        ::unlinkat(folder.fd(), QFile::encodeName(installPendingFileName()).constData(), 0);
}

namespace {

bool writeUpdateMark(const OpenFolder &folder, int gameId, const QString &version, bool filesOnly,
                     bool check, FileWriteError *error)
{
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    pending.insert(QStringLiteral("version"), version);
    if (filesOnly)
        pending.insert(QStringLiteral("files_only"), true);
    if (check)
        pending.insert(QStringLiteral("check"), true);
    return writeFileAtomically(folder, installPendingFileName(),
                               QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

} // namespace

bool writeUpdatePending(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error)
{
    // A folder that is not there holds no marker: it is left alone.
    return writeUpdatePending(OpenFolder::open(folder), gameId, version, error);
}

bool writeUpdatePending(const OpenFolder &folder, int gameId, const QString &version,
                        FileWriteError *error, bool check)
{
    const InstallMarkerContent marker = readInstallMarkerContent(folder);
    if (marker.gameId != gameId)
        return true;
    return writeUpdateMark(folder, gameId, version, marker.filesOnly, check, error);
}

bool writeAdoptPending(const QString &folder, int gameId, const QString &version,
                       FileWriteError *error)
{
    const OpenFolder target = folderToWrite(folder, error);
    return target.isOpen() && writeAdoptPending(target, gameId, version, error);
}

bool writeAdoptPending(const OpenFolder &folder, int gameId, const QString &version,
                       FileWriteError *error, bool check)
{
    return writeUpdateMark(folder, gameId, version, true, check, error);
}

bool readUnfinishedUpdate(const QString &folder, int gameId, QString *version)
{
    QString installed;
    if (!readInstallMarker(folder, gameId, &installed))
        return false;
    const PendingMark mark = readInstallPending(folder);
    if (mark.change != PendingChange::Update || mark.gameId != gameId || mark.version == installed)
        return false;
    if (version)
        *version = mark.version;
    return true;
}

bool writeUninstallPending(const QString &folder, int gameId, bool wasInstalled,
                           FileWriteError *error, bool filesOnly)
{
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    pending.insert(QStringLiteral("uninstall"), true);
    pending.insert(QStringLiteral("installed"), wasInstalled);
    if (filesOnly)
        pending.insert(QStringLiteral("files_only"), true);
    const QString path = folder + QLatin1Char('/') + installPendingFileName();
    return writeFileAtomically(path, QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

bool readUnfinishedUninstall(const QString &folder, int gameId, bool *wasInstalled)
{
    const PendingMark mark = readInstallPending(folder);
    if (mark.change != PendingChange::Uninstall || mark.gameId != gameId)
        return false;
    if (wasInstalled)
        *wasInstalled = mark.wasInstalled;
    return true;
}

bool readUnfinishedInstall(const QString &folder, int gameId)
{
    if (readInstallMarker(folder, gameId))
        return false;
    const PendingMark mark = readInstallPending(folder);
    return mark.change == PendingChange::Unknown ||
           (mark.change == PendingChange::Install && mark.gameId == gameId);
}

QString installedFilesFileName()
{
    return QStringLiteral(".quarns-game.files");
}

QStringList readInstalledFiles(const QString &folder, bool *present)
{
    return readInstalledFiles(OpenFolder::open(folder), present);
}

QStringList readInstalledFiles(const OpenFolder &folder, bool *present)
{
    const QByteArray name = QFile::encodeName(installedFilesFileName());
    const bool there = S_ISREG(entryMode(folder, name.constData(), false));
    if (present)
        *present = there;
    bool ok = false;
    QByteArray data = there
                          ? readEntry(folder, name.constData(), kInstalledFilesMaxBytes, false, &ok)
                          : QByteArray();
    if (!ok || data.size() > kInstalledFilesMaxBytes)
        return {};
    QStringList paths;
    QSet<QString> seen;
    const QList<QByteArray> lines = data.split('\n');
    for (const QByteArray &line : lines) {
        const QString entry = QString::fromUtf8(line);
        // Only what could have come from a file list: nothing leads out.
        if (isSafeRelativePath(entry) && !seen.contains(entry)) {
            seen.insert(entry);
            paths.append(entry);
        }
    }
    return paths;
}

bool writeInstalledFiles(const QString &folder, const QStringList &paths, FileWriteError *error)
{
    const OpenFolder target = folderToWrite(folder, error);
    return target.isOpen() && writeInstalledFiles(target, paths, error);
}

bool writeInstalledFiles(const OpenFolder &folder, const QStringList &paths, FileWriteError *error)
{
    QByteArray text;
    for (const QString &entry : paths)
        text += entry.toUtf8() + '\n';
    return writeFileAtomically(folder, installedFilesFileName(), text, error, ownFile());
}
