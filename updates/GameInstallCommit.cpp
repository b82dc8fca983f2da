/*
 * Makes a placed game count as installed and words the ways that can fail. The commit syncs the
 * folder first and writes the marker second, both through one folder handle, and stops at the
 * first step that fails. The outcome travels in a GameInstallCommit, whose failure and error later
 * select the text for the player. The commit blocks, so GameInstallJob runs it on a pool thread
 * and asks for the text once the result is back.
 */
#include "updates/GameInstallCommit.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/FileReplace.h"
#include "platform/OpenFolder.h"
#include "services/GameFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cerrno>

// The order must stay: a marker written before the sync could survive a crash that loses the files
// it vouches for. An empty sync selects the file system sync through the held descriptor; a given
// one receives the path instead.
GameInstallCommit commitGameInstall(const QString &folder, int gameId, const QString &version,
                                    const FolderSync &sync, const QStringList &listed,
                                    bool markRequired, std::shared_ptr<const OpenFolder> held,
                                    const QStringList &kept)
{
    GameInstallCommit commit;
    // Without a folder from the caller, the one now at the path is opened. If that fails, the
    // result is Gone with held null and error unset.
    if (!held) {
        OpenFolder opened = OpenFolder::open(folder);
        if (!opened.isOpen()) {
            commit.failure = GameInstallCommit::Failure::Gone;
            return commit;
        }
        held = std::make_shared<const OpenFolder>(std::move(opened));
    }
    // Copied before held is moved into GameFolder below, and set ahead of the sync, so a failed
    // commit hands the folder back too. GameInstallJob keeps it to remove the mark or the marker
    // later.
    commit.held = held;
    QElapsedTimer clock;
    clock.start();
    const bool synced =
        sync ? sync(folder, &commit.error) : syncFileSystemIn(held->fd(), &commit.error);
    // Taken before the result is looked at, so a failed sync carries its duration as well; the
    // marker's own write is not counted.
    commit.syncMs = clock.elapsed();
    if (!synced) {
        commit.failure = GameInstallCommit::Failure::Sync;
        // A failure that gave no reason is reported as EIO, so the log and the player's text have
        // a cause to name.
        if (!commit.error.isSet())
            commit.error = {EIO, qt_error_string(EIO)};
        return commit;
    }
    GameFolder game(gameId, folder, std::move(held));
    switch (game.writeMarker(version, listed, markRequired, &commit.error, kept)) {
    case GameFolder::MarkerWrite::Written:
        break;
    case GameFolder::MarkerWrite::Gone:
        commit.failure = GameInstallCommit::Failure::Gone;
        break;
    case GameFolder::MarkerWrite::Failed:
        commit.failure = GameInstallCommit::Failure::Marker;
        if (!commit.error.isSet())
            commit.error = {EIO, qt_error_string(EIO)};
        break;
    }
    return commit;
}

// Expects a failed commit: whatever is neither Sync nor Gone gets the marker texts at the end.
QString commitFailureText(const GameInstallCommit &commit, int gameId, const QString &installDir)
{
    const FileWriteError &error = commit.error;
    const QString folder = QDir::toNativeSeparators(installDir);
    if (commit.failure == GameInstallCommit::Failure::Sync) {
        // The two strings go into one arg() call because it replaces both in a single pass: with
        // chained calls, a folder named "/games/%3" would have the reason put into its name.
        logWarning(QStringLiteral("Game %1: the files in %2 could not be written to the disk: %3")
                       .arg(gameId)
                       .arg(installDir, error.reason));
        // The context is spelled out because a free function has no tr() of its own; translations
        // are looked up under this name.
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
    // Gone may come with error unset, as when the folder could not be opened, so neither text here
    // uses it.
    if (commit.failure == GameInstallCommit::Failure::Gone) {
        logWarning(QStringLiteral("Game %1: the mark of the change in %2 is gone - not marked as "
                                  "installed")
                       .arg(gameId)
                       .arg(installDir));
        return QCoreApplication::translate(
                   "GameInstallJob",
                   "%1 was emptied or changed by someone else while the game's files went in, so "
                   "the game is not marked as installed there. Install it again.")
            .arg(folder);
    }
    logWarning(QStringLiteral("Game %1: could not write the install marker in %2: %3")
                   .arg(gameId)
                   .arg(installDir, error.reason));
    // From here on the sync has succeeded and only the marker is lacking, which is why the texts
    // can say that the files are in place.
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

// Unlike commitFailureText it writes no log line; beginDownload logs the reason before it calls
// this.
QString markFailureText(const FileWriteError &error, const QString &installDir)
{
    const QString folder = QDir::toNativeSeparators(installDir);
    if (error.isDiskFull())
        return QCoreApplication::translate("GameInstallJob",
                                           "There is not enough disk space in %1 to begin: not "
                                           "even the mark that the game's files are going in "
                                           "could be written. Nothing was placed. Free some space "
                                           "and try again.")
            .arg(folder);
    if (error.isSizeLimit())
        return QCoreApplication::translate("GameInstallJob",
                                           "%1 could not be marked for the game's files: %2. "
                                           "Nothing was placed. Start the launcher without that "
                                           "limit and try again.")
            .arg(folder, systemErrorText(error.code));
    return QCoreApplication::translate("GameInstallJob",
                                       "%1 could not be marked for the game's files (%2). Nothing "
                                       "was placed. Check that you may write there and try again.")
        .arg(folder, systemErrorText(error.code));
}
