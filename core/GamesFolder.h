#pragma once

#include <QString>

// The rules of the games folder, apart from the settings that name it: where
// the games folder is while the user chose none, what a game's own folder is
// called and where it goes, and where a folder picker opens. Config applies
// them to the stored "install_path" and "game_install_paths".

// A game's own folder name, "game_<id>"; nothing else spells it.
QString gameFolderName(int gameId);
// The game's own folder inside the games root.
QString defaultGameFolder(const QString &gamesRoot, int gameId);
// A folder picked for a game: kept when it already ends in the game's own
// folder name, else the game's own folder inside it; empty for an empty one.
QString gameFolderIn(const QString &folder, int gameId);

// The file URL of the folder, or of the nearest folder above it that exists
// (where a folder picker can open); empty for an empty path.
QString existingFolderUrl(const QString &path);

// Where a game that the launcher does not install itself ("fivem", "rust",
// "dayz") is found on this computer; empty when it is not found or unknown.
QString detectExternalGamePath(const QString &gameKey);

// Whether the folder lies inside the user's own data or configuration
// folders, where a per-user install puts the launcher.
bool isInsideAppData(const QString &folder);

// The games root used while "install_path" is empty: "Games" next to the
// launcher where this user can write there and the launcher is not a
// per-user install, else "Games" in the user's data folder ($XDG_DATA_HOME).
struct DefaultGamesRoot {
    QString path;
    bool nextToLauncher = false;
};
DefaultGamesRoot chooseDefaultGamesRoot(const QString &launcherFolder, bool writableThere,
                                        const QString &dataFolder);
DefaultGamesRoot defaultGamesRootChoice();
QString defaultGamesRoot();
