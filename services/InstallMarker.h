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
// True when the file is there afterwards.
bool writeInstallPending(const QString &folder);
void removeInstallPending(const QString &folder);

inline constexpr qint64 kInstallMarkerMaxBytes = 65536;
