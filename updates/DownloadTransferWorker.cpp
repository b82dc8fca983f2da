#include "updates/DownloadTransferWorker.h"

#include "core/Localization.h"
#include "core/Log.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadThreads.h"
#include "updates/GameManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

using namespace DownloadTransferParts;

namespace {

// curl's receive buffer: what one read from the socket may bring.
constexpr long kReceiveBufferSize = 128 * 1024;
// curl hands the body over in pieces of 16 KiB at most; they are gathered
// into blocks of up to this size for the writer, so a file costs a few
// writes and hand-overs rather than one for each piece.
constexpr qsizetype kBlockSize = 256 * 1024;
// Reading goes on while the writer holds less than its queue and this much
// more (what the answer still holds after the writer's queue is full, so a
// short rest of the answer can arrive while the disk lags); then the
// transfer waits for the disk.
constexpr qint64 kHoldAt = DownloadFileWriter::kQueueLimit + 1024 * 1024;
// The longest sleep of the transfer's thread between its own checks.
constexpr int kLongestWaitMs = 1000;

// The libcurl handles of a transfer thread, kept from one transfer to the
// next: the multi handle holds the connections the last request left open.
struct CurlSession {
    const CurlLibrary *curl = nullptr;
    CURLM *multi = nullptr;
    CURL *easy = nullptr;

    ~CurlSession()
    {
        if (easy)
            curl->easyCleanup(easy);
        if (multi)
            curl->multiCleanup(multi);
    }
};

thread_local CurlSession t_session;

// A file without a size claims its disk this far ahead of its end, so the
// disk is asked once per stretch, not for every block.
constexpr qint64 kClaimStretch = 1024 * 1024;

} // namespace

void DownloadTransfer::Worker::run()
{
    std::shared_ptr<Shared> shared = m_shared;
    const QString path = m_settings.filePath;
    m_offset = std::max<qint64>(m_settings.resumeOffset, 0);
    const QString noRoom = claimDisk();
    DownloadFileWriter::Reports reports;
    reports.spaceAvailable = [shared] { shared->wake(); };
    reports.writeFailed = [shared, path](const FileWriteError &error) {
        logError(QStringLiteral("Writing %1 failed: %2").arg(path, error.reason));
        shared->writeError = error;
        shared->writeFailed = true;
        shared->wake();
    };
    reports.closed = [shared](bool ok) { shared->reportClosed(ok); };
    if (m_claim)
        reports.written = [claim = m_claim](qint64 bytes) { claim->landed(bytes); };
    m_writer = std::make_unique<DownloadFileWriter>(std::move(shared->file), m_settings.writeHook,
                                                    std::move(reports), m_settings.digest, m_offset,
                                                    m_settings.writeBack);
    m_received = m_offset;
    m_knownTotal = m_settings.knownTotal > 0 ? m_settings.knownTotal : -1;
    // Appending also for a fresh start: the file is emptied after anything
    // the writer had before.
    if (m_offset == 0)
        m_writer->truncate();
    m_idleTimeoutMs = std::max(m_settings.idleTimeoutMs, 1);
    m_answerTimeoutMs = std::max(m_settings.answerTimeoutMs, 1);
    m_url = QUrl(m_settings.url, QUrl::TolerantMode).toEncoded();

    Result result = Result::Failed;
    QString libraryError;
    if (noRoom.isEmpty())
        m_curl = CurlLibrary::get(&libraryError);
    if (m_curl) {
        // libcurl brings up OpenSSL, whose clean-up at exit must come after
        // this thread ended.
        DownloadThreads::joinAtExit();
        CurlSession &session = t_session;
        session.curl = m_curl;
        if (!session.multi)
            session.multi = m_curl->multiInit();
        if (!session.easy)
            session.easy = m_curl->easyInit();
        m_multi = session.multi;
        m_easy = session.easy;
    }
    if (!noRoom.isEmpty()) {
        // Nothing is asked for: a fresh file holds nothing yet, a partial
        // one stays for a resume.
        fail(noRoom, m_offset == 0);
    } else if (!m_curl) {
        // A fresh file holds nothing yet; a partial one stays for a resume.
        fail(DownloadManager::tr("Downloads need the system library %1, which could not be "
                                 "loaded (%2). Install it (on Debian and Ubuntu: the package "
                                 "libcurl4) and try again.")
                 .arg(QString::fromLatin1(CurlLibrary::kFileName), libraryError),
             m_offset == 0);
    } else if (!m_multi || !m_easy) {
        fail(textFor(CURLE_OUT_OF_MEMORY));
    } else {
        for (;;) {
            result = runRequest();
            if (result != Result::Restart)
                break;
            // A fresh request without a range gets the whole file; what the
            // wrong answer announced says nothing about it.
            m_writer->truncate();
            if (m_claim)
                m_claim->regained(m_received);
            m_offset = 0;
            m_received = 0;
            m_total = 0;
            m_knownTotal = -1;
            m_shared->announcedTotal = -1;
        }
    }
    switch (result) {
    case Result::Done:
        finishDone();
        break;
    case Result::Stopped:
        finishStopped();
        break;
    default:
        finishFailed();
        break;
    }
}

void DownloadTransfer::Worker::configure()
{
    m_curl->easyReset(m_easy);
    m_curl->easySetopt(m_easy, CURLOPT_URL, m_url.constData());
    m_curl->easySetopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed, but never from https to plain http.
    m_curl->easySetopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    m_curl->easySetopt(m_easy, CURLOPT_MAXREDIRS, 50L);
    m_curl->easySetopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR,
                       m_url.startsWith("https:") ? "https" : "http,https");
    m_curl->easySetopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    m_curl->easySetopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    m_curl->easySetopt(m_easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    m_curl->easySetopt(m_easy, CURLOPT_ERRORBUFFER, m_curlError);
    m_curl->easySetopt(m_easy, CURLOPT_HEADERFUNCTION, &Worker::headerCallback);
    m_curl->easySetopt(m_easy, CURLOPT_HEADERDATA, this);
    m_curl->easySetopt(m_easy, CURLOPT_WRITEFUNCTION, &Worker::bodyCallback);
    m_curl->easySetopt(m_easy, CURLOPT_WRITEDATA, this);
    if (m_curl->share)
        m_curl->easySetopt(m_easy, CURLOPT_SHARE, m_curl->share);
    if (m_offset > 0) {
        const QByteArray range = QByteArray::number(m_offset) + '-';
        m_curl->easySetopt(m_easy, CURLOPT_RANGE, range.constData()); // copied by curl
    }
    m_curlError[0] = 0;
}

DownloadTransfer::Worker::Result DownloadTransfer::Worker::runRequest()
{
    // Stopped before its request went out (a busy machine may start this
    // thread late): nothing is asked for.
    if (m_shared->stop != Go)
        return Result::Stopped;
    configure();
    m_answer = {};
    m_error.clear();
    m_removeFile = false;
    m_networkBytes = 0;
    // Each request is judged from its own first byte.
    m_pace = TransferPace(m_settings.minimumPace);
    m_heldByDisk = false;
    m_heldInWindow = false;
    m_lastActivity = nowMs();
    m_requestStartedAt = m_lastActivity;
    m_curl->multiAddHandle(m_multi, m_easy);

    Result result = Result::Failed;
    for (;;) {
        int running = 0;
        m_curl->multiPerform(m_multi, &running);
        int queued = 0;
        bool done = false;
        CURLcode code = CURLE_OK;
        while (CURLMsg *message = m_curl->multiInfoRead(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                code = message->data.result;
            }
        }
        // Whatever this round brought goes to the disk before the thread
        // waits or the request ends.
        flushBody();
        if (done) {
            result = judge(code);
            break;
        }
        if (m_shared->stop != Go) {
            result = Result::Stopped;
            break;
        }
        if (m_shared->writeFailed) {
            fail(writeFailureText(m_settings.filePath, m_shared->writeError), true);
            break;
        }
        const qint64 now = nowMs();
        if (m_heldByDisk && m_writer->queuedBytes() <= DownloadFileWriter::kQueueLimit / 2) {
            // The disk caught up: what curl holds comes again, and reading
            // goes on.
            m_heldByDisk = false;
            m_lastActivity = now;
            m_curl->easyPause(m_easy, CURLPAUSE_CONT);
            continue;
        }
        if (!checkRules(now))
            break;
        reportProgress(now, false);
        curl_waitfd wake{m_shared->wakeFd, CURL_WAIT_POLLIN, 0};
        m_curl->multiPoll(m_multi, &wake, 1, waitMs(now), nullptr);
        if (wake.revents)
            drainWake();
    }
    m_curl->multiRemoveHandle(m_multi, m_easy);
    return result;
}

DownloadTransfer::Worker::Result DownloadTransfer::Worker::judge(CURLcode code)
{
    if (m_answer.restart)
        return Result::Restart;
    // Our own reasons to give up come first: curl only saw a callback
    // return short.
    if (!m_error.isEmpty())
        return Result::Failed;
    if (m_shared->writeFailed) {
        fail(writeFailureText(m_settings.filePath, m_shared->writeError), true);
        return Result::Failed;
    }
    if (code != CURLE_OK) {
        // curl refuses some unreadable lengths itself, before the line
        // reaches onHeader.
        if (code == CURLE_WEIRD_SERVER_REPLY && !m_answer.examined &&
            qstrncmp(m_curlError, "Invalid Content-Length", 22) == 0) {
            fail(unreadableLength(QByteArray(m_curlError)));
            return Result::Failed;
        }
        fail(textFor(code));
        return Result::Failed;
    }
    if (m_answer.noFile) {
        logWarning(QStringLiteral("Download of %1: HTTP %2 without the file (asked from byte "
                                  "%3) - stopped")
                       .arg(m_settings.url.left(200))
                       .arg(m_answer.head.status)
                       .arg(m_offset));
        // A part already there stays for another try.
        fail(m_offset > 0 ? DownloadManager::tr("The server broke off the download: it answered "
                                                "HTTP %1 without the rest of the file.")
                                .arg(m_answer.head.status)
                          : DownloadManager::tr("The server answered HTTP %1 without the file.")
                                .arg(m_answer.head.status));
        return Result::Failed;
    }
    if (m_answer.discardBody && !m_answer.alreadyComplete) {
        fail(DownloadManager::tr("The server could not deliver the file (HTTP %1).")
                 .arg(m_answer.head.status));
        return Result::Failed;
    }
    // An answer that ends before the file its answers announced is broken
    // off, however cleanly its connection closed (a body without a length
    // ends with the connection). What arrived stays for another try.
    const qint64 announcedEnd = std::max(m_answer.expectedEnd, m_answer.atLeast);
    if (!m_answer.alreadyComplete && announcedEnd > 0 && m_received < announcedEnd) {
        logWarning(QStringLiteral("Download of %1 ended at byte %2 of the %3 announced")
                       .arg(m_settings.url.left(200))
                       .arg(m_received)
                       .arg(announcedEnd));
        fail(textFor(CURLE_PARTIAL_FILE));
        return Result::Failed;
    }
    return Result::Done;
}

// The rules kept while the request runs: false when one ended it.
bool DownloadTransfer::Worker::checkRules(qint64 now)
{
    // Header lines that trickle in keep the idle rule quiet and the pace is
    // judged on the body only: the answer itself has a deadline.
    if (!m_answer.examined && now - m_requestStartedAt >= m_answerTimeoutMs) {
        logWarning(QStringLiteral("Download of %1: no complete answer after %2 ms - stopped")
                       .arg(m_settings.url.left(200), QString::number(m_answerTimeoutMs)));
        fail(DownloadManager::tr("The server did not start sending the file within %1 seconds.")
                 .arg(std::max(1, m_answerTimeoutMs / 1000)));
        return false;
    }
    // Reading waits for the disk: the network is not what stalls.
    if (!m_heldByDisk && now - m_lastActivity >= m_idleTimeoutMs) {
        fail(DownloadManager::tr("The download stalled: no data arrived for %1 seconds.")
                 .arg(std::max(1, m_idleTimeoutMs / 1000)));
        return false;
    }
    if (!m_pace.isRunning() || now < m_pace.windowEndsAt())
        return true;
    if (m_heldInWindow || m_heldByDisk) {
        // Reading waited for the disk: the network is not what was slow.
        m_heldInWindow = m_heldByDisk;
        m_pace.restart(now, m_networkBytes);
    } else if (!m_pace.keepsPace(now, m_networkBytes)) {
        logWarning(QStringLiteral("Download of %1 fell below %2 bytes per second - stopped")
                       .arg(m_settings.url.left(200))
                       .arg(m_pace.floor().bytesPerSecond));
        fail(DownloadManager::tr("The download was too slow: less than %1 per second arrived.")
                 .arg(Localization::locale().formattedDataSize(m_pace.floor().bytesPerSecond, 0,
                                                               QLocale::DataSizeSIFormat)));
        return false;
    }
    return true;
}

// How long the thread may sleep before one of its checks is due.
int DownloadTransfer::Worker::waitMs(qint64 now) const
{
    qint64 until = now + kLongestWaitMs;
    if (!m_heldByDisk)
        until = std::min(until, m_lastActivity + m_idleTimeoutMs);
    if (!m_answer.examined)
        until = std::min(until, m_requestStartedAt + m_answerTimeoutMs);
    if (m_pace.isRunning())
        until = std::min(until, m_pace.windowEndsAt());
    if (m_reportedReceived != m_received || m_reportedTotal != m_total)
        until = std::min(until, m_lastProgressAt + m_settings.progressIntervalMs);
    return int(std::clamp<qint64>(until - now, 1, kLongestWaitMs));
}

void DownloadTransfer::Worker::drainWake() const
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_shared->wakeFd, &count, sizeof count);
}

size_t DownloadTransfer::Worker::onHeader(const char *data, size_t length)
{
    m_lastActivity = nowMs();
    if (!m_answer.head.takeLine(QByteArray(data, qsizetype(length))))
        return length;
    // Until the final answer's headers are in (an interim answer, or a
    // redirect being followed) nothing is known about the file: an abort or
    // a failure then leaves the partial file as it is.
    if (m_answer.head.isInterim())
        return length;
    examineStatus();
    return m_answer.abort ? 0 : length;
}

void DownloadTransfer::Worker::examineStatus()
{
    if (m_answer.examined)
        return;
    m_answer.examined = true;
    using Kind = DownloadVerdict::Kind;
    const DownloadVerdict verdict =
        judgeDownloadAnswer(m_answer.head, m_offset, maxFileSize(), knownTotal());
    if (verdict.total >= 0) {
        m_total = verdict.total;
        m_answer.expectedEnd = verdict.total;
        m_shared->announcedTotal = verdict.total;
    }
    m_answer.atLeast = verdict.atLeast;
    // A file without a size that announces one claims its disk for all of
    // it now: one the disk cannot hold is not fetched.
    const bool writes = verdict.kind == Kind::Write || verdict.kind == Kind::StartOver;
    if (writes && m_claimGrows && verdict.total > 0 && !claimUpTo(verdict.total)) {
        fail(diskRanShort(), true);
        m_answer.abort = true;
        return;
    }
    switch (verdict.kind) {
    case Kind::Write:
        break;
    case Kind::AlreadyComplete:
        m_answer.alreadyComplete = true;
        Q_FALLTHROUGH();
    case Kind::DiscardErrorPage:
        m_answer.discardBody = true;
        break;
    case Kind::TooLarge:
        fail(tooLarge(true), true);
        m_answer.abort = true;
        break;
    case Kind::StartOver:
        logWarning(QStringLiteral("Server ignored the Range request (HTTP %1) - restarting this "
                                  "download from the beginning")
                       .arg(m_answer.head.status));
        // The part goes once the file's first bytes come again: an answer
        // that brings none leaves it as it was.
        m_answer.partToDrop = m_offset;
        m_offset = 0;
        break;
    case Kind::NoFile:
        m_answer.noFile = true;
        m_answer.discardBody = true;
        break;
    case Kind::OtherFile:
        logWarning(
            QStringLiteral("Server answered the Range request for offset %1 with a file of "
                           "another size (\"%2\", length %3; %4 bytes announced before) - "
                           "restarting this download from the beginning")
                .arg(m_offset)
                .arg(QString::fromLatin1(m_answer.head.headers.value("content-range").left(100)),
                     QString::fromLatin1(m_answer.head.headers.value("content-length").left(30)))
                .arg(knownTotal()));
        m_answer.restart = true;
        m_answer.abort = true;
        break;
    case Kind::WrongSlice:
        logWarning(
            QStringLiteral("Server answered the Range request for offset %1 with \"%2\" - "
                           "restarting this download from the beginning")
                .arg(m_offset)
                .arg(QString::fromLatin1(m_answer.head.headers.value("content-range").left(100))));
        m_answer.restart = true;
        m_answer.abort = true;
        break;
    case Kind::RangeRefused:
        logWarning(
            QStringLiteral("Server answered the Range request for offset %1 of %2 with "
                           "HTTP 416 (\"%3\"), though the file was announced as %4 bytes "
                           "- the part is dropped")
                .arg(QString::number(m_offset), m_settings.url.left(200),
                     QString::fromLatin1(m_answer.head.headers.value("content-range").left(100)),
                     QString::number(knownTotal())));
        // The part matches nothing the server holds: a resume of it would
        // be refused again.
        fail(DownloadManager::tr("The server could not continue the download: the part already "
                                 "downloaded does not match the file. Please try again."),
             true);
        m_answer.abort = true;
        break;
    case Kind::UnaskedPart:
        logWarning(
            QStringLiteral("Server answered a request for the whole of %1 with HTTP 206 "
                           "(\"%2\") - stopped")
                .arg(m_settings.url.left(200),
                     QString::fromLatin1(m_answer.head.headers.value("content-range").left(100))));
        fail(DownloadManager::tr(
            "The server sent only a part of the file when the whole file was asked for."));
        m_answer.abort = true;
        break;
    case Kind::UnreadableLength:
        fail(
            unreadableLength("\"" + m_answer.head.headers.value("content-length").left(100) + '"'));
        m_answer.abort = true;
        break;
    }
}

qint64 DownloadTransfer::Worker::knownTotal() const
{
    return m_knownTotal;
}

qint64 DownloadTransfer::Worker::maxFileSize() const
{
    return m_settings.maxFileSize;
}

QString DownloadTransfer::Worker::claimDisk()
{
    if (m_settings.diskClaim) {
        m_claim = m_settings.diskClaim;
        return {};
    }
    // A named size is claimed whole before anything is asked for; a file
    // without one claims its disk as it grows.
    const bool sized = m_settings.maxFileSize >= 0 && !m_settings.freeSpaceBound;
    const qint64 needed = sized ? std::max<qint64>(0, m_settings.maxFileSize - m_offset) : 0;
    const QFileInfo file(m_settings.filePath);
    DiskClaim::Room room;
    m_claim = DiskClaim::make(file.absolutePath(), needed, &room);
    m_claimedEnd = m_offset;
    if (m_claim) {
        m_claimGrows = !sized && !m_claim->isUnbounded();
        return {};
    }
    logWarning(QStringLiteral("Download of %1 not started: it needs %2 bytes and %3 are free in "
                              "%4 (%5 of them claimed by other downloads)")
                   .arg(m_settings.url.left(200))
                   .arg(needed)
                   .arg(room.free)
                   .arg(room.folder)
                   .arg(room.claimed));
    const QLocale locale = Localization::locale();
    return DownloadManager::tr("There is not enough disk space in %1 for %2: it needs %3 and %4 "
                               "kept free for the rest of the system, but only %5 is free there. "
                               "Free some space and try again.")
        .arg(QDir::toNativeSeparators(file.absolutePath()), file.fileName(),
             locale.formattedDataSize(needed, 1, QLocale::DataSizeSIFormat),
             locale.formattedDataSize(DiskClaim::kReserve, 1, QLocale::DataSizeSIFormat),
             locale.formattedDataSize(room.freeForThis(), 1, QLocale::DataSizeSIFormat));
}

bool DownloadTransfer::Worker::claimUpTo(qint64 end)
{
    if (end <= m_claimedEnd)
        return true;
    const qint64 limit =
        m_settings.maxFileSize >= 0 ? m_settings.maxFileSize : kMaxManifestFileSize;
    const qint64 ahead = std::max(end, std::min(m_claimedEnd + kClaimStretch, limit));
    DiskClaim::Room room;
    if (m_claim->grow(ahead - m_claimedEnd, &room)) {
        m_claimedEnd = ahead;
        return true;
    }
    // Short of a whole stretch, what is left may still hold the file's end.
    const qint64 spare = room.spare();
    if (spare < end - m_claimedEnd || !m_claim->grow(spare))
        return false;
    m_claimedEnd += spare;
    return true;
}

QString DownloadTransfer::Worker::diskRanShort()
{
    logWarning(QStringLiteral("Download of %1 reached the %2 bytes its disk can spare - stopped")
                   .arg(m_settings.url.left(200))
                   .arg(m_claimedEnd));
    const QFileInfo file(m_settings.filePath);
    return DownloadManager::tr("There is not enough disk space in %1 for %2, whose size the server "
                               "did not name: it grew past the %3 that can be spared there. Free "
                               "some space and try again.")
        .arg(QDir::toNativeSeparators(file.absolutePath()), file.fileName(),
             Localization::locale().formattedDataSize(m_claimedEnd, 1, QLocale::DataSizeSIFormat));
}

QString DownloadTransfer::Worker::unreadableLength(const QByteArray &detail)
{
    logWarning(QStringLiteral("Download of %1: unreadable Content-Length (%2) - stopped")
                   .arg(m_settings.url.left(200), QString::fromLatin1(detail)));
    return DownloadManager::tr("The server announced the file's size in a form that cannot be "
                               "read.");
}

size_t DownloadTransfer::Worker::onBody(const char *data, size_t length)
{
    if (!m_answer.examined)
        examineStatus();
    if (m_answer.abort)
        return 0;
    if (m_answer.discardBody) {
        // Counted all the same: an error page that drips is no better than
        // a file that does.
        noteNetworkBytes(qint64(length));
        return length;
    }
    const qint64 fileBytes = m_offset + m_answer.bodyBytes + qint64(length);
    const bool pastLimit = exceedsMaxFileSize(fileBytes);
    if (pastLimit || (m_answer.expectedEnd > 0 && fileBytes > m_answer.expectedEnd)) {
        fail(tooLarge(pastLimit), true);
        m_answer.abort = true;
        return 0;
    }
    if (m_claimGrows && !claimUpTo(fileBytes)) {
        fail(diskRanShort(), true);
        m_answer.abort = true;
        return 0;
    }
    // While the disk lags behind, curl keeps the block and the connection
    // waits instead of the file piling up in memory.
    if (m_writer->queuedBytes() + m_body.size() >= kHoldAt) {
        m_heldByDisk = true;
        m_heldInWindow = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    noteNetworkBytes(qint64(length));
    if (m_answer.partToDrop > 0) {
        // The whole file comes again from its start.
        m_writer->truncate();
        if (m_claim)
            m_claim->regained(m_answer.partToDrop);
        m_answer.partToDrop = 0;
    }
    if (m_body.size() + qsizetype(length) > kBlockSize)
        flushBody();
    if (m_body.isEmpty())
        m_body.reserve(kBlockSize);
    m_body.append(data, qsizetype(length));
    m_answer.bodyBytes += qint64(length);
    m_received = m_offset + m_answer.bodyBytes;
    return length;
}

void DownloadTransfer::Worker::flushBody()
{
    if (m_body.isEmpty())
        return;
    // A round of the loop may bring only a little: the queue to the disk
    // is bounded by what it holds, not by the block's reserved room.
    if (m_body.size() < m_body.capacity() / 2)
        m_body.squeeze();
    m_writer->write(m_body);
    m_body = QByteArray();
}

void DownloadTransfer::Worker::noteNetworkBytes(qint64 count)
{
    const qint64 now = nowMs();
    m_lastActivity = now;
    m_networkBytes += count;
    if (m_pace.isEnabled() && !m_pace.isRunning() && m_networkBytes > 0)
        m_pace.restart(now, m_networkBytes);
}

void DownloadTransfer::Worker::reportProgress(qint64 now, bool force)
{
    if (m_reportedReceived == m_received && m_reportedTotal == m_total)
        return;
    if (!force && m_progressReported && now - m_lastProgressAt < m_settings.progressIntervalMs)
        return;
    m_progressReported = true;
    m_lastProgressAt = now;
    m_reportedReceived = m_received;
    m_reportedTotal = m_total;
    m_shared->post([received = m_received, total = m_total](DownloadTransfer *owner) {
        Q_EMIT owner->progress(received, total);
    });
}

void DownloadTransfer::Worker::fail(const QString &text, bool removeFile)
{
    if (!m_error.isEmpty())
        return;
    m_error = text;
    m_removeFile = removeFile;
}

QString DownloadTransfer::Worker::tooLarge(bool pastLimit)
{
    const qint64 limit = pastLimit ? maxFileSize() : m_answer.expectedEnd;
    logWarning(QStringLiteral("Download of %1 exceeds the expected %2 bytes - stopped")
                   .arg(m_settings.url.left(200))
                   .arg(limit));
    return DownloadManager::tr("The server sent more data than expected for this file.");
}

bool DownloadTransfer::Worker::exceedsMaxFileSize(qint64 fileBytes) const
{
    const qint64 limit = maxFileSize();
    return limit >= 0 && fileBytes > limit;
}

QString DownloadTransfer::Worker::host() const
{
    return QUrl(m_settings.url, QUrl::TolerantMode).host();
}

QString DownloadTransfer::Worker::textFor(CURLcode code) const
{
    switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return DownloadManager::tr("The connection ended before the whole file arrived.");
    case CURLE_COULDNT_RESOLVE_HOST:
        return DownloadManager::tr("The server %1 could not be found.").arg(host());
    case CURLE_COULDNT_CONNECT:
        return DownloadManager::tr("Could not connect to %1.").arg(host());
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return DownloadManager::tr("The secure connection to %1 could not be established.")
            .arg(host());
    default:
        break;
    }
    // libcurl's own text is English whatever the launcher's language: the
    // log has it, the user the number.
    const QString detail = m_curlError[0] ? QString::fromUtf8(m_curlError).left(200)
                                          : QString::fromUtf8(m_curl->easyStrerror(code));
    logWarning(QStringLiteral("Download of %1 failed: %2 (libcurl %3)")
                   .arg(m_settings.url.left(200), detail)
                   .arg(int(code)));
    return DownloadManager::tr("The download failed (error %1).").arg(int(code));
}
