#pragma once

#include "platform/FolderRemoval.h"
#include "services/GameFolder.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

// The uninstall of a game's folder, step by step, so that a stop at any
// moment (the launcher killed, the computer off) leaves a folder the next
// start recognises as an uninstall to finish. The folder is opened once, as
// a real folder, and judged by what is read through that descriptor (the
// marker, the mark, the list): every step works there, wherever the folder
// is moved meanwhile, and never on a folder put in its place. A folder that
// is not the game's when it is opened is refused, and nothing goes:
//   1. the uninstall mark, written and on the disk before anything goes
//      (GameFolder::markUninstall);
//   2. every file and folder but the marker, the game's file list and the
//      mark; of a folder the game shares with the user's files
//      (GameFolder::isSharedWithUser) only the files of that list and the
//      folders that end empty. Never what is mounted inside (a drive, a
//      folder bound there) nor a folder of another game: they stay as they
//      are, and so does the folder around them;
//   3. the file list and the install marker;
//   4. the mark;
//   5. the folder itself, when nothing of the user's is left in it.
//      The folder is removed only where it still stands under its name.
// A folder that is a link loses only the link, wherever it leads: what it
// leads to may hold anything, and nothing there is touched. Blocks: runs on
// a worker thread. The caller has checked that the folder may go
// (isProtectedFolder) and that the game does not run.
struct GameFilesRemoval {
    enum class Outcome {
        Removed,     // the folder is gone
        LinkRemoved, // the folder was a link: the link is gone, its target stays
        Stopped,     // stopped before the end; the mark stays
        Failed,      // some entries stayed (failure); the mark stays
        NotMarked,   // the mark could not be written (failure): nothing went
        Refused,     // not the game's folder (or not the removal expected) when
                     // opened: nothing went; refusal says why
    };
    Outcome outcome = Outcome::Removed;
    qint64 removed = 0;
    qint64 failed = 0;
    FolderRemovalFailure failure;
    // LinkRemoved: where the link led, and whether that was the game's
    // folder (GameFolder::isOwn).
    QString linkTarget;
    bool linkLedToTheGame = false;
    // Refused: why, in the player's words, naming the folder.
    QString refusal;
    // The folder held an installation of the game (the server was told of
    // it), as read when it was opened: not only what a first installation
    // left.
    bool wasInstalled = false;
    // Removed: what stayed of a folder the game shared with the user's
    // files (names directly inside it, sorted); the folder stays with them.
    QStringList userFiles;
    // What was left as it is, never entered (paths relative to the folder):
    // folders where something is mounted (a drive, or a folder bound there
    // from elsewhere), and folders that hold another game's marker or mark.
    QStringList mounts;
    QStringList otherGames;

    bool leftSomething() const
    {
        return !userFiles.isEmpty() || !mounts.isEmpty() || !otherGames.isEmpty();
    }
};

struct GameFilesRemovalOptions {
    // The removal the caller judged (what the player was asked about):
    // a folder that reads otherwise when it is opened is refused. Unset:
    // whichever the folder reads as.
    std::optional<GameFolder::Removal> expected;
    const std::atomic_bool *stop = nullptr;
    // Runs before each step and each entry that goes, with its path (tests
    // hold or end the process there).
    std::function<void(const QString &path)> beforeEach;
    // Tells mounts by the mount table alone (tests).
    bool mountsFromTable = false;
};

GameFilesRemoval removeGameFiles(const QString &folder, int gameId,
                                 const GameFilesRemovalOptions &options = {});

// Why an entry could not be deleted, in the user's words.
QString removalCauseText(int errorNumber);
// The first few of names, and how many more there are of total (at least
// names' count): "a, b, c and 2 more".
QString someNames(const QStringList &names, qsizetype total = 0);
// What the player is told of what stayed (the user's files, mounts, other
// games' folders); empty when nothing did.
QString removalStayedText(const GameFilesRemoval &removal, const QString &folder);
// The player's text for a removal that ended without the folder gone
// (Failed, NotMarked, Refused); empty for the other outcomes.
QString removalFailureText(const GameFilesRemoval &removal, const QString &folder);
