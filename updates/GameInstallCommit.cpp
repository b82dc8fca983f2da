#include "updates/GameInstallCommit.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/FileReplace.h"
#include "services/GameFolder.h"

#include <QCoreApplication>
#include <QDir>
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
    GameFolder game(gameId, folder);
    switch (game.writeMarker(version, {}, false, &commit.error)) {
    case GameFolder::MarkerWrite::Written:
        break;
    case GameFolder::MarkerWrite::Gone:
        commit.failure = GameInstallCommit::Failure::Marker;
        commit.error = {ENOENT, qt_error_string(ENOENT)};
        break;
    case GameFolder::MarkerWrite::Failed:
        commit.failure = GameInstallCommit::Failure::Marker;
        if (!commit.error.isSet())
            commit.error = {EIO, qt_error_string(EIO)};
        break;
    }
    return commit;
}

QString commitFailureText(const GameInstallCommit &commit, int gameId, const QString &installDir)
{
    const FileWriteError &error = commit.error;
    const QString folder = QDir::toNativeSeparators(installDir);
    if (commit.failure == GameInstallCommit::Failure::Sync) {
        logWarning(QStringLiteral("Game %1: the files in %2 could not be written to the disk: %3")
                       .arg(gameId)
                       .arg(installDir, error.reason));
        return error.isDiskFull()
                   ? QCoreApplication::translate(
                         "GameInstallJob",
                         "There is not enough disk space in %1 to write the game's files to the "
                         "disk. Free some space and try again.")
                         .arg(folder)
                   : QCoreApplication::translate(
                         "GameInstallJob",
                         "The game's files in %1 could not be written to the disk (%2). Check "
                         "the disk and try again.")
                         .arg(folder, systemErrorText(error.code));
    }
    logWarning(QStringLiteral("Game %1: could not write the install marker in %2: %3")
                   .arg(gameId)
                   .arg(installDir, error.reason));
    if (error.isSizeLimit())
        return QCoreApplication::translate(
                   "GameInstallJob",
                   "The game's files are in place, but %1 could not be marked as installed: %2. "
                   "Start the launcher without that limit and try again.")
            .arg(folder, systemErrorText(error.code));
    return error.isDiskFull()
               ? QCoreApplication::translate(
                     "GameInstallJob",
                     "There is not enough disk space in %1 to mark the game as installed. Free "
                     "some space and try again.")
                     .arg(folder)
               : QCoreApplication::translate(
                     "GameInstallJob",
                     "The game's files are in place, but %1 could not be marked as installed. "
                     "Check that you may write there and try again.")
                     .arg(folder);
}
