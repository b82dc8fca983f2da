#pragma once

#include "core/Job.h"
#include "core/TransferPace.h"
#include "updates/DiskClaim.h"
#include "updates/DownloadFileWriter.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class DiskWriteBack;
class DownloadLane;
class DownloadTransfer;
class HeldFile;

// Fetches one file with a plain GET and streams it to disk, with progress,
// pause, resume (a Range request continuing the partial file) and cancel.
// One transfer at a time; as a Job, each start is a run that ends once
// (succeeded, failed or cancelled), and a pause holds it.
//
// The transfer runs on a thread of its own with its own network access, so
// its requests carry nothing of the web API's client (no token, no
// language), and its file is written by a DownloadFileWriter on another
// thread; while the disk lags behind, reading from the network waits. This
// object, on the GUI thread, hears only throttled progress and the end:
// downloadComplete comes once every byte is on disk and the file is closed;
// a failed write ends the transfer with an error and removes the file.
class DownloadManager : public Job {
    Q_OBJECT
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY stateChanged)
    Q_PROPERTY(qlonglong bytesReceived READ bytesReceived NOTIFY progressChanged)
    Q_PROPERTY(qlonglong bytesTotal READ bytesTotal NOTIFY progressChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // The user's download folder with the organisation's subfolder; game
    // files and launcher installers are downloaded there.
    static QString defaultDownloadFolder();
    // Creates the default download folder (user-only). False when it is
    // unusable.
    static bool prepareDefaultDownloadFolder();

    // A transfer that receives nothing for this long fails.
    static constexpr int kDefaultIdleTimeoutMs = 60000;
    void setIdleTimeout(int ms);
    // A request whose answer has not reached its body this long after it
    // was sent fails, however steadily header lines trickle in (each one
    // keeps the idle limit from running out).
    static constexpr int kDefaultAnswerTimeoutMs = 60000;
    void setAnswerTimeout(int ms);
    // Once its first bytes are in, a transfer must keep on average this pace
    // over each window while the disk keeps up, or it fails (a host that
    // drips bytes). A slow but steady line passes.
    static constexpr TransferPace::Floor kDefaultMinimumPace{1000, 60000};
    // A floor of 0 switches the rule off; tests shorten the window.
    void setMinimumPace(TransferPace::Floor floor) { m_minimumPace = floor; }
    // The file may hold at most this many bytes (negative: no limit). A host
    // that announces or sends more fails the transfer and the file is
    // removed.
    void setMaxFileSize(qint64 bytes) { m_maxFileSize = bytes; }
    // Every transfer claims the part of its disk it fills (see DiskClaim),
    // so the reserve kept for the rest of the system holds for all
    // downloads together. A file whose maximum is its size claims all of it
    // before anything is asked for, and one that cannot fit fails at once.
    // A file whose size nobody named (or whose maximum is only a ceiling)
    // claims its disk as it grows; reaching what the disk can spare fails
    // the transfer with a text that says so, and the file goes.
    void setFreeSpaceBound(bool bound) { m_freeSpaceBound = bound; }
    static constexpr qint64 kDiskReserve = DiskClaim::kReserve;
    // The owner claimed the disk for this file's bytes already (an
    // installation claims all of its files at once): they land in that
    // claim, and the transfer claims nothing of its own.
    void setDiskClaim(std::shared_ptr<DiskClaim> claim) { m_diskClaim = std::move(claim); }
    // Runs on the writer's thread before each block is written (see
    // DownloadFileWriter::BlockHook); for tests of a slow or failing disk.
    void setWriteHook(DownloadFileWriter::BlockHook hook) { m_writeHook = std::move(hook); }
    // The file's SHA-256 is computed while its bytes are written, on a
    // thread of its own (see DownloadDigest); sha256() gives it.
    void setComputeSha256(bool compute) { m_computeSha256 = compute; }
    // With setComputeSha256: the digest of what the last transfer's file
    // holds once it is closed (it may come a moment after downloadComplete,
    // and comes also when this object is gone). Empty when it is not known:
    // the file was dropped (a cancel, a failed write) or could not be
    // hashed.
    QFuture<QString> sha256() const { return m_sha256; }
    // The file's bytes are written back to the disk by writeBack's thread,
    // behind the file's writer (see DiskWriteBack); null (the default): by
    // the writer.
    void setWriteBack(std::shared_ptr<DiskWriteBack> writeBack)
    {
        m_writeBack = std::move(writeBack);
    }
    // Transfers of managers that share a lane run one after another in the
    // order they started, the next request sent by the transfer's thread as
    // soon as the last answer ended: a manager started while another of its
    // lane runs waits in the Receiving state for its turn. Null (the
    // default): the transfer starts at once on a thread of its own.
    void setLane(std::shared_ptr<DownloadLane> lane) { m_lane = std::move(lane); }
    // The start and the end of each transfer are not logged (a game's
    // files, thousands of them, are logged by their owner as a whole);
    // failures, pauses and resumes are.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    // progressChanged comes at most once per this interval while data
    // arrives (and once more with the final figures), so a fast transfer
    // does not flood the views.
    static constexpr int kProgressIntervalMs = 50;

    // Where the transfer stands.
    enum class State {
        Idle,      // nothing runs; a finished or failed file stays as it is
        Waiting,   // a start waits for the last transfer's blocks to reach its file
        Resuming,  // the same for a resume, which continues that file
        Receiving, // the request runs and the body goes to the file
        Finishing, // the whole answer is in; the file is being closed
        Paused,    // stopped by pause(); resume() continues the file
    };
    State state() const { return m_state; }
    bool isDownloading() const { return m_state != State::Idle && m_state != State::Paused; }
    bool isPaused() const { return m_state == State::Paused; }
    qlonglong bytesReceived() const { return m_bytesReceived; }
    qlonglong bytesTotal() const { return m_bytesTotal; }
    double progress() const;
    QString filePath() const { return m_filePath; }
    // The file is held (platform/HeldFile.h) from the start of its transfer
    // until a new start, a cancel or the end of this object, paused, arrived
    // or failed: the download folder is shared with the user's launchers in
    // other login sessions, and none of them takes it for a leftover. An
    // owner that goes on with the arrived file takes the hold along.
    std::shared_ptr<HeldFile> takeHold() { return std::move(m_held); }

    Q_INVOKABLE void startDownload(const QString &url, const QString &fileName,
                                   const QString &destinationDir);
    Q_INVOKABLE void startDownload(const QString &url, const QString &fileName);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void cancel() override;

Q_SIGNALS:
    void stateChanged();
    void progressChanged(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadComplete(const QString &filePath);
    void downloadError(const QString &error);

private:
    void openAndRequest(bool wasPaused);
    void onTransferProgress(qint64 received, qint64 total);
    void onTransferCompleted(qint64 received, qint64 total);
    void onTransferFailed(const QString &text, bool removeFile);
    void onTransferReleased();
    // Stops the running transfer and forgets it: a pause lets what arrived
    // reach the file first (and keeps the transfer until it has), a cancel
    // drops it at once.
    void stopTransfer(bool keepFile);
    void reportError(const QString &text);
    // Sets the state and tells the listeners when it changed.
    void setState(State state);
    void reportProgress(bool force);
    // Holds m_filePath unless it is held already; the text for the user when
    // another launcher holds it.
    QString holdFile();

    DownloadTransfer *m_transfer = nullptr;
    std::shared_ptr<HeldFile> m_held;
    QString m_heldPath;
    DownloadFileWriter::BlockHook m_writeHook;
    bool m_computeSha256 = false;
    bool m_quiet = false;
    QFuture<QString> m_sha256;
    std::shared_ptr<DownloadLane> m_lane;
    std::shared_ptr<DiskClaim> m_diskClaim;
    std::shared_ptr<DiskWriteBack> m_writeBack;
    QString m_url;
    QString m_filePath;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    // The whole file's size the paused transfer's answer announced (progress
    // may not have brought it yet); -1 when none did.
    qint64 m_announcedTotal = -1;
    State m_state = State::Idle;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    int m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
    TransferPace::Floor m_minimumPace = kDefaultMinimumPace;
    qint64 m_maxFileSize = -1;
    bool m_freeSpaceBound = false;
    QElapsedTimer m_lastProgress;
    QTimer m_progressTimer;
    qint64 m_reportedReceived = -1;
    qint64 m_reportedTotal = -1;
};
