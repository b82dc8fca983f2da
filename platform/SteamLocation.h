#pragma once

#include <QString>

// The Steam client's folder: the first existing of ~/.steam/steam (with its
// symlink resolved) and $XDG_DATA_HOME/Steam. Empty when neither exists.
QString steamInstallPath();
