#pragma once

#include <QString>

// The moments just before and just after a messenger file replaces its old
// version on disk. A test installs a hook to end the process exactly there,
// as a crash would; the launcher installs none.
namespace CommitHook {

using Hook = void (*)(const QString &path, bool committed);
void set(Hook hook);
// Called by the writers, on whatever thread writes.
void reach(const QString &path, bool committed);

} // namespace CommitHook
