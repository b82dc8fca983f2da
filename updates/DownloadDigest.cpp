/*
 * Hashes a file on a helper thread from an ordered queue of commands: blocks, a part read from
 * disk, a restart and the finish. The feeding thread pushes them under a mutex, and blocks wait
 * there while too many bytes are queued. The helper takes one command at a time, hashes outside
 * the lock and ends by setting the promise, to the digest or to an empty string. Cancelling from
 * either side wakes both threads through the same condition variable.
 */
#include "updates/DownloadDigest.h"

#include "updates/DownloadThreads.h"
#include "updates/FileDigest.h"

#include <QFile>
#include <QPromise>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Block uses only data, FilePart only path and size; the other two kinds carry nothing.
struct Command {
    enum Kind { Block, FilePart, Restart, Finish } kind = Block;
    QByteArray data;
    QString path;
    qint64 size = 0;
};

} // namespace

// What the feeding thread and the digest's thread share; the digest's thread
// holds it until it ends, so the object may go at any time.
struct DownloadDigest::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Command> commands;
    // Bytes of blocks queued or being hashed: a block is subtracted only after it was hashed. File
    // parts don't count, as their bytes are read by the digest's thread itself.
    qint64 queuedBytes = 0;
    bool cancelled = false;
    bool finishing = false;
    QPromise<QString> promise;
    // Declared after promise, which it is initialised from.
    QFuture<QString> future = promise.future();

    void push(Command command)
    {
        std::unique_lock lock(mutex);
        if (cancelled || finishing)
            return;
        if (command.kind == Command::Block) {
            // The limit is checked before the block is added, so the queue may pass it by one
            // block: with 4194303 bytes queued, a block of 1 MiB still goes in.
            changed.wait(lock, [&] { return cancelled || queuedBytes < kQueueLimit; });
            if (cancelled)
                return;
            queuedBytes += command.data.size();
        }
        // Set in the same locked step that queues the command, so nothing can be queued behind
        // Finish and a later cancel() leaves it alone.
        if (command.kind == Command::Finish)
            finishing = true;
        commands.push_back(std::move(command));
        changed.notify_all();
    }

    bool isCancelled()
    {
        const std::lock_guard lock(mutex);
        return cancelled;
    }

    static void run(std::shared_ptr<Shared> shared);
};

void DownloadDigest::Shared::run(std::shared_ptr<Shared> shared)
{
    Sha256Hasher hasher;
    // The digest library is up now: its clean-up at exit must come after
    // this thread ended.
    DownloadThreads::joinAtExit();
    // Once set, later blocks are skipped and the digest stays empty; only Restart clears it, since
    // the bytes that failed are then no longer part of the file.
    bool broken = false;
    QString digest;
    for (;;) {
        Command command;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock,
                                 [&] { return shared->cancelled || !shared->commands.empty(); });
            if (shared->cancelled)
                break;
            command = std::move(shared->commands.front());
            shared->commands.pop_front();
        }
        // Cancelled through its result: nobody waits for it any more, and a
        // feeder that still waits for room is let go.
        if (shared->promise.isCanceled()) {
            const std::lock_guard lock(shared->mutex);
            shared->cancelled = true;
            shared->commands.clear();
            shared->queuedBytes = 0;
            shared->changed.notify_all();
            break;
        }
        switch (command.kind) {
        case Command::Block:
            broken = broken || !hasher.add(command.data.constData(), command.data.size());
            {
                // The block's memory is let go before the feeder may add more.
                const qint64 size = command.data.size();
                command.data.clear();
                const std::lock_guard lock(shared->mutex);
                shared->queuedBytes -= size;
                shared->changed.notify_all();
            }
            break;
        case Command::FilePart: {
            QFile file(command.path);
            qint64 left = command.size;
            if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                broken = true;
                break;
            }
            QByteArray block(1024 * 1024, Qt::Uninitialized);
            // Cancellation is looked for before each read, so a large part is given up within one
            // block. A part of 2.5 MiB takes reads of 1, 1 and 0.5 MiB if each is filled.
            while (left > 0 && !broken && !shared->isCancelled() && !shared->promise.isCanceled()) {
                const qint64 n = file.read(block.data(), std::min<qint64>(left, block.size()));
                // Zero means the file ended before size bytes were read, which fails the digest
                // just as a read error does.
                if (n <= 0)
                    broken = true;
                else
                    broken = !hasher.add(block.constData(), n);
                left -= std::max<qint64>(n, 0);
            }
            break;
        }
        case Command::Restart:
            hasher.reset();
            broken = false;
            break;
        case Command::Finish:
            digest = broken ? QString() : hasher.finish();
            // The result may start the next file's move, and a next digest
            // then finds this thread.
            DownloadThreads::finishing();
            shared->promise.addResult(digest);
            shared->promise.finish();
            return;
        }
    }
    // Cancelled: the result is known to be unknown.
    shared->promise.addResult(QString());
    shared->promise.finish();
}

DownloadDigest::DownloadDigest()
    : m_shared(std::make_shared<Shared>())
{
    m_shared->promise.start();
    DownloadThreads::startHelper([shared = m_shared] { Shared::run(shared); },
                                 [shared = m_shared] {
                                     const std::lock_guard lock(shared->mutex);
                                     shared->cancelled = true;
                                     shared->commands.clear();
                                     shared->queuedBytes = 0;
                                     shared->changed.notify_all();
                                 });
}

DownloadDigest::~DownloadDigest()
{
    const std::lock_guard lock(m_shared->mutex);
    // After finish() the helper goes on without this object and delivers the digest; otherwise it
    // would wait for commands that no longer come.
    if (!m_shared->finishing) {
        m_shared->cancelled = true;
        m_shared->changed.notify_all();
    }
}

void DownloadDigest::add(const QByteArray &block)
{
    if (!block.isEmpty())
        m_shared->push({Command::Block, block, {}, 0});
}

void DownloadDigest::addFilePart(const QString &path, qint64 size)
{
    if (size > 0)
        m_shared->push({Command::FilePart, {}, path, size});
}

void DownloadDigest::restart()
{
    m_shared->push({Command::Restart, {}, {}, 0});
}

void DownloadDigest::finish()
{
    m_shared->push({Command::Finish, {}, {}, 0});
}

void DownloadDigest::cancel()
{
    const std::lock_guard lock(m_shared->mutex);
    // The file was whole: its digest comes.
    if (m_shared->finishing)
        return;
    m_shared->cancelled = true;
    m_shared->commands.clear();
    m_shared->queuedBytes = 0;
    m_shared->changed.notify_all();
}

QFuture<QString> DownloadDigest::result() const
{
    return m_shared->future;
}
