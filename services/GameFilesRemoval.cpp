#include "services/GameFilesRemoval.h"

#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/FileReplace.h"
#include "services/GameFolder.h"
#include "services/InstallMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

QString inFolder(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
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
    const QString list = inFolder(folder, installedFilesFileName());
    step(mark);
    GameFolder game(gameId, folder);
    FileWriteError markError;
    if (!game.markUninstall(options.wasInstalled, &markError))
        return fail(GameFilesRemoval::Outcome::NotMarked, mark,
                    markError.isSet() ? markError.code : EIO);
    if (stopped()) {
        removal.outcome = GameFilesRemoval::Outcome::Stopped;
        return removal;
    }

    FolderRemovalOptions walk;
    walk.keepTopLevel = {installMarkerFileName(), installPendingFileName(),
                         installedFilesFileName()};
    walk.stop = options.stop;
    walk.beforeEach = options.beforeEach;
    walk.keepFoldersHolding = {installMarkerFileName(), installPendingFileName()};
    walk.mountsFromTable = options.mountsFromTable;
    // A folder the game shares with the user's files loses only the game's.
    const bool shared = game.isSharedWithUser();
    const FolderRemovalResult contents =
        shared ? removeListedFiles(folder, readInstalledFiles(folder), walk)
               : removeFolderContents(folder, walk);
    removal.removed = contents.removed;
    const auto relative = [&folder](const QStringList &paths) {
        QStringList names;
        for (const QString &path : paths)
            names.append(path.mid(folder.size() + 1));
        names.sort();
        return names;
    };
    removal.mounts = relative(contents.mounts);
    removal.otherGames = relative(contents.kept);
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
    for (const QString &path : {list, marker, mark}) {
        // Only a folder shared with the user's files holds the list.
        if (path == list && !QFileInfo(list).exists() && !QFileInfo(list).isSymLink())
            continue;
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
    if (shared) {
        // What is left is the user's: it stays, and the player hears what
        // (a mount, or another game's folder, is told as that).
        const QStringList told = removal.mounts + removal.otherGames;
        QDirIterator left(folder,
                          QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (left.hasNext()) {
            const QString name = left.nextFileInfo().fileName();
            const bool aroundTold = std::any_of(told.cbegin(), told.cend(), [&](const QString &t) {
                return t == name || t.startsWith(name + QLatin1Char('/'));
            });
            if (!aroundTold)
                removal.userFiles.append(name);
        }
        removal.userFiles.sort();
    }
    step(folder);
    int error = 0;
    // An empty folder left behind (its parent read-only) holds no game.
    if (!removal.leftSomething() && !removeFolderEntry(folder, &error))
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

QString someNames(const QStringList &names, qsizetype total)
{
    constexpr int kNamed = 3;
    const QString listed = names.mid(0, kNamed).join(QStringLiteral(", "));
    const qsizetype all = std::max(total, names.size());
    if (all <= kNamed)
        return listed;
    return QCoreApplication::translate("GamesService", "%1 and %n more", nullptr, int(all - kNamed))
        .arg(listed);
}

QString removalStayedText(const GameFilesRemoval &removal, const QString &folder)
{
    QStringList told;
    if (!removal.mounts.isEmpty())
        told.append(QCoreApplication::translate("GamesService",
                                                "Something is mounted there, so it was left as "
                                                "it is: %1.")
                        .arg(someNames(removal.mounts)));
    if (!removal.otherGames.isEmpty())
        told.append(QCoreApplication::translate("GamesService",
                                                "Another game's folder was left as it is: %1.")
                        .arg(someNames(removal.otherGames)));
    if (!removal.userFiles.isEmpty())
        told.append(
            QCoreApplication::translate("GamesService", "What is not the game's stayed in %1: %2.")
                .arg(QDir::toNativeSeparators(folder), someNames(removal.userFiles)));
    return told.join(QLatin1Char(' '));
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
