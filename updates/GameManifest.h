#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

// One entry of a game manifest's "files".
struct GameManifestFile {
    QString path;
    QString hash;
    qint64 size = 0;
    // The entry names its size; a transfer may then deliver no more bytes.
    bool sizeGiven = false;
};

// The largest size a manifest may give: every integer up to it is exact in a
// JSON number.
constexpr qint64 kMaxManifestFileSize = qint64(1) << 53;

// The most bytes a transfer may bring for a game file whose entry names no
// size: the largest size a manifest may name. What its disk can spare bounds
// it further (DownloadManager::setFreeSpaceBound).
constexpr qint64 kUnsizedDownloadCeiling = kMaxManifestFileSize;

// The most bytes the launcher's installer may bring when its manifest names
// no real size: what the repair tool allows the same installer.
constexpr qint64 kUnsizedInstallerCeiling = qint64(2) << 30;

// A manifest's "size": a JSON integer from 0 to 2^53. A missing size counts
// as 0 (and is not given); a text, a fraction, null, a negative or larger
// number is refused.
bool readManifestSize(const QJsonValue &value, qint64 *size, bool *given);

// The most bytes a transfer of the entry may bring: the size it names, else
// the ceiling.
qint64 downloadLimit(const GameManifestFile &file, qint64 ceiling);

// The launcher manifest's "file_size" as the installer download's limit: a
// JSON integer from 1 to the largest size a manifest may name is the
// installer's size; anything else (missing, 0, null, negative, a fraction, a
// text, larger) cannot be a real installer's size and names none, so the
// ceiling of an unsized installer bounds the download. named (when given)
// tells which of the two it is.
qint64 installerDownloadLimit(const QJsonValue &fileSize, qint64 unsizedCeiling,
                              bool *named = nullptr);

// Reads a manifest's "files" in order. The first bad entry refuses the whole
// list: a path that is not a safe relative path or that names the install
// marker, the install-pending file or the list of the game's files at any
// depth, as a file or a folder (in any letter case), a digest that is not
// 64 hex digits, a size that readManifestSize refuses, a size that makes
// the sum of all sizes overflow, or a path an earlier entry named. Returns false and the bad
// entry's path in badPath then. The sum of all sizes goes to total when given, so any subset sums
// without overflow.
bool readManifestFiles(const QJsonArray &files, QList<GameManifestFile> *out, QString *badPath,
                       qint64 *total = nullptr);
