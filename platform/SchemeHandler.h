#pragma once

#include <QString>

// Whether the desktop has a program registered for links of a URL scheme
// ("steam", "ts3server", ...). xdg-open reports success even for a scheme
// nobody handles, so the launcher asks before it hands a link over. The
// answer comes from `xdg-mime query default x-scheme-handler/<scheme>`;
// false when xdg-mime is missing, fails or names no program.
bool hasSchemeHandler(const QString &scheme);
