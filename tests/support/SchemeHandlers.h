#pragma once

#include <QString>

// Programs registered for link schemes (and other MIME types, such as
// folders) in the test's own XDG folders, as a desktop registers them: a
// desktop entry in $XDG_DATA_HOME/applications named in the [Default
// Applications] of $XDG_CONFIG_HOME/mimeapps.list. xdg-mime reads both, so
// SafeUrl sees the scheme as handled and the desktop opener the folder.
namespace SchemeHandlers {

void registerHandler(const QString &scheme);
void unregisterHandler(const QString &scheme);
// The same for a whole MIME type ("inode/directory" for folders).
void registerMimeHandler(const QString &mimeType);
void unregisterMimeHandler(const QString &mimeType);
// Removes every handler registered through this helper.
void clear();

} // namespace SchemeHandlers
