#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Holds a worker thread at one of its steps until the test lets it go: the
// worker calls step() before each step (a hook such as an uninstall's
// beforeEach); the step numbered holdAt (1 = the first) waits there. The test
// waits until the worker is held (waitHeld), never for time, looks at what
// the work has done up to that step, and then releases it. The destructor
// releases a worker still held, so a failed test does not leave it waiting.
class StepHold {
public:
    explicit StepHold(int holdAt = 0)
        : m_holdAt(holdAt)
    {
    }
    ~StepHold() { release(); }
    StepHold(const StepHold &) = delete;
    StepHold &operator=(const StepHold &) = delete;

    // Holds the worker at step n from now on (0: at none).
    void holdAt(int n)
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = n;
        m_released = false;
    }

    // Called by the worker before each step, with what the step is about.
    void step(const QString &what)
    {
        std::unique_lock lock(m_mutex);
        ++m_steps;
        if (m_steps != m_holdAt || m_released)
            return;
        m_heldAt = what;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        m_held = false;
    }

    // A hook for the worker.
    std::function<void(const QString &)> hook()
    {
        return [this](const QString &what) { step(what); };
    }

    // Waits until the worker is held at the step; false after timeoutMs.
    bool waitHeld(int timeoutMs = 20000)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_held; });
    }
    bool isHeld()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    // Steps the worker came to so far, and what the held one is about.
    int steps()
    {
        std::lock_guard lock(m_mutex);
        return m_steps;
    }
    QString heldAt()
    {
        std::lock_guard lock(m_mutex);
        return m_heldAt;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holdAt = 0;
    int m_steps = 0;
    bool m_held = false;
    bool m_released = false;
    QString m_heldAt;
};
