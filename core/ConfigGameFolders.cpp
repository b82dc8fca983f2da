/*
 * Reads and changes the game folder paths kept as nested objects in the settings in memory. A
 * setter turns a file URL into a local path, changes one member of its object and records that
 * member in m_changes, so a save can lay it over what the file holds by then. setMember and
 * setNotes do just this and tell whether anything changed; their callers emit configChanged and
 * start the save, and skip both when nothing did. Getters take a missing or wrongly typed value as
 * empty.
 */
#include "core/Config.h"

#include "core/GamesFolder.h"
#include "platform/ProgramDrive.h"

#include <QDir>
#include <QJsonArray>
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
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::gameFolderIn(folder, gameId);
}

bool Config::hasGameInstallDir(int gameId) const
{
    // Asks for a stored folder alone, so a game that merely has its default folder gives false
    // here though gameInstallDir returns a path.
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
    // A folder left with the player's files stays noted while the game is
    // elsewhere: only the game back in it ends the note.
    const QString stored = QDir::cleanPath(localPathFromUrl(folder).trimmed());
    // An empty folder clears the stored path below and leaves the notes alone. Otherwise cleanPath
    // lets a note "/games/a/" match "/games/a".
    if (!folder.trimmed().isEmpty()) {
        QStringList noted = uninstalledDirs(gameId);
        if (noted.removeIf(
                [&stored](const QString &path) { return QDir::cleanPath(path) == stored; }) > 0)
            changed = setNotes(id, noted) || changed;
    }
    // The call stands left of ||, as an earlier change would otherwise skip it.
    changed = setMember(QStringLiteral("game_install_paths"), id, folder) || changed;
    if (!changed)
        return;
    // requestSave waits for the event loop, so what a handler of this signal changes at once still
    // joins the same write.
    Q_EMIT configChanged();
    requestSave();
}

QString Config::uninstalledDir(int gameId) const
{
    return uninstalledDirs(gameId).value(0);
}

QStringList Config::uninstalledDirs(int gameId) const
{
    // One folder as a text (as earlier launchers wrote it), more as an array.
    const QJsonValue noted =
        m_settings.value("game_uninstalled_paths").toObject().value(QString::number(gameId));
    QStringList folders;
    // A missing value becomes an array of one empty entry, which the loop drops.
    const QJsonArray all = noted.isArray() ? noted.toArray() : QJsonArray{noted};
    for (const QJsonValue &value : all) {
        const QString folder = value.toString().trimmed();
        if (!folder.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void Config::setUninstalledDir(int gameId, const QString &folder)
{
    setUninstalledDirs(gameId, folder.trimmed().isEmpty() ? QStringList() : QStringList{folder});
}

void Config::setUninstalledDirs(int gameId, const QStringList &folders)
{
    if (!setNotes(QString::number(gameId), folders))
        return;
    Q_EMIT configChanged();
    // save() tries to write before it returns, and falls back to a queued save when runNow does
    // not run it.
    save();
}

bool Config::setNotes(const QString &member, const QStringList &folders)
{
    QStringList paths;
    for (const QString &folder : folders) {
        const QString path = localPathFromUrl(folder).trimmed();
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    // One path or none goes through setMember: a text, or the member removed. So "/a", "/a" and ""
    // end as the text "/a".
    if (paths.size() <= 1)
        return setMember(QStringLiteral("game_uninstalled_paths"), member, paths.value(0));
    const QString key = QStringLiteral("game_uninstalled_paths");
    QJsonObject object = m_settings.value(key).toObject();
    const QJsonArray noted = QJsonArray::fromStringList(paths);
    if (object.value(member) == noted)
        return false;
    object.insert(member, noted);
    m_settings.insert(key, object);
    // applySave compares this count with the one its save started from to see whether something
    // changed meanwhile.
    m_changes.changedMember(key, member, ++m_changeCount);
    return true;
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
        // An array left by setNotes differs from a text, so notes going from two to one are
        // rewritten.
        const QJsonValue current = object.value(member);
        if (current.isString() && current.toString() == path)
            return false;
        object.insert(member, path);
    }
    m_settings.insert(objectKey, object);
    m_changes.changedMember(objectKey, member, ++m_changeCount);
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
    // The setter forms its key the same way, so " Name " and "name" reach one entry.
    const QString key = gameKey.toLower().trimmed();
    const QString stored =
        m_settings.value("external_game_paths").toObject().value(key).toString().trimmed();
    // A detected path is not stored, so detection runs again at each call until a folder is set.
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
