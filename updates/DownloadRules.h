#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Rules for the addresses and names of downloads. Manifests come from the
// server, so every address and name built from them passes through here.

// A download address the launcher accepts: a URL with a host and the scheme
// https; plain http only for the loopback hosts "localhost" and "127.0.0.1"
// (a local stand-in of the service). Scheme and host are compared as the URL
// parser normalises them.
bool isAllowedDownloadUrl(const QString &value);

// The file's path for a URL: every "/"-separated segment percent-encoded on
// its own (UTF-8; letters, digits and "-", "." "_", "~" stay).
QString encodeFilePath(const QString &path);

// The temporary name of a game file in the download folder:
// "game_<id>_<path with every "/" replaced by "_">". A name longer than a
// Linux file name may be (255 bytes) is replaced by "game_<id>_" and the
// SHA-256 of the path, which cannot collide with another path of the game.
QString temporaryGameFileName(int gameId, const QString &path);

// A version text that may become part of a file name: digits, ASCII letters,
// ".", "-" and "_", at most 64 characters, no "..".
bool isPlainVersion(const QString &version);

// Removes what a killed launcher left of downloads in the folder: partial
// game files ("game_<id>_..." temporary names), game files being checked
// ("game_<id>_<chain>_<n>.checking") and installers being removed
// ("RerideDudaRuvedidiSetup-<version>.removing-<random>", whatever the
// version). The folder is shared with the user's launchers in other login
// sessions: a file that a live launcher holds (platform/HeldFile.h: a part it
// may continue, paused too, or one it checks and moves) stays, and so does
// every file last changed since startedAt. Returns the names removed.
QStringList removeDownloadLeftovers(const QString &folder, const QDateTime &startedAt);
