#include "updates/GameFileChain.h"

#include "platform/FileReplace.h"
#include "platform/HeldFile.h"
#include "updates/DownloadFileWriter.h"
#include "updates/DownloadLane.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadRules.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

// Numbers the chains of all jobs, so a checked file's name is never one
// that an earlier chain still uses.
quint64 g_lastChain = 0;

// How the move of one file into place ended, and where it went.
struct PlacedFile {
    Placement result = Placement::Cancelled;
    GameFilePlace place;
    PlacementError error;
};

} // namespace

// A file whose transfer was given to the lane, until it is taken over.
struct GameFileChain::Arriving {
    GameManifestFile entry;
    // Its temporary name in the download folder.
    QString name;
    DownloadManager *download = nullptr;
    // The transfer ended before an earlier file's did: it is taken over in
    // its turn.
    bool arrived = false;
    QString path;
    bool failed = false;
    QString failure;
};

// An arrived file, from its arrival to its move into place.
struct GameFileChain::InCheck {
    // Files are numbered as they arrive.
    int number = 0;
    GameManifestFile entry;
    // The download under its name for the check.
    QString source;
    // No continuation is ever attached to a digest's future: Qt 6.4's
    // cancel() reaches a continuation through a pointer that outlives it,
    // and the chain cancels digests.
    QFutureWatcher<QString> *digest = nullptr;
    QFutureWatcher<PlacedFile> *placing = nullptr;
    // Kept from its arrival until it is in place or gone: no launcher's
    // clean-up of the download folder takes it meanwhile.
    std::shared_ptr<HeldFile> hold;
};

GameFileChain::GameFileChain(const Settings &settings, const QList<GameManifestFile> &files,
                             bool held, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_queue(files)
    , m_lane(std::make_shared<DownloadLane>())
    , m_number(++g_lastChain)
    , m_cancelled(std::make_shared<std::atomic_bool>(false))
    , m_held(held)
{
}

GameFileChain::~GameFileChain()
{
    halt();
    // A move the pool did not get to (the launcher quits) leaves its file.
    for (InCheck *file : std::as_const(m_inCheck)) {
        DownloadFileWriter::removeFile(file->source);
        delete file;
    }
}

int GameFileChain::maxFilesInCheck()
{
    return std::clamp(QThread::idealThreadCount(), 2, kMaxFilesInCheck);
}

int GameFileChain::filesAtOnce() const
{
    const int most = maxFilesInCheck();
    return m_settings.filesAtOnce > 0 ? std::min(m_settings.filesAtOnce, most) : most;
}

bool GameFileChain::isTransferring() const
{
    return !m_arriving.isEmpty() && m_arriving.first()->download->isDownloading();
}

bool GameFileChain::isPaused() const
{
    return m_pauseRequested || m_held ||
           (!m_arriving.isEmpty() && m_arriving.first()->download->isPaused());
}

bool GameFileChain::isIdle() const
{
    return m_arriving.isEmpty() && m_inCheck.isEmpty();
}

void GameFileChain::startTransfers()
{
    if (m_stopped || m_finished || !m_started)
        return;
    if (m_queue.isEmpty()) {
        // The last files are still arriving, or being checked and moved.
        if (!m_arriving.isEmpty() || !m_inCheck.isEmpty())
            return;
        m_finished = true;
        Q_EMIT finished();
        return;
    }
    if (m_held || m_pauseRequested)
        return;
    // A failed file waits for the files before it; nothing after it starts.
    if (std::any_of(m_arriving.cbegin(), m_arriving.cend(),
                    [](const Arriving *file) { return file->failed; }))
        return;
    while (!m_queue.isEmpty() && m_arriving.size() < kTransfersAhead &&
           // Each file given arrives before this one starts; with those in
           // check, each may hold a thread for its digest.
           m_inCheck.size() + m_arriving.size() < filesAtOnce()) {
        // A later transfer joins the lane only behind a running one: a
        // paused or resuming file comes first.
        if (!m_arriving.isEmpty() && !m_arriving.first()->arrived && !m_arriving.first()->failed) {
            const DownloadManager::State state = m_arriving.first()->download->state();
            if (state != DownloadManager::State::Receiving &&
                state != DownloadManager::State::Finishing)
                return;
        }
        // Two paths may share a temporary name ("a/b" and "a_b"): the later
        // file waits until the earlier one went to a name of its own.
        const QString name = temporaryGameFileName(m_settings.gameId, m_queue.first().path);
        if (std::any_of(m_arriving.cbegin(), m_arriving.cend(),
                        [&name](const Arriving *file) { return file->name == name; }))
            return;
        startTransfer(name);
    }
}

void GameFileChain::startTransfer(const QString &name)
{
    auto *file = new Arriving;
    file->entry = m_queue.takeFirst();
    file->name = name;
    auto *download = new DownloadManager(this);
    file->download = download;
    download->setLane(m_lane);
    download->setQuiet(true);
    download->setComputeSha256(true);
    download->setIdleTimeout(m_settings.idleTimeoutMs);
    download->setMinimumPace(m_settings.minimumPace);
    download->setMaxFileSize(downloadLimit(file->entry, m_settings.sizeCeiling));
    // A file the list names no size for claims its disk as it grows; one of
    // a named size is part of the installation's claim of the disk it
    // arrives on.
    download->setFreeSpaceBound(!file->entry.sizeGiven);
    if (file->entry.sizeGiven) {
        if (m_settings.diskClaim && m_settings.claimCoversDownloads)
            download->setDiskClaim(m_settings.diskClaim);
        else if (m_settings.downloadClaim)
            download->setDiskClaim(m_settings.downloadClaim);
    }
    download->setWriteBack(m_writeBack);
    m_arriving.append(file);

    connect(download, &DownloadManager::stateChanged, this, [this, file] {
        if (m_arriving.isEmpty() || m_arriving.first() != file)
            return;
        Q_EMIT stateChanged();
        // A resumed file runs again: the next ones may follow it.
        startTransfers();
    });
    connect(download, &DownloadManager::progressChanged, this,
            [this, file](qlonglong received, qlonglong) {
                if (m_arriving.isEmpty() || m_arriving.first() != file)
                    return;
                m_received = m_finishedBytes + received;
                Q_EMIT progressChanged();
            });
    connect(download, &DownloadManager::downloadComplete, this, [this, file](const QString &path) {
        file->arrived = true;
        file->path = path;
        takeArrivals();
    });
    connect(download, &DownloadManager::downloadError, this, [this, file](const QString &text) {
        file->failed = true;
        file->failure = text;
        // The files after it are never placed: they go now, before the lane
        // lets the next request out, also while an earlier file is still
        // arriving (its end may come after this one's).
        while (!m_arriving.isEmpty() && m_arriving.last() != file)
            dropArriving(m_arriving.last());
        takeArrivals();
    });

    const QString url = m_settings.baseUrl + encodeFilePath(file->entry.path);
    download->startDownload(url, name, m_downloadFolder);
}

void GameFileChain::takeArrivals()
{
    while (!m_stopped && !m_arriving.isEmpty()) {
        Arriving *file = m_arriving.first();
        if (file->failed) {
            onTransferFailed(file);
            return;
        }
        if (!file->arrived)
            break;
        onFileDownloaded(file);
    }
    if (m_stopped)
        return;
    // The next file's bytes, or a later file's whole, may have come before
    // this one was taken over.
    m_received = m_finishedBytes;
    if (!m_arriving.isEmpty())
        m_received += m_arriving.first()->download->bytesReceived();
    Q_EMIT progressChanged();
    Q_EMIT stateChanged();
    // The next files arrive while these are checked and moved.
    startTransfers();
}

void GameFileChain::onTransferFailed(Arriving *file)
{
    m_arriving.removeOne(file);
    DownloadManager *download = file->download;
    const QString text = file->failure;
    delete file;
    download->disconnect(this);
    download->deleteLater();
    // Whatever arrived is useless now; it never stays under the file's
    // temporary name.
    DownloadFileWriter::removeFile(download->filePath());
    Failure failure;
    failure.text = text;
    failure.number = m_checkNumber + 1;
    failAfterEarlierFiles(failure);
}

void GameFileChain::onFileDownloaded(Arriving *arrived)
{
    m_arriving.removeOne(arrived);
    const GameManifestFile entry = arrived->entry;
    const QString path = arrived->path;
    DownloadManager *download = arrived->download;
    delete arrived;
    // Its digest was taken as the bytes were written; it may still be
    // catching up with the last of them.
    const QFuture<QString> digest = download->sha256();
    std::shared_ptr<HeldFile> hold = download->takeHold();
    download->disconnect(this);
    download->deleteLater();
    m_finishedBytes += entry.size;
    m_received = m_finishedBytes;

    // The file is checked under a name of its own, so the next download, or
    // one started after a stop, can never write into the file being checked
    // or moved.
    const QString checking =
        QFileInfo(path).absolutePath() + QStringLiteral("/game_%1_%2_%3.checking")
                                             .arg(m_settings.gameId)
                                             .arg(m_number)
                                             .arg(++m_checkNumber);
    auto *file = new InCheck;
    file->number = m_checkNumber;
    file->entry = entry;
    file->hold = std::move(hold);
    // One step, over whatever a killed launcher left under the name.
    file->source = replaceFile(path, checking) == ReplaceResult::Done ? checking : path;
    m_inCheck.append(file);

    file->digest = new QFutureWatcher<QString>(this);
    connect(file->digest, &QFutureWatcher<QString>::finished, this, [this, file] { place(file); });
    file->digest->setFuture(digest);
}

void GameFileChain::place(InCheck *file)
{
    // A digest cancelled as the launcher quits has no result.
    const QString digest = file->digest->isCanceled() || file->digest->future().resultCount() == 0
                               ? QString()
                               : file->digest->result();
    file->digest->deleteLater();
    file->digest = nullptr;
    file->placing = new QFutureWatcher<PlacedFile>(this);
    connect(file->placing, &QFutureWatcher<PlacedFile>::finished, this, [this, file] {
        // Cancelled only as the launcher quits: there is no result.
        const PlacedFile placed =
            file->placing->isCanceled() ? PlacedFile{} : file->placing->result();
        onPlaced(file, placed.result, placed.place, placed.error);
    });
    // Where the file goes is resolved right before the move, off the GUI
    // thread: it looks at every folder on the way for links.
    const bool keepExisting =
        m_settings.guardPlayersFiles && !m_settings.replaceable.contains(file->entry.path);
    file->placing->setFuture(QtConcurrent::run(
        m_settings.pool,
        [source = file->source, installDir = m_settings.installDir, held = m_settings.folder,
         keepExisting, entry = file->entry, cancelled = m_cancelled, digest, hold = file->hold] {
            PlacementRules rules;
            rules.folder = held.get();
            rules.keepExisting = keepExisting;
            PlacedFile placed;
            placed.result =
                placeDownloadedFile(source, installDir, entry.path, entry.hash, *cancelled,
                                    &placed.place, digest, &placed.error, rules);
            return placed;
        }));
}

void GameFileChain::onPlaced(InCheck *file, Placement result, const GameFilePlace &place,
                             const PlacementError &error)
{
    const GameManifestFile entry = file->entry;
    const QString downloaded = file->source;
    const int number = file->number;
    forget(file);
    if (result == Placement::Done && m_settings.diskClaim) {
        // Copied from a disk of its own, the file's bytes land on the install
        // folder's disk only now.
        if (!m_settings.claimCoversDownloads)
            m_settings.diskClaim->landed(entry.size);
        // The file it replaced gave its room back.
        m_settings.diskClaim->regained(m_settings.replacedSizes.value(entry.path));
    }
    // Its part left the download folder's disk: the next file's may come.
    if (result == Placement::Done && m_settings.downloadClaim && entry.sizeGiven &&
        !m_settings.claimCoversDownloads)
        m_settings.downloadClaim->regained(entry.size);
    if (result == Placement::Done)
        Q_EMIT fileLanded(place.inside);
    else
        // A file that could not be placed is never used again: another try
        // downloads it anew under a name of its own.
        DownloadFileWriter::removeFile(downloaded);
    if (m_stopped) {
        if (m_failure && result != Placement::Done && result != Placement::Cancelled &&
            number < m_failure->number)
            // The earlier file's failure is the one to tell.
            *m_failure = {QString(), result, entry, downloaded, place, error, number};
        if (m_failure && m_inCheck.isEmpty())
            reportFailure();
        else if (isIdle())
            Q_EMIT idle();
        return;
    }
    switch (result) {
    case Placement::Done:
        // The next file waits for a resume.
        if (m_held)
            return;
        // The next files are arriving; one more may join them now.
        if (!m_arriving.isEmpty()) {
            startTransfers();
            return;
        }
        if (m_pauseRequested && !m_queue.isEmpty()) {
            m_held = true;
            Q_EMIT stateChanged();
            return;
        }
        m_pauseRequested = false;
        startTransfers();
        return;
    case Placement::Cancelled:
        return;
    default: {
        Failure failure;
        failure.placement = result;
        failure.entry = entry;
        failure.downloaded = downloaded;
        failure.place = place;
        failure.error = error;
        failure.number = number;
        failAfterEarlierFiles(failure);
        return;
    }
    }
}

void GameFileChain::failAfterEarlierFiles(const Failure &failure)
{
    stopTaking();
    // Files that arrived after the failed one are not placed; those before
    // it land first, so that what the failure leaves in the folder is
    // there when it is told.
    const QList<InCheck *> files = m_inCheck;
    for (InCheck *file : files) {
        // A later file whose move runs already may land.
        if (file->number > failure.number && file->digest)
            drop(file);
    }
    m_failure = std::make_unique<Failure>(failure);
    if (m_inCheck.isEmpty())
        reportFailure();
}

void GameFileChain::reportFailure()
{
    const Failure failure = *m_failure;
    m_failure.reset();
    if (failure.text.isEmpty())
        Q_EMIT placementFailed(failure.placement, failure.entry, failure.downloaded, failure.place,
                               failure.error);
    else
        Q_EMIT transferFailed(failure.text);
}

void GameFileChain::start()
{
    m_started = true;
    // Looked up and made once for all of the chain's files.
    m_downloadFolder = DownloadManager::defaultDownloadFolder();
    DownloadManager::prepareDefaultDownloadFolder();
    if (m_settings.syncStretch > 0)
        m_writeBack = std::make_shared<DiskWriteBack>(m_settings.syncStretch, m_settings.syncAhead);
    // A pause asked for before the start holds the first file.
    if (m_pauseRequested) {
        m_pauseRequested = false;
        m_held = true;
    }
    if (!m_held)
        startTransfers();
}

void GameFileChain::pause()
{
    if (m_stopped || m_finished)
        return;
    if (!m_arriving.isEmpty()) {
        // The running file keeps what arrived of it; those waiting for
        // their turn start again after the resume.
        dropWaitingTransfers();
        m_arriving.first()->download->pause();
    } else {
        m_pauseRequested = true;
    }
    Q_EMIT stateChanged();
}

void GameFileChain::resume()
{
    if (m_stopped || m_finished)
        return;
    if (!m_arriving.isEmpty()) {
        // Its next files follow once it runs again (stateChanged).
        m_arriving.first()->download->resume();
        return;
    }
    m_pauseRequested = false;
    if (m_held) {
        m_held = false;
        startTransfers();
    }
    Q_EMIT stateChanged();
}

void GameFileChain::stop()
{
    if (m_stopped && !m_failure)
        return;
    halt();
    Q_EMIT stateChanged();
}

void GameFileChain::halt()
{
    m_failure.reset();
    *m_cancelled = true;
    stopTaking();
    // Files still waiting for their digest are not checked; those being
    // moved land late, or not at all.
    const QList<InCheck *> waiting = m_inCheck;
    for (InCheck *file : waiting) {
        if (file->digest)
            drop(file);
    }
}

void GameFileChain::drop(InCheck *file)
{
    // A digest still catching up with its file stops at its next block.
    file->digest->future().cancel();
    DownloadFileWriter::removeFile(file->source);
    forget(file);
}

void GameFileChain::forget(InCheck *file)
{
    m_inCheck.removeOne(file);
    if (file->digest) {
        file->digest->disconnect(this);
        file->digest->deleteLater();
    }
    if (file->placing) {
        file->placing->disconnect(this);
        file->placing->deleteLater();
    }
    delete file;
}

void GameFileChain::dropTransfers()
{
    // The last first: the lane's thread, let go by a dropped transfer,
    // finds the ones after it dropped already and asks for nothing more.
    while (!m_arriving.isEmpty())
        dropArriving(m_arriving.last());
}

void GameFileChain::stopTaking()
{
    m_stopped = true;
    dropTransfers();
    m_queue.clear();
    m_pauseRequested = false;
    m_held = false;
}

void GameFileChain::dropWaitingTransfers()
{
    // Back to the queue in the list's order.
    while (m_arriving.size() > 1) {
        Arriving *file = m_arriving.last();
        m_queue.prepend(file->entry);
        dropArriving(file);
    }
}

void GameFileChain::dropArriving(Arriving *file)
{
    m_arriving.removeOne(file);
    DownloadManager *download = file->download;
    delete file;
    // A file that arrived but was not taken over yet goes with it.
    const bool arrived = !download->isDownloading() && !download->isPaused();
    download->disconnect(this);
    download->cancel();
    if (arrived)
        DownloadFileWriter::removeFile(download->filePath());
    download->deleteLater();
}
