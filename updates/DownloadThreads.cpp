#include "updates/DownloadThreads.h"

#include "core/Log.h"

#include <QCoreApplication>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One thread of the stock.
struct Slot {
    bool transfer = false;
    std::thread thread;
    std::condition_variable wake;
    // The next task; empty while there is none.
    DownloadThreads::Task task;
    // The next task runs even when the program ends before it started.
    bool mustRun = false;
    // How to stop the running task.
    DownloadThreads::Stop stop;
    // No task runs, or the running one is finishing: the slot takes the
    // next.
    bool free = false;
    Clock::time_point freeSince;
    // Where the last transfer's connection leads.
    QByteArray origin;
};

// Never destroyed: a thread left behind by a shutdown that ran out of time
// may still reach it at its end.
struct Stock {
    std::mutex mutex;
    std::condition_variable slotEnded;
    std::vector<std::unique_ptr<Slot>> entries;
    // Threads that ended by themselves, still to be joined.
    std::vector<std::thread> ended;
    bool shuttingDown = false;
    bool postRoutineAdded = false;
    bool atExitAdded = false;
    std::chrono::milliseconds idleTimeout{DownloadThreads::kIdleTimeoutMs};
};

Stock &stock()
{
    static Stock *const s = new Stock;
    return *s;
}

std::atomic<bool> g_shuttingDown{false};
thread_local Slot *t_slot = nullptr;

void joinAll(std::vector<std::thread> threads)
{
    for (std::thread &thread : threads) {
        if (thread.joinable())
            thread.join();
    }
}

void shutDownRoutine()
{
    DownloadThreads::shutDown();
}

void run(Slot *slot)
{
    t_slot = slot;
    pthread_setname_np(pthread_self(), slot->transfer ? "dl-transfer" : "dl-helper");
    Stock &s = stock();
    std::unique_lock lock(s.mutex);
    for (;;) {
        while (!slot->task && !s.shuttingDown) {
            if (slot->wake.wait_for(lock, s.idleTimeout) == std::cv_status::timeout && !slot->task)
                break;
        }
        if (!slot->task)
            break;
        DownloadThreads::Task task = std::move(slot->task);
        slot->task = nullptr;
        slot->mustRun = false;
        slot->free = false;
        lock.unlock();
        task();
        // What the task held goes before the next one starts.
        task = nullptr;
        lock.lock();
        // A next task given while this one was finishing brought its own
        // stop.
        if (!slot->task) {
            slot->stop = nullptr;
            if (!slot->free) {
                slot->free = true;
                slot->freeSince = Clock::now();
            }
        }
    }
    // Ends: the thread is joined by whoever starts the next task or ends
    // the program.
    const auto found = std::find_if(s.entries.begin(), s.entries.end(),
                                    [slot](const auto &entry) { return entry.get() == slot; });
    s.ended.push_back(std::move(slot->thread));
    s.entries.erase(found);
    t_slot = nullptr;
    s.slotEnded.notify_all();
}

bool start(bool transfer, const QByteArray &origin, DownloadThreads::Task task,
           DownloadThreads::Stop stop, bool mustRun = false)
{
    Stock &s = stock();
    std::vector<std::thread> ended;
    {
        const std::lock_guard lock(s.mutex);
        if (s.shuttingDown)
            return false;
        if (!s.postRoutineAdded && QCoreApplication::instance()) {
            // While the application object goes, before any static clean-up.
            qAddPostRoutine(&shutDownRoutine);
            s.postRoutineAdded = true;
        }
        ended.swap(s.ended);
        // A free thread of the kind: for a transfer one whose connection
        // leads to the same host, else the one that waited the shortest
        // (its caches are warm).
        const auto better = [&origin](const Slot *a, const Slot *b) {
            const bool aHere = !origin.isEmpty() && a->origin == origin;
            const bool bHere = !origin.isEmpty() && b->origin == origin;
            if (aHere != bHere)
                return aHere;
            return a->freeSince > b->freeSince;
        };
        Slot *chosen = nullptr;
        for (const auto &slot : s.entries) {
            if (slot->transfer == transfer && slot->free && !slot->task &&
                (!chosen || better(slot.get(), chosen)))
                chosen = slot.get();
        }
        if (!chosen) {
            auto slot = std::make_unique<Slot>();
            slot->transfer = transfer;
            chosen = slot.get();
            s.entries.push_back(std::move(slot));
            chosen->task = std::move(task);
            chosen->stop = std::move(stop);
            chosen->mustRun = mustRun;
            chosen->thread = std::thread(&run, chosen);
        } else {
            chosen->task = std::move(task);
            chosen->stop = std::move(stop);
            chosen->mustRun = mustRun;
            chosen->free = false;
            chosen->wake.notify_one();
        }
    }
    joinAll(std::move(ended));
    return true;
}

} // namespace

bool DownloadThreads::startTransfer(const QByteArray &origin, Task task, Stop stop)
{
    return start(true, origin, std::move(task), std::move(stop));
}

bool DownloadThreads::startHelper(Task task, Stop stop)
{
    return start(false, QByteArray(), std::move(task), std::move(stop));
}

void DownloadThreads::startCleanup(Task task)
{
    Task ownCopy = task;
    if (!start(false, QByteArray(), std::move(task), nullptr, true))
        ownCopy();
}

void DownloadThreads::finishing(const QByteArray &origin)
{
    Slot *slot = t_slot;
    if (!slot)
        return;
    const std::lock_guard lock(stock().mutex);
    slot->stop = nullptr;
    slot->origin = origin;
    slot->free = true;
    slot->freeSince = Clock::now();
}

bool DownloadThreads::isShuttingDown()
{
    return g_shuttingDown.load();
}

void DownloadThreads::shutDown(int timeoutMs)
{
    Stock &s = stock();
    // A task's own thread cannot wait for itself.
    if (t_slot)
        return;
    std::vector<Stop> stops;
    std::unique_lock lock(s.mutex);
    s.shuttingDown = true;
    g_shuttingDown = true;
    for (const auto &slot : s.entries) {
        // A task given but not started never starts, unless it must (a
        // removal): its thread runs it before it ends.
        if (slot->task && !slot->mustRun) {
            slot->task = nullptr;
            slot->stop = nullptr;
        }
        if (slot->stop)
            stops.push_back(slot->stop);
        slot->wake.notify_one();
    }
    lock.unlock();
    for (const Stop &stop : stops)
        stop();
    lock.lock();
    const bool allEnded = s.slotEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [&s] { return s.entries.empty(); });
    std::vector<std::thread> ended;
    ended.swap(s.ended);
    const size_t left = s.entries.size();
    lock.unlock();
    joinAll(std::move(ended));
    if (!allEnded)
        logWarning(
            QStringLiteral("Downloads: %1 thread(s) did not stop in time at the end").arg(left));
}

void DownloadThreads::joinAtExit()
{
    Stock &s = stock();
    {
        const std::lock_guard lock(s.mutex);
        if (s.atExitAdded)
            return;
        s.atExitAdded = true;
    }
    std::atexit(&shutDownRoutine);
}

int DownloadThreads::threadCount()
{
    const std::lock_guard lock(stock().mutex);
    return int(stock().entries.size());
}

int DownloadThreads::runningTransfers()
{
    const std::lock_guard lock(stock().mutex);
    return int(std::count_if(stock().entries.begin(), stock().entries.end(), [](const auto &slot) {
        return slot->transfer && (!slot->free || slot->task);
    }));
}

void DownloadThreads::setIdleTimeout(int ms)
{
    Stock &s = stock();
    const std::lock_guard lock(s.mutex);
    s.idleTimeout = std::chrono::milliseconds(std::max(ms, 1));
    // Waiting threads wait anew, for the new time.
    for (const auto &slot : s.entries)
        slot->wake.notify_one();
}
