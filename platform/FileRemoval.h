#pragma once

#include <QString>

// Taking away a file that holds a secret where its folder may not allow it.

// Removes the file or link at path; a missing one counts as removed. False
// with the system's error number (EACCES, EROFS, ...) otherwise.
bool removeFileReporting(const QString &path, int *error);

// Cuts the regular file at path to nothing where it lies: no file is
// created, renamed or reached through a link, so a folder the user cannot
// write into still allows it for a file the user can write, and the data
// is gone even though the name stays. False with the error number.
bool emptyFileInPlace(const QString &path, int *error);
