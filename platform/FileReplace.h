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

struct FileWriteError;

// Brings everything written to the file system that holds folder to the
// disk (the files moved into place and the folders that name them alike),
// and waits for it. False with error set when the system could not write
// some of it back (a failing disk, a full one) or cannot open the folder.
bool syncFileSystemOf(const QString &folder, FileWriteError *error);
// The same for the file system that holds the open file or folder fd.
bool syncFileSystemIn(int fd, FileWriteError *error);
