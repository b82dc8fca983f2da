#pragma once

#include "platform/AtomicFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class OpenFolder;

// The last step of an installation: everything placed in the game's folder
// reaches the disk, and only then is the install marker written, so a game
// counts as installed only once all of its files are whole and on disk
// (moved files sit in the page cache until the system writes them back; a
// crash before that leaves them empty or short under their final names).
struct GameInstallCommit {
    enum class Failure {
        None,
        Sync,   // the files could not all be written to the disk
        Marker, // the marker could not be written
        Gone,   // the mark of the change is gone (someone else emptied or
                // changed the folder meanwhile), or the folder is no longer
                // at its path: no marker was written
    };
    Failure failure = Failure::None;
    FileWriteError error;
    // How long bringing the files to the disk took.
    qint64 syncMs = 0;
    // The folder that was marked (or would have been), held open.
    std::shared_ptr<const OpenFolder> held;

    bool ok() const { return failure == Failure::None; }
};

// Brings the files under a folder to the disk (syncFileSystemOf; tests
// stand in a failing disk).
using FolderSync = std::function<bool(const QString &folder, FileWriteError *error)>;

// Syncs folder's files, then writes the marker naming version
// (GameFolder::writeMarker: listed are the game's files; with markRequired
// only while the change's mark still stands; kept: the player's files left
// in place of the game's). held: the folder held open since it was judged,
// which alone is marked, and only while its path names it; null: the
// folder at its path. Blocks: runs on a worker thread.
GameInstallCommit commitGameInstall(const QString &folder, int gameId, const QString &version,
                                    const FolderSync &sync = {}, const QStringList &listed = {},
                                    bool markRequired = false,
                                    std::shared_ptr<const OpenFolder> held = nullptr,
                                    const QStringList &kept = {});

// What the player is told of a failed commit (the disk full, or the folder
// not writable), with a log line naming the system's reason.
QString commitFailureText(const GameInstallCommit &commit, int gameId, const QString &installDir);

// What the player is told when the mark that must stand before the first
// file goes in could not be written (so nothing was placed).
QString markFailureText(const FileWriteError &error, const QString &installDir);
