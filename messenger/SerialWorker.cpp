/*
 * Passes jobs from post() to one thread through a queue under a mutex, which run() gives up while
 * a job executes, so posting need not wait for it. Stopping ends the loop only when the queue is
 * empty.
 */
#include "messenger/SerialWorker.h"

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void SerialWorker::waitIdle()
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough, since run() takes a job off before executing it.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_running; });
}

bool SerialWorker::idle()
{
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && !m_running;
}

void SerialWorker::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and nothing left to do
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        lock.unlock();
        job();
        // Destroys what the job captured while the mutex is free and before the job counts as
        // finished.
        job = nullptr;
        lock.lock();
        m_running = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}
