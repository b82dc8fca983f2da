#pragma once

#include "platform/AtomicFile.h"
#include "services/InstallSafety.h"

#include <QString>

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

// Checks a download against the manifest's SHA-256 and moves it to the
// place its entry's path names (resolveGameFilePlace, looked at right before
// the move) with moveIntoPlace. digest is the download's own SHA-256, taken
// as its bytes were written; when it is empty (not known) the file is read
// to compute it. A download that fails the check, has no place or is
// cancelled is removed; one that could not be moved stays for the caller.
// place receives what the path led to. Runs on a worker thread.
Placement placeDownloadedFile(const QString &downloaded, const QString &installDir,
                              const QString &relativePath, const QString &hash,
                              const std::atomic_bool &cancelled, GameFilePlace *place,
                              const QString &digest = QString());

// What the player is told when placing a game file failed; empty for a
// placement that was done or cancelled.
QString placementFailureText(Placement result, const QString &relativePath,
                             const QString &installDir, const GameFilePlace &place);

// What the player is told when a game file cannot go where its entry says
// because something stands in the way (a folder at its place, a link or a
// file among the folders on its way): what is there, and what to do.
QString blockedPlaceText(const GameFilePlace &place, const QString &relativePath);
