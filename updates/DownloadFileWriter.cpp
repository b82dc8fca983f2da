#include "updates/DownloadFileWriter.h"

#include "updates/DiskWriteBack.h"
#include "updates/DownloadDigest.h"
#include "updates/DownloadThreads.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <semaphore>

namespace {

enum Kind { Write, Truncate, Close };

// The disk is asked to write back each stretch of this size as soon as it is
// written, so the sync of an installation finds little left to write.
constexpr qint64 kWriteBackStretch = 8 * 1024 * 1024;

// Starts writing the file's bytes from `from` on to the disk (the pages
// stay in the cache and readable): here, or behind the writer by writeBack.
void startWriteBack(const QFile &file, qint64 from, qint64 to, DiskWriteBack *writeBack)
{
    const int fd = file.handle();
    if (fd < 0)
        return;
    if (writeBack) {
        const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (duplicate >= 0) {
            writeBack->take(duplicate, from, to - from);
            return;
        }
    }
    ::sync_file_range(fd, from, 0, SYNC_FILE_RANGE_WRITE);
}

// Read right after the failed call, on the writer's thread: QFile's own text
// for a write the kernel cut short is "Unknown error".
FileWriteError failure(int code)
{
    FileWriteError error;
    error.code = code ? code : EIO;
    error.reason = qt_error_string(error.code);
    return error;
}

// One command on its way to the writer's thread. The owner's thread creates
// it and, once the writer has passed it, deletes it again, block and all:
// memory never changes threads, so neither side waits for the other's
// allocator.
struct Node {
    Kind kind = Write;
    QByteArray data;
    std::atomic<Node *> next{nullptr};
};

} // namespace

// What the owner's thread and the writer's thread share. Neither ever waits
// for the other: commands travel through a list with one producer and one
// consumer, counts are atomics, and the reports are calls that must not
// block. (A lock shared with the writer held the owner's thread whenever the
// writer thread lost its CPU inside it, which on a busy machine lasted
// hundreds of milliseconds.) The writer's thread holds this until it ends,
// so the writer object may go at any time.
struct DownloadFileWriter::Shared {
    // Counts the commands queued and not yet taken.
    std::counting_semaphore<> commands{0};
    // The owner's end: the newest command. The writer's end: the last
    // command it finished; everything before it is done.
    Node *newest = nullptr;
    std::atomic<Node *> finished{nullptr};
    // The oldest command not yet deleted (owner's thread only).
    Node *oldest = nullptr;

    std::atomic<qint64> queuedBytes{0};
    // The owner stopped reading and waits for spaceAvailable().
    std::atomic<bool> ownerWaiting{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> discarded{false};
    // The program ends: the writer's thread stops at once, whatever is
    // queued.
    std::atomic<bool> abandoned{false};
    std::unique_ptr<QFile> file;
    BlockHook hook;
    Reports reports;
    std::shared_ptr<DownloadDigest> digest;
    qint64 digestPart = 0;
    std::shared_ptr<DiskWriteBack> writeBack;

    Shared()
    {
        newest = oldest = new Node;
        finished.store(newest);
    }
    ~Shared()
    {
        for (Node *node = oldest; node;) {
            Node *next = node->next.load();
            delete node;
            node = next;
        }
    }

    // Deletes the commands the writer is done with (owner's thread).
    void collect()
    {
        Node *done = finished.load(std::memory_order_acquire);
        while (oldest != done) {
            Node *next = oldest->next.load(std::memory_order_relaxed);
            delete oldest;
            oldest = next;
        }
    }

    // Reports to the owner unless it has discarded the writer.
    template <typename F>
    void report(F f)
    {
        if (!discarded.load())
            f(reports);
    }
};

DownloadFileWriter::DownloadFileWriter(std::unique_ptr<QFile> file, BlockHook hook, Reports reports,
                                       std::shared_ptr<DownloadDigest> digest, qint64 digestPart,
                                       std::shared_ptr<DiskWriteBack> writeBack)
    : m_shared(std::make_shared<Shared>())
{
    // The file is used and deleted on the writer's thread only.
    file->moveToThread(nullptr);
    m_shared->file = std::move(file);
    m_shared->hook = std::move(hook);
    m_shared->reports = std::move(reports);
    m_shared->digest = std::move(digest);
    m_shared->digestPart = digestPart;
    m_shared->writeBack = std::move(writeBack);
    DownloadThreads::startHelper([shared = m_shared] { run(shared); },
                                 [shared = m_shared] {
                                     shared->abandoned = true;
                                     if (shared->digest)
                                         shared->digest->cancel();
                                     shared->commands.release();
                                 });
}

DownloadFileWriter::~DownloadFileWriter()
{
    // A writer asked to close finishes on its own thread and reports.
    if (!m_closing)
        discard();
}

void DownloadFileWriter::discard()
{
    if (m_shared->discarded)
        return;
    // What is still queued is passed over unwritten.
    m_shared->discarded = true;
    // Also lets go of a writer's thread that waits for the digest.
    if (m_shared->digest)
        m_shared->digest->cancel();
    if (!m_closing) {
        m_closing = true;
        enqueue(Close);
    }
}

void DownloadFileWriter::write(const QByteArray &block)
{
    if (!block.isEmpty() && !m_closing)
        enqueue(Write, block);
}

void DownloadFileWriter::truncate()
{
    if (!m_closing)
        enqueue(Truncate);
}

void DownloadFileWriter::close()
{
    if (m_closing)
        return;
    m_closing = true;
    enqueue(Close);
}

void DownloadFileWriter::enqueue(int kind, const QByteArray &data)
{
    Shared &shared = *m_shared;
    shared.collect();
    if (shared.failed && kind != Close)
        return;
    auto *node = new Node;
    node->kind = Kind(kind);
    node->data = data;
    // Marked before the command is visible, so the writer, which checks
    // after every command, cannot miss it.
    if (shared.queuedBytes.fetch_add(data.size()) + data.size() >= kQueueLimit)
        shared.ownerWaiting = true;
    shared.newest->next.store(node, std::memory_order_release);
    shared.newest = node;
    shared.commands.release();
}

qint64 DownloadFileWriter::queuedBytes() const
{
    return m_shared->queuedBytes.load();
}

bool DownloadFileWriter::hasFailed() const
{
    return m_shared->failed.load();
}

void DownloadFileWriter::run(std::shared_ptr<Shared> shared)
{
    QFile &file = *shared->file;
    DownloadDigest *digest = shared->digest.get();
    // A resumed file's digest starts from the part already there.
    if (digest)
        digest->addFilePart(file.fileName(), shared->digestPart);
    Node *done = shared->finished.load();
    // The file's size, and where the bytes not yet handed to the disk's
    // write-back start.
    qint64 written = file.size();
    qint64 writtenBack = written;
    for (;;) {
        shared->commands.acquire();
        if (shared->abandoned) {
            if (digest)
                digest->cancel();
            shared->file.reset();
            shared->reports = {};
            return;
        }
        Node *command = done->next.load(std::memory_order_acquire);
        const bool skip = shared->failed || shared->discarded;

        FileWriteError error;
        switch (command->kind) {
        case Write:
            if (skip)
                break;
            if (shared->hook && !shared->hook(file.size())) {
                error = failure(EIO);
                break;
            }
            errno = 0;
            if (file.write(command->data) != command->data.size()) {
                error = failure(errno);
                break;
            }
            if (digest)
                digest->add(command->data);
            if (shared->reports.written)
                shared->reports.written(command->data.size());
            written += command->data.size();
            if (written - writtenBack >= kWriteBackStretch) {
                startWriteBack(file, writtenBack, written, shared->writeBack.get());
                writtenBack = written;
            }
            break;
        case Truncate:
            // An empty file is left as it is: ext4 writes a file that was
            // truncated to nothing back to the disk in full when it is
            // closed (so that replacing a file's content cannot leave it
            // empty after a crash), which held up the end of a large
            // download for as long as the disk took.
            errno = 0;
            if (!skip && file.size() > 0 && !file.resize(0))
                error = failure(errno);
            if (!skip)
                written = writtenBack = 0;
            if (!skip && digest)
                digest->restart();
            break;
        case Close: {
            if (!shared->failed && !shared->discarded)
                startWriteBack(file, writtenBack, written, shared->writeBack.get());
            errno = 0;
            file.close();
            const bool ok = !shared->failed && file.error() == QFileDevice::NoError;
            if (digest) {
                // Only a file that holds every byte has a digest.
                if (ok && !shared->discarded)
                    digest->finish();
                else
                    digest->cancel();
            }
            if (!ok && !shared->failed.exchange(true)) {
                // Some file systems find the disk full only at the close.
                shared->report([error = failure(errno)](const Reports &reports) {
                    reports.writeFailed(error);
                });
            }
            shared->file.reset();
            shared->finished.store(command, std::memory_order_release);
            // The report may start the next file, whose writer then finds
            // this thread.
            DownloadThreads::finishing();
            shared->report([ok](const Reports &reports) { reports.closed(ok); });
            // The reports may hold what their owner shares with this thread.
            shared->reports = {};
            return;
        }
        }

        const qint64 left =
            shared->queuedBytes.fetch_sub(command->data.size()) - command->data.size();
        // Only now may the owner's thread delete the command.
        done = command;
        shared->finished.store(command, std::memory_order_release);
        if (error.isSet() && digest)
            digest->cancel();
        if (error.isSet() && !shared->failed.exchange(true)) {
            // Later blocks would leave a hole in the file: they are passed
            // over.
            shared->report([error](const Reports &reports) { reports.writeFailed(error); });
        }
        if (left <= kQueueLimit / 2 && shared->ownerWaiting.exchange(false))
            shared->report([](const Reports &reports) { reports.spaceAvailable(); });
    }
}

void DownloadFileWriter::removeFile(const QString &path)
{
    // The new name keeps the old one as its start, so the leftovers of a
    // launcher killed meanwhile are found by the same pattern.
    const QString doomed = path + QStringLiteral(".removing-") +
                           QString::number(QRandomGenerator::global()->generate64(), 36);
    if (!QFile::rename(path, doomed)) {
        QFile::remove(path);
        return;
    }
    // Done before the program ends, however soon that is.
    DownloadThreads::startCleanup([doomed] { QFile::remove(doomed); });
}
