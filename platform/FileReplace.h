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
