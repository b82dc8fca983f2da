#pragma once

#include <QByteArray>

#include <functional>

// The threads that downloads run on: each transfer's (libcurl), its file
// writer's and its digest's. A thread that finished its task waits a while
// for the next one before it ends, so a game of thousands of files does not
// start three threads for each file, and a transfer's thread keeps the
// connection its last request left open for the next request to the same
// host (libcurl keeps connections per thread here: it does not support one
// connection cache shared by threads that run at the same time).
//
// No thread outlives the program: shutDown() asks every running task to
// stop, wakes every waiting thread and joins them all. It runs as the
// application object goes (a post routine) and, for a program that ends
// without one, at exit before the digest library's own clean-up (see
// joinAtExit). A task starts on a thread at once or, once the program is
// ending, never.
class DownloadThreads {
public:
    // Asks a running task to stop at its next step; called on the thread
    // that ends the program, so it must only signal.
    using Stop = std::function<void()>;
    using Task = std::function<void()>;

    // Runs a transfer's task. A waiting thread whose last request went to
    // origin (scheme, host and port) is taken first, for its open
    // connection. False (and the task does not run) once the program ends.
    static bool startTransfer(const QByteArray &origin, Task task, Stop stop);
    // Runs a writer's or a digest's task.
    static bool startHelper(Task task, Stop stop);
    // Runs a short task that must not be left undone by the end of the
    // program (the removal of a file): given to a thread, it runs even when
    // the end comes before the thread took it, and the end waits for it;
    // once the end has begun it runs at once on the calling thread.
    static void startCleanup(Task task);

    // Called by a task: what is left of it is short (reports), and the
    // thread may be given its next task now, which starts as soon as this
    // one returns. A transfer calls it before it reports its end, so the
    // next file's transfer, started on that report, finds this thread and
    // the connection to origin waiting.
    static void finishing(const QByteArray &origin = QByteArray());

    // Every thread ended; nothing starts any more. Waits at most timeoutMs
    // for the tasks to stop (a thread stuck in the kernel is left and
    // logged). Safe to call more than once.
    static void shutDown(int timeoutMs = kShutDownWaitMs);
    static bool isShuttingDown();

    // Makes sure the threads are joined before the clean-up that exit()
    // runs, for a program that ends without destroying its application
    // object: called on a thread right after it first used the digest
    // library, so this handler is registered after that library's own and
    // runs before it.
    static void joinAtExit();

    // Threads alive now, running or waiting (tests).
    static int threadCount();
    // Transfers running now, not yet finishing (tests: every request that
    // will go out has gone out once none runs).
    static int runningTransfers();
    // How long a thread waits for its next task before it ends; tests
    // shorten it.
    static void setIdleTimeout(int ms);

    static constexpr int kIdleTimeoutMs = 30000;
    static constexpr int kShutDownWaitMs = 30000;
};
