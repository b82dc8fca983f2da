#pragma once

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFile;

// Writes one download's file on a thread of its own, so a slow or stalled
// disk never holds up the GUI thread. Blocks reach the file in the order they
// were queued; the owner stops reading from the network while isFull() and
// continues on spaceAvailable(). After the first failed write (or a failed
// close) nothing more is written and writeFailed() comes once, with the
// system's reason, before closed().
//
// Destroying the writer (or discard()) drops what is still queued and never
// waits for the disk: a write in progress finishes on the writer's thread,
// which then closes the file and ends.
class DownloadFileWriter : public QObject {
    Q_OBJECT

public:
    // Runs on the writer's thread before each block reaches the disk, with
    // the file offset the block goes to. A test stands in a slow disk by
    // sleeping in it, a failing one by returning false.
    using BlockHook = std::function<bool(qint64 offset)>;

    // Takes over a file that is open for writing (in append mode, so a
    // truncate() makes the next block start the file).
    explicit DownloadFileWriter(std::unique_ptr<QFile> file, BlockHook hook = {},
                                QObject *parent = nullptr);
    ~DownloadFileWriter() override;

    // Queued bytes beyond which the owner stops reading; below half of it
    // spaceAvailable() comes.
    static constexpr qint64 kQueueLimit = 8 * 1024 * 1024;

    void write(const QByteArray &block);
    // Empties the file once the blocks queued before it are written.
    void truncate();
    // Writes what is queued, closes the file and then emits closed().
    void close();
    // Drops what is queued and closes the file without a report; nothing is
    // emitted after it.
    void discard();

    bool isFull() const;
    bool hasFailed() const;

    // Removes a download's file at once by name, its data on a worker
    // thread: unlinking a large file whose pages are still being written
    // back waits for the disk, for hundreds of milliseconds.
    static void removeFile(const QString &path);

Q_SIGNALS:
    void spaceAvailable();
    void writeFailed(const FileWriteError &error);
    // The file is closed; ok is false when a write or the close failed.
    void closed(bool ok);

private:
    struct Shared;
    void enqueue(int kind, const QByteArray &data = {});
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    bool m_closing = false;
    bool m_discarded = false;
};
