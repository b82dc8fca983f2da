#include "updates/DownloadManager.h"

#include "core/Log.h"
#include "platform/FileIdentity.h"
#include "platform/HeldFile.h"
#include "updates/DownloadDigest.h"
#include "updates/DownloadTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

DownloadManager::DownloadManager(QObject *parent)
    : Job(parent)
{
    m_progressTimer.setSingleShot(true);
    // A coarse timer may fire a little early, and the figures it sends
    // would then come sooner than the interval allows.
    m_progressTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { reportProgress(false); });
}

DownloadManager::~DownloadManager()
{
    // Nobody listens to an object that is going away; the cancel only stops
    // the transfer and removes an unfinished file.
    blockSignals(true);
    cancel();
}

QString DownloadManager::defaultDownloadFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) +
           QStringLiteral("/VazazaDadud");
}

bool DownloadManager::prepareDefaultDownloadFolder()
{
    const QString folder = defaultDownloadFolder();
    if (!QDir().mkpath(folder))
        return false;
    // Installers are run from here: nobody else may put or swap files in it.
    return restrictFolderToOwner(folder);
}

void DownloadManager::setIdleTimeout(int ms)
{
    m_idleTimeoutMs = std::max(ms, 1);
}

void DownloadManager::setAnswerTimeout(int ms)
{
    m_answerTimeoutMs = std::max(ms, 1);
}

double DownloadManager::progress() const
{
    return m_bytesTotal > 0 ? double(m_bytesReceived) / double(m_bytesTotal) : 0.0;
}

void DownloadManager::startDownload(const QString &url, const QString &fileName)
{
    startDownload(url, fileName, QString());
}

void DownloadManager::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void DownloadManager::startDownload(const QString &url, const QString &fileName,
                                    const QString &destinationDir)
{
    if (isDownloading())
        cancel();
    m_url = url;

    QString folder = destinationDir.trimmed();
    if (folder.isEmpty()) {
        folder = defaultDownloadFolder();
        prepareDefaultDownloadFolder();
    } else {
        QDir().mkpath(folder);
    }
    m_filePath = folder + QLatin1Char('/') + fileName;

    const bool wasPaused = isPaused();
    if (m_transfer) {
        // The last transfer's blocks are still on their way to the disk: a
        // resume continues where they end, and a new start must not have
        // them land in its file.
        setState(wasPaused ? State::Resuming : State::Waiting);
        if (wasPaused)
            markResumed();
        else
            begin();
        return;
    }
    openAndRequest(wasPaused);
}

void DownloadManager::openAndRequest(bool wasPaused)
{
    // Only a resume asks what is there already.
    qint64 existing = 0;
    if (wasPaused) {
        const QFileInfo part(m_filePath);
        existing = part.isFile() ? part.size() : 0;
    }
    const bool resuming = wasPaused && existing > 0;
    m_reportedReceived = -1;
    m_reportedTotal = -1;
    m_lastProgress.invalidate();

    // Held before it is opened: from now on no launcher's clean-up takes
    // it. Opened for appending also for a fresh start: the transfer empties
    // the file on the writer's thread.
    QString refusal = holdFile();
    auto file = std::make_unique<QFile>(m_filePath);
    if (refusal.isEmpty() &&
        !file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        refusal = tr("Cannot open file for writing: %1").arg(m_filePath);
    if (!refusal.isEmpty()) {
        const QString text = refusal;
        Q_EMIT downloadError(text);
        // A failed resume stays paused.
        if (isDownloading()) {
            setState(State::Idle);
            failWith(text);
        } else if (!isPaused()) {
            begin();
            failWith(text);
        }
        return;
    }
    DownloadTransfer::Settings settings;
    settings.url = m_url;
    settings.filePath = m_filePath;
    settings.resumeOffset = resuming ? existing : 0;
    settings.maxFileSize = m_maxFileSize;
    settings.freeSpaceBound = m_freeSpaceBound;
    settings.diskClaim = m_diskClaim;
    // What the paused transfer's answer announced: a host that says the
    // part is complete must agree with it.
    if (!resuming)
        m_announcedTotal = -1;
    settings.knownTotal = m_announcedTotal;
    settings.idleTimeoutMs = m_idleTimeoutMs;
    settings.answerTimeoutMs = m_answerTimeoutMs;
    settings.minimumPace = m_minimumPace;
    settings.progressIntervalMs = kProgressIntervalMs;
    settings.writeHook = m_writeHook;
    settings.lane = m_lane;
    settings.writeBack = m_writeBack;
    if (m_computeSha256) {
        settings.digest = std::make_shared<DownloadDigest>();
        m_sha256 = settings.digest->result();
    }
    m_transfer = new DownloadTransfer(std::move(settings), std::move(file), this);
    connect(m_transfer, &DownloadTransfer::progress, this, &DownloadManager::onTransferProgress);
    connect(m_transfer, &DownloadTransfer::answerComplete, this, [this] {
        if (m_state == State::Receiving)
            m_state = State::Finishing;
    });
    connect(m_transfer, &DownloadTransfer::completed, this, &DownloadManager::onTransferCompleted);
    connect(m_transfer, &DownloadTransfer::failed, this, &DownloadManager::onTransferFailed);
    connect(m_transfer, &DownloadTransfer::released, this, &DownloadManager::onTransferReleased);

    m_bytesReceived = resuming ? existing : 0;
    setState(State::Receiving);
    if (wasPaused)
        markResumed();
    else
        begin();
    if (!m_quiet)
        logInfo(QStringLiteral("Download started: ") + m_url);
}

QString DownloadManager::holdFile()
{
    // A part taken away while paused is made anew, and held anew.
    if (m_held && m_heldPath == m_filePath && m_held->isAt(m_filePath))
        return {};
    m_held.reset();
    HeldFile::Refusal refusal = HeldFile::Refusal::None;
    int error = 0;
    m_held = HeldFile::hold(m_filePath, &refusal, &error);
    m_heldPath = m_filePath;
    if (refusal == HeldFile::Refusal::Elsewhere)
        return tr("The file %1 is being downloaded by the launcher in another session.")
            .arg(m_filePath);
    // Fetched all the same; only a launcher started meanwhile may take the
    // part for a leftover.
    if (!m_held)
        logWarning(QStringLiteral("Download file %1 cannot be held (%2)")
                       .arg(m_filePath, qt_error_string(error)));
    return {};
}

void DownloadManager::onTransferProgress(qint64 received, qint64 total)
{
    if (m_state != State::Receiving && m_state != State::Finishing)
        return;
    m_bytesReceived = received;
    m_bytesTotal = total;
    reportProgress(false);
}

void DownloadManager::onTransferCompleted(qint64 received, qint64 total)
{
    if (m_state != State::Receiving && m_state != State::Finishing)
        return;
    m_bytesReceived = received;
    m_bytesTotal = total;
    m_state = State::Idle;
    Q_EMIT stateChanged();
    reportProgress(true);
    if (!m_quiet)
        logInfo(QStringLiteral("Download complete: ") + m_filePath);
    const QPointer<DownloadManager> alive(this);
    Q_EMIT downloadComplete(m_filePath);
    if (alive)
        succeed();
}

void DownloadManager::onTransferFailed(const QString &text, bool removeFile)
{
    if (m_state != State::Receiving && m_state != State::Finishing)
        return;
    // A file with a hole, or beyond its size limit, is never kept; a partial
    // file stays whole for a resume.
    if (removeFile) {
        DownloadFileWriter::removeFile(m_filePath);
        m_held.reset();
    }
    m_state = State::Idle;
    reportError(text);
}

void DownloadManager::reportError(const QString &text)
{
    logError(QStringLiteral("Download error: ") + text);
    const QPointer<DownloadManager> alive(this);
    Q_EMIT downloadError(text);
    if (!alive)
        return;
    // Emitted also when nothing changed: listeners look again after a
    // failed end.
    Q_EMIT stateChanged();
    if (alive)
        failWith(text);
}

void DownloadManager::onTransferReleased()
{
    if (!m_transfer)
        return;
    // A transfer paused before its answer came keeps what an earlier one
    // announced.
    if (const qint64 total = m_transfer->announcedTotal(); total > 0)
        m_announcedTotal = total;
    m_transfer->deleteLater();
    m_transfer = nullptr;
    if (m_state == State::Waiting || m_state == State::Resuming)
        openAndRequest(m_state == State::Resuming);
}

void DownloadManager::stopTransfer(bool keepFile)
{
    if (!m_transfer)
        return;
    if (keepFile) {
        // What arrived reaches the file first; a resume or a new start
        // waits for it (onTransferReleased).
        m_transfer->pause();
        return;
    }
    m_transfer->discard();
    m_transfer->disconnect(this);
    m_transfer->deleteLater();
    m_transfer = nullptr;
}

void DownloadManager::reportProgress(bool force)
{
    if (m_reportedReceived == m_bytesReceived && m_reportedTotal == m_bytesTotal)
        return;
    constexpr qint64 intervalNs = qint64(kProgressIntervalMs) * 1000 * 1000;
    const qint64 sinceLastNs =
        m_lastProgress.isValid() ? m_lastProgress.nsecsElapsed() : intervalNs;
    if (!force && sinceLastNs < intervalNs && m_bytesReceived != m_bytesTotal) {
        // The figures held back are sent when the interval is over, also
        // when no more data comes (a stalled host, a pause).
        if (!m_progressTimer.isActive()) {
            const qint64 waitNs = intervalNs - sinceLastNs;
            m_progressTimer.start(int((waitNs + 999999) / 1000000));
        }
        return;
    }
    m_progressTimer.stop();
    m_lastProgress.start();
    m_reportedReceived = m_bytesReceived;
    m_reportedTotal = m_bytesTotal;
    setProgress(m_bytesReceived, m_bytesTotal);
    Q_EMIT progressChanged(m_bytesReceived, m_bytesTotal);
}

void DownloadManager::pause()
{
    if (!isDownloading())
        return;
    // Paused while closing a complete file, the resume finds it whole (the
    // host answers 416).
    if (m_state == State::Receiving || m_state == State::Finishing)
        stopTransfer(true);
    m_state = State::Paused;
    Q_EMIT stateChanged();
    markPaused();
    logInfo(QStringLiteral("Download paused at %1 bytes").arg(m_bytesReceived));
}

void DownloadManager::resume()
{
    if (!isPaused())
        return;
    // The partial file's folder: callers that use the default folder resume
    // there, others where they started.
    const QFileInfo info(m_filePath);
    startDownload(m_url, info.fileName(), info.absolutePath());
    logInfo(QStringLiteral("Download resumed"));
}

void DownloadManager::cancel()
{
    const bool active = m_state != State::Idle;
    stopTransfer(false);
    if (active && !m_filePath.isEmpty())
        DownloadFileWriter::removeFile(m_filePath);
    m_held.reset();
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    m_announcedTotal = -1;
    m_progressTimer.stop();
    m_state = State::Idle;
    Q_EMIT stateChanged();
    if (isRunning())
        markCancelled();
}
