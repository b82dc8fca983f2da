#pragma once

#include <QString>

#include <functional>

// Whether programs may run from the drive that holds path: false on a file
// system mounted so that it runs no program ("noexec": temporary folders,
// some hardened home or removable drives), where a start file fails however
// its mode reads. A path that does not exist yet is judged by the nearest
// folder above it that does. True when it cannot be told.
bool driveRunsPrograms(const QString &path);

// Tests put their own answer in place of the file systems' (the views'
// tests, which cannot mount a drive of their own); an empty handler restores
// the real look.
using ProgramDriveHandler = std::function<bool(const QString &path)>;
void setProgramDriveHandler(ProgramDriveHandler handler);
