#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One thread that runs the jobs handed to it one after another, in the
// order they came. The owner's thread never waits for it except in
// waitIdle() and the destructor (which finishes every queued job first).
class SerialWorker {
public:
    SerialWorker() = default;
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);
    // Returns once every job posted so far has finished.
    void waitIdle();
    bool idle();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false; // a job is being run
    bool m_stopping = false;
    std::thread m_thread; // started with the first job
};
