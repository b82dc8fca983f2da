/*
 * Puts a fetched game file into the install folder and words what went wrong when that fails.
 * placeDownloadedFile checks the digest, has the target looked at, walks down to the file's folder
 * one open descriptor at a time (openFileFolder) and moves the file in, by rename or, across file
 * systems, by copy. The outcome travels as a Placement, with the obstacle in GameFilePlace and the
 * path and errno in PlacementError; placementFailureText turns the three into text.
 * removePlacedFile walks the same way to take a file out again, and unwritableFolderOf looks for
 * folders without write permission by path, changing nothing.
 */
#include "updates/GameFilePlacement.h"

#include "core/Log.h"
#include "platform/FileReplace.h"
#include "platform/FolderRemoval.h"
#include "platform/OpenFolder.h"
#include "services/GameFilesRemoval.h"
#include "updates/FileDigest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Renames where it can and copies only on CrossDevice; any other rename failure is final. When
// cancelled stops the copy, false comes back with error untouched, so callers have to look at
// cancelled before they read error.
bool place(const QString &from, const OpenFolder &folder, const QString &name,
           const std::atomic_bool &cancelled, FileWriteError *error, bool keepExisting)
{
    switch (moveIntoFolder(from, folder.fd(), QFile::encodeName(name), keepExisting)) {
    case ReplaceResult::Done:
        return true;
    case ReplaceResult::Failed: {
        // Saved first, since building the error text may make calls that overwrite errno.
        const int code = errno;
        *error = {code, qt_error_string(code)};
        return false;
    }
    // A rename cannot cross file systems, so the bytes are copied below.
    case ReplaceResult::CrossDevice:
        break;
    }
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = {EIO, in.errorString()};
        return false;
    }
    // A link at the target's place goes, as a rename would replace it.
    AtomicWriteOptions options;
    options.replaceLink = true;
    options.keepExisting = keepExisting;
    // name is a bare file name without a folder, so the descriptor is what says where it goes.
    options.folderFd = folder.fd();
    AtomicFileWriter out(name, options);
    if (!out.open()) {
        *error = out.error();
        return false;
    }
    QByteArray block;
    // A 2.5 MiB file comes as blocks of 1, 1 and 0.5 MiB, then an empty one. cancelled is looked
    // at once per block, so a large copy ends within about 1 MiB of the request.
    while (!(block = in.read(1024 * 1024)).isEmpty()) {
        if (cancelled)
            return false;
        if (!out.write(block)) {
            *error = out.error();
            return false;
        }
    }
    // read() returns an empty block at the end and on an error alike. Without this check a file
    // cut short by a read error would be committed and its source deleted.
    if (in.error() != QFileDevice::NoError) {
        *error = {EIO, in.errorString()};
        return false;
    }
    if (!out.commit()) {
        *error = out.error();
        return false;
    }
    in.close();
    // Only after the commit, so a failed or cancelled copy keeps its source. The result does not
    // count: the file is in place either way.
    QFile::remove(from);
    return true;
}

// Whether this user may put files into the folder; error says why not.
bool mayWriteInto(const QString &folder, PlacementError *error)
{
    // A new entry needs both write and search permission on its folder: one of mode 0600 would
    // pass W_OK alone, yet its owner can create nothing in it.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return true;
    *error = {folder, errno};
    return false;
}

// Opens the folder of the file at inside (below the install folder top),
// making each folder on its way that is missing, entering none through a
// link: *folder is top itself or *owned. installDir names them in what the
// player is told.
Placement openFileFolder(const OpenFolder &top, const QString &installDir, const QString &inside,
                         OpenFolder *owned, const OpenFolder **folder, GameFilePlace *place,
                         PlacementError *error)
{
    const QStringList segments = inside.split(QLatin1Char('/'));
    const OpenFolder *at = &top;
    QString path = QDir::cleanPath(installDir);
    // Stops before the last segment, the file's name: "data/maps/a.pak" walks data, then maps,
    // while "a.pak" skips the loop and leaves *folder at top.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const QByteArray name = QFile::encodeName(segments.at(i));
        path += QLatin1Char('/') + segments.at(i);
        struct stat st {};
        if (::fstatat(at->fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // EEXIST counts as made: other files of the game are placed on the pool at the same
            // time and may have created the same folder since the fstatat. What stands there is
            // still judged by the open below.
            if (errno != ENOENT ||
                (::mkdirat(at->fd(), name.constData(), 0777) != 0 && errno != EEXIST)) {
                // The errno of fstatat, or of mkdirat where the name was missing. ENOENT from
                // mkdirat means that the folder above is gone.
                const int code = errno;
                // A folder deleted meanwhile takes no folder of the game.
                if (code == ENOENT && (at->isDeleted() || !top.isAt(installDir)))
                    return Placement::FolderGone;
                *error = {path, code};
                return Placement::NoFolder;
            }
        } else if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
            // Put there since the place was looked at.
            place->kind = S_ISLNK(st.st_mode) ? GameFilePlace::Kind::LinkOnTheWay
                                              : GameFilePlace::Kind::FileOnTheWay;
            place->obstacle = path;
            return Placement::Blocked;
        }
        int code = 0;
        // Opened into next before *owned is overwritten, because from the second folder on at
        // points to *owned itself.
        OpenFolder next = at->child(name, &code);
        if (!next.isOpen()) {
            // The entry can change between the look above and this open. These codes mean that no
            // real folder was entered, so they are told as an obstacle and not as a folder that
            // could not be created.
            if (code == ELOOP || code == ENOTDIR) {
                place->kind = GameFilePlace::Kind::LinkOnTheWay;
                place->obstacle = path;
                return Placement::Blocked;
            }
            *error = {path, code};
            return Placement::NoFolder;
        }
        *owned = std::move(next);
        at = owned;
    }
    *folder = at;
    // *folder points to top or *owned, so the caller has to keep both alive while it uses it.
    return Placement::Done;
}

} // namespace

// Opens the target's folder by its path, which has to exist, and replaces a file already standing
// at to.
bool moveIntoPlace(const QString &from, const QString &to, const std::atomic_bool &cancelled,
                   FileWriteError *error)
{
    int code = 0;
    const OpenFolder folder = OpenFolder::open(QFileInfo(to).absolutePath(), &code);
    if (!folder.isOpen()) {
        *error = {code, qt_error_string(code)};
        logError(QStringLiteral("Could not move %1 to %2: %3").arg(from, to, error->reason));
        return false;
    }
    if (place(from, folder, QFileInfo(to).fileName(), cancelled, error, false))
        return true;
    // After a cancel error may hold nothing, and a cancel is no failure to log.
    if (!cancelled)
        logError(QStringLiteral("Could not move %1 to %2: %3").arg(from, to, error->reason));
    return false;
}

bool moveIntoPlace(const QString &from, const OpenFolder &folder, const QString &name,
                   const std::atomic_bool &cancelled, FileWriteError *error, bool keepExisting)
{
    if (place(from, folder, name, cancelled, error, keepExisting))
        return true;
    // With keepExisting, a name already taken is an expected answer, which placeDownloadedFile
    // tells as Taken, so it is not logged.
    if (!cancelled && !(keepExisting && error->code == EEXIST))
        logError(QStringLiteral("Could not move %1 to %2: %3").arg(from, name, error->reason));
    return false;
}

// Removes the download on a wrong digest, an invalid path or a cancel; on the other failures it
// stays where it arrived. *error is filled for NoFolder and MoveFailed only, and *place is
// untouched when the digest or the first look at the folder already ends the call.
Placement placeDownloadedFile(const QString &downloaded, const QString &installDir,
                              const QString &relativePath, const QString &hash,
                              const std::atomic_bool &cancelled, GameFilePlace *place,
                              const QString &digest, PlacementError *error,
                              const PlacementRules &rules)
{
    PlacementError unused;
    if (!error)
        error = &unused;
    // An empty digest means that none was taken on arrival, so the file is read again here. A
    // given one is compared regardless of case, and a listed hash that is not SHA-256 hex matches
    // nothing.
    const bool matches = digest.isEmpty()
                             ? fileMatchesSha256(downloaded, hash)
                             : isSha256Hex(hash) && digest.compare(hash, Qt::CaseInsensitive) == 0;
    if (!matches) {
        QFile::remove(downloaded);
        return Placement::DigestMismatch;
    }
    // The folder judged, or the one at its path now; either way, one that
    // its path no longer names takes no file, and none is made anew.
    OpenFolder opened;
    const OpenFolder *top = rules.folder;
    if (!top) {
        opened = OpenFolder::open(installDir);
        top = &opened;
    }
    if (!top->isAt(installDir))
        return Placement::FolderGone;
    // Looked at right before the move: what stands there now counts.
    *place = resolveGameFilePlace(installDir, relativePath);
    if (place->kind == GameFilePlace::Kind::Invalid) {
        QFile::remove(downloaded);
        return Placement::NoTarget;
    }
    // Asked before openFileFolder makes any folder, so a cancel seen here leaves no new empty
    // folders behind.
    if (cancelled) {
        QFile::remove(downloaded);
        return Placement::Cancelled;
    }
    if (!place->isWritable())
        return Placement::Blocked;
    OpenFolder owned;
    const OpenFolder *into = nullptr;
    const Placement way =
        openFileFolder(*top, installDir, place->inside, &owned, &into, place, error);
    if (way != Placement::Done)
        return way;
    FileWriteError written;
    // The folders are already open in into, so only the last segment is passed: "a.pak" of
    // "data/maps/a.pak".
    if (moveIntoPlace(downloaded, *into, place->inside.section(QLatin1Char('/'), -1), cancelled,
                      &written, rules.keepExisting))
        return Placement::Done;
    // Comes before the tests of written, which a cancelled copy leaves unset.
    if (cancelled) {
        QFile::remove(downloaded);
        return Placement::Cancelled;
    }
    if (rules.keepExisting && written.code == EEXIST)
        return Placement::Taken;
    // ENOENT alone could also mean that the download itself is missing; that case goes on to
    // MoveFailed.
    if (written.code == ENOENT && (into->isDeleted() || !top->isAt(installDir)))
        return Placement::FolderGone;
    if (written.isDiskFull())
        return Placement::NoSpace;
    if (written.isSizeLimit())
        return Placement::SizeLimit;
    *error = {place->path, written.code};
    return Placement::MoveFailed;
}

// Deletes a file placed earlier and then the folders on its way that are left empty. If a folder
// on the way cannot be opened, nothing is removed.
void removePlacedFile(const OpenFolder &folder, const QString &inside)
{
    const QStringList segments = inside.split(QLatin1Char('/'));
    // The folders on the way, each opened from the one above it.
    std::vector<OpenFolder> way;
    // Needed for more than speed: at points into way, and a push_back that moved the elements
    // would leave it dangling. One slot per segment is enough, as the file's name takes none.
    way.reserve(size_t(segments.size()));
    const OpenFolder *at = &folder;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        OpenFolder next = at->child(QFile::encodeName(segments.at(i)));
        if (!next.isOpen())
            return;
        way.push_back(std::move(next));
        at = &way.back();
    }
    removeFolderEntryIn(at->fd(), segments.constLast());
    // Deepest first; one that holds anything else stays.
    for (qsizetype i = qsizetype(way.size()) - 1; i >= 0; --i) {
        // For "data/maps/a.pak" way holds data and maps: maps is removed from data first, then
        // data from the install folder, which itself stays. The first folder that stays ends the
        // loop, since those above it are then not empty.
        const OpenFolder &above = i > 0 ? way.at(size_t(i - 1)) : folder;
        if (!removeFolderEntryIn(above.fd(), segments.at(i)))
            return;
    }
}

// Gives an empty text for Done and Cancelled, which are no failures to tell. place matters for
// Blocked only, error for NoFolder and MoveFailed only.
QString placementFailureText(Placement result, const QString &relativePath,
                             const QString &installDir, const GameFilePlace &place,
                             const PlacementError &error)
{
    // What could not be written, and why, as an uninstall names what it
    // could not delete.
    if (result == Placement::NoFolder && error.isSet())
        return QCoreApplication::translate("GameInstallJob",
                                           "The folder %1 for %2 could not be created (%3). Once "
                                           "that is fixed, try again.")
            .arg(QDir::toNativeSeparators(error.path), relativePath, removalCauseText(error.code));
    if (result == Placement::MoveFailed && error.isSet())
        return QCoreApplication::translate("GameInstallJob",
                                           "The game file %1 could not be written (%2). Once that "
                                           "is fixed, try again.")
            .arg(QDir::toNativeSeparators(error.path), removalCauseText(error.code));
    // NoFolder and MoveFailed get here only when error names no path and cause.
    switch (result) {
    case Placement::DigestMismatch:
        return QCoreApplication::translate("GameInstallJob",
                                           "Downloaded file failed integrity check: %1")
            .arg(relativePath);
    case Placement::NoTarget:
        return QCoreApplication::translate("GameInstallJob",
                                           "Invalid file path in the file list: %1")
            .arg(relativePath);
    case Placement::NoFolder:
        return QCoreApplication::translate("GameInstallJob", "Could not create directory for %1")
            .arg(relativePath);
    case Placement::MoveFailed:
        return QCoreApplication::translate("GameInstallJob",
                                           "Could not move %1 into the install directory")
            .arg(relativePath);
    case Placement::NoSpace:
        return QCoreApplication::translate("GameInstallJob",
                                           "There is not enough disk space in %1 for %2. Free "
                                           "some space and try again.")
            .arg(QDir::toNativeSeparators(installDir), relativePath);
    case Placement::SizeLimit:
        return QCoreApplication::translate(
                   "GameInstallJob",
                   "%1 is larger than this session may write a file (its file-size limit, as "
                   "\"ulimit -f\" sets it). Start the launcher without that limit and try again.")
            .arg(relativePath);
    case Placement::Blocked:
        return blockedPlaceText(place, relativePath);
    case Placement::FolderGone:
        return QCoreApplication::translate("GameInstallJob",
                                           "The folder %1 was deleted, moved or replaced while the "
                                           "game's files went in. Nothing more was placed, and the "
                                           "folder was not made again. Install the game again.")
            .arg(QDir::toNativeSeparators(installDir));
    case Placement::Taken:
        return QCoreApplication::translate("GameInstallJob",
                                           "The file %1 appeared in %2 after the game's files were "
                                           "checked, and it is not known to be the game's, so it "
                                           "was left as it is. Try again to choose what happens "
                                           "to it.")
            .arg(relativePath, QDir::toNativeSeparators(installDir));
    // Named instead of a default, so the compiler can warn when a new Placement has no text.
    case Placement::Done:
    case Placement::Cancelled:
        break;
    }
    return {};
}

QString blockedPlaceText(const GameFilePlace &place, const QString &relativePath)
{
    const QString obstacle = QDir::toNativeSeparators(place.obstacle);
    switch (place.kind) {
    case GameFilePlace::Kind::Folder:
        return QCoreApplication::translate("GameInstallJob",
                                           "The game file %1 cannot be written: a folder is in "
                                           "the way at %2. Move that folder elsewhere or delete "
                                           "it, then try again.")
            .arg(relativePath, obstacle);
    case GameFilePlace::Kind::LinkOnTheWay:
        return QCoreApplication::translate("GameInstallJob",
                                           "The game file %1 cannot be written: %2 is a link, and "
                                           "the launcher writes no game file through a link. Put "
                                           "a real folder in its place, then try again.")
            .arg(relativePath, obstacle);
    case GameFilePlace::Kind::FileOnTheWay:
        return QCoreApplication::translate("GameInstallJob",
                                           "The game file %1 cannot be written: %2 is a file where "
                                           "the game needs a folder. Move that file elsewhere or "
                                           "delete it, then try again.")
            .arg(relativePath, obstacle);
    // The remaining kinds name no obstacle to clear away, so there is no text for them.
    default:
        return {};
    }
}

// Returns the first folder found that this user may not write into, or an unset error. For each
// file it climbs from the file's folder to the nearest entry that exists, as that is where the
// missing folders would be made.
PlacementError unwritableFolderOf(const QString &installDir, const QStringList &relativePaths)
{
    const QString root = QDir::cleanPath(installDir);
    // A game folder that is a link is written through: its target counts.
    if (!QFileInfo(root).isDir())
        return {};
    PlacementError error;
    if (!mayWriteInto(root, &error))
        return error;
    // Folders by their path inside the install folder, each looked at once.
    QSet<QString> seen;
    for (const QString &path : relativePaths) {
        // With data present and maps missing, "data/maps/a.pak" tries data/maps, then data, and
        // stops there. "data/maps/b.pak" ends at once, as data/maps was seen. The path of a bare
        // file name is ".", the install folder, which was checked above.
        for (QString folder = QFileInfo(path).path();
             !folder.isEmpty() && folder != QLatin1String(".") && !seen.contains(folder);
             folder = QFileInfo(folder).path()) {
            seen.insert(folder);
            const QString absolute = QDir::cleanPath(root + QLatin1Char('/') + folder);
            // Leaves out paths that climb out: with root /games/x, "../y" becomes /games/y. The
            // slash in the prefix keeps /games/xy from passing as inside.
            if (!absolute.startsWith(root + QLatin1Char('/')))
                break;
            // exists() follows links and is false for a dangling one, so isSymLink() is asked as
            // well; otherwise such a link would count as a missing folder.
            const QFileInfo info(absolute);
            // Made by the install (missing): the folder above it takes it.
            if (!info.exists() && !info.isSymLink())
                continue;
            if (info.isDir() && !info.isSymLink() && !mayWriteInto(absolute, &error))
                return error;
            // The nearest existing entry decides, since nothing is created above it for this file.
            // A link or a file standing there is not reported here; placeDownloadedFile tells it
            // as Blocked.
            break;
        }
    }
    return {};
}

// Expects an error that is set, as unwritableFolderOf returns it for a folder that failed.
QString unwritableFolderText(const PlacementError &error)
{
    return QCoreApplication::translate("GameInstallJob",
                                       "The folder %1 cannot be written (%2), so the game's files "
                                       "cannot go into it. Once that is fixed, try again.")
        .arg(QDir::toNativeSeparators(error.path), removalCauseText(error.code));
}
