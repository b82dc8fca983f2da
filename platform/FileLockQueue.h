#pragma once

#include "platform/FileLock.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Work on a shared file that must run under its lock (FileLock), done on a
// thread of its own, one at a time, so that whoever asks never waits for
// another process's hold of the lock: a slow holder delays the work, it is
// never done without the lock. The work runs with the lock held, or with a
// lock that could not be opened at all (a folder not made yet: the work may
// make it and wait for the lock itself); whether the lock file itself could
// be used, it reads from the lock (FileLock::locksFolder).
//
// Work posted while earlier work waits replaces it: each work is a whole
// snapshot of what is to be written, the later one saying all the earlier
// did.
class FileLockQueue {
public:
    using Work = std::function<void(FileLock &lock)>;

    // An empty lockPath: the work runs in turn without a file lock (it
    // takes its own).
    explicit FileLockQueue(const QString &lockPath,
                           FileLock::Unusable unusable = FileLock::Unusable::LockFolder);
    // Waits for the work queued (see finish) for at most kFinishMs.
    ~FileLockQueue();
    FileLockQueue(const FileLockQueue &) = delete;
    FileLockQueue &operator=(const FileLockQueue &) = delete;

    static constexpr int kFinishMs = 10000;

    void post(Work work);
    // Runs the work on the calling thread when the lock is free at once and
    // no other work is queued or running; false, and nothing run, otherwise.
    bool runNow(const Work &work);
    // Waits until no work is queued or running, at most timeoutMs; false
    // when some still is (it goes on, unless the queue ends).
    bool finish(int timeoutMs);
    // Work is queued or running.
    bool isBusy() const;
    // Posted work waits for another holder of the lock now.
    bool isWaiting() const { return m_waiting.load(); }

private:
    void run();

    const QString m_lockPath;
    const FileLock::Unusable m_unusable;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Work m_queued;
    bool m_running = false;
    std::atomic_bool m_stop{false};
    std::atomic_bool m_waiting{false};
    std::thread m_thread;
};
