/*
 * Looks for the Steam folder on disk at each call, caching nothing.
 */
#include "platform/SteamLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString steamInstallPath()
{
    const QFileInfo dotSteam(QDir::homePath() + QStringLiteral("/.steam/steam"));
    // Both checks follow the symlink, so a dangling one falls through to the data folder.
    if (dotSteam.exists() && dotSteam.isDir())
        return dotSteam.canonicalFilePath();

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QFileInfo steam(data + QStringLiteral("/Steam"));
        if (steam.isDir())
            return steam.absoluteFilePath();
    }
    return {};
}
