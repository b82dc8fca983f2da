#include "updates/GameInstallJob.h"

#include "core/Config.h"
#include "core/Log.h"
#include "platform/FolderRemoval.h"
#include "platform/OpenFolder.h"
#include "services/GameFolder.h"
#include "services/InstallMarker.h"

#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

// The placing of the files: a fresh folder made and marked first, the file
// chain followed, and what a stopped first installation placed taken away.

namespace {

// A first installation's folder, made and marked on a worker thread: held
// from then on, or the reason it could not be.
struct MarkedFolder {
    FileWriteError error;
    std::shared_ptr<const OpenFolder> held;
};

} // namespace

void GameInstallJob::markThenStart(GameFileChain *chain)
{
    // A fresh folder is made and marked as being installed before any file
    // lands in it, and held from then on: without its mark nothing is
    // placed, and a folder taken away afterwards is not made again. The
    // mark is synced to the disk, which behind other downloads' writes
    // takes long: on a worker thread, not on the job's pool, whose threads
    // may all be busy with digests.
    auto *watcher = new QFutureWatcher<MarkedFolder>(this);
    ++m_writingMarker;
    const QPointer<GameFileChain> forChain(chain);
    connect(watcher, &QFutureWatcher<MarkedFolder>::finished, this, [this, watcher, forChain] {
        watcher->deleteLater();
        --m_writingMarker;
        const MarkedFolder marked = watcher->result();
        const FileWriteError &error = marked.error;
        if (error.isSet()) {
            logWarning(QStringLiteral("Game %1: could not mark %2 as being installed: %3")
                           .arg(gameId())
                           .arg(installDir(), error.reason));
        } else {
            m_markWritten = true;
            m_folder = marked.held;
        }
        // The first requests go out while the unfinished install is noted (a
        // save of the settings): no file lands before this returns.
        const bool starts =
            !error.isSet() && !m_abandoned && !m_retired && forChain && forChain == m_chain;
        if (starts) {
            forChain->setFolder(m_folder);
            forChain->start();
        }
        if (!error.isSet())
            noteUnfinishedFolder();
        if (starts) {
            // Started above (and may have ended already).
        } else if (m_abandoned) {
            discardPlacedFiles();
            deleteWhenIdle();
        } else if (m_retired) {
            deleteWhenIdle();
        } else if (forChain && forChain == m_chain) {
            onMarkFailed(error);
        } else if (m_stage == Stage::Stopped) {
            // Cancelled while the mark was written: it goes like the rest.
            discardPlacedFiles();
        }
        releaseLockWhenIdle();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [folder = installDir(), id = gameId(),
                                                          listed = m_update.listed] {
            MarkedFolder marked;
            GameFolder game(id, folder);
            if (!game.markChange(GameFolder::Entry::Fresh, QString(), &marked.error, listed) &&
                !marked.error.isSet())
                marked.error = {EIO, qt_error_string(EIO)};
            marked.held = game.holding();
            return marked;
        }));
}

void GameInstallJob::onMarkFailed(const FileWriteError &error)
{
    // Nothing was placed: the folders the installation made go again.
    stopChain();
    discardPlacedFiles();
    fail(markFailureText(error, installDir()));
}

void GameInstallJob::noteUnfinishedFolder()
{
    // Noted wherever it is until it is whole or removed: a folder the user
    // chose is stored only once the installation is whole, and the game's
    // default folder moves with the games folder, which the user may change
    // meanwhile. A folder stored for the game is found without a note.
    Config &config = Config::instance();
    if (!config.hasGameInstallDir(gameId()) || config.gameInstallDir(gameId()) != installDir())
        config.setUnfinishedInstallDir(gameId(), installDir());
}

void GameInstallJob::connectChain(GameFileChain *chain)
{
    // A chain that stopped reports only the files that land late and its
    // end.
    connect(chain, &GameFileChain::stateChanged, this, [this, chain] {
        if (chain == m_chain)
            Q_EMIT stateChanged();
    });
    connect(chain, &GameFileChain::progressChanged, this, [this, chain] {
        if (chain != m_chain)
            return;
        m_received = chain->bytesReceived();
        reportProgress();
    });
    connect(chain, &GameFileChain::fileLanded, this,
            [this, chain](const QString &target) { onFileLanded(chain, target); });
    connect(chain, &GameFileChain::transferFailed, this, [this, chain](const QString &text) {
        if (chain == m_chain)
            failChain(text);
    });
    connect(chain, &GameFileChain::placementFailed, this,
            [this, chain](Placement result, const GameManifestFile &entry,
                          const QString &downloaded, const GameFilePlace &place,
                          const PlacementError &error) {
                if (chain == m_chain)
                    onPlacementFailed(result, entry, downloaded, place, error);
            });
    connect(chain, &GameFileChain::finished, this, [this, chain] {
        if (chain != m_chain)
            return;
        m_chain = nullptr;
        m_diskClaim.reset();
        chain->deleteLater();
        // The files' transfers log nothing each (there may be thousands).
        logInfo(QStringLiteral("Game %1: %2 files (%3 bytes) downloaded to %4")
                    .arg(gameId())
                    .arg(m_update.files.size())
                    .arg(m_update.totalSize)
                    .arg(installDir()));
        setStage(Stage::Downloaded);
        Q_EMIT filesPlaced();
        if (runsItself() && !m_retired && m_stage == Stage::Downloaded)
            install();
    });
    connect(chain, &GameFileChain::idle, this, [this, chain] {
        if (chain == m_chain)
            return;
        chain->deleteLater();
        dropUntouchedUpdateMark();
        deleteWhenIdle();
        releaseLockWhenIdle();
    });
}

void GameInstallJob::onFileLanded(GameFileChain *chain, const QString &target)
{
    m_placed.append(target);
    const bool newest = chain->number() == m_lastChain;
    if (!m_retired && newest && m_stage == Stage::Downloading)
        return;
    // Landed after its chain stopped: a cancelled fresh installation keeps
    // nothing of it (a running chain cleans up when it ends). After a
    // failure, what is in place stays for another try.
    const bool cancelled = newest && m_stage == Stage::Stopped && status() == Status::Cancelled;
    if (m_fresh && (m_retired || cancelled)) {
        discardPlacedFiles();
        // Whoever shows the folder reads it again.
        if (!m_retired)
            Q_EMIT stateChanged();
    }
}

void GameInstallJob::onPlacementFailed(Placement result, const GameManifestFile &entry,
                                       const QString &downloaded, const GameFilePlace &place,
                                       const PlacementError &error)
{
    if (result == Placement::DigestMismatch)
        logError(QStringLiteral("Hash mismatch for %1 (game %2) - deleting %3")
                     .arg(entry.path)
                     .arg(gameId())
                     .arg(downloaded));
    else if (result == Placement::Blocked)
        logWarning(QStringLiteral("Game %1: %2 is in the way of %3")
                       .arg(gameId())
                       .arg(place.obstacle, entry.path));
    // What stands there was left as it is: the path is not the game's.
    if (result == Placement::Taken)
        takeOffTheList(entry.path);
    const QString text = placementFailureText(result, entry.path, installDir(), place, error);
    if (!text.isEmpty())
        failChain(text);
}

void GameInstallJob::takeOffTheList(const QString &path)
{
    if (!m_folder)
        return;
    bool present = false;
    QStringList listed = readInstalledFilesIn(m_folder->fd(), &present);
    if (!present || listed.removeAll(path) == 0)
        return;
    FileWriteError error;
    if (!writeInstalledFilesIn(m_folder->fd(), listed, &error))
        logWarning(QStringLiteral("Game %1: %2 could not be taken off the list of its files in "
                                  "%3: %4")
                       .arg(gameId())
                       .arg(path, installDir(), error.reason));
}

void GameInstallJob::stopChain()
{
    dropChain();
    m_pauseRequested = false;
    setStage(Stage::Stopped);
    Q_EMIT stateChanged();
}

void GameInstallJob::dropChain()
{
    GameFileChain *chain = m_chain;
    if (!chain)
        return;
    m_chain = nullptr;
    // Files still being moved hold the claim through their chain.
    m_diskClaim.reset();
    chain->stop();
    // Files still being moved land late, or not at all; the chain goes once
    // they are done.
    if (chain->isIdle())
        chain->deleteLater();
}

void GameInstallJob::failChain(const QString &message)
{
    // What is in place stays for another try, which fetches only what is
    // missing; the pending mark keeps the folder from counting as installed.
    stopChain();
    dropUntouchedUpdateMark();
    fail(message);
}

void GameInstallJob::dropUntouchedUpdateMark()
{
    // An update that stopped before it replaced any file left the game as
    // it was. Its mark goes once no file of it can land any more; a job
    // replaced meanwhile leaves it to the one that replaced it.
    if (!m_updateMarkOwn || m_retired || m_stage != Stage::Stopped || !m_placed.isEmpty())
        return;
    for (const GameFileChain *chain : findChildren<GameFileChain *>(Qt::FindDirectChildrenOnly)) {
        if (!chain->isIdle())
            return;
    }
    m_updateMarkOwn = false;
    m_markWritten = false;
    heldFolder().removeMark();
    logInfo(QStringLiteral("Game %1: the update stopped before it replaced a file - %2 is as it "
                           "was")
                .arg(gameId())
                .arg(installDir()));
    Q_EMIT stateChanged();
}

void GameInstallJob::discardPlacedFiles()
{
    const QString root = QDir::cleanPath(installDir());
    // Through the folder the files went into, wherever it is now: never
    // from a folder that took its place. Before the first file (the mark
    // still being written as the job stops) only the job's own mark can be
    // there: the folder at the path is judged by what it holds.
    std::shared_ptr<const OpenFolder> folder = m_folder;
    if (!folder && m_placed.isEmpty()) {
        OpenFolder opened = OpenFolder::open(root);
        if (opened.isOpen())
            folder = std::make_shared<const OpenFolder>(std::move(opened));
    }
    if (folder) {
        // The folders made for them go too, as far as they are empty now.
        for (const QString &inside : std::as_const(m_placed))
            removePlacedFile(*folder, inside);
        // The pending mark stays while anything else is left in the folder
        // (files of an earlier run that stopped halfway); the list of the
        // game's files goes with it.
        QStringList left = folderEntryNames(folder->fd());
        left.removeAll(installedFilesFileName());
        left.removeAll(placingFilesFileName());
        GameFolder game(gameId(), root, folder);
        if (left == QStringList{installPendingFileName()} && game.markIsOwn() &&
            game.mark().change == PendingChange::Install) {
            removeFolderEntryIn(folder->fd(), installedFilesFileName());
            removeFolderEntryIn(folder->fd(), placingFilesFileName());
            game.removeMark();
            m_markWritten = false;
            Config &config = Config::instance();
            if (config.unfinishedInstallDir(gameId()) == installDir())
                config.setUnfinishedInstallDir(gameId(), QString());
        }
    }
    m_placed.clear();
    if (!m_folderExisted && (!folder || folder->isAt(root)))
        QDir().rmdir(root);
}
