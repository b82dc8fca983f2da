#include "services/InstallMarker.h"

#include "services/InstallSafety.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

QString installMarkerFileName()
{
    return QStringLiteral(".quarns-game.json");
}

namespace {

// The object a small file of the folder holds; empty when there is no such
// file (or it is too large to be one of the launcher's).
QJsonObject readSmallObject(const QString &path)
{
    // Only a regular file: opening a FIFO or device placed there would block
    // or read without end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kInstallMarkerMaxBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.read(kInstallMarkerMaxBytes + 1);
    if (data.size() > kInstallMarkerMaxBytes)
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
    const QJsonObject object = readSmallObject(folder + QLatin1Char('/') + installMarkerFileName());
    InstallMarkerContent content;
    content.gameId = object.value(QStringLiteral("game_id")).toInt(-1);
    if (content.gameId < 0)
        return content;
    content.version = object.value(QStringLiteral("version")).toString();
    content.filesOnly = object.value(QStringLiteral("files_only")).toBool();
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
    QJsonObject marker;
    marker.insert(QStringLiteral("game_id"), gameId);
    marker.insert(QStringLiteral("version"), version);
    if (filesOnly)
        marker.insert(QStringLiteral("files_only"), true);
    marker.insert(QStringLiteral("installed_by"), QStringLiteral("Rovuvur Ozideduz"));
    marker.insert(QStringLiteral("updated_at"),
                  QDateTime::currentDateTimeUtc().toString(Qt::ISODate));

    const QString path = folder + QLatin1Char('/') + installMarkerFileName();
    return writeFileAtomically(path, QJsonDocument(marker).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

QString installPendingFileName()
{
    return QStringLiteral(".quarns-game.installing");
}

bool hasInstallPending(const QString &folder)
{
    const QFileInfo info(folder + QLatin1Char('/') + installPendingFileName());
    return info.exists() || info.isSymLink();
}

PendingMark readInstallPending(const QString &folder)
{
    PendingMark mark;
    const QString path = folder + QLatin1Char('/') + installPendingFileName();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return mark;
    mark.change = PendingChange::Unknown;
    // Only a regular file of its own says more than that it is there.
    if (info.isSymLink() || !info.isFile() || info.size() > kInstallMarkerMaxBytes)
        return mark;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mark;
    const QJsonObject object =
        QJsonDocument::fromJson(file.read(kInstallMarkerMaxBytes + 1)).object();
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
    } else {
        mark.change = PendingChange::Install;
    }
    return mark;
}

bool writeInstallPending(const QString &folder, int gameId, FileWriteError *error)
{
    // A file (or a link) already there is left as it is.
    if (hasInstallPending(folder))
        return true;
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    // It must be on the disk before the files it speaks for.
    return writeFileAtomically(folder + QLatin1Char('/') + installPendingFileName(),
                               QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

void removeInstallPending(const QString &folder)
{
    QFile::remove(folder + QLatin1Char('/') + installPendingFileName());
}

namespace {

bool writeUpdateMark(const QString &folder, int gameId, const QString &version, bool filesOnly,
                     FileWriteError *error)
{
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    pending.insert(QStringLiteral("version"), version);
    if (filesOnly)
        pending.insert(QStringLiteral("files_only"), true);
    const QString path = folder + QLatin1Char('/') + installPendingFileName();
    return writeFileAtomically(path, QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFile());
}

} // namespace

bool writeUpdatePending(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error)
{
    const InstallMarkerContent marker = readInstallMarkerContent(folder);
    if (marker.gameId != gameId)
        return true;
    return writeUpdateMark(folder, gameId, version, marker.filesOnly, error);
}

bool writeAdoptPending(const QString &folder, int gameId, const QString &version,
                       FileWriteError *error)
{
    return writeUpdateMark(folder, gameId, version, true, error);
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
    const QString path = folder + QLatin1Char('/') + installedFilesFileName();
    const QFileInfo info(path);
    const bool there = info.isFile() && !info.isSymLink();
    if (present)
        *present = there;
    if (!there || info.size() > kInstalledFilesMaxBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    QSet<QString> seen;
    const QList<QByteArray> lines = file.read(kInstalledFilesMaxBytes).split('\n');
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
    QByteArray text;
    for (const QString &entry : paths)
        text += entry.toUtf8() + '\n';
    return writeFileAtomically(folder + QLatin1Char('/') + installedFilesFileName(), text, error,
                               ownFile());
}
