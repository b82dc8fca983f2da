/*
 * Queues file descriptors from the downloads' writers and lets one helper thread start their
 * write-back, sync after enough bytes, and close them. Queue and end flags sit in a Shared that
 * the helper holds too, so the owner may go while parts are still queued. One count across all
 * objects bounds the descriptors held.
 */
#include "updates/DiskWriteBack.h"

#include "updates/DownloadThreads.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Descriptors handed over and not yet closed, of every write-back.
std::atomic_int g_waiting{0};

struct Part {
    int fd = -1;
    qint64 from = 0;
    qint64 bytes = 0;
};

} // namespace

struct DiskWriteBack::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Part> parts;
    // The owner let go: what is queued is still written back.
    bool ended = false;
    // The program ends: what is queued is only closed.
    bool abandoned = false;
    qint64 syncStretch = 0;
    DataSync sync;

    void run();
};

void DiskWriteBack::Shared::run()
{
    qint64 sinceSync = 0;
    for (;;) {
        Part part;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return abandoned || ended || !parts.empty(); });
            // Checked before the queue, so abandoning wins over parts still waiting; their
            // descriptors are closed and their slots given back here.
            if (abandoned) {
                for (const Part &left : parts)
                    ::close(left.fd);
                g_waiting -= int(parts.size());
                parts.clear();
                return;
            }
            // An empty queue gets past the wait only when ended is set, so everything handed over
            // before was dealt with.
            if (parts.empty())
                return;
            part = parts.front();
            parts.pop_front();
        }
        ::sync_file_range(part.fd, part.from, 0, SYNC_FILE_RANGE_WRITE);
        sinceSync += part.bytes;
        // With a stretch of 100, parts of 60 and 50 bytes sync at the second, and counting
        // restarts at 0, not 10. A stretch of 0 never syncs.
        if (syncStretch > 0 && sinceSync >= syncStretch) {
            sinceSync = 0;
            FileWriteError ignored;
            if (sync)
                sync(part.fd, &ignored);
            else
                ::fdatasync(part.fd);
        }
        ::close(part.fd);
        --g_waiting;
    }
}

DiskWriteBack::DiskWriteBack(qint64 syncStretch, DataSync sync)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->syncStretch = syncStretch;
    m_shared->sync = std::move(sync);
    const bool started = DownloadThreads::startHelper([shared = m_shared] { shared->run(); },
                                                      [shared = m_shared] {
                                                          const std::lock_guard lock(shared->mutex);
                                                          shared->abandoned = true;
                                                          shared->changed.notify_all();
                                                      });
    if (!started)
        m_shared->abandoned = true;
}

DiskWriteBack::~DiskWriteBack()
{
    const std::lock_guard lock(m_shared->mutex);
    m_shared->ended = true;
    m_shared->changed.notify_all();
}

void DiskWriteBack::take(int fd, qint64 from, qint64 bytes)
{
    // The slot is taken before the check, so threads racing here cannot pass the limit together:
    // with 128 waiting, the next counts 129, gives its slot back and closes fd.
    if (++g_waiting <= kMaxWaiting) {
        const std::lock_guard lock(m_shared->mutex);
        if (!m_shared->abandoned) {
            m_shared->parts.push_back({fd, from, bytes});
            m_shared->changed.notify_one();
            return;
        }
    }
    --g_waiting;
    ::close(fd);
}
