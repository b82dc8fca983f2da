#pragma once

#include "updates/DownloadThreads.h"

#include <QByteArray>

#include <deque>
#include <memory>
#include <mutex>

// Transfers that run one after another on one transfer thread, in the order
// they were given, without a trip through their owners' thread in between:
// the moment one transfer's answer has ended, the thread sends the next
// one's request, on the connection the last one left open. A game's files
// share one lane, and the next file's transfer is given while the running
// one still receives.
//
// A transfer that did not get its turn when the program ends never runs (as
// with DownloadThreads::startTransfer). Made with std::make_shared.
class DownloadLane : public std::enable_shared_from_this<DownloadLane> {
public:
    // Runs task after every task given before it; stop asks it to stop
    // while it runs. False (and the task does not run) once the program
    // ends.
    bool run(const QByteArray &origin, DownloadThreads::Task task, DownloadThreads::Stop stop);

    // Called by the running task when what is left of it is short: the
    // lane's next task starts as soon as this one returns, and with none
    // waiting the thread is free for other work (see
    // DownloadThreads::finishing). Outside a lane's task it is
    // DownloadThreads::finishing.
    static void finishing(const QByteArray &origin = QByteArray());

    // Called by the running task that failed: the lane's next task waits
    // until release(), which the owner's thread calls once it heard of the
    // failure (and may have dropped the transfers that follow). Outside a
    // lane's task it does nothing.
    static void holdAfterFailure();
    void release();

    // Tasks given and not yet ended (tests).
    int pending() const;

private:
    struct Entry {
        DownloadThreads::Task task;
        DownloadThreads::Stop stop;
    };

    void drain();
    // Has a thread run the lane's tasks; false once the program ends.
    bool startDraining();
    void stopRunning();

    mutable std::mutex m_mutex;
    std::deque<Entry> m_queue;
    // A thread runs the lane's tasks.
    bool m_draining = false;
    // The next task waits for release().
    bool m_held = false;
    // Where the last task given leads: its thread is the one to take.
    QByteArray m_origin;
    bool m_taskRunning = false;
    DownloadThreads::Stop m_runningStop;
};
