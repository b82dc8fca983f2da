#pragma once

#include "platform/AtomicFile.h"

#include <QList>
#include <QString>
#include <QStringList>

// The small file by which the launcher recognises a folder it installed a
// game into: ".quarns-game.json" directly inside the install folder, a JSON
// object with "game_id", "version", "installed_by" and "updated_at". Readers
// and writers of every part of the launcher go through these functions.
// Those named ...In read or write through a folder held open (its
// descriptor): that folder's files, wherever it was moved since it was
// opened, never those of what took its place.

QString installMarkerFileName();

// True when the folder's marker names this game; version (optional) receives
// the marker's "version". A missing, oversized (> 64 KiB), malformed or
// foreign marker is no marker.
bool readInstallMarker(const QString &folder, int gameId, QString *version = nullptr);

// What a marker holds, whichever game it names.
struct InstallMarkerContent {
    // -1: no marker (missing, oversized, malformed, no "game_id").
    int gameId = -1;
    QString version;
    // "files_only": the folder held files of the user's when the launcher
    // put the game into it, so an uninstall takes only the files of the
    // game's list (installedFilesFileName). A marker without the key (every
    // earlier one) marks a folder the launcher made empty itself.
    bool filesOnly = false;
    // "kept": files of the player's that stand in place of the game's,
    // left there at the player's choice when Verify or an update would
    // have replaced them ("kept_count" counts them all; at most
    // kMarkerKeptNames are named).
    QStringList keptFiles;
    int keptCount = 0;
};
inline constexpr int kMarkerKeptNames = 20;
InstallMarkerContent readInstallMarkerContent(const QString &folder);
// The same through the open folder folderFd: what it holds, wherever it was
// moved since it was opened. Here the marker counts only as a file of the
// folder's own, never through a link.
InstallMarkerContent readInstallMarkerContentIn(int folderFd);

// Writes or atomically replaces the marker; true when the file was committed.
// The folder must exist already. On failure the old marker stays as it was
// and error (optional) receives the reason.
bool writeInstallMarker(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error = nullptr, bool filesOnly = false);
// The marker of content ("game_id", "version", "files_only", the kept
// files) into the open folder folderFd.
bool writeInstallMarkerIn(int folderFd, const InstallMarkerContent &content,
                          FileWriteError *error = nullptr);

// The paths (relative, "/" separated) of every file the game's file lists
// named in this folder: ".quarns-game.files", one path per line. Written
// before the marker; what an uninstall of a folder shared with the user's
// files takes. present (optional) tells whether the file is there; a path
// that is not a safe relative path is left out.
QString installedFilesFileName();
QStringList readInstalledFiles(const QString &folder, bool *present = nullptr);
QStringList readInstalledFilesIn(int folderFd, bool *present = nullptr);
bool writeInstalledFiles(const QString &folder, const QStringList &paths,
                         FileWriteError *error = nullptr);
bool writeInstalledFilesIn(int folderFd, const QStringList &paths, FileWriteError *error = nullptr);
inline constexpr qint64 kInstalledFilesMaxBytes = qint64(64) << 20;

// Where the game's files go in among the player's, their paths join the
// game's list before the first of them lands, so that whatever goes in can
// go again. Until the change is whole, those of them not on the list before
// are also named in ".quarns-game.placing", one "<sha-256> <path>" a line,
// with the digest of the game's file: such a path is the game's only while
// a file of that digest stands there (a change cut by a kill, a cancel or a
// full disk may have left the player's file in its place).
struct PlacingFile {
    QString path;
    QString digest;
};
QString placingFilesFileName();
QList<PlacingFile> readPlacingFilesIn(int folderFd);
bool writePlacingFilesIn(int folderFd, const QList<PlacingFile> &files,
                         FileWriteError *error = nullptr);
void removePlacingFilesIn(int folderFd);
// The paths of listed (the game's list of the open folder folderFd) that
// are the game's now: each one, but of those still being placed only where
// the game's file stands. Reads the files still being placed that stand
// there: not for a binding.
QStringList gamesFilesIn(int folderFd, const QStringList &listed);

// While the launcher changes what a folder holds, the file
// ".quarns-game.installing" lies in it and says which change: the first
// installation of a game, an update of it, or its uninstall. Each is written
// (and on the disk) before the first file of the change lands or goes, and
// removed only once the change is whole, so a launcher killed in between
// finds at its next start what was cut off. A folder with such a file holds
// no installation (not even an unmarked one of an older launcher) unless
// its marker names the game, and then not during an uninstall.
QString installPendingFileName();
bool hasInstallPending(const QString &folder);
bool hasInstallPendingIn(int folderFd);

enum class PendingChange {
    None,      // no pending file
    Unknown,   // one that names no change of a game (an older launcher's
               // first installation wrote it empty)
    Install,   // the first installation of gameId
    Update,    // an update of gameId to version
    Uninstall, // the uninstall of gameId
};
struct PendingMark {
    PendingChange change = PendingChange::None;
    int gameId = -1;
    QString version;
    // Uninstall: the folder held an installation of the game (not only what
    // a first installation left).
    bool wasInstalled = false;
    // Update or uninstall of a folder shared with the user's files (see
    // InstallMarkerContent::filesOnly).
    bool filesOnly = false;
    // Update: a check of the files ("Verify files"), which replaces what is
    // damaged or missing, not an update to another version.
    bool check = false;
};
PendingMark readInstallPending(const QString &folder);
PendingMark readInstallPendingIn(int folderFd);

// A first installation: {"game_id"}. A file (or a link) already there is
// left as it is. True when the file is there afterwards; false, with error
// (optional) set, when it could not be written.
bool writeInstallPending(const QString &folder, int gameId, FileWriteError *error = nullptr);
bool writeInstallPendingIn(int folderFd, int gameId, FileWriteError *error = nullptr);
void removeInstallPending(const QString &folder);
void removeInstallPendingIn(int folderFd);

// An update replaces the files of a marked installation in place: until the
// marker names the new version, the folder holds some files of each. While
// it runs, the pending file holds a JSON object with "game_id" and the
// "version" being installed ("check": true for a check of the files). The marker stays as it was,
// so whoever reads only the marker (an older launcher) sees the installed version as before; the
// marker's next write ends the update, and whoever writes it removes the pending file.
//
// Writes that file (replacing any pending file) when the folder's marker
// names the game; a folder without one is left alone. False, with error
// (optional) set, only when the file could not be written.
bool writeUpdatePending(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error = nullptr);
bool writeUpdatePendingIn(int folderFd, int gameId, const QString &version, bool check = false,
                          FileWriteError *error = nullptr);
// The same mark for a folder of the user's that holds the game without a
// marker (an installation of an older launcher, or the user's copy): the
// game's files go in among the user's, and its marker will say so. Written
// whatever the folder holds; "files_only" is set.
bool writeAdoptPending(const QString &folder, int gameId, const QString &version,
                       FileWriteError *error = nullptr);
bool writeAdoptPendingIn(int folderFd, int gameId, const QString &version, bool check = false,
                         FileWriteError *error = nullptr);
// True when an update of the game stopped before its end: the marker names
// the game and the pending file an update of it to another version. version
// (optional) receives the version the update was installing. A pending file
// naming the marker's own version is an update that was whole when it
// stopped (between the marker and the removal of the pending file).
bool readUnfinishedUpdate(const QString &folder, int gameId, QString *version = nullptr);

// An uninstall deletes everything but the marker and the pending file, then
// the marker, and the pending file last: {"game_id", "uninstall": true,
// "installed"}. It replaces the pending file of an installation or update
// of the game, which the uninstall ends; the file proves the folder is the
// game's until the last of it is gone. A marker found under the mark's name
// (moved there by an uninstall on a full disk) reads as the uninstall of an
// installation.
bool writeUninstallPending(const QString &folder, int gameId, bool wasInstalled,
                           FileWriteError *error = nullptr, bool filesOnly = false);
// The same into the open folder folderFd.
bool writeUninstallPendingIn(int folderFd, int gameId, bool wasInstalled, FileWriteError *error,
                             bool filesOnly);
// True when an uninstall of the game stopped before its end; wasInstalled
// (optional) receives what the mark says of the folder.
bool readUnfinishedUninstall(const QString &folder, int gameId, bool *wasInstalled = nullptr);
// True when a first installation of the game stopped before its marker: no
// marker of the game, and the pending file of its installation (or an
// older launcher's, which names no game).
bool readUnfinishedInstall(const QString &folder, int gameId);

inline constexpr qint64 kInstallMarkerMaxBytes = 65536;
