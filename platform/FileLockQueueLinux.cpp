#include "platform/FileLockQueue.h"

#include <chrono>

FileLockQueue::FileLockQueue(const QString &lockPath, FileLock::Unusable unusable)
    : m_lockPath(lockPath)
    , m_unusable(unusable)
{
}

FileLockQueue::~FileLockQueue()
{
    finish(kFinishMs);
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queued = nullptr;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void FileLockQueue::post(Work work)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queued = std::move(work);
        // Started at the first work: most runs never share a file.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

bool FileLockQueue::runNow(const Work &work)
{
    std::unique_lock lock(m_mutex);
    if (m_queued || m_running)
        return false;
    FileLock fileLock(m_lockPath, m_unusable);
    // A lock that cannot be opened at all is nobody's: the work runs (and
    // meets what is wrong with the folder itself).
    if (!m_lockPath.isEmpty() && !fileLock.tryLock() && fileLock.isOpen())
        return false;
    // Posted work waits until this has run.
    m_running = true;
    lock.unlock();
    work(fileLock);
    fileLock.unlock();
    lock.lock();
    m_running = false;
    const bool more = bool(m_queued);
    lock.unlock();
    if (more)
        m_wake.notify_all();
    else
        m_idle.notify_all();
    return true;
}

bool FileLockQueue::finish(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_queued && !m_running; });
}

bool FileLockQueue::isBusy() const
{
    const std::lock_guard lock(m_mutex);
    return m_queued || m_running;
}

void FileLockQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || (m_queued && !m_running); });
        if (m_stop)
            return;
        m_running = true;
        lock.unlock();
        FileLock fileLock(m_lockPath, m_unusable);
        bool held = m_lockPath.isEmpty() || fileLock.tryLock();
        if (!held) {
            m_waiting = true;
            held = fileLock.wait(&m_stop);
            m_waiting = false;
        }
        lock.lock();
        // The latest snapshot, taken once the lock is had.
        Work work = std::move(m_queued);
        m_queued = nullptr;
        lock.unlock();
        if (work && (held || !fileLock.isOpen()))
            work(fileLock);
        fileLock.unlock();
        lock.lock();
        m_running = false;
        if (!m_queued)
            m_idle.notify_all();
    }
}
