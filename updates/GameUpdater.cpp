#include "updates/GameUpdater.h"

#include "core/Config.h"
#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "services/GameFolder.h"
#include "services/GamesService.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadRules.h"
#include "updates/GameManifestAnswer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QThread>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Whether the folder, or the nearest folder above it that exists, lies on a
// file system mounted read-only.
bool isOnReadOnlyDisk(const QString &folder)
{
    QString at = QDir::cleanPath(QDir(folder).absolutePath());
    while (!QFileInfo::exists(at) && at != QLatin1String("/"))
        at = QFileInfo(at).absolutePath();
    struct statvfs disk {};
    return ::statvfs(QFile::encodeName(at).constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY);
}

// Under way: an offered update that nobody started is not work yet.
bool isWorking(const GameInstallJob *job)
{
    return job->isActive() && job->stage() != GameInstallJob::Stage::Offered;
}

} // namespace

GameUpdater::GameUpdater(QObject *parent)
    : QObject(parent)
    , m_idleTimeoutMs(DownloadManager::kDefaultIdleTimeoutMs)
{
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    m_sweep.setSingleShot(true);
    m_sweep.setInterval(250);
    connect(&m_sweep, &QTimer::timeout, this, [this] { sweepMadeFolders(); });
}

GameUpdater::~GameUpdater()
{
    // Running digests finish (their results are dropped); nothing new starts.
    m_pool.clear();
    for (auto *watcher : findChildren<QFutureWatcherBase *>())
        watcher->cancel();
    m_pool.waitForDone();
}

bool GameUpdater::isAllowedBaseUrl(const QString &value)
{
    return isAllowedDownloadUrl(value);
}

bool GameUpdater::versionIsNewer(const QString &candidate, const QString &current)
{
    return isNewerGameVersion(candidate, current);
}

void GameUpdater::setGamesService(GamesService *games)
{
    m_games = games;
    if (games) {
        games->setFilesInUseCheck([updater = QPointer<GameUpdater>(this)](int gameId) {
            const GameInstallJob *j = updater ? updater->job(gameId) : nullptr;
            return j && isWorking(j);
        });
        games->setFirstInstallCheck([updater = QPointer<GameUpdater>(this)](int gameId) {
            const GameInstallJob *j = updater ? updater->job(gameId) : nullptr;
            return j && j->isRunning() && j->installsGame();
        });
    }
}

QList<int> GameUpdater::workingGameIds() const
{
    QList<int> ids;
    for (const GameInstallJob *j : m_jobs) {
        if (isWorking(j))
            ids.append(j->gameId());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool GameUpdater::isBusy(int gameId) const
{
    const GameInstallJob *j = job(gameId);
    return j && (j->stage() == GameInstallJob::Stage::Claiming ||
                 j->stage() == GameInstallJob::Stage::Downloading);
}

bool GameUpdater::isPaused(int gameId) const
{
    const GameInstallJob *j = job(gameId);
    return j && j->isPaused();
}

QString GameUpdater::operationStage(int gameId) const
{
    const GameInstallJob *j = job(gameId);
    return j ? j->stageName() : QString();
}

QString GameUpdater::prepareGamesFolder(const QString &gamesFolder)
{
    if (gamesFolder.isEmpty())
        return tr("No games folder is set.");
    if (!QDir().mkpath(gamesFolder)) {
        if (isOnReadOnlyDisk(gamesFolder))
            return tr("The games folder could not be created: %1 is on a read-only disk.")
                .arg(gamesFolder);
        return tr("The games folder could not be created: %1").arg(gamesFolder);
    }
    // A probe of its own name, so no file of the user's is emptied, and
    // removed as it goes.
    QByteArray probe = QFile::encodeName(gamesFolder + QStringLiteral("/.write-test-XXXXXX"));
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    const int code = fd < 0 ? errno : 0;
    if (fd >= 0) {
        ::unlink(probe.constData());
        ::close(fd);
        return {};
    }
    // Read-only is no matter of permission: another folder is the way out.
    if (code == EROFS || isOnReadOnlyDisk(gamesFolder))
        return tr("The games folder is on a read-only disk: %1").arg(gamesFolder);
    if (code == EACCES || code == EPERM)
        return tr("No permission to write into the games folder: %1").arg(gamesFolder);
    return tr("The games folder cannot be written to (%1): %2")
        .arg(systemErrorText(code), gamesFolder);
}

GameInstallJob *GameUpdater::install(int gameId, const QString &folder,
                                     const QString &currentVersion, const QString &askedState,
                                     const QString &askedVersion)
{
    return startJob(gameId, folder, currentVersion, false, true, {askedState, askedVersion});
}

GameInstallJob *GameUpdater::verify(int gameId, const QString &askedState,
                                    const QString &askedVersion)
{
    return startJob(gameId, Config::instance().gameInstallDir(gameId), QString(), true, true,
                    {askedState, askedVersion});
}

void GameUpdater::checkForUpdate(int gameId, const QString &currentVersion)
{
    startJob(gameId, Config::instance().gameInstallDir(gameId), currentVersion, false, false);
}

GameInstallJob *GameUpdater::startJob(int gameId, const QString &folder,
                                      const QString &currentVersion, bool verifying,
                                      bool runsItself, const AskedGameState &asked)
{
    m_refusals.remove(gameId);
    if (GameInstallJob *running = job(gameId)) {
        const auto stage = running->stage();
        if (stage == GameInstallJob::Stage::Checking || stage == GameInstallJob::Stage::Claiming ||
            stage == GameInstallJob::Stage::Downloading ||
            stage == GameInstallJob::Stage::Installing) {
            logInfo(QStringLiteral("Game %1: already being checked or downloaded - check ignored")
                        .arg(gameId));
            return nullptr;
        }
    }
    const QString installDir = folder.trimmed();
    // A folder being emptied by this launcher takes no files until it is
    // gone.
    if (m_games && m_games->isUninstalling(gameId)) {
        refuseStart(gameId, tr("The game is being uninstalled."));
        return nullptr;
    }
    // One launcher of the user at a time works on the game's files.
    const GameFolder::Activity activity = verifying                  ? GameFolder::Activity::Verify
                                          : currentVersion.isEmpty() ? GameFolder::Activity::Install
                                                                     : GameFolder::Activity::Update;
    GameFolder::Holder busy;
    std::shared_ptr<GameFolder::Lock> lock = GameFolder::takeLock(gameId, activity, &busy);
    if (!lock && !busy.otherLauncher) {
        // The game's previous job, stopped, that a new check replaces: the
        // new one goes on with its lock (a file it still moves is this
        // launcher's work too).
        if (GameInstallJob *previous = job(gameId)) {
            lock = previous->lock();
            endJob(previous);
            if (lock)
                lock->setActivity(activity);
            else
                lock = GameFolder::takeLock(gameId, activity, &busy);
        }
    }
    if (!lock) {
        refuseStart(gameId, GameFolder::busyText(busy));
        return nullptr;
    }
    // Judged once the lock is held: another launcher may have installed,
    // updated or removed the game since the page showed it.
    if (asked.isSet()) {
        const GameFolder now = GameFolder::of(gameId);
        if (!asked.holds(now)) {
            logInfo(QStringLiteral("Game %1: not started - asked on \"%2\" %3, it is \"%4\" %5 now")
                        .arg(gameId)
                        .arg(asked.state, asked.version, AskedGameState::nameOf(now),
                             now.markerVersion()));
            const bool installs = asked.state == QLatin1String("notInstalled") ||
                                  asked.state == QLatin1String("installUnfinished");
            refuseStart(gameId,
                        AskedGameState::changedText(verifying  ? AskedGameState::Answer::Verify
                                                    : installs ? AskedGameState::Answer::Install
                                                               : AskedGameState::Answer::Update,
                                                    now));
            return nullptr;
        }
    }
    // Files a running game has open are never rewritten under it, whichever
    // launcher of the user started it.
    if (m_games && m_games->isGameRunning(gameId)) {
        logInfo(QStringLiteral("Game %1 is running - its files are left alone").arg(gameId));
        refuseStart(gameId, verifying ? tr("The game is running. Close it before its files are "
                                           "verified.")
                                      : tr("The game is running. Close it before it is updated."));
        return nullptr;
    }
    // Only into a folder that is empty or the game's: never among files of
    // someone else, nor inside another game's folder (an uninstall of one
    // would take the other along).
    const QString refusal =
        installDir.isEmpty() ? QString() : GameFolder::at(gameId, installDir).entryRefusal();
    if (!refusal.isEmpty()) {
        logInfo(QStringLiteral("Game %1: %2 refused: %3").arg(gameId).arg(installDir, refusal));
        refuseStart(gameId, refusal);
        return nullptr;
    }
    const QString gamesFolder =
        installDir.isEmpty() ? QString() : QFileInfo(installDir).absolutePath();
    noteFoldersToMake(gamesFolder);
    noteFoldersToMake(DownloadManager::defaultDownloadFolder());
    // The folders are for the job about to start: ending the game's previous
    // job must not sweep them away.
    m_holdSweep = true;
    const QString reason = prepareGamesFolder(gamesFolder);
    if (!reason.isEmpty()) {
        m_holdSweep = false;
        removeEmptyMadeFolders();
        logWarning(QStringLiteral("Games folder unusable for game %1: %2").arg(gameId).arg(reason));
        refuseStart(gameId,
                    reason + tr("\n\nPick a different folder under Settings > Games folder."));
        return nullptr;
    }

    // A new check replaces an update found before that was not downloaded.
    if (GameInstallJob *previous = job(gameId))
        endJob(previous);

    GameInstallJob *j = makeJob(gameId, installDir, currentVersion, verifying, runsItself, lock);
    m_holdSweep = false;
    j->start();
    return j;
}

GameInstallJob *GameUpdater::makeJob(int gameId, const QString &installDir,
                                     const QString &currentVersion, bool verifying, bool runsItself,
                                     std::shared_ptr<GameFolder::Lock> lock)
{
    GameInstallJob::Options options;
    options.gameId = gameId;
    options.installDir = installDir;
    options.currentVersion = currentVersion;
    options.verifying = verifying;
    options.runsItself = runsItself;
    options.pool = &m_pool;
    options.idleTimeoutMs = m_idleTimeoutMs;
    options.minimumPace = m_minimumPace;
    options.sizeCeiling = m_sizeCeiling;
    options.sync = m_folderSync;
    options.syncStretch = m_syncStretch;
    options.syncAhead = m_syncAhead;
    options.games = m_games;
    options.lock = std::move(lock);
    options.activity = verifying                  ? GameFolder::Activity::Verify
                       : currentVersion.isEmpty() ? GameFolder::Activity::Install
                                                  : GameFolder::Activity::Update;
    auto *j = new GameInstallJob(options, this);
    m_jobs.insert(gameId, j);

    // Every signal below is the job's own, and the job is still the game's
    // when it comes: a replaced job is retired and reports nothing.
    connect(j, &GameInstallJob::offered, this, [this, j](const QString &version, qlonglong size) {
        Q_EMIT updateAvailable(j->gameId(), version, size);
    });
    connect(j, &GameInstallJob::upToDate, this, [this, j] {
        const int id = j->gameId();
        endJob(j);
        Q_EMIT noUpdateAvailable(id);
    });
    connect(j, &GameInstallJob::progressChanged, this, [this, j] {
        if (j->stage() == GameInstallJob::Stage::Downloading)
            Q_EMIT downloadProgress(j->gameId(), j->bytesReceived(), j->bytesTotal());
    });
    connect(j, &GameInstallJob::filesPlaced, this,
            [this, j] { Q_EMIT downloadComplete(j->gameId(), j->installDir()); });
    connect(j, &GameInstallJob::installed, this, [this, j] {
        const int id = j->gameId();
        removeEmptyMadeFolders(j->installDir());
        endJob(j);
        Q_EMIT installProgress(id, 100);
        Q_EMIT installComplete(id);
    });
    connect(j, &GameInstallJob::failed, this, [this, j](const QString &message) {
        const int id = j->gameId();
        // A failed check leaves nothing to download again.
        if (j->stage() == GameInstallJob::Stage::Checking)
            endJob(j);
        removeEmptyMadeFolders();
        Q_EMIT error(id, message);
    });
    connect(j, &GameInstallJob::cancelled, this, [this, j] {
        const int id = j->gameId();
        if (j->update().files.isEmpty())
            endJob(j);
        removeEmptyMadeFolders();
        Q_EMIT downloadCancelled(id);
    });

    Q_EMIT jobsChanged();
    return j;
}

void GameUpdater::refuseStart(int gameId, const QString &message)
{
    m_refusals.insert(gameId, message);
    Q_EMIT error(gameId, message);
}

void GameUpdater::endJob(GameInstallJob *j)
{
    if (m_jobs.value(j->gameId()) == j)
        m_jobs.remove(j->gameId());
    j->disconnect(this);
    j->retire();
    removeEmptyMadeFolders();
    Q_EMIT jobsChanged();
}

void GameUpdater::noteFoldersToMake(const QString &path)
{
    if (path.isEmpty())
        return;
    QStringList missing;
    for (QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
         !QFileInfo::exists(folder); folder = QFileInfo(folder).absolutePath()) {
        if (folder == QFileInfo(folder).absolutePath())
            break; // the root
        missing.append(folder);
    }
    for (const QString &folder : std::as_const(missing)) {
        if (!m_madeFolders.contains(folder))
            m_madeFolders.append(folder);
    }
    // Deepest first, so a parent goes only after its children.
    std::sort(m_madeFolders.begin(), m_madeFolders.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void GameUpdater::removeEmptyMadeFolders(const QString &installedIn)
{
    m_sweepsLeft = 4;
    QStringList kept;
    const QString installed = installedIn.isEmpty()
                                  ? QString()
                                  : QDir::cleanPath(QFileInfo(installedIn).absoluteFilePath());
    for (const QString &folder : std::as_const(m_madeFolders)) {
        // Holds an installation now: the user's games folder.
        if (installed.isEmpty() ||
            !(installed + QLatin1Char('/')).startsWith(folder + QLatin1Char('/')))
            kept.append(folder);
    }
    m_madeFolders = kept;
    sweepMadeFolders();
}

void GameUpdater::sweepMadeFolders()
{
    // A running job may need them again any moment (its next file, its
    // folder): the last job to stop sweeps.
    if (m_holdSweep)
        return;
    for (const GameInstallJob *j : std::as_const(m_jobs)) {
        if (j->isActive())
            return;
    }
    QStringList kept;
    for (const QString &folder : std::as_const(m_madeFolders)) {
        if (!QFileInfo::exists(folder))
            continue;
        // rmdir removes only an empty folder; another job's files keep it.
        if (QDir().rmdir(folder))
            logInfo(QStringLiteral("Removed an empty folder an installation made: ") + folder);
        else
            kept.append(folder);
    }
    m_madeFolders = kept;
    if (!m_madeFolders.isEmpty() && m_sweepsLeft > 0) {
        --m_sweepsLeft;
        m_sweep.start();
    }
}

void GameUpdater::downloadUpdate(int gameId)
{
    GameInstallJob *j = job(gameId);
    if (!j) {
        Q_EMIT error(gameId, tr("No pending update"));
        return;
    }
    j->downloadUpdate();
}

void GameUpdater::installGame(int gameId)
{
    if (m_games && m_games->isUninstalling(gameId)) {
        Q_EMIT error(gameId, tr("The game is being uninstalled."));
        return;
    }
    GameInstallJob *j = job(gameId);
    // Nothing was found or downloaded before: the marker names no version.
    if (!j)
        j = makeJob(gameId, Config::instance().gameInstallDir(gameId), QString(), false, false);
    j->install();
}

void GameUpdater::pauseDownload(int gameId)
{
    if (GameInstallJob *j = job(gameId))
        j->pause();
}

void GameUpdater::resumeDownload(int gameId)
{
    if (GameInstallJob *j = job(gameId))
        j->resume();
}

void GameUpdater::cancelDownload(int gameId)
{
    if (GameInstallJob *j = job(gameId))
        j->cancel();
}

void GameUpdater::onSignedOut()
{
    if (m_jobs.isEmpty())
        return;
    const QList<GameInstallJob *> jobs = m_jobs.values();
    m_jobs.clear();
    QList<int> stopped;
    for (GameInstallJob *j : jobs) {
        if (isWorking(j)) {
            stopped.append(j->gameId());
            logInfo(QStringLiteral("Game %1: %2 stopped by the sign-out")
                        .arg(j->gameId())
                        .arg(j->stageName()));
        }
        j->disconnect(this);
        // A first installation still moving a file or writing its marker
        // takes its folder away only when that lands: the folders above it
        // are looked at again then.
        connect(j, &QObject::destroyed, this, [this] { removeEmptyMadeFolders(); });
        j->abandon();
    }
    // As after a cancel: the folders the jobs made go once they are empty.
    removeEmptyMadeFolders();
    Q_EMIT jobsChanged();
    for (int id : std::as_const(stopped))
        Q_EMIT downloadCancelled(id);
}
