#include "updates/DownloadFileWriter.h"

#include <QFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

enum Kind { Write, Truncate, Close };

struct Command {
    Kind kind;
    QByteArray data;
};

} // namespace

// What the GUI side and the writer's thread share. The thread holds it until
// it ends, so the writer object may go at any time.
struct DownloadFileWriter::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    // The writer's thread sleeps on `wake`; only then does a new command
    // need to wake it.
    bool sleeping = false;
    std::deque<Command> queue;
    qint64 queuedBytes = 0;
    // The owner stopped reading and waits for spaceAvailable().
    bool ownerWaiting = false;
    bool failed = false;
    // Cleared (under the mutex) when the writer object goes: nothing is
    // posted to it after that.
    DownloadFileWriter *owner = nullptr;
    std::unique_ptr<QFile> file;
    BlockHook hook;

    // Runs f with the owner on the GUI thread, if the owner is still there.
    // The caller holds the mutex; a call posted to an owner that goes before
    // it runs is dropped with it.
    template <typename F>
    void post(F f)
    {
        if (DownloadFileWriter *target = owner)
            QMetaObject::invokeMethod(
                target, [target, f = std::move(f)] { f(target); }, Qt::QueuedConnection);
    }
};

DownloadFileWriter::DownloadFileWriter(std::unique_ptr<QFile> file, BlockHook hook, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    // The file is used and deleted on the writer's thread only.
    file->moveToThread(nullptr);
    m_shared->file = std::move(file);
    m_shared->hook = std::move(hook);
    std::thread(&DownloadFileWriter::run, m_shared).detach();
}

DownloadFileWriter::~DownloadFileWriter()
{
    discard();
}

void DownloadFileWriter::discard()
{
    if (m_discarded)
        return;
    m_discarded = true;
    m_closing = true;
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->queue.clear();
    m_shared->queuedBytes = 0;
    m_shared->queue.push_back({Close, {}});
    m_shared->wake.notify_one();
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
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->failed && kind != Close)
        return;
    m_shared->queue.push_back({Kind(kind), data});
    m_shared->queuedBytes += data.size();
    if (m_shared->queuedBytes >= kQueueLimit)
        m_shared->ownerWaiting = true;
    if (m_shared->sleeping)
        m_shared->wake.notify_one();
}

bool DownloadFileWriter::isFull() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queuedBytes >= kQueueLimit;
}

bool DownloadFileWriter::hasFailed() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->failed;
}

void DownloadFileWriter::run(std::shared_ptr<Shared> shared)
{
    QFile &file = *shared->file;
    for (;;) {
        Command command;
        bool failed = false;
        {
            std::unique_lock lock(shared->mutex);
            shared->sleeping = true;
            shared->wake.wait(lock, [&] { return !shared->queue.empty(); });
            shared->sleeping = false;
            command = std::move(shared->queue.front());
            shared->queue.pop_front();
            failed = shared->failed;
        }

        QString error;
        switch (command.kind) {
        case Write: {
            if (failed)
                break;
            if (shared->hook && !shared->hook(file.size())) {
                error = QStringLiteral("refused by the disk");
                break;
            }
            if (file.write(command.data) != command.data.size())
                error = file.errorString();
            break;
        }
        case Truncate:
            if (!failed && !file.resize(0))
                error = file.errorString();
            break;
        case Close: {
            file.close();
            const bool ok = !failed && file.error() == QFileDevice::NoError;
            std::lock_guard lock(shared->mutex);
            shared->post([ok](DownloadFileWriter *owner) { Q_EMIT owner->closed(ok); });
            shared->file.reset();
            return;
        }
        }

        std::lock_guard lock(shared->mutex);
        shared->queuedBytes -= command.data.size();
        if (!error.isEmpty() && !shared->failed) {
            shared->failed = true;
            // Later blocks would leave a hole in the file: they are dropped.
            for (const Command &dropped : shared->queue)
                shared->queuedBytes -= dropped.data.size();
            std::erase_if(shared->queue, [](const Command &c) { return c.kind != Close; });
            shared->post([error](DownloadFileWriter *owner) { Q_EMIT owner->writeFailed(error); });
        }
        if (shared->ownerWaiting && shared->queuedBytes <= kQueueLimit / 2) {
            shared->ownerWaiting = false;
            shared->post([](DownloadFileWriter *owner) { Q_EMIT owner->spaceAvailable(); });
        }
    }
}
