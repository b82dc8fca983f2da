#pragma once

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class DiskWriteBack;
class DownloadDigest;
class QFile;

// Writes one download's file on a thread of its own, so a slow or stalled
// disk holds up neither the GUI thread nor the transfer's network thread.
// Blocks reach the file in the order they were queued; the owner stops
// reading from the network while the queue is full and continues on
// spaceAvailable. After the first failed write (or a failed close) nothing
// more is written and writeFailed comes once, with the system's reason,
// before closed.
//
// One thread at a time feeds the writer (write, truncate, close, discard).
// The reports run on the writer's thread and must not block. discard(), or
// destroying the writer before close(), drops what is still queued and
// never waits for the disk: a write in progress finishes on the writer's
// thread, which then closes the file and ends without a report. A writer
// destroyed after close() writes what is queued, closes the file and
// reports closed all the same.
class DownloadFileWriter {
public:
    // Runs on the writer's thread before each block reaches the disk, with
    // the file offset the block goes to. A test stands in a slow disk by
    // sleeping in it, a failing one by returning false.
    using BlockHook = std::function<bool(qint64 offset)>;

    // What the writer reports, on its own thread.
    struct Reports {
        // The queue went below half of kQueueLimit after it was full.
        std::function<void()> spaceAvailable;
        // Bytes reached the file (may be empty).
        std::function<void(qint64 bytes)> written;
        std::function<void(const FileWriteError &error)> writeFailed;
        // The file is closed; ok is false when a write or the close failed.
        std::function<void(bool ok)> closed;
    };

    // Takes over a file that is open for writing (in append mode, so a
    // truncate() makes the next block start the file). With a digest, every
    // block written goes into it in the file's order (after the file's
    // first digestPart bytes, which it reads itself), a truncate() starts it
    // again, and a close that kept every byte finishes it; any failure or a
    // discard cancels it. The disk is asked to write back each stretch of
    // the file as it is written and the rest at the close: by the writer
    // itself, or with writeBack by that one's thread, behind the writer.
    DownloadFileWriter(std::unique_ptr<QFile> file, BlockHook hook, Reports reports,
                       std::shared_ptr<DownloadDigest> digest = {}, qint64 digestPart = 0,
                       std::shared_ptr<DiskWriteBack> writeBack = {});
    ~DownloadFileWriter();
    DownloadFileWriter(const DownloadFileWriter &) = delete;
    DownloadFileWriter &operator=(const DownloadFileWriter &) = delete;

    // Queued bytes at which spaceAvailable is armed; it comes once the
    // queue is below half of it again.
    static constexpr qint64 kQueueLimit = 8 * 1024 * 1024;

    void write(const QByteArray &block);
    // Empties the file once the blocks queued before it are written.
    void truncate();
    // Writes what is queued, closes the file and then reports closed.
    void close();
    // Drops what is queued and closes the file without a report; nothing is
    // reported after it.
    void discard();

    qint64 queuedBytes() const;
    bool isFull() const { return queuedBytes() >= kQueueLimit; }
    bool hasFailed() const;

    // Removes a download's file at once by name, its data on a worker
    // thread: unlinking a large file whose pages are still being written
    // back waits for the disk, for hundreds of milliseconds.
    static void removeFile(const QString &path);

private:
    struct Shared;
    void enqueue(int kind, const QByteArray &data = {});
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    bool m_closing = false;
};
