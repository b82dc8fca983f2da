#pragma once

#include <QString>

// Moves a file over another in one step: readers see either the old file or
// the new one, never a part of it, even if the process dies in between.
enum class ReplaceResult {
    Done,
    CrossDevice, // the two lie on different file systems; nothing was changed
    Failed,
};
ReplaceResult replaceFile(const QString &from, const QString &to);

// The same into the open folder folderFd (name: an entry directly inside
// it), so the file lands in that folder whatever its path names meanwhile.
// With keepExisting nothing that stands at name is replaced: the move fails
// with EEXIST instead.
ReplaceResult moveIntoFolder(const QString &from, int folderFd, const QByteArray &name,
                             bool keepExisting = false);

// renameat, or with keepExisting one that never replaces what stands at to
// (EEXIST), also on a file system that knows no such rename. 0, or -1 with
// errno set.
int renameEntry(int fromFolder, const char *from, int toFolder, const char *to, bool keepExisting);

struct FileWriteError;

// Brings everything written to the file system that holds folder to the
// disk (the files moved into place and the folders that name them alike),
// and waits for it. False with error set when the system could not write
// some of it back (a failing disk, a full one) or cannot open the folder.
bool syncFileSystemOf(const QString &folder, FileWriteError *error);
// The same for the file system that holds the open file or folder fd.
bool syncFileSystemIn(int fd, FileWriteError *error);
