#include "services/GameFilesRemoval.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/FileReplace.h"
#include "services/InstallMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

QString inFolder(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// Writes the uninstall mark. On a full disk, or past this session's
// file-size limit, where even the mark cannot be written, the marker itself
// becomes the mark: a rename writes nothing, and a marker under the mark's
// name reads as an uninstall of an installation.
// What a first installation left is marked already by its own mark.
bool markUninstall(const QString &folder, int gameId, bool wasInstalled, FileWriteError *error)
{
    if (readUnfinishedUninstall(folder, gameId))
        return true;
    if (writeUninstallPending(folder, gameId, wasInstalled, error))
        return true;
    if (!error->isDiskFull() && !error->isSizeLimit())
        return false;
    if (readInstallMarker(folder, gameId))
        return replaceFile(inFolder(folder, installMarkerFileName()),
                           inFolder(folder, installPendingFileName())) == ReplaceResult::Done &&
               syncFileSystemOf(folder, error);
    const PendingMark mark = readInstallPending(folder);
    return mark.change == PendingChange::Install && mark.gameId == gameId;
}

} // namespace

GameFilesRemoval removeGameFiles(const QString &folder, int gameId,
                                 const GameFilesRemovalOptions &options)
{
    GameFilesRemoval removal;
    const auto step = [&options](const QString &path) {
        if (options.beforeEach)
            options.beforeEach(path);
    };
    const auto stopped = [&options] { return options.stop && options.stop->load(); };
    const auto fail = [&removal](GameFilesRemoval::Outcome outcome, const QString &path, int code) {
        removal.outcome = outcome;
        removal.failed = 1;
        removal.failure = {path, code};
        return removal;
    };

    const QFileInfo info(folder);
    if (info.isSymLink()) {
        removal.linkTarget = info.symLinkTarget();
        step(folder);
        int error = 0;
        if (!removeFolderEntry(folder, &error))
            return fail(GameFilesRemoval::Outcome::Failed, folder, error);
        removal.outcome = GameFilesRemoval::Outcome::LinkRemoved;
        removal.removed = 1;
        return removal;
    }

    const QString mark = inFolder(folder, installPendingFileName());
    const QString marker = inFolder(folder, installMarkerFileName());
    step(mark);
    FileWriteError markError;
    if (!markUninstall(folder, gameId, options.wasInstalled, &markError))
        return fail(GameFilesRemoval::Outcome::NotMarked, mark,
                    markError.isSet() ? markError.code : EIO);
    if (stopped()) {
        removal.outcome = GameFilesRemoval::Outcome::Stopped;
        return removal;
    }

    FolderRemovalOptions walk;
    walk.keepTopLevel = {installMarkerFileName(), installPendingFileName()};
    walk.stop = options.stop;
    walk.beforeEach = options.beforeEach;
    const FolderRemovalResult contents = removeFolderContents(folder, walk);
    removal.removed = contents.removed;
    if (contents.stopped) {
        removal.outcome = GameFilesRemoval::Outcome::Stopped;
        return removal;
    }
    if (contents.failed > 0) {
        removal.outcome = GameFilesRemoval::Outcome::Failed;
        removal.failed = contents.failed;
        removal.failure = contents.firstFailure;
        return removal;
    }

    // The mark goes last: up to here it proves whose folder this is.
    for (const QString &path : {marker, mark}) {
        step(path);
        if (stopped()) {
            removal.outcome = GameFilesRemoval::Outcome::Stopped;
            return removal;
        }
        int error = 0;
        if (!removeFolderEntry(path, &error))
            return fail(GameFilesRemoval::Outcome::Failed, path, error);
        ++removal.removed;
    }
    step(folder);
    int error = 0;
    // An empty folder left behind (its parent read-only) holds no game.
    if (!removeFolderEntry(folder, &error))
        logWarning(QStringLiteral("Game %1: the emptied folder %2 could not be removed: %3")
                       .arg(gameId)
                       .arg(folder, qt_error_string(error)));
    removal.outcome = GameFilesRemoval::Outcome::Removed;
    return removal;
}

QString removalCauseText(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("GamesService",
                                           "no permission - it or the folder it is in is "
                                           "read-only, protected or belongs to another user");
    case EBUSY:
        return QCoreApplication::translate("GamesService",
                                           "it is in use, or another drive is mounted there");
    default:
        return systemErrorText(errorNumber);
    }
}

QString removalFailureText(const GameFilesRemoval &removal, const QString &folder)
{
    const QString cause = removalCauseText(removal.failure.code);
    switch (removal.outcome) {
    case GameFilesRemoval::Outcome::NotMarked:
        return QCoreApplication::translate("GamesService",
                                           "The game could not be uninstalled: %1 could not be "
                                           "marked for removal (%2). Nothing was deleted.")
            .arg(QDir::toNativeSeparators(folder), cause);
    case GameFilesRemoval::Outcome::Failed:
        return QCoreApplication::translate("GamesService",
                                           "Not every file could be deleted: %1 (%2). Once that "
                                           "is fixed, finish the uninstall.")
            .arg(QDir::toNativeSeparators(removal.failure.path), cause);
    default:
        return {};
    }
}
