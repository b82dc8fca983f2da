#include "core/Config.h"

#include "core/GamesFolder.h"
#include "platform/ProgramDrive.h"

#include <QJsonObject>
#include <QUrl>

// Where the games are: each game's folder, the notes of unfinished and
// uninstalled folders, and the folders of games of other launchers.

QString Config::gameInstallDir(int gameId) const
{
    const QString stored = m_settings.value("game_install_paths")
                               .toObject()
                               .value(QString::number(gameId))
                               .toString()
                               .trimmed();
    if (!stored.isEmpty())
        return stored;
    return defaultGameInstallDir(gameId);
}

QString Config::defaultGameInstallDir(int gameId) const
{
    return defaultGameFolder(installPath(), gameId);
}

QString Config::gameFolderIn(const QString &folder, int gameId) const
{
    return ::gameFolderIn(folder, gameId);
}

bool Config::hasGameInstallDir(int gameId) const
{
    return !m_settings.value("game_install_paths")
                .toObject()
                .value(QString::number(gameId))
                .toString()
                .trimmed()
                .isEmpty();
}

void Config::setGameInstallDir(int gameId, const QString &folder)
{
    // The notes of an unfinished installation and of an uninstalled folder
    // go in the same save as the folder is stored: one write of the
    // settings, synced once.
    const QString id = QString::number(gameId);
    bool changed = setMember(QStringLiteral("game_unfinished_install_paths"), id, QString());
    if (!folder.trimmed().isEmpty())
        changed = setMember(QStringLiteral("game_uninstalled_paths"), id, QString()) || changed;
    changed = setMember(QStringLiteral("game_install_paths"), id, folder) || changed;
    if (!changed)
        return;
    Q_EMIT configChanged();
    requestSave();
}

QString Config::uninstalledDir(int gameId) const
{
    return m_settings.value("game_uninstalled_paths")
        .toObject()
        .value(QString::number(gameId))
        .toString()
        .trimmed();
}

void Config::setUninstalledDir(int gameId, const QString &folder)
{
    setPathMember("game_uninstalled_paths", QString::number(gameId), folder);
}

QString Config::unfinishedInstallDir(int gameId) const
{
    return m_settings.value("game_unfinished_install_paths")
        .toObject()
        .value(QString::number(gameId))
        .toString()
        .trimmed();
}

void Config::setUnfinishedInstallDir(int gameId, const QString &folder)
{
    setPathMember("game_unfinished_install_paths", QString::number(gameId), folder);
}

bool Config::setMember(const QString &objectKey, const QString &member, const QString &folder)
{
    const QString path = localPathFromUrl(folder).trimmed();
    QJsonObject object = m_settings.value(objectKey).toObject();
    if (path.isEmpty()) {
        if (!object.contains(member))
            return false;
        object.remove(member);
    } else {
        const QJsonValue current = object.value(member);
        if (current.isString() && current.toString() == path)
            return false;
        object.insert(member, path);
    }
    m_settings.insert(objectKey, object);
    m_changes.changedMember(objectKey, member);
    ++m_changeCount;
    return true;
}

bool Config::setPathMember(const QString &objectKey, const QString &member, const QString &folder)
{
    if (!setMember(objectKey, member, folder))
        return false;
    Q_EMIT configChanged();
    requestSave();
    return true;
}

QString Config::localPathFromUrl(const QString &text) const
{
    if (text.startsWith(QLatin1String("file://")))
        return QUrl(text, QUrl::TolerantMode).toLocalFile();
    return text;
}

QString Config::urlFromLocalPath(const QString &path) const
{
    if (path.isEmpty())
        return {};
    return QUrl::fromLocalFile(path).toString();
}

QString Config::existingFolderUrl(const QString &path) const
{
    return ::existingFolderUrl(path);
}

bool Config::folderRunsPrograms(const QString &folder) const
{
    return driveRunsPrograms(localPathFromUrl(folder));
}

QString Config::externalGamePath(const QString &gameKey) const
{
    const QString key = gameKey.toLower().trimmed();
    const QString stored =
        m_settings.value("external_game_paths").toObject().value(key).toString().trimmed();
    return stored.isEmpty() ? autoDetectGamePath(key) : stored;
}

void Config::setExternalGamePath(const QString &gameKey, const QString &folder)
{
    setPathMember("external_game_paths", gameKey.toLower().trimmed(), folder);
}

bool Config::hasExternalGamePath(const QString &gameKey) const
{
    return !externalGamePath(gameKey).trimmed().isEmpty();
}

QString Config::autoDetectGamePath(const QString &gameKey) const
{
    return detectExternalGamePath(gameKey);
}
