#pragma once

#include "core/TransferPace.h"
#include "platform/AtomicFile.h"
#include "updates/DownloadFileWriter.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QTimer>

// Fetches one file with a plain GET and streams it to disk, with progress,
// pause, resume (a Range request continuing the partial file) and cancel.
// Owns its own network access manager, so its requests carry nothing of the
// web API's client (no token, no language). One transfer at a time.
//
// The file is written by a DownloadFileWriter on a thread of its own; while
// the disk lags behind, reading from the network waits. downloadComplete
// comes once every byte is on disk and the file is closed; a failed write
// ends the transfer with an error and removes the file.
class DownloadManager : public QObject {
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
    // Runs on the writer's thread before each block is written (see
    // DownloadFileWriter::BlockHook); for tests of a slow or failing disk.
    void setWriteHook(DownloadFileWriter::BlockHook hook) { m_writeHook = std::move(hook); }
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

    Q_INVOKABLE void startDownload(const QString &url, const QString &fileName,
                                   const QString &destinationDir);
    Q_INVOKABLE void startDownload(const QString &url, const QString &fileName);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void stateChanged();
    void progressChanged(qlonglong bytesReceived, qlonglong bytesTotal);
    void downloadComplete(const QString &filePath);
    void downloadError(const QString &error);

private Q_SLOTS:
    void onReadyRead();
    void onDownloadProgress(qint64 received, qint64 total);
    void onFinished();
    void onError(QNetworkReply::NetworkError code);

private:
    void openAndRequest(bool wasPaused);
    void sendRequest();
    void readBody();
    bool takeBlock();
    void scheduleRead();
    void concludeReply();
    void reportPendingError(const QString &text);
    void onSpaceAvailable();
    void onWriteFailed(const FileWriteError &error);
    void onWriterClosed(bool ok);
    // What the player is told when the file could not be written.
    QString writeFailureText() const;
    void dropWriter();
    void examineStatus();
    void restartFromBeginning(const QString &reason);
    // Sets the state and tells the listeners when it changed.
    void setState(State state);
    void abortWithError(const QString &text);
    void onIdleCheck();
    void notePace(qint64 received);
    void onPaceCheck();
    bool endedEarly(QNetworkReply *reply) const;
    bool exceedsMaxFileSize(qint64 fileBytes) const;
    QString tooLarge();
    void reportProgress(bool force);

    QNetworkAccessManager m_network;
    QNetworkReply *m_reply = nullptr;
    // Writes the running transfer's file; after a pause or a failure it stays
    // until the last blocks are on disk.
    DownloadFileWriter *m_writer = nullptr;
    DownloadFileWriter::BlockHook m_writeHook;
    QString m_url;
    QString m_filePath;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    qint64 m_resumeOffset = 0;
    State m_state = State::Idle;
    // What is known of the running request's answer; new for each request.
    struct Answer {
        bool statusExamined = false;
        // The reply has finished; what it still holds goes to the file
        // before the transfer ends (concludeReply).
        bool finished = false;
        // The body is not part of the file (an HTTP error page).
        bool discardBody = false;
        // A resume was answered with 416 for a partial file that is
        // complete.
        bool alreadyComplete = false;
    };
    Answer m_answer;
    // A turn of readBody() is queued.
    bool m_readScheduled = false;
    // Set before an abort of our own that must be reported as this error.
    QString m_pendingError;
    FileWriteError m_writeError;
    int m_idleTimeoutMs = kDefaultIdleTimeoutMs;
    QTimer m_idleTimer;
    QElapsedTimer m_lastActivity;
    TransferPace::Floor m_minimumPace = kDefaultMinimumPace;
    // The running request's pace, judged by m_paceTimer at each window's
    // end; m_paceBytes is what the network delivered of its answer.
    TransferPace m_pace;
    QTimer m_paceTimer;
    QElapsedTimer m_paceClock;
    qint64 m_paceBytes = 0;
    // The writer was behind during the window: reading waited for the disk.
    bool m_heldByDisk = false;
    // At most this much of the body is read per event-loop turn.
    static constexpr qint64 kBlockSize = 1024 * 1024;
    // What the reply may hold before the network stack stops reading. Qt's
    // network thread reads up to this much from the socket in one system
    // call and copies it twice; several megabytes there kept a CPU busy for
    // tens of milliseconds, and the GUI thread, woken on that CPU, waited
    // for it. The writer's queue is the large buffer.
    static constexpr qint64 kReadBufferSize = 1024 * 1024;
    // Body bytes of the running reply written to the file.
    qint64 m_bodyBytes = 0;
    qint64 m_maxFileSize = -1;
    // The transfer failed for exceeding the size limit: its file goes.
    bool m_removeFile = false;
    QElapsedTimer m_lastProgress;
    QTimer m_progressTimer;
    qint64 m_reportedReceived = -1;
    qint64 m_reportedTotal = -1;
};
