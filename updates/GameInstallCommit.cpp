#include "updates/GameInstallCommit.h"

#include "platform/FileReplace.h"
#include "services/InstallMarker.h"

#include <QElapsedTimer>

#include <cerrno>

GameInstallCommit commitGameInstall(const QString &folder, int gameId, const QString &version,
                                    const FolderSync &sync)
{
    GameInstallCommit commit;
    QElapsedTimer clock;
    clock.start();
    const bool synced =
        sync ? sync(folder, &commit.error) : syncFileSystemOf(folder, &commit.error);
    commit.syncMs = clock.elapsed();
    if (!synced) {
        commit.failure = GameInstallCommit::Failure::Sync;
        if (!commit.error.isSet())
            commit.error = {EIO, qt_error_string(EIO)};
        return commit;
    }
    if (!writeInstallMarker(folder, gameId, version, &commit.error)) {
        commit.failure = GameInstallCommit::Failure::Marker;
        if (!commit.error.isSet())
            commit.error = {EIO, qt_error_string(EIO)};
    }
    return commit;
}
