#pragma once

#include "platform/AtomicFile.h"
#include "services/InstallSafety.h"

#include <QString>
#include <QStringList>

#include <atomic>

class OpenFolder;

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
// The same into a folder held open (name: an entry directly inside it);
// with keepExisting nothing that stands at name is replaced (EEXIST).
bool moveIntoPlace(const QString &from, const OpenFolder &folder, const QString &name,
                   const std::atomic_bool &cancelled, FileWriteError *error,
                   bool keepExisting = false);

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
    // The install folder was deleted, moved or swapped for another since it
    // was judged: nothing is placed, and nothing is made anew at its path.
    FolderGone,
    // Something stands at the file's place that may not be replaced (see
    // PlacementRules::keepExisting): it is left as it is.
    Taken,
};

// How a file goes into the install folder.
struct PlacementRules {
    // The install folder, held open since it was judged (and made, for a
    // first installation): every folder and file goes in relative to it.
    // Null: the folder at the install folder's path, opened for the file.
    const OpenFolder *folder = nullptr;
    // Nothing that stands at the file's place now is replaced: a file
    // there is not known to be the game's (one that appeared in a folder
    // shared with the player's files after the check).
    bool keepExisting = false;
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
// the move) with moveIntoPlace. The folders on its way are made and entered
// from the install folder held open (rules.folder), one by one and never
// through a link; where the folder's path no longer names it, nothing is
// placed (FolderGone). digest is the download's own SHA-256, taken as its
// bytes were written; when it is empty (not known) the file is read to
// compute it. A download that fails the check, has no place or is cancelled
// is removed; one that could not be moved stays for the caller. place
// receives what the path led to, and error (optional) for NoFolder and
// MoveFailed the folder that could not be made or the file that could not
// be written, and why. Runs on a worker thread.
Placement placeDownloadedFile(const QString &downloaded, const QString &installDir,
                              const QString &relativePath, const QString &hash,
                              const std::atomic_bool &cancelled, GameFilePlace *place,
                              const QString &digest = QString(), PlacementError *error = nullptr,
                              const PlacementRules &rules = {});

// Takes a file that an installation placed out of the install folder held
// open (inside: its path below the folder, GameFilePlace::inside), and the
// folders on its way that end empty; never through a link.
void removePlacedFile(const OpenFolder &folder, const QString &inside);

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
