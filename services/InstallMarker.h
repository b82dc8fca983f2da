#pragma once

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
// The folder must exist already.
bool writeInstallMarker(const QString &folder, int gameId, const QString &version);

inline constexpr qint64 kInstallMarkerMaxBytes = 65536;
