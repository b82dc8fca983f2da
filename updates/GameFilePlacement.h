#pragma once

#include "platform/AtomicFile.h"

#include <QString>

#include <atomic>

// Moves a verified download to its place in the install folder: a rename on
// the same file system; across file systems a copy written beside the target,
// checked write by write (a full disk is a failure, never a shorter file), and
// renamed over it, so the game file's name never holds a half-written file.
// On failure the old file stays as it was, error receives the reason and the
// log names it; a cancel stops the copy (error then stays unset). The download is removed
// once it is in place.
bool moveIntoPlace(const QString &from, const QString &to, const std::atomic_bool &cancelled,
                   FileWriteError *error);

// How placing one downloaded game file ended.
enum class Placement { Done, DigestMismatch, NoTarget, NoFolder, MoveFailed, NoSpace, Cancelled };

// Checks a download against the manifest's SHA-256 and moves it to target
// (empty when the entry's path resolves to nothing inside the install
// folder) with moveIntoPlace. digest is the download's own SHA-256, taken
// as its bytes were written; when it is empty (not known) the file is read
// to compute it. A download that fails the check, has no target or is
// cancelled is removed; one that could not be moved stays for the caller.
// Runs on a worker thread.
Placement placeDownloadedFile(const QString &downloaded, const QString &target, const QString &hash,
                              const std::atomic_bool &cancelled, const QString &digest = QString());
