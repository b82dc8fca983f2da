#include "updates/GameInstallJob.h"

#include "core/Config.h"
#include "core/Log.h"
#include "core/SystemErrorText.h"
#include "platform/AtomicFile.h"
#include "platform/FolderRemoval.h"
#include "platform/OpenFolder.h"
#include "services/GameFilesRemoval.h"
#include "services/GameFolder.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

namespace {

bool isEmptyOrMissingFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return true;
    return info.isDir() && QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot);
}

} // namespace

GameInstallJob::GameInstallJob(const Options &options, QObject *parent)
    : Job(parent)
    , m_options(options)
{
    const QString folder = m_options.installDir;
    m_folderExisted = QFileInfo::exists(folder);
    const GameFolder game = GameFolder::at(gameId(), folder);
    m_entry = game.entry();
    m_sharedFolder = game.isSharedWithUser();
    m_installsGame = !game.isInstalled();
    // A mark of the game's files going in among others (an Adopt that was
    // cut) is no first installation: what is there stays.
    m_fresh = !game.hasMarker() &&
              (isEmptyOrMissingFolder(folder) || (game.mark().change != PendingChange::None &&
                                                  game.mark().change != PendingChange::Update));
    QStringList earlier = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot);
    earlier.removeAll(installedFilesFileName());
    m_continuesEarlier = m_fresh && !isEmptyOrMissingFolder(folder) &&
                         earlier != QStringList{installPendingFileName()};
    // Connected first, so the status is right for everyone else who follows
    // the change.
    connect(this, &GameInstallJob::stateChanged, this, &GameInstallJob::followPause);
    connect(this, &Job::ended, this, [this] { releaseLockWhenIdle(); });
}

GameInstallJob::~GameInstallJob()
{
    endClaimDecision();
}

QString GameInstallJob::stageName() const
{
    switch (m_stage) {
    case Stage::Checking:
        return QStringLiteral("checking");
    case Stage::Offered:
        return QStringLiteral("offered");
    case Stage::Claiming:
        return QStringLiteral("claiming");
    case Stage::Downloading:
        return QStringLiteral("downloading");
    case Stage::Stopped:
        return QStringLiteral("stopped");
    case Stage::Downloaded:
        return QStringLiteral("downloaded");
    case Stage::Installing:
        return QStringLiteral("installing");
    }
    return {};
}

bool GameInstallJob::isActive() const
{
    return m_stage != Stage::Stopped;
}

bool GameInstallJob::isPaused() const
{
    return m_pauseRequested || (m_chain && m_chain->isPaused());
}

bool GameInstallJob::isTransferring() const
{
    return m_chain && m_chain->isTransferring();
}

double GameInstallJob::progress() const
{
    return m_update.totalSize > 0 ? double(m_received) / double(m_update.totalSize) : 0.0;
}

void GameInstallJob::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stateChanged();
}

void GameInstallJob::reportProgress()
{
    setProgress(m_received, m_update.totalSize);
    Q_EMIT progressChanged();
}

void GameInstallJob::followPause()
{
    // A stopped chain lets go of its pause as it ends.
    if (m_stage == Stage::Stopped)
        return;
    if (isPaused())
        markPaused();
    else
        markResumed();
}

void GameInstallJob::beginRunIfEnded()
{
    if (isRunning())
        return;
    begin();
    setProgress(m_received, m_update.totalSize);
}

bool GameInstallJob::takeLockForRun()
{
    if (m_options.lock)
        return true;
    GameFolder::Holder busy;
    m_options.lock = GameFolder::takeLock(gameId(), m_options.activity, &busy);
    if (m_options.lock)
        return true;
    const QString text = GameFolder::busyText(busy);
    logInfo(QStringLiteral("Game %1: %2").arg(gameId()).arg(text));
    setStage(Stage::Stopped);
    fail(text);
    return false;
}

void GameInstallJob::releaseLockWhenIdle()
{
    if ((!m_options.lock && !m_folder) || isRunning() || m_writingMarker > 0)
        return;
    for (const GameFileChain *chain : findChildren<GameFileChain *>(Qt::FindDirectChildrenOnly)) {
        if (!chain->isIdle())
            return;
    }
    m_options.lock.reset();
    // Nothing more goes into the folder: it is not kept busy (a drive that
    // holds it can be let go), and the next run judges it again.
    m_folder.reset();
}

void GameInstallJob::start()
{
    m_started = true;
    begin();
    GameUpdateCheck::Options options;
    options.gameId = gameId();
    options.installDir = installDir();
    options.currentVersion = m_options.currentVersion;
    options.pool = m_options.pool;
    auto *check = new GameUpdateCheck(options, this);
    m_check = check;
    // What a check finds after a cancel or once the job is retired is
    // dropped.
    const auto checking = [this, check] {
        check->deleteLater();
        return !m_retired && m_stage == Stage::Checking;
    };
    connect(check, &GameUpdateCheck::failed, this, [this, checking](const QString &message) {
        if (checking())
            fail(message);
    });
    connect(check, &GameUpdateCheck::notNewer, this, [this, checking] {
        if (!checking())
            return;
        succeed();
        Q_EMIT upToDate();
    });
    connect(check, &GameUpdateCheck::whole, this,
            [this, checking](const QString &version, const QStringList &listed) {
                if (checking())
                    onFilesWhole(version, listed);
            });
    connect(check, &GameUpdateCheck::found, this,
            [this, checking](const PendingGameUpdate &update, int listed) {
                if (checking())
                    onUpdateFound(update, listed);
            });
    check->start();
}

void GameInstallJob::fail(const QString &message)
{
    m_errorText = message;
    Q_EMIT stateChanged();
    // The common end comes first: whoever follows only it hears of the end
    // before the updater lets the job go.
    failWith(message);
    Q_EMIT failed(message);
}

void GameInstallJob::onFilesWhole(const QString &version, const QStringList &listed)
{
    m_update.version = version;
    m_update.listed = listed;
    // The game is whole: it counts as installed only once its marker and,
    // for a job that runs itself, its folder are on disk, whether or not
    // this job filled the folder (a kill may have come between the marker
    // and the settings).
    writeMarkerThen(version, listed, [this](const GameInstallCommit &commit) {
        if (m_retired || m_stage != Stage::Checking)
            return;
        QString message;
        if (!commit.ok() || (runsItself() && !record(&message))) {
            fail(!commit.ok() ? commitFailureText(commit, gameId(), installDir()) : message);
            return;
        }
        heldFolder().removeMark();
        succeed();
        Q_EMIT upToDate();
    });
}

void GameInstallJob::onUpdateFound(const PendingGameUpdate &update, int listed)
{
    m_update = update;
    m_received = 0;
    // Answers were about the update found before.
    m_kept.clear();
    m_letGo.clear();
    setStage(Stage::Offered);
    reportProgress();
    Q_EMIT offered(update.version, update.totalSize);
    logInfo(QStringLiteral("Game %1 update available: %2 (%3 of %4 files changed)")
                .arg(gameId())
                .arg(update.version)
                .arg(update.files.size())
                .arg(listed));
    if (runsItself() && !m_retired && m_stage == Stage::Offered) {
        downloadUpdate();
        return;
    }
    // Nothing is under way while the offer waits: the lock is taken again
    // when the download is asked for.
    m_options.lock.reset();
}

void GameInstallJob::downloadUpdate()
{
    if (m_stage == Stage::Checking) {
        logInfo(QStringLiteral("Game %1: still being checked - download ignored").arg(gameId()));
        return;
    }
    if (m_stage == Stage::Claiming || m_stage == Stage::Downloading ||
        m_stage == Stage::Installing) {
        logInfo(QStringLiteral("Game %1: already being checked or downloaded - download ignored")
                    .arg(gameId()));
        return;
    }
    m_errorText.clear();
    m_received = 0;
    beginRunIfEnded();
    if (!takeLockForRun())
        return;
    if (!holdFolderForDownload())
        return;
    // Nothing of the player's goes unasked: the question names what would.
    findPlayersFiles();
    if (!m_playersFiles.isEmpty()) {
        m_asking = true;
        // The answer acts on the folder as it is then, judged again.
        m_folder.reset();
        Q_EMIT stateChanged();
        Q_EMIT askingAboutPlayersFiles();
        logInfo(QStringLiteral("Game %1: %2 files in %3 that are not known to be the game's "
                               "would be replaced - asking")
                    .arg(gameId())
                    .arg(m_playersFiles.size())
                    .arg(installDir()));
        return;
    }
    // A folder of the game that cannot be written is said before the wait,
    // not after the first file arrived.
    QStringList paths;
    paths.reserve(m_update.files.size());
    for (const GameManifestFile &file : std::as_const(m_update.files))
        paths.append(file.path);
    const PlacementError unwritable = unwritableFolderOf(installDir(), paths);
    if (unwritable.isSet()) {
        logWarning(QStringLiteral("Game %1: %2 cannot be written: %3")
                       .arg(gameId())
                       .arg(unwritable.path, qt_error_string(unwritable.code)));
        setStage(Stage::Stopped);
        fail(unwritableFolderText(unwritable));
        return;
    }
    // A game that cannot fit is refused before anything is fetched or
    // marked: it would fill the disk and stop halfway.
    claimDiskThen();
}

void GameInstallJob::beginDownload()
{
    // Files of an installed game are about to be replaced: until the marker
    // names the new version, a stop leaves a mix of two versions. Marked
    // here and now, so a stop right after the start finds the mark and the
    // page says at once that the update is unfinished.
    FileWriteError pendingError;
    GameFolder folder = heldFolder();
    // A mark of an earlier update that stopped halfway speaks of files in
    // place: only a mark this job made may go again.
    const bool markedBefore = folder.state() == GameFolder::State::UpdateUnfinished;
    // The files about to go in, by the digests that tell them from what the
    // player may put in their place meanwhile.
    QList<PlacingFile> placing;
    placing.reserve(m_update.files.size());
    for (const GameManifestFile &file : std::as_const(m_update.files))
        placing.append({file.path, file.hash});
    if (m_entry == GameFolder::Entry::Adopt) {
        // The game's files go in among what was there before: its list and
        // the mark that says so come first, or nothing goes in.
        if (!folder.markChange(GameFolder::Entry::Adopt, m_update.version, &pendingError,
                               m_update.listed, isVerifying(), placing)) {
            logWarning(QStringLiteral("Game %1: could not mark %2 as being updated: %3")
                           .arg(gameId())
                           .arg(installDir(), pendingError.reason));
            setStage(Stage::Stopped);
            fail(markFailureText(pendingError, installDir()));
            return;
        }
        m_markWritten = true;
        m_updateMarkOwn = !markedBefore;
    } else if (!m_fresh && folder.hasMarker() &&
               !folder.markChange(GameFolder::Entry::Marked, m_update.version, &pendingError,
                                  m_update.listed, isVerifying(), placing)) {
        logWarning(QStringLiteral("Game %1: could not mark %2 as being updated: %3")
                       .arg(gameId())
                       .arg(installDir(), pendingError.reason));
        // Among the player's files, a new game file off the list would be
        // taken for theirs.
        if (m_sharedFolder) {
            setStage(Stage::Stopped);
            fail(markFailureText(pendingError, installDir()));
            return;
        }
    } else if (!m_fresh && folder.markIsOwn() && folder.mark().change == PendingChange::Update) {
        m_markWritten = true;
        m_updateMarkOwn = !markedBefore;
    }
    GameFileChain::Settings settings;
    settings.gameId = gameId();
    settings.installDir = installDir();
    settings.baseUrl = m_update.baseUrl;
    settings.pool = m_options.pool;
    settings.idleTimeoutMs = m_options.idleTimeoutMs;
    settings.minimumPace = m_options.minimumPace;
    settings.sizeCeiling = m_options.sizeCeiling;
    settings.diskClaim = m_diskClaim;
    settings.claimCoversDownloads = m_claimCoversDownloads;
    settings.replacedSizes = m_replacedSizes;
    settings.downloadClaim = std::move(m_downloadClaim);
    settings.filesAtOnce = m_filesAtOnce;
    // Downloads on a disk of their own are copied into place, each copy
    // synced as it is written.
    settings.syncStretch = m_claimCoversDownloads ? m_options.syncStretch : 0;
    settings.syncAhead = m_options.syncAhead;
    settings.folder = m_folder;
    settings.guardPlayersFiles = guardsPlayersFiles();
    settings.replaceable = m_replaceable;
    // A pause asked for during the check: the chain starts held.
    m_chain = new GameFileChain(settings, m_update.files, m_pauseRequested, this);
    m_lastChain = m_chain->number();
    m_pauseRequested = false;
    connectChain(m_chain);
    setStage(Stage::Downloading);
    reportProgress();
    if (m_fresh)
        markThenStart(m_chain);
    else
        m_chain->start();
}

void GameInstallJob::install()
{
    if ((m_stage == Stage::Checking && m_started) || m_stage == Stage::Claiming ||
        m_stage == Stage::Downloading || m_stage == Stage::Installing) {
        logInfo(QStringLiteral("Game %1: files still being checked or downloaded - install "
                               "ignored")
                    .arg(gameId()));
        return;
    }
    beginRunIfEnded();
    if (!takeLockForRun())
        return;
    setStage(Stage::Installing);
    writeMarkerThen(m_update.version, m_update.listed, [this](const GameInstallCommit &commit) {
        if (m_retired || m_stage != Stage::Installing)
            return;
        // Without its marker, or its folder in the settings, the game is not
        // installed: the pending mark stays and another try finishes it.
        QString message;
        if (!commit.ok() || (runsItself() && !record(&message))) {
            setStage(Stage::Stopped);
            fail(!commit.ok() ? commitFailureText(commit, gameId(), installDir()) : message);
            return;
        }
        heldFolder().removeMark();
        logInfo(QStringLiteral("Game %1 installed to %2").arg(gameId()).arg(installDir()));
        succeed();
        Q_EMIT installed();
    });
}

bool GameInstallJob::record(QString *failure)
{
    // Only a whole installation names its folder in the settings.
    // Stored also when it is the default, so a later change of the games
    // folder does not lose the game.
    Config &config = Config::instance();
    if (!config.hasGameInstallDir(gameId()) || config.gameInstallDir(gameId()) != installDir())
        config.setGameInstallDir(gameId(), installDir());
    // Saved now; a save that waits for the other launcher's is no failure:
    // the folder goes to disk once that one lets go.
    FileWriteError error;
    if (config.hasUnsavedChanges() && !config.save(&error) && error.isSet()) {
        logWarning(QStringLiteral("Game %1: the folder %2 could not be stored in the settings: %3")
                       .arg(gameId())
                       .arg(installDir(), error.reason));
        // A fresh folder's marker goes again: a game whose folder the
        // launcher would forget at the next start is not installed. The
        // next try finds the files whole and writes both.
        if (m_fresh && m_folder)
            removeFolderEntryIn(m_folder->fd(), installMarkerFileName());
        *failure = error.isDiskFull()
                       ? tr("There is not enough disk space to save the launcher's settings, so "
                            "the game's folder could not be stored. Free some space and try "
                            "again.")
                       : tr("The game's folder could not be stored in the launcher's settings "
                            "(%1). Try again.")
                             .arg(systemErrorText(error.code));
        return false;
    }
    if (m_options.games)
        m_options.games->setInstallStatus(gameId(), m_update.version, installDir());
    return true;
}

void GameInstallJob::writeMarkerThen(const QString &version, const QStringList &listed,
                                     std::function<void(const GameInstallCommit &)> done)
{
    // Abandoned while its stage changed: nothing more is written.
    if (m_abandoned)
        return;
    // The files are brought to the disk and the marker is committed with a
    // sync, which after gigabytes of fresh game files takes long: on a
    // worker thread.
    auto *watcher = new QFutureWatcher<GameInstallCommit>(this);
    ++m_writingMarker;
    connect(watcher, &QFutureWatcher<GameInstallCommit>::finished, this, [this, watcher, done] {
        watcher->deleteLater();
        --m_writingMarker;
        // Whatever came of it, the run may be over now.
        const QPointer<GameInstallJob> self(this);
        const auto release = qScopeGuard([self] {
            if (self)
                self->releaseLockWhenIdle();
        });
        if (watcher->isCanceled())
            return;
        const GameInstallCommit commit = watcher->result();
        // The folder marked, held for what follows (the mark's removal).
        if (!m_folder)
            m_folder = commit.held;
        if (m_abandoned) {
            // Landed after the sign-out: a fresh installation keeps nothing.
            if (m_fresh && m_folder) {
                removeFolderEntryIn(m_folder->fd(), installMarkerFileName());
                discardPlacedFiles();
            }
            deleteWhenIdle();
            return;
        }
        logInfo(QStringLiteral("Game %1: files in %2 written to the disk in %3 ms")
                    .arg(gameId())
                    .arg(installDir())
                    .arg(commit.syncMs));
        done(commit);
    });
    // The marker follows only while the job's own mark still stands: a
    // folder someone else emptied meanwhile is not declared installed.
    watcher->setFuture(
        QtConcurrent::run(m_options.pool, [folder = installDir(), id = gameId(), version, listed,
                                           sync = m_options.sync, markRequired = m_markWritten,
                                           held = m_folder, kept = m_kept] {
            return commitGameInstall(folder, id, version, sync, listed, markRequired, held, kept);
        }));
}

void GameInstallJob::pause()
{
    switch (m_stage) {
    case Stage::Checking:
    case Stage::Offered:
    case Stage::Claiming:
        m_pauseRequested = true;
        break;
    case Stage::Downloading:
        if (m_chain)
            m_chain->pause();
        break;
    default:
        return;
    }
    Q_EMIT stateChanged();
}

void GameInstallJob::resume()
{
    if (m_chain && m_stage == Stage::Downloading) {
        m_chain->resume();
        return;
    }
    m_pauseRequested = false;
    Q_EMIT stateChanged();
}

void GameInstallJob::cancel()
{
    // The question answered with "nothing happens": the run ends, and the
    // update found stays for another try, which asks again.
    if (m_asking) {
        m_asking = false;
        m_pauseRequested = false;
        setStage(Stage::Stopped);
        Q_EMIT stateChanged();
        markCancelled();
        Q_EMIT cancelled();
        return;
    }
    switch (m_stage) {
    case Stage::Checking:
        // Nothing is offered after a cancel, and the files of a large game
        // are not read to the end for nothing.
        if (m_check)
            m_check->deleteLater();
        setStage(Stage::Stopped);
        break;
    case Stage::Claiming:
        // Nothing was claimed, marked or fetched yet.
        endClaimDecision();
        setStage(Stage::Stopped);
        break;
    case Stage::Downloading:
        // The found update stays, so a later download starts over from its
        // first file.
        stopChain();
        if (m_fresh)
            discardPlacedFiles();
        else
            dropUntouchedUpdateMark();
        break;
    case Stage::Offered:
        m_pauseRequested = false;
        Q_EMIT stateChanged();
        return;
    default:
        return;
    }
    markCancelled();
    Q_EMIT cancelled();
}

void GameInstallJob::retire()
{
    m_retired = true;
    endClaimDecision();
    releaseLockWhenIdle();
    // Replaced while it waited for the next step: the run is over.
    if (isRunning())
        markCancelled();
    dropChain();
    // A file still being moved may land after this: its chain cleans up and
    // deletes the job then.
    deleteWhenIdle();
}

void GameInstallJob::deleteWhenIdle()
{
    if (!m_retired || m_writingMarker > 0)
        return;
    for (const GameFileChain *chain : findChildren<GameFileChain *>(Qt::FindDirectChildrenOnly)) {
        if (!chain->isIdle())
            return;
    }
    deleteLater();
}

void GameInstallJob::abandon()
{
    m_abandoned = true;
    // What a stopped chain or a failed install left stays for another try,
    // as after cancel(); a marker write still running is undone when it
    // lands, with the files.
    const bool working = m_stage == Stage::Downloading || m_stage == Stage::Downloaded ||
                         m_stage == Stage::Installing;
    if (m_fresh && working && m_writingMarker == 0) {
        stopChain();
        discardPlacedFiles();
    }
    retire();
}
