#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Deletes what a folder holds, the entries of each folder before the folder
// itself. A symbolic link is removed as a link, wherever it leads, and a
// folder where something is mounted (a drive, or a folder bound there from
// elsewhere on the same drive, see MountCheck) is never entered: it stays as
// it is, and so do the folders above it. A failure does not end the walk:
// every entry that can go goes, and the first failure is kept with the
// system's reason. Blocks: for a worker thread.

struct FolderRemovalFailure {
    QString path;
    int code = 0; // errno
};

struct FolderRemovalOptions {
    // Names directly inside the folder that stay (checked at the top only).
    QStringList keepTopLevel;
    // Set from another thread: the walk ends before the next entry.
    const std::atomic_bool *stop = nullptr;
    // Runs before each entry goes, with its path (tests hold the walk here).
    std::function<void(const QString &path)> beforeEach;
    // A folder below the top that holds an entry of one of these names is
    // left whole, not entered (another game's folder, by its marker).
    QStringList keepFoldersHolding;
    // Tells mounts by the mount table alone, as on a kernel without mount
    // ids (tests).
    bool mountsFromTable = false;
};

struct FolderRemovalResult {
    qint64 removed = 0;
    // Entries that could not be removed for a reason of their own (a folder
    // left only because something inside it stayed is not counted).
    qint64 failed = 0;
    FolderRemovalFailure firstFailure;
    bool stopped = false;
    // Folders left as they are, not counted as failures: where something is
    // mounted, and those that keepFoldersHolding named.
    QStringList mounts;
    QStringList kept;

    bool complete() const { return failed == 0 && !stopped; }
};

// The folder itself stays. A folder that cannot be opened (missing, a link)
// is one failure.
FolderRemovalResult removeFolderContents(const QString &folder,
                                         const FolderRemovalOptions &options = {});

// Removes the listed files of a folder (paths relative to it, "/"
// separated), and then the folders on their way that end empty, deepest
// first. Only files go: a folder at a listed file's place stays, and no
// path is followed through a link or into another file system on its way.
// A listed file that is not there counts as removed. What else the folders
// hold stays as it is.
FolderRemovalResult removeListedFiles(const QString &folder, const QStringList &files,
                                      const FolderRemovalOptions &options = {});

// The same in a folder opened already (folderFd, which the caller keeps
// open; folder names it in what is reported): what it holds goes, wherever
// it was moved since, and nothing of what took its place.
FolderRemovalResult removeFolderContentsIn(int folderFd, const QString &folder,
                                           const FolderRemovalOptions &options = {});
FolderRemovalResult removeListedFilesIn(int folderFd, const QString &folder,
                                        const QStringList &files,
                                        const FolderRemovalOptions &options = {});

// Removes one file, link or empty folder without following a link; false
// with error (optional) set to errno. A path that is already gone counts as
// removed.
bool removeFolderEntry(const QString &path, int *error = nullptr);
// The same for the entry name of the open folder folderFd.
bool removeFolderEntryIn(int folderFd, const QString &name, int *error = nullptr);

// The names of what the open folder folderFd holds, unsorted.
QStringList folderEntryNames(int folderFd);
