#pragma once

#include "platform/AtomicFile.h"

#include <QString>

// The small file by which the launcher recognises a folder it installed a
// game into: ".quarns-game.json" directly inside the install folder, a JSON
// object with "game_id", "version", "installed_by" and "updated_at". Readers
// and writers of every part of the launcher go through these functions.

QString installMarkerFileName();

// True when the folder's marker names this game; version (optional) receives
// the marker's "version". A missing, oversized (> 64 KiB), malformed or
// foreign marker is no marker.
bool readInstallMarker(const QString &folder, int gameId, QString *version = nullptr);

// Writes or atomically replaces the marker; true when the file was committed.
// The folder must exist already. On failure the old marker stays as it was
// and error (optional) receives the reason.
bool writeInstallMarker(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error = nullptr);

// While the launcher fills a folder that held no installation, the file
// ".quarns-game.installing" lies in it: its files are not an installation
// (not even an unmarked one of an older launcher) until the marker is
// written. It stays after a crash, so the half-filled folder never counts
// as installed.
QString installPendingFileName();
bool hasInstallPending(const QString &folder);
// True when the file is there afterwards; false, with error (optional) set,
// when it could not be written.
bool writeInstallPending(const QString &folder, FileWriteError *error = nullptr);
void removeInstallPending(const QString &folder);

// An update replaces the files of a marked installation in place: until the
// marker names the new version, the folder holds some files of each. While
// it runs, the same pending file lies in the folder and holds a JSON object
// with "game_id" and the "version" being installed. The marker stays as it
// was, so whoever reads only the marker (an older launcher) sees the
// installed version as before; the marker's next write ends the update, and
// whoever writes it removes the pending file.
//
// Writes that file (replacing any pending file) when the folder's marker
// names the game; a folder without one is left alone. False, with error
// (optional) set, only when the file could not be written.
bool writeUpdatePending(const QString &folder, int gameId, const QString &version,
                        FileWriteError *error = nullptr);
// True when an update of the game stopped before its end: the marker names
// the game and the pending file names another version of it. version
// (optional) receives the version the update was installing. A pending file
// naming the marker's own version is an update that was whole when it
// stopped (between the marker and the removal of the pending file).
bool readUnfinishedUpdate(const QString &folder, int gameId, QString *version = nullptr);

inline constexpr qint64 kInstallMarkerMaxBytes = 65536;
