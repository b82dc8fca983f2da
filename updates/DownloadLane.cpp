#include "updates/DownloadLane.h"

namespace {

// The lane whose task runs on this thread.
thread_local DownloadLane *t_lane = nullptr;
// The running task let the thread go (DownloadLane::finishing): the lane's
// next task, if one comes, starts afresh.
thread_local bool t_letGo = false;

} // namespace

bool DownloadLane::run(const QByteArray &origin, DownloadThreads::Task task,
                       DownloadThreads::Stop stop)
{
    {
        const std::lock_guard lock(m_mutex);
        if (DownloadThreads::isShuttingDown())
            return false;
        m_queue.push_back({std::move(task), std::move(stop)});
        m_origin = origin;
        if (m_draining || m_held)
            return true;
        m_draining = true;
    }
    return startDraining();
}

bool DownloadLane::startDraining()
{
    QByteArray origin;
    {
        const std::lock_guard lock(m_mutex);
        origin = m_origin;
    }
    const std::shared_ptr<DownloadLane> self = shared_from_this();
    if (DownloadThreads::startTransfer(
            origin, [self] { self->drain(); }, [self] { self->stopRunning(); }))
        return true;
    std::deque<Entry> dropped;
    const std::lock_guard lock(m_mutex);
    m_draining = false;
    dropped.swap(m_queue);
    return false;
}

void DownloadLane::holdAfterFailure()
{
    if (DownloadLane *lane = t_lane) {
        const std::lock_guard lock(lane->m_mutex);
        lane->m_held = true;
    }
}

void DownloadLane::release()
{
    {
        const std::lock_guard lock(m_mutex);
        m_held = false;
        if (m_draining || m_queue.empty())
            return;
        m_draining = true;
    }
    startDraining();
}

void DownloadLane::drain()
{
    for (;;) {
        Entry entry;
        std::deque<Entry> dropped;
        {
            const std::lock_guard lock(m_mutex);
            if (DownloadThreads::isShuttingDown())
                dropped.swap(m_queue);
            if (m_queue.empty() || m_held) {
                m_draining = false;
                return;
            }
            entry = std::move(m_queue.front());
            m_queue.pop_front();
            m_runningStop = std::move(entry.stop);
            m_taskRunning = true;
        }
        t_lane = this;
        t_letGo = false;
        entry.task();
        // What the task held goes before the next one starts.
        entry = {};
        t_lane = nullptr;
        // Let go, the lane may already run its next task elsewhere.
        if (t_letGo)
            return;
        const std::lock_guard lock(m_mutex);
        m_taskRunning = false;
        m_runningStop = nullptr;
    }
}

void DownloadLane::finishing(const QByteArray &origin)
{
    DownloadLane *lane = t_lane;
    if (!lane) {
        DownloadThreads::finishing(origin);
        return;
    }
    const std::lock_guard lock(lane->m_mutex);
    // The next task follows on this thread and its connection.
    if (!lane->m_queue.empty() && !lane->m_held)
        return;
    // A task given from now on starts the lane anew; this thread, free, is
    // the one it finds for its connection.
    lane->m_draining = false;
    lane->m_taskRunning = false;
    lane->m_runningStop = nullptr;
    t_letGo = true;
    DownloadThreads::finishing(origin);
}

void DownloadLane::stopRunning()
{
    const std::lock_guard lock(m_mutex);
    if (m_runningStop)
        m_runningStop();
}

int DownloadLane::pending() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_queue.size()) + (m_taskRunning ? 1 : 0);
}
