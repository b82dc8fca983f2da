#include "services/InstallMarker.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QString installMarkerFileName()
{
    return QStringLiteral(".quarns-game.json");
}

namespace {

// The object a marker-like file of the folder holds; false when there is no
// such file or it does not name the game.
bool readGameObject(const QString &path, int gameId, QString *version)
{
    // Only a regular file: opening a FIFO or device placed there would block
    // or read without end.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kInstallMarkerMaxBytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(kInstallMarkerMaxBytes + 1);
    if (data.size() > kInstallMarkerMaxBytes)
        return false;

    const QJsonObject object = QJsonDocument::fromJson(data).object();
    if (object.value(QStringLiteral("game_id")).toInt(-1) != gameId)
        return false;
    if (version)
        *version = object.value(QStringLiteral("version")).toString();
    return true;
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

bool readInstallMarker(const QString &folder, int gameId, QString *version)
{
    return readGameObject(folder + QLatin1Char('/') + installMarkerFileName(), gameId, version);
}

bool writeInstallMarker(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error)
{
    QJsonObject marker;
    marker.insert(QStringLiteral("game_id"), gameId);
    marker.insert(QStringLiteral("version"), version);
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
    } else if (object.value(QStringLiteral("version")).isString()) {
        mark.change = PendingChange::Update;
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

bool writeUpdatePending(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error)
{
    if (!readInstallMarker(folder, gameId))
        return true;
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    pending.insert(QStringLiteral("version"), version);
    const QString path = folder + QLatin1Char('/') + installPendingFileName();
    return writeFileAtomically(path, QJsonDocument(pending).toJson(QJsonDocument::Indented), error,
                               ownFile());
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
                           FileWriteError *error)
{
    QJsonObject pending;
    pending.insert(QStringLiteral("game_id"), gameId);
    pending.insert(QStringLiteral("uninstall"), true);
    pending.insert(QStringLiteral("installed"), wasInstalled);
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
