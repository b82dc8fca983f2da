#pragma once

#include <QString>

// The per-user folder for sockets and lock files: $XDG_RUNTIME_DIR, else a
// user-only folder below the temporary folder. Shared /tmp is never used
// directly, so another account cannot squat on our socket or lock names.
QString runtimeDirectory();
