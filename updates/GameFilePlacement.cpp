#include "updates/GameFilePlacement.h"

#include "core/Log.h"
#include "platform/FileReplace.h"
#include "services/GameFilesRemoval.h"
#include "updates/FileDigest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool place(const QString &from, const QString &to, const std::atomic_bool &cancelled,
           FileWriteError *error)
{
    switch (replaceFile(from, to)) {
    case ReplaceResult::Done:
        return true;
    case ReplaceResult::Failed: {
        const int code = errno;
        *error = {code, qt_error_string(code)};
        return false;
    }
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
    AtomicFileWriter out(to, options);
    if (!out.open()) {
        *error = out.error();
        return false;
    }
    QByteArray block;
    while (!(block = in.read(1024 * 1024)).isEmpty()) {
        if (cancelled)
            return false;
        if (!out.write(block)) {
            *error = out.error();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        *error = {EIO, in.errorString()};
        return false;
    }
    if (!out.commit()) {
        *error = out.error();
        return false;
    }
    in.close();
    QFile::remove(from);
    return true;
}

// Makes the folder and the folders above it that are missing; false with
// error naming the one that could not be made, and why.
bool makeFolders(const QString &folder, PlacementError *error)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !QFileInfo(at).isDir();) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString &path : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST) {
            *error = {path, errno};
            return false;
        }
    }
    return true;
}

// Whether this user may put files into the folder; error says why not.
bool mayWriteInto(const QString &folder, PlacementError *error)
{
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return true;
    *error = {folder, errno};
    return false;
}

} // namespace

bool moveIntoPlace(const QString &from, const QString &to, const std::atomic_bool &cancelled,
                   FileWriteError *error)
{
    if (place(from, to, cancelled, error))
        return true;
    if (!cancelled)
        logError(QStringLiteral("Could not move %1 to %2: %3").arg(from, to, error->reason));
    return false;
}

Placement placeDownloadedFile(const QString &downloaded, const QString &installDir,
                              const QString &relativePath, const QString &hash,
                              const std::atomic_bool &cancelled, GameFilePlace *place,
                              const QString &digest, PlacementError *error)
{
    PlacementError unused;
    if (!error)
        error = &unused;
    const bool matches = digest.isEmpty()
                             ? fileMatchesSha256(downloaded, hash)
                             : isSha256Hex(hash) && digest.compare(hash, Qt::CaseInsensitive) == 0;
    if (!matches) {
        QFile::remove(downloaded);
        return Placement::DigestMismatch;
    }
    // Looked at right before the move: what stands there now counts.
    *place = resolveGameFilePlace(installDir, relativePath);
    if (place->kind == GameFilePlace::Kind::Invalid) {
        QFile::remove(downloaded);
        return Placement::NoTarget;
    }
    if (cancelled) {
        QFile::remove(downloaded);
        return Placement::Cancelled;
    }
    if (!place->isWritable())
        return Placement::Blocked;
    const QString target = place->path;
    if (!makeFolders(QFileInfo(target).absolutePath(), error))
        return Placement::NoFolder;
    FileWriteError written;
    if (moveIntoPlace(downloaded, target, cancelled, &written))
        return Placement::Done;
    if (cancelled) {
        QFile::remove(downloaded);
        return Placement::Cancelled;
    }
    if (written.isDiskFull())
        return Placement::NoSpace;
    if (written.isSizeLimit())
        return Placement::SizeLimit;
    *error = {target, written.code};
    return Placement::MoveFailed;
}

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
    default:
        return {};
    }
}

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
        for (QString folder = QFileInfo(path).path();
             !folder.isEmpty() && folder != QLatin1String(".") && !seen.contains(folder);
             folder = QFileInfo(folder).path()) {
            seen.insert(folder);
            const QString absolute = QDir::cleanPath(root + QLatin1Char('/') + folder);
            if (!absolute.startsWith(root + QLatin1Char('/')))
                break;
            const QFileInfo info(absolute);
            // Made by the install (missing): the folder above it takes it.
            if (!info.exists() && !info.isSymLink())
                continue;
            if (info.isDir() && !info.isSymLink() && !mayWriteInto(absolute, &error))
                return error;
            break;
        }
    }
    return {};
}

QString unwritableFolderText(const PlacementError &error)
{
    return QCoreApplication::translate("GameInstallJob",
                                       "The folder %1 cannot be written (%2), so the game's files "
                                       "cannot go into it. Once that is fixed, try again.")
        .arg(QDir::toNativeSeparators(error.path), removalCauseText(error.code));
}
