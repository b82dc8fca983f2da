#pragma once

// The parts of a DownloadTransfer that its owner's thread, its own thread
// and its file's writer share, and the worker that runs its requests on its
// own thread (DownloadTransferWorker.cpp). Used by DownloadTransfer only.

#include "updates/CurlLibrary.h"
#include "updates/DiskClaim.h"
#include "updates/DownloadAnswer.h"
#include "updates/DownloadLane.h"
#include "updates/DownloadTransfer.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace DownloadTransferParts {

enum Stop { Go, Pause, Discard };

inline qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Scheme, host and port: what a transfer thread's open connection is for.
inline QByteArray originOf(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    return parsed
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toEncoded();
}

// Passes the transfer thread's reports to the owner on its thread, while
// the owner is there and still wants them.
class Relay : public QObject {
public:
    QPointer<DownloadTransfer> owner;
    // After a pause only released() is wanted.
    bool pausing = false;
};

} // namespace DownloadTransferParts

// What the owner's thread, the transfer's thread and the writer's thread
// share; whoever is last lets it go, so none of them waits for another.
struct DownloadTransfer::Shared {
    Settings settings;
    std::unique_ptr<QFile> file;
    std::atomic<int> stop{DownloadTransferParts::Go};
    // Wakes the transfer's thread: a stop, room in the writer.
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> writeFailed{false};
    std::atomic<qint64> announcedTotal{-1};
    // Set before writeFailed.
    FileWriteError writeError;
    DownloadTransferParts::Relay *relay = new DownloadTransferParts::Relay;
    // How the transfer ended, set on the transfer's thread before it closes
    // the file; the writer's thread tells it once the file is closed.
    enum class Ending { Stopped, Done, Failed };
    Ending ending = Ending::Stopped;
    qint64 endReceived = 0;
    qint64 endTotal = 0;

    ~Shared()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
        relay->deleteLater();
    }

    void wake() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // Runs f with the owner on its thread, if it is still there.
    template <typename F>
    void post(F f, bool evenAfterPause = false)
    {
        DownloadTransferParts::Relay *target = relay;
        QMetaObject::invokeMethod(
            target,
            [target, evenAfterPause, f = std::move(f)] {
                if (DownloadTransfer *owner = target->owner;
                    owner && (evenAfterPause || !target->pausing))
                    f(owner);
            },
            Qt::QueuedConnection);
    }

    // Tells the failure and lets the lane's next transfer go once the
    // owner's thread heard of it (or was gone).
    void postFailure(const QString &text, bool removeFile)
    {
        DownloadTransferParts::Relay *target = relay;
        QMetaObject::invokeMethod(
            target,
            [target, text, removeFile, lane = settings.lane] {
                if (DownloadTransfer *owner = target->owner; owner && !target->pausing)
                    Q_EMIT owner->failed(text, removeFile);
                if (lane)
                    lane->release();
            },
            Qt::QueuedConnection);
    }

    // On the writer's thread, once the file is closed: the end and the
    // release in one message to the owner's thread.
    void reportClosed(bool ok)
    {
        const bool done = ending == Ending::Done;
        // A file with a hole or a missing end is never kept.
        const QString failure =
            done && !ok ? writeFailureText(settings.filePath, writeError) : QString();
        DownloadTransferParts::Relay *target = relay;
        QMetaObject::invokeMethod(
            target,
            [target, done, ok, failure, received = endReceived, total = endTotal] {
                // A failure was told before the close; a pause hears only
                // the release.
                if (DownloadTransfer *owner = target->owner; owner && done && !target->pausing) {
                    if (ok)
                        Q_EMIT owner->completed(received, total);
                    else
                        Q_EMIT owner->failed(failure, true);
                }
                // The owner may have let the transfer go as it heard the end.
                if (DownloadTransfer *owner = target->owner)
                    Q_EMIT owner->released();
            },
            Qt::QueuedConnection);
    }
};

// The transfer's thread: runs the request in libcurl, judges the answer,
// hands the body to the writer and keeps the idle and pace rules.
class DownloadTransfer::Worker {
public:
    explicit Worker(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
        , m_settings(m_shared->settings)
    {
    }

    void run();

private:
    enum class Result { Done, Failed, Restart, Stopped };

    Result runRequest();
    void configure();
    Result judge(CURLcode code);
    size_t onHeader(const char *data, size_t length);
    size_t onBody(const char *data, size_t length);
    // Hands the gathered body to the writer.
    void flushBody();
    void examineStatus();
    void noteNetworkBytes(qint64 count);
    bool checkRules(qint64 now);
    int waitMs(qint64 now) const;
    void drainWake() const;
    void reportProgress(qint64 now, bool force);
    void fail(const QString &text, bool removeFile = false);
    // pastLimit: the file would pass what it may hold (else the answer
    // brought more than it announced).
    QString tooLarge(bool pastLimit);
    // Takes the share of the disk the file will fill: the owner's claim, or
    // one of its own (all of a named size at once, a file without a size
    // as it grows). The player's text when the disk cannot spare it.
    QString claimDisk();
    // A file without a size: claims the disk up to its end (a stretch
    // ahead); false when the disk cannot spare it.
    bool claimUpTo(qint64 end);
    // What the player is told when a file without a size reached what its
    // disk can spare.
    QString diskRanShort();
    // detail: what the log names as the unreadable length.
    QString unreadableLength(const QByteArray &detail);
    qint64 knownTotal() const;
    // What the file may hold; negative: no limit (its disk bounds it).
    qint64 maxFileSize() const;
    bool exceedsMaxFileSize(qint64 fileBytes) const;
    QString host() const;
    QString textFor(CURLcode code) const;
    // Hands the file to the writer to be closed; the writer's thread
    // reports the ending then, and this thread is free for the next
    // request.
    void closeFile(Shared::Ending ending);
    void finishDone();
    void finishFailed();
    void finishStopped();

    static size_t headerCallback(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Worker *>(self)->onHeader(data, size * count);
    }
    static size_t bodyCallback(char *data, size_t size, size_t count, void *self)
    {
        return static_cast<Worker *>(self)->onBody(data, size * count);
    }

    std::shared_ptr<Shared> m_shared;
    const Settings &m_settings;
    std::unique_ptr<DownloadFileWriter> m_writer;
    // Body bytes not handed to the writer yet.
    QByteArray m_body;
    const CurlLibrary *m_curl = nullptr;
    CURLM *m_multi = nullptr;
    CURL *m_easy = nullptr;
    char m_curlError[CURL_ERROR_SIZE] = {};
    QByteArray m_url;

    // The file's bytes before the running request's body.
    qint64 m_offset = 0;
    // The whole file's size an earlier answer announced; -1: none did (or
    // the file was asked for anew since).
    qint64 m_knownTotal = -1;
    // The share of the disk the file's bytes land in: the owner's, or the
    // transfer's own.
    std::shared_ptr<DiskClaim> m_claim;
    // The claim is the transfer's own and grows with a file without a
    // size: it holds the file up to m_claimedEnd bytes.
    bool m_claimGrows = false;
    qint64 m_claimedEnd = 0;
    qint64 m_received = 0;
    qint64 m_total = 0;
    // What is known of the running request's answer.
    struct Answer {
        DownloadAnswerHead head;
        bool examined = false;
        // The body is not part of the file (an HTTP error page).
        bool discardBody = false;
        // A resume was answered with 416 for a partial file that is
        // complete.
        bool alreadyComplete = false;
        // The answer is given up (a callback returns short, curl aborts).
        bool abort = false;
        // A slice from elsewhere: a new request asks for the whole file.
        bool restart = false;
        // A success or redirect without the file: its body is not written.
        bool noFile = false;
        // Where the file ends by what the answers announced; -1: at the
        // answer's end.
        qint64 expectedEnd = -1;
        // The file ends no earlier (see DownloadVerdict::atLeast); -1: no
        // such bound.
        qint64 atLeast = -1;
        // The whole file comes again: the part of this many bytes goes as
        // its first bytes arrive, and stays while none do.
        qint64 partToDrop = 0;
        qint64 bodyBytes = 0;
    };
    Answer m_answer;
    QString m_error;
    bool m_removeFile = false;

    int m_idleTimeoutMs = 1;
    qint64 m_lastActivity = 0;
    int m_answerTimeoutMs = 1;
    // When the running request was sent; its final headers are due within
    // the answer timeout from then.
    qint64 m_requestStartedAt = 0;
    // Everything the network delivered of the running request's answer,
    // judged by the pace at each window's end.
    qint64 m_networkBytes = 0;
    TransferPace m_pace;
    // Reading waits for the disk now, or did during the pace's window.
    bool m_heldByDisk = false;
    bool m_heldInWindow = false;

    qint64 m_lastProgressAt = 0;
    bool m_progressReported = false;
    qint64 m_reportedReceived = -1;
    qint64 m_reportedTotal = -1;
};
