#pragma once

#include "core/TransferPace.h"
#include "updates/DownloadFileWriter.h"

#include <QObject>
#include <QString>

#include <memory>

class DiskClaim;
class DiskWriteBack;
class DownloadDigest;
class DownloadLane;
class QFile;

// One download's request, from the first byte sent to the file closed, on a
// thread of its own with its own network access (libcurl): the body goes
// from the socket to the file's writer and never through the owner's thread,
// which hears only throttled progress and the end. A resume asks for the
// rest of the file with a Range request and appends only a matching 206
// answer (see DownloadManager for the rules).
//
// The owner never waits for the transfer's thread: pause() and discard()
// only ask, and destroying the object discards. Reports come on the
// thread that created the object. The transfer's thread is free for its
// next request as soon as the answer has ended: the file's writer reports
// the end once the file is closed.
class DownloadTransfer : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QString url;
        QString filePath;
        // Bytes of the file already there; > 0 asks for the rest.
        qint64 resumeOffset = 0;
        // Negative: no limit.
        qint64 maxFileSize = -1;
        // The whole file's size an earlier answer announced; a resume's
        // part is measured against it. -1: none did.
        qint64 knownTotal = -1;
        // Nobody named the file's size: its bytes are claimed of the disk
        // as they come, not all at the start (see
        // DownloadManager::setFreeSpaceBound).
        bool freeSpaceBound = false;
        // The owner's claim of the disk that holds the file's bytes already
        // (see DownloadManager::setDiskClaim); null: the transfer claims
        // what it writes itself.
        std::shared_ptr<DiskClaim> diskClaim;
        int idleTimeoutMs = 60000;
        // The final answer's status and headers must be in within this time
        // of a request's start, however steadily they trickle.
        int answerTimeoutMs = 60000;
        TransferPace::Floor minimumPace;
        int progressIntervalMs = 50;
        DownloadFileWriter::BlockHook writeHook;
        // Takes the file's bytes as they are written (see
        // DownloadFileWriter); null for none.
        std::shared_ptr<DownloadDigest> digest;
        // Writes the file's bytes back to the disk behind its writer (see
        // DownloadFileWriter); null: the writer does.
        std::shared_ptr<DiskWriteBack> writeBack;
        // Runs the transfer after the lane's earlier ones, on their thread
        // and connection; null: on a thread of its own.
        std::shared_ptr<DownloadLane> lane;
    };

    // Starts at once with a file open for appending; a transfer that does
    // not resume empties it first.
    DownloadTransfer(Settings settings, std::unique_ptr<QFile> file, QObject *parent = nullptr);
    ~DownloadTransfer() override;

    // Stops receiving; what arrived reaches the file, which then stays as
    // it is, and released() comes. Nothing else is reported after it.
    void pause();
    // Stops at once and drops what is not written yet; nothing more is
    // reported.
    void discard();

    // The whole file's size the answer announced; -1 until an answer did.
    // Read it once released() came: a resume measures its part against it.
    qint64 announcedTotal() const;

    // What the player is told about a file that could not be written.
    static QString writeFailureText(const QString &filePath, const FileWriteError &error);

Q_SIGNALS:
    // Figures of the file (what was there before a resume included); total
    // is 0 while unknown.
    void progress(qint64 received, qint64 total);
    // The whole answer is in; the file is being closed.
    void answerComplete();
    // Every byte is on disk and the file is closed.
    void completed(qint64 received, qint64 total);
    // The transfer failed; removeFile: what is there must not be kept (the
    // file would exceed its limit or has a hole).
    void failed(const QString &text, bool removeFile);
    // The transfer's thread is done with the file (after completed, after
    // failed, or after a pause).
    void released();

private:
    struct Shared;
    class Worker;
    std::shared_ptr<Shared> m_shared;
};
