/*
 * Puts games, folders and the devserver into the states a library test needs, including ones that
 * normally last a moment or need a second launcher. Server-side calls change what is offered or
 * how fast it arrives; folder calls edit the install directory that Config names for the game,
 * behind the launcher's back. The holds stop an uninstall or a marker write at a chosen step until
 * the matching release call. Locks taken "elsewhere" last as long as the object this control keeps
 * for them.
 */
#include "tests/qml/library/LibraryTestControl.h"

#include "core/Config.h"
#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "platform/FileReplace.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "tests/support/ClaimsTurnHeld.h"
#include "tests/support/OtherSessionLock.h"
#include "tests/support/StepHold.h"
#include "updates/GameUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>

LibraryTestControl::LibraryTestControl(DevServerFixture &fixture, int userId, QObject *parent)
    : DevServerTestControl(fixture, parent)
    , m_userId(userId)
{
}

void LibraryTestControl::setRateLimit(double bytesPerSecond)
{
    // QML numbers arrive as double; the fraction is cut off, so 1500.9 becomes 1500.
    server().area<FilesArea>()->setRateLimit(qint64(bytesPerSecond));
}

void LibraryTestControl::setStalled(bool stalled)
{
    server().area<FilesArea>()->setStalled(stalled);
}

void LibraryTestControl::failCategoryCreations(int count)
{
    server().area<GamesArea>()->failCategoryCreations(count);
}

int LibraryTestControl::addCategoryElsewhere(const QString &name)
{
    return server().area<GamesArea>()->addCategory(m_userId, name);
}

bool LibraryTestControl::damageFile(int gameId, const QString &path)
{
    // Truncating makes the file exactly the 7 bytes of "damaged", so size and content both change
    // while the install marker still claims a complete game. Opening for writing also creates a
    // missing file, as long as its folder exists.
    QFile file(Config::instance().gameInstallDir(gameId) + QLatin1Char('/') + path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write("damaged") == 7;
}

bool LibraryTestControl::removeGameFolder(int gameId)
{
    QDir folder(Config::instance().gameInstallDir(gameId));
    // The check matters because removeRecursively() also reports success for a folder that is not
    // there.
    return folder.exists() && folder.removeRecursively();
}

namespace {

// The version line is what makes two builds of this script differ; with an empty version the bytes
// are the same each time. The sleep keeps a started game running for 30 seconds, long enough to be
// seen as running.
QByteArray demoStartFile(int gameId, const QString &version)
{
    return "#!/bin/sh\n" +
           (version.isEmpty() ? QByteArray() : "# version " + version.toUtf8() + "\n") +
           "echo \"Demo game " + QByteArray::number(gameId) + " running\"\nsleep 30\n";
}

} // namespace

void LibraryTestControl::publishUpdate(int gameId, const QString &version)
{
    // Between two versions only readme.txt changes here, since Game.exe is written without a
    // version. The two data files are named in the manifest but not added, so they must already be
    // hosted.
    FilesArea *files = server().area<FilesArea>();
    const QString prefix = QStringLiteral("games/%1/").arg(gameId);
    files->addFile(prefix + QStringLiteral("Game.exe"), demoStartFile(gameId, QString()));
    files->addFile(prefix + QStringLiteral("readme.txt"),
                   "Demo game " + QByteArray::number(gameId) + ", version " + version.toUtf8() +
                       ".\n");
    // Made after the files are in place, because it is built from the hosted files.
    files->setGameManifest(
        gameId, files->manifestForHostedGame(
                    gameId, version,
                    {QStringLiteral("Game.exe"), QStringLiteral("data/base.pak"),
                     QStringLiteral("data/maps/Harbour Town.map"), QStringLiteral("readme.txt")}));
}

QString LibraryTestControl::markerVersion(int gameId) const
{
    QString version;
    if (!readInstallMarker(Config::instance().gameInstallDir(gameId), gameId, &version))
        return QStringLiteral("<none>");
    return version;
}

QString LibraryTestControl::serverInstalledVersion(int gameId) const
{
    return server()
        .area<GamesArea>()
        ->installStatus(m_userId, gameId)
        .value(QStringLiteral("installed_version"))
        .toString();
}

void LibraryTestControl::publishPartlyHeldUpdate(int gameId, const QString &version)
{
    // Lays the ordinary update first and then changes two things: Game.exe gets the version line,
    // so it differs from the installed one, and readme.txt gets the behaviour that stallFile()
    // sets. clearFileStalls() lifts it.
    publishUpdate(gameId, version);
    FilesArea *files = server().area<FilesArea>();
    const QString prefix = QStringLiteral("games/%1/").arg(gameId);
    files->addFile(prefix + QStringLiteral("Game.exe"), demoStartFile(gameId, version));
    files->setBehaviour(prefix + QStringLiteral("readme.txt"), {FilesArea::Mode::Normal, 5});
    // The manifest from publishUpdate() was built around the old Game.exe, so it has to be made
    // again after the change.
    files->setGameManifest(
        gameId, files->manifestForHostedGame(
                    gameId, version,
                    {QStringLiteral("Game.exe"), QStringLiteral("data/base.pak"),
                     QStringLiteral("data/maps/Harbour Town.map"), QStringLiteral("readme.txt")}));
}

void LibraryTestControl::clearFileStalls()
{
    server().area<FilesArea>()->clearBehaviours();
}

void LibraryTestControl::stallFile(int gameId, const QString &path)
{
    server().area<FilesArea>()->setBehaviour(QStringLiteral("games/%1/").arg(gameId) + path,
                                             {FilesArea::Mode::Normal, 5});
}

bool LibraryTestControl::forgetMarker(int gameId)
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    // The result is ignored on purpose: a game may have no such list, and only the removal of the
    // marker decides the return value.
    QFile::remove(folder + QLatin1Char('/') + installedFilesFileName());
    return QFile::remove(folder + QLatin1Char('/') + installMarkerFileName());
}

bool LibraryTestControl::installedFileContains(int gameId, const QString &path,
                                               const QString &text) const
{
    QFile file(Config::instance().gameInstallDir(gameId) + QLatin1Char('/') + path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
}

bool LibraryTestControl::hasPendingMark(int gameId) const
{
    return hasInstallPending(Config::instance().gameInstallDir(gameId));
}

bool LibraryTestControl::leaveUnfinishedInstall(int gameId)
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    // The pending mark goes in before any game file, and no install marker is written, so the
    // folder looks like an install that was cut off midway.
    if (!QDir().mkpath(folder) || !writeInstallPending(folder, gameId))
        return false;
    QFile start(folder + QStringLiteral("/Game.exe"));
    return start.open(QIODevice::WriteOnly) && start.write(demoStartFile(gameId, QString())) > 0;
}

bool LibraryTestControl::cutBeforeMarker(int gameId)
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    // The game files stay as they are. Without a marker to remove, the function stops and writes
    // no pending mark.
    return QFile::remove(folder + QLatin1Char('/') + installMarkerFileName()) &&
           writeInstallPending(folder, gameId);
}

QString LibraryTestControl::putGameFolderBehindLink(int gameId)
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    const QString real = folder + QStringLiteral("-real");
    // The folder has to move away first, because the link takes over its exact path. Config keeps
    // naming that path and now reaches the files through the link.
    if (!QFile::rename(folder, real) || !QFile::link(real, folder))
        return {};
    return real;
}

QString LibraryTestControl::linkDesktopToGameFolder(int gameId)
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // rmdir() removes only an empty directory, so a desktop with anything on it is left alone and
    // the result is an empty string.
    if (QFileInfo(desktop).isDir() && !QDir().rmdir(desktop))
        return {};
    if (!QFile::link(folder, desktop))
        return {};
    // From here on the game's install directory is the desktop path itself, and the calls here
    // that ask Config reach the folder through the link. takeBackDesktopLink() undoes this.
    Config::instance().setGameInstallDir(gameId, desktop);
    return desktop;
}

bool LibraryTestControl::takeBackDesktopLink(int gameId)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    Config::instance().setGameInstallDir(gameId, QString());
    // Removing the link leaves the game folder it points to untouched. The link check comes first
    // so that a real desktop folder is never the one removed, and mkpath() puts back the plain
    // folder.
    return QFileInfo(desktop).isSymLink() && QFile::remove(desktop) && QDir().mkpath(desktop);
}

bool LibraryTestControl::exists(const QString &path) const
{
    // exists() follows links and is false for one whose target is gone; the second test still
    // finds such a link.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool LibraryTestControl::removeFolder(const QString &path)
{
    return QDir(path).removeRecursively();
}

void LibraryTestControl::holdUninstall(QObject *games, int step)
{
    auto *service = qobject_cast<GamesService *>(games);
    if (!service)
        return;
    // Whoever waits in the earlier hold must be let go now: once the member points to the new
    // hold, releaseUninstall() can no longer reach the old one.
    if (m_uninstallHold)
        m_uninstallHold->release();
    // Shared with the hook, which may outlive this control.
    auto hold = std::make_shared<StepHold>(step);
    m_uninstallHold = hold;
    // The hook's own step number is not used; the hold is given the path at each call and was told
    // at construction which step to stop at.
    service->setUninstallHook([hold](int, const QString &path) { hold->step(path); });
}

bool LibraryTestControl::uninstallHeld() const
{
    return m_uninstallHold && m_uninstallHold->isHeld();
}

void LibraryTestControl::releaseUninstall()
{
    if (m_uninstallHold)
        m_uninstallHold->release();
}

void LibraryTestControl::holdMarkerWrite(QObject *updater)
{
    auto *gameUpdater = qobject_cast<GameUpdater *>(updater);
    if (!gameUpdater)
        return;
    // As in holdUninstall(), an earlier hold is released before it is replaced, or a job waiting
    // in it would stay stuck.
    if (m_markerHold)
        m_markerHold->release();
    // Shared with the jobs' sync, which may outlive this control.
    auto hold = std::make_shared<StepHold>(1);
    m_markerHold = hold;
    gameUpdater->setFolderSync([hold](const QString &folder, FileWriteError *error) {
        // The hold comes before the real sync, whose result is passed on, so after the release the
        // job carries on with the true outcome.
        hold->step(folder);
        return syncFileSystemOf(folder, error);
    });
}

bool LibraryTestControl::markerWriteHeld() const
{
    return m_markerHold && m_markerHold->isHeld();
}

void LibraryTestControl::releaseMarkerWrite(QObject *updater)
{
    // Done whatever object is passed in, so a waiting job gets free even if the cast below fails.
    // The empty function then takes the holding sync out of the updater for later jobs.
    if (m_markerHold)
        m_markerHold->release();
    if (auto *gameUpdater = qobject_cast<GameUpdater *>(updater))
        gameUpdater->setFolderSync({});
}

void LibraryTestControl::stopUninstalls(QObject *games)
{
    if (auto *service = qobject_cast<GamesService *>(games))
        service->stopUninstalls();
}

void LibraryTestControl::replaceGame(const QVariantMap &record)
{
    // The record is one a test got from the launcher and edited, so it can carry fields that
    // belong to a player's install.
    QJsonObject game = QJsonObject::fromVariantMap(record);
    // What the server adds per player is not part of the game.
    game.remove(QStringLiteral("installed_version"));
    game.remove(QStringLiteral("install_path"));
    server().area<GamesArea>()->addGame(game);
}

LibraryTestControl::~LibraryTestControl() = default;

bool LibraryTestControl::holdGameElsewhere(int gameId, const QString &activity)
{
    // An earlier lock of this control goes first, so that a second call with another activity does
    // not meet it. If the new lock is then not obtained, the game is left with none from here.
    m_elsewhere.remove(gameId);
    auto lock = std::make_shared<OtherSessionLock>(gameId, activity.toLatin1());
    if (!lock->isHeld())
        return false;
    m_elsewhere.insert(gameId, lock);
    return true;
}

void LibraryTestControl::releaseGameElsewhere(int gameId)
{
    m_elsewhere.remove(gameId);
}

bool LibraryTestControl::leaveFinishedInstall(int gameId, const QString &version)
{
    const QString folder = Config::instance().gameInstallDir(gameId);
    QFile start(folder + QStringLiteral("/Game.exe"));
    // The order counts: the folder must exist before Game.exe can be opened in it, and the marker
    // is written only once the start file has content.
    if (!QDir().mkpath(folder) || !start.open(QIODevice::WriteOnly) ||
        start.write(demoStartFile(gameId, version)) <= 0 ||
        !writeInstallMarker(folder, gameId, version))
        return false;
    // Comes last, so a failure above leaves an existing pending mark in place.
    removeInstallPending(folder);
    return true;
}

bool LibraryTestControl::holdClaimsTurnElsewhere(int mostMs)
{
    // Without this reset the new object would be constructed while the old one still held the
    // turn, since the assignment destroys the old one only afterwards.
    m_claimsTurn.reset();
    m_claimsTurn = std::make_unique<ClaimsTurnHeld>(mostMs);
    return m_claimsTurn->isHeld();
}

void LibraryTestControl::releaseClaimsTurnElsewhere()
{
    // Destroying the object gives the turn back; with none held this does nothing.
    m_claimsTurn.reset();
}
