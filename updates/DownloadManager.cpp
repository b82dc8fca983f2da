#include "updates/DownloadManager.h"

#include "core/Log.h"
#include "platform/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Start offset of "bytes <first>-<last>/<total>"; -1 when the header says
// anything else.
qint64 contentRangeStart(const QByteArray &header)
{
    static const QRegularExpression re(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header.trimmed()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The value of a header in the final answer. After a redirect the network
// stack can join the redirect's own headers to the final ones ("0, 4096"),
// and the final answer's value comes last.
QByteArray finalHeader(const QNetworkReply *reply, const QByteArray &name)
{
    const QByteArray value = reply->rawHeader(name);
    const int comma = value.lastIndexOf(',');
    return (comma < 0 ? value : value.mid(comma + 1)).trimmed();
}

// The statuses the network stack follows to another address.
bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
{
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &DownloadManager::onIdleCheck);
    m_paceTimer.setSingleShot(true);
    connect(&m_paceTimer, &QTimer::timeout, this, &DownloadManager::onPaceCheck);
    m_progressTimer.setSingleShot(true);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { reportProgress(true); });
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
    if (m_writer) {
        // The previous transfer's last blocks are still on their way to the
        // disk: a resume continues where they end, and a new start must not
        // have them land in its file.
        setState(wasPaused ? State::Resuming : State::Waiting);
        return;
    }
    openAndRequest(wasPaused);
}

void DownloadManager::openAndRequest(bool wasPaused)
{
    const qint64 existing = QFileInfo(m_filePath).isFile() ? QFileInfo(m_filePath).size() : 0;
    const bool resuming = wasPaused && existing > 0;
    m_resumeOffset = resuming ? existing : 0;
    m_answer = {};
    m_removeFile = false;
    m_pendingError.clear();
    m_writeError = {};
    m_reportedReceived = -1;
    m_reportedTotal = -1;
    m_lastProgress.invalidate();

    // Opened for appending also for a fresh start: the writer empties the
    // file on its own thread, after anything still queued for it.
    auto file = std::make_unique<QFile>(m_filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        Q_EMIT downloadError(tr("Cannot open file for writing: %1").arg(m_filePath));
        // A failed resume stays paused.
        if (isDownloading())
            setState(State::Idle);
        return;
    }
    m_writer = new DownloadFileWriter(std::move(file), m_writeHook, this);
    connect(m_writer, &DownloadFileWriter::spaceAvailable, this,
            &DownloadManager::onSpaceAvailable);
    connect(m_writer, &DownloadFileWriter::writeFailed, this, &DownloadManager::onWriteFailed);
    connect(m_writer, &DownloadFileWriter::closed, this, &DownloadManager::onWriterClosed);
    if (!resuming)
        m_writer->truncate();

    m_bytesReceived = m_resumeOffset;
    sendRequest();

    setState(State::Receiving);
    logInfo(QStringLiteral("Download started: ") + m_url);
}

void DownloadManager::sendRequest()
{
    QNetworkRequest request(QUrl(m_url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (m_resumeOffset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeOffset) + "-");
    m_bodyBytes = 0;
    m_answer.finished = false;
    m_reply = m_network.get(request);
    // Back-pressure: when the disk is slower than the network, the transfer
    // waits instead of piling the file up in memory.
    m_reply->setReadBufferSize(kReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { examineStatus(); });
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadManager::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadManager::onDownloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManager::onFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadManager::onError);
    m_lastActivity.start();
    m_idleTimer.start(m_idleTimeoutMs);
    // Each request is judged from its own first byte.
    m_pace = TransferPace(m_minimumPace);
    m_paceTimer.stop();
    m_paceBytes = 0;
    m_heldByDisk = false;
}

void DownloadManager::examineStatus()
{
    if (!m_reply || m_answer.statusExamined)
        return;
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = code.toInt();
    // Until the final answer's headers are in (none yet, or only those of a
    // redirect being followed) nothing is known about the file: an abort or
    // a failure then leaves the partial file as it is.
    if (!code.isValid() || isFollowedRedirect(status))
        return;
    m_answer.statusExamined = true;
    if (status >= 400) {
        // An error page never lands in the file. A 416 to a resume means the
        // partial file already holds everything: it is taken as complete and
        // the caller's digest decides whether it is right.
        m_answer.discardBody = true;
        m_answer.alreadyComplete = m_resumeOffset > 0 && status == 416;
        return;
    }
    bool known = false;
    const qint64 announced = finalHeader(m_reply, "Content-Length").toLongLong(&known);
    const qint64 offset = status == 206 ? m_resumeOffset : 0;
    // An announced length beyond the limit fails before any byte is read
    // (compared apart first, so a made-up length cannot wrap the sum).
    if (known && announced > 0 && m_maxFileSize >= 0 &&
        (announced > m_maxFileSize || exceedsMaxFileSize(offset + announced))) {
        abortWithError(tooLarge());
        return;
    }
    qint64 whole = 0;
    if (known && announced > 0 && !__builtin_add_overflow(offset, announced, &whole))
        m_bytesTotal = whole;
    if (m_resumeOffset <= 0)
        return;
    if (status != 206) {
        logWarning(QStringLiteral("Server ignored the Range request (HTTP %1) - restarting this "
                                  "download from the beginning")
                       .arg(status));
        m_writer->truncate();
        m_resumeOffset = 0;
        m_bytesReceived = 0;
        return;
    }
    const qint64 start = contentRangeStart(finalHeader(m_reply, "Content-Range"));
    if (start != m_resumeOffset) {
        // A slice from elsewhere must never be appended; a fresh request
        // without a range gets the whole file.
        restartFromBeginning(
            QStringLiteral("Server answered the Range request for offset %1 with \"%2\" - "
                           "restarting this download from the beginning")
                .arg(m_resumeOffset)
                .arg(QString::fromLatin1(finalHeader(m_reply, "Content-Range").left(100))));
    }
}

void DownloadManager::restartFromBeginning(const QString &reason)
{
    logWarning(reason);
    QNetworkReply *old = m_reply;
    m_reply = nullptr;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
    m_writer->truncate();
    m_resumeOffset = 0;
    m_bytesReceived = 0;
    m_answer.statusExamined = false;
    sendRequest();
}

bool DownloadManager::endedEarly(QNetworkReply *reply) const
{
    const QByteArray encoding = finalHeader(reply, "Content-Encoding").toLower();
    bool known = false;
    const qint64 length = finalHeader(reply, "Content-Length").toLongLong(&known);
    // A length of an encoded body says nothing about the decoded bytes.
    if (!known || (!encoding.isEmpty() && encoding != "identity"))
        return false;
    return length != m_bodyBytes;
}

void DownloadManager::onReadyRead()
{
    if (!m_writer || !m_reply)
        return;
    m_lastActivity.restart();
    if (!m_answer.statusExamined)
        examineStatus();
    if (!m_reply)
        return;
    scheduleRead();
}

void DownloadManager::scheduleRead()
{
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readScheduled = false;
            readBody();
        },
        Qt::QueuedConnection);
}

// One turn of reading: a block of the body goes to the writer; once the
// reply has finished and holds nothing more, the transfer ends.
void DownloadManager::readBody()
{
    if (!m_writer || !m_reply)
        return;
    if (m_pendingError.isEmpty() && !takeBlock()) {
        if (!m_answer.finished) {
            abortWithError(tooLarge());
            return;
        }
        reportPendingError(tooLarge());
    }
    if (!m_answer.finished)
        return;
    // What the disk's pace left in the reply belongs to the file as well;
    // takeBlock() or the writer's spaceAvailable() brings the next turn.
    if (m_pendingError.isEmpty() && !m_answer.discardBody && m_reply->bytesAvailable() > 0)
        return;
    concludeReply();
}

// Moves at most one block from the reply to the writer and asks for another
// turn when more waits, so that a full read buffer (megabytes on a fast
// connection) never holds up the event loop in one go. False when the file
// would exceed the size limit.
bool DownloadManager::takeBlock()
{
    if (m_answer.discardBody) {
        m_reply->skip(m_reply->bytesAvailable());
        return true;
    }
    // While the writer is behind, the rest waits in the reply, whose
    // bounded buffer then holds the connection back; the writer's
    // spaceAvailable() continues.
    if (m_writer->isFull()) {
        m_heldByDisk = true;
        return true;
    }
    const qint64 available = std::min(m_reply->bytesAvailable(), kBlockSize);
    if (available <= 0)
        return true;
    const QByteArray block = m_reply->read(available);
    if (block.isEmpty())
        return true;
    if (exceedsMaxFileSize(m_resumeOffset + m_bodyBytes + block.size()))
        return false;
    m_bodyBytes += block.size();
    m_writer->write(block);
    // The network stack reports progress at most every 100 ms and not the
    // last bytes before the host goes quiet; what was taken counts too.
    if (m_resumeOffset + m_bodyBytes > m_bytesReceived) {
        m_bytesReceived = m_resumeOffset + m_bodyBytes;
        reportProgress(false);
    }
    if (m_reply->bytesAvailable() > 0 && !m_writer->isFull())
        scheduleRead();
    return true;
}

void DownloadManager::onSpaceAvailable()
{
    if (!m_reply)
        return;
    m_lastActivity.restart();
    readBody();
}

void DownloadManager::onWriteFailed(const FileWriteError &error)
{
    m_writeError = error;
    logError(QStringLiteral("Writing %1 failed: %2").arg(m_filePath, error.reason));
    // After a pause the resume continues from what reached the file; after
    // a failure the error is already reported.
    if (m_state != State::Receiving && m_state != State::Finishing)
        return;
    m_removeFile = true;
    if (m_reply && m_answer.finished) {
        // The answer is complete and its rest still in the reply: there is
        // no transfer left to abort.
        reportPendingError(writeFailureText());
        concludeReply();
        return;
    }
    // With the answer complete, the writer's close reports the failure.
    abortWithError(writeFailureText());
}

QString DownloadManager::writeFailureText() const
{
    const QFileInfo file(m_filePath);
    if (m_writeError.isDiskFull())
        return tr("There is not enough disk space in %1 for %2. Free some space and try again.")
            .arg(QDir::toNativeSeparators(file.absolutePath()), file.fileName());
    return tr("Cannot write to file %1: %2")
        .arg(m_filePath, m_writeError.isSet() ? m_writeError.reason : tr("unknown error"));
}

void DownloadManager::onWriterClosed(bool ok)
{
    dropWriter();
    if (m_state == State::Waiting || m_state == State::Resuming) {
        openAndRequest(m_state == State::Resuming);
        return;
    }
    if (m_state != State::Finishing)
        return;
    m_state = State::Idle;
    if (!ok) {
        const QString text = writeFailureText();
        logError(QStringLiteral("Download error: ") + text);
        // A file with a hole or a missing end is never kept.
        DownloadFileWriter::removeFile(m_filePath);
        Q_EMIT downloadError(text);
        Q_EMIT stateChanged();
        return;
    }
    Q_EMIT stateChanged();
    if (m_answer.alreadyComplete) {
        m_bytesReceived = m_resumeOffset;
        m_bytesTotal = m_resumeOffset;
    }
    reportProgress(true);
    logInfo(QStringLiteral("Download complete: ") + m_filePath);
    Q_EMIT downloadComplete(m_filePath);
}

void DownloadManager::dropWriter()
{
    if (!m_writer)
        return;
    // Reports it posted before are not wanted any more.
    m_writer->disconnect(this);
    m_writer->discard();
    m_writer->deleteLater();
    m_writer = nullptr;
}

void DownloadManager::onDownloadProgress(qint64 received, qint64 total)
{
    // Counted before anything else: an error page that drips is no better
    // than a file that does.
    notePace(received);
    // The answer's headers are judged first: a length beyond the limit ends
    // the transfer before any figure of it is reported.
    QNetworkReply *reply = m_reply;
    if (!m_answer.statusExamined)
        examineStatus();
    if (m_answer.discardBody || !m_reply || m_reply != reply || !m_pendingError.isEmpty())
        return;
    m_lastActivity.restart();
    qint64 sum = 0;
    // Figures a host can make up never reach the views wrapped or negative;
    // more bytes than allowed end the transfer in onReadyRead.
    if (received < 0 || __builtin_add_overflow(received, m_resumeOffset, &sum) ||
        exceedsMaxFileSize(sum))
        return;
    m_bytesReceived = sum;
    if (total <= 0 || __builtin_add_overflow(total, m_resumeOffset, &sum) ||
        exceedsMaxFileSize(sum))
        sum = 0;
    m_bytesTotal = sum;
    reportProgress(false);
}

void DownloadManager::reportProgress(bool force)
{
    if (m_reportedReceived == m_bytesReceived && m_reportedTotal == m_bytesTotal)
        return;
    if (!force && m_lastProgress.isValid() && m_lastProgress.elapsed() < kProgressIntervalMs &&
        m_bytesReceived != m_bytesTotal) {
        // The figures held back are sent when the interval is over, also
        // when no more data comes (a stalled host, a pause).
        if (!m_progressTimer.isActive())
            m_progressTimer.start(int(kProgressIntervalMs - m_lastProgress.elapsed()));
        return;
    }
    m_progressTimer.stop();
    m_lastProgress.start();
    m_reportedReceived = m_bytesReceived;
    m_reportedTotal = m_bytesTotal;
    Q_EMIT progressChanged(m_bytesReceived, m_bytesTotal);
}

bool DownloadManager::exceedsMaxFileSize(qint64 fileBytes) const
{
    return m_maxFileSize >= 0 && fileBytes > m_maxFileSize;
}

QString DownloadManager::tooLarge()
{
    logWarning(QStringLiteral("Download of %1 exceeds the expected %2 bytes - stopped")
                   .arg(m_url.left(200))
                   .arg(m_maxFileSize));
    m_removeFile = true;
    return tr("The server sent more data than expected for this file.");
}

void DownloadManager::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    if (!m_answer.statusExamined)
        examineStatus();
    if (m_reply != reply)
        return; // restarted from the beginning with a new request
    m_idleTimer.stop();
    m_paceTimer.stop();
    m_answer.finished = true;
    if (m_writer)
        readBody();
    else
        concludeReply();
}

void DownloadManager::concludeReply()
{
    QNetworkReply *reply = m_reply;
    m_answer.finished = false;
    if (m_pendingError.isEmpty() && !m_answer.alreadyComplete && !m_answer.discardBody &&
        reply->error() == QNetworkReply::NoError && endedEarly(reply)) {
        // The network stack can take a connection that closed mid-body for
        // the end of the transfer; a short file is never reported complete.
        reportPendingError(tr("The connection ended before the whole file arrived."));
    }
    const bool complete = m_pendingError.isEmpty() &&
                          (reply->error() == QNetworkReply::NoError || m_answer.alreadyComplete);
    reply->deleteLater();
    m_reply = nullptr;
    if (complete && m_writer) {
        // Reported once the writer has every byte on disk (onWriterClosed).
        m_state = State::Finishing;
        m_writer->close();
        return;
    }
    if (m_removeFile)
        dropWriter();
    else if (m_writer)
        m_writer->close(); // the partial file stays whole for the caller
    if (m_removeFile)
        DownloadFileWriter::removeFile(m_filePath);
    // Emitted also when nothing changed: listeners look again after a
    // failed end.
    m_state = State::Idle;
    Q_EMIT stateChanged();
}

void DownloadManager::onError(QNetworkReply::NetworkError code)
{
    QString text;
    if (code == QNetworkReply::OperationCanceledError) {
        // Our own aborts: pause and cancel report nothing; an idle transfer
        // or a failed write does.
        if (m_pendingError.isEmpty())
            return;
        text = m_pendingError;
    } else {
        QNetworkReply *reply = m_reply;
        if (!m_answer.statusExamined)
            examineStatus();
        if (m_answer.alreadyComplete || m_reply != reply)
            return;
        text = reply ? reply->errorString() : tr("Unknown error");
    }
    logError(QStringLiteral("Download error: ") + text);
    Q_EMIT downloadError(text);
}

// An error of a reply that has finished: reported at once, and the reply
// ends as failed when it is concluded.
void DownloadManager::reportPendingError(const QString &text)
{
    m_pendingError = text;
    logError(QStringLiteral("Download error: ") + text);
    Q_EMIT downloadError(text);
}

void DownloadManager::abortWithError(const QString &text)
{
    if (!m_reply)
        return;
    m_pendingError = text;
    QNetworkReply *reply = m_reply;
    reply->abort();
    if (m_reply == reply) {
        // The abort did not finish the reply by itself.
        reply->disconnect(this);
        reply->deleteLater();
        m_reply = nullptr;
    }
}

void DownloadManager::onIdleCheck()
{
    if (!m_reply)
        return;
    const qint64 idle = m_lastActivity.elapsed();
    // Reading waits for the disk: the network is not what stalls.
    if (idle < m_idleTimeoutMs || (m_writer && m_writer->isFull())) {
        m_idleTimer.start(int(m_idleTimeoutMs - idle));
        return;
    }
    abortWithError(tr("The download stalled: no data arrived for %1 seconds.")
                       .arg(std::max(1, m_idleTimeoutMs / 1000)));
}

void DownloadManager::notePace(qint64 received)
{
    if (!m_reply || !m_pace.isEnabled())
        return;
    m_paceBytes = std::max(m_paceBytes, received);
    if (m_paceBytes > 0 && !m_pace.isRunning()) {
        m_paceClock.start();
        m_pace.restart(0, m_paceBytes);
        m_paceTimer.start(int(m_pace.floor().windowMs));
    }
}

void DownloadManager::onPaceCheck()
{
    if (!m_reply)
        return;
    const qint64 now = m_paceClock.elapsed();
    // Reading waited for the disk: the network is not what was slow.
    if (m_heldByDisk || (m_writer && m_writer->isFull())) {
        m_heldByDisk = false;
        m_pace.restart(now, m_paceBytes);
    } else if (!m_pace.keepsPace(now, m_paceBytes)) {
        logWarning(QStringLiteral("Download of %1 fell below %2 bytes per second - stopped")
                       .arg(m_url.left(200))
                       .arg(m_pace.floor().bytesPerSecond));
        abortWithError(tr("The download was too slow: less than %1 per second arrived.")
                           .arg(QLocale().formattedDataSize(m_pace.floor().bytesPerSecond, 0,
                                                            QLocale::DataSizeSIFormat)));
        return;
    }
    m_paceTimer.start(int(m_pace.msUntilWindowEnds(now)));
}

void DownloadManager::pause()
{
    if (!isDownloading())
        return;
    if (QNetworkReply *reply = m_reply) {
        reply->abort();
        if (m_reply == reply) {
            reply->disconnect(this);
            reply->deleteLater();
            m_reply = nullptr;
        }
    }
    m_idleTimer.stop();
    m_paceTimer.stop();
    // What arrived is written and the file closed in the background; a
    // resume before that waits for it. Paused while closing a complete file,
    // the resume finds it whole (the host answers 416).
    if (m_writer)
        m_writer->close();
    m_state = State::Paused;
    Q_EMIT stateChanged();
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
    if (QNetworkReply *reply = m_reply) {
        reply->abort();
        if (m_reply == reply) {
            reply->disconnect(this);
            reply->deleteLater();
            m_reply = nullptr;
        }
    }
    m_idleTimer.stop();
    m_paceTimer.stop();
    dropWriter();
    if (active && !m_filePath.isEmpty())
        DownloadFileWriter::removeFile(m_filePath);
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    m_resumeOffset = 0;
    m_answer = {};
    m_progressTimer.stop();
    m_state = State::Idle;
    Q_EMIT stateChanged();
}
