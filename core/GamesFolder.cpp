/*
 * Works out folder paths for games: where one game's files go, where a picker can open, and where
 * the games root lies by default. The functions take their input as arguments or ask the system
 * anew, and keep nothing between calls. The default root is chosen in two steps: the facts about
 * the launcher's folder are gathered first, then a separate rule picks between that folder and the
 * user's data folder.
 */
#include "core/GamesFolder.h"

#include "platform/SteamLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace {

// Brings a path to a form that can be compared by prefix, ignoring case. The closing slash keeps
// whole folder names apart: "/home/u/.localgames/" does not start with "/home/u/.local/".
QString normalisedForPrefix(QString folder)
{
    folder = QDir::cleanPath(QDir::fromNativeSeparators(folder)).toLower();
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

} // namespace

QString gameFolderName(int gameId)
{
    return QStringLiteral("game_") + QString::number(gameId);
}

QString defaultGameFolder(const QString &gamesRoot, int gameId)
{
    return gamesRoot + QLatin1Char('/') + gameFolderName(gameId);
}

QString gameFolderIn(const QString &folder, int gameId)
{
    if (folder.isEmpty())
        return {};
    // The slash belongs to the comparison, so "/mnt/mygame_7" is not taken for the folder of game
    // 7 and becomes "/mnt/mygame_7/game_7".
    const QString own = QLatin1Char('/') + gameFolderName(gameId);
    if (folder.endsWith(own))
        return folder;
    QString base = folder;
    // Trailing separators go first, so "/mnt/games/" gives "/mnt/games/game_7" with one slash; "/"
    // shrinks to nothing and gives "/game_7".
    while (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\')))
        base.chop(1);
    return base + own;
}

QString existingFolderUrl(const QString &path)
{
    if (path.trimmed().isEmpty())
        return {};
    QString folder = QDir::cleanPath(QDir(path.trimmed()).absolutePath());
    // Climbs until a folder exists: with only "/mnt" present, "/mnt/a/b" ends at "/mnt". The root
    // is its own parent, which ends the loop.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return QUrl::fromLocalFile(folder).toString();
}

QString detectExternalGamePath(const QString &gameKey)
{
    const QString key = gameKey.toLower().trimmed();
    if (key == "fivem") {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (QFileInfo(base + "/FiveM/FiveM.app").isDir())
            return base + "/FiveM/FiveM.app";
        if (QFileInfo(base + "/FiveM").isDir())
            return base + "/FiveM";
        return {};
    }
    if (key == "rust" || key == "dayz") {
        const QString steam = steamInstallPath();
        // Without this check the path would start at the root, as "/steamapps/common/Rust".
        if (steam.isEmpty())
            return {};
        const QString candidate = steam + QStringLiteral("/steamapps/common/") +
                                  (key == "rust" ? QStringLiteral("Rust") : QStringLiteral("DayZ"));
        return QFileInfo(candidate).isDir() ? candidate : QString();
    }
    return {};
}

bool isInsideAppData(const QString &folder)
{
    // The Linux counterparts of the per-user program data folders.
    const QString home = QDir::homePath();
    const QStringList candidates{
        home + QStringLiteral("/.local"),
        home + QStringLiteral("/.config"),
        qEnvironmentVariable("XDG_DATA_HOME"),
        qEnvironmentVariable("XDG_CONFIG_HOME"),
    };
    const QString normalised = normalisedForPrefix(folder);
    for (const QString &candidate : candidates) {
        // An unset variable gives an empty string, which would normalise to "/" and match every
        // absolute path.
        if (candidate.trimmed().isEmpty())
            continue;
        if (normalised.startsWith(normalisedForPrefix(candidate)))
            return true;
    }
    return false;
}

DefaultGamesRoot chooseDefaultGamesRoot(const QString &launcherFolder, bool writableThere,
                                        const QString &dataFolder)
{
    // A per-user install lives in the user's data folders itself; its
    // program folder is no place for games.
    if (launcherFolder.isEmpty() || isInsideAppData(launcherFolder) || !writableThere)
        return {dataFolder + QStringLiteral("/Games"), false};
    return {launcherFolder + QStringLiteral("/Games"), true};
}

DefaultGamesRoot defaultGamesRootChoice()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // What counts is whether this user can write there (access(), so the
    // answer holds for root too): into the games folder when it exists,
    // else into the launcher's folder to make it.
    const QFileInfo games(appDir + QStringLiteral("/Games"));
    // An entry named Games that is not a folder counts as not writable, so the choice falls to the
    // data folder.
    const bool writable = !appDir.isEmpty() && (games.exists() ? games.isDir() && games.isWritable()
                                                               : QFileInfo(appDir).isWritable());
    return chooseDefaultGamesRoot(
        appDir, writable, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString defaultGamesRoot()
{
    return defaultGamesRootChoice().path;
}
