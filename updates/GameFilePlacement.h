#pragma once

#include "platform/AtomicFile.h"
#include "services/InstallSafety.h"

#include <QString>
#include <QStringList>

#include <atomic>

// Moves a verified download to its place in the install folder: a rename on
// the same file system; across file systems a copy written beside the target,
// checked write by write (a full disk is a failure, never a shorter file), and
// renamed over it, so the game file's name never holds a half-written file.
// A link at the target's place is replaced, never written through.
// On failure the old file stays as it was, error receives the reason and the
// log names it; a cancel stops the copy (error then stays unset). The download is removed
// once it is in place.
bool moveIntoPlace(const QString &from, const QString &to, const std::atomic_bool &cancelled,
                   FileWriteError *error);

// How placing one downloaded game file ended.
enum class Placement {
    Done,
    DigestMismatch,
    NoTarget,
    NoFolder,
    MoveFailed,
    NoSpace,
    SizeLimit, // past the session's file-size limit (a copy across file systems)
    Blocked,   // a folder, a link or a file stands in the way (see GameFilePlace)
    Cancelled,
};

// What could not be written when placing a game file failed: the file or
// folder, and why (errno). Unset when no reason is known.
struct PlacementError {
    QString path;
    int code = 0;

    bool isSet() const { return code != 0; }
};

// Checks a download against the manifest's SHA-256 and moves it to the
// place its entry's path names (resolveGameFilePlace, looked at right before
// the move) with moveIntoPlace. digest is the download's own SHA-256, taken
// as its bytes were written; when it is empty (not known) the file is read
// to compute it. A download that fails the check, has no place or is
// cancelled is removed; one that could not be moved stays for the caller.
// place receives what the path led to, and error (optional) for NoFolder and
// MoveFailed the folder that could not be made or the file that could not
// be written, and why. Runs on a worker thread.
Placement placeDownloadedFile(const QString &downloaded, const QString &installDir,
                              const QString &relativePath, const QString &hash,
                              const std::atomic_bool &cancelled, GameFilePlace *place,
                              const QString &digest = QString(), PlacementError *error = nullptr);

// What the player is told when placing a game file failed; empty for a
// placement that was done or cancelled. error names what could not be
// written and why, where that is known.
QString placementFailureText(Placement result, const QString &relativePath,
                             const QString &installDir, const GameFilePlace &place,
                             const PlacementError &error = {});

// The first folder that files at these paths would go into and this user
// may not write to: the install folder itself, or for each file the nearest
// folder on its way that exists (a link or a file on the way is left to
// placeDownloadedFile, which refuses it). Unset when each of them can be
// written, and for an install folder that does not exist yet. Looked at
// before anything is fetched, so that a read-only folder is said before
// the wait.
PlacementError unwritableFolderOf(const QString &installDir, const QStringList &relativePaths);

// What the player is told of such a folder.
QString unwritableFolderText(const PlacementError &error);

// What the player is told when a game file cannot go where its entry says
// because something stands in the way (a folder at its place, a link or a
// file among the folders on its way): what is there, and what to do.
QString blockedPlaceText(const GameFilePlace &place, const QString &relativePath);
