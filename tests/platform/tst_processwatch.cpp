/*
 * Checks WatchedProcess against real processes: a detached sleeper, a forked child that has
 * already exited, and ids that name no process. The start time kept beside the id is what tells
 * one process from a later one under the same number. Signals and exits take effect
 * asynchronously, so the expected end states are polled with the QTRY macros, not compared once.
 */
#include "TestEnvironment.h"

#include "platform/ProcessWatch.h"

#include <QProcess>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestProcessWatch : public QObject {
    Q_OBJECT

    static qint64 startSleeper()
    {
        // Returns 0 when the start fails, so callers check for a positive id before they signal
        // anything. The sleeper is detached and not a child of the test, so the test need not reap
        // it, and it ends by itself after 30 seconds if a failed check skips the signal.
        qint64 pid = 0;
        if (!QProcess::startDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {},
                                     &pid))
            return 0;
        return pid;
    }

private Q_SLOTS:
    void followsUntilTerminated()
    {
        const qint64 pid = startSleeper();
        QVERIFY(pid > 0);
        WatchedProcess watched(pid);
        QCOMPARE(watched.pid(), pid);
        QVERIFY(watched.isRunning());
        QVERIFY(WatchedProcess::startTimeOf(pid) > 0);

        QCOMPARE(watched.terminate(), WatchedProcess::SignalResult::Sent);
        QTRY_VERIFY(!watched.isRunning());
        QCOMPARE(watched.terminate(), WatchedProcess::SignalResult::Gone);
        QCOMPARE(watched.kill(), WatchedProcess::SignalResult::Gone);

        // Moving hands the pinned process over.
        WatchedProcess moved = std::move(watched);
        QCOMPARE(moved.pid(), pid);
        QCOMPARE(watched.pid(), 0);
        QVERIFY(!watched.isRunning());
    }

    // An ended child that nobody reaped yet still has its id and /proc entry.
    void zombieCountsAsEnded()
    {
        const pid_t child = ::fork();
        // The child leaves through _exit so that it neither runs the exit handlers nor flushes the
        // buffers copied from the test runner.
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        // Polled because the child may not have exited yet when fork returns here.
        QTRY_COMPARE(WatchedProcess::startTimeOf(child), quint64(0));
        QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(child)));

        WatchedProcess watched(child);
        QVERIFY(!watched.isRunning());
        QCOMPARE(watched.terminate(), WatchedProcess::SignalResult::Gone);
        int status = 0;
        // Only this call frees the id, so the checks above cannot have met a different process.
        QCOMPARE(::waitpid(child, &status, 0), child);
    }

    // A process that is not the one that was followed (its id was reused)
    // is neither reported as running nor signalled.
    void otherProcessWithTheSameIdIsLeftAlone()
    {
        const qint64 pid = startSleeper();
        QVERIFY(pid > 0);
        const quint64 started = WatchedProcess::startTimeOf(pid);
        QVERIFY(started > 0);

        // Same id but a start time one higher than the real one: if the sleeper started at 5000,
        // this object expects 5001 and must treat the process as foreign.
        WatchedProcess earlier(pid, started + 1);
        QVERIFY(!earlier.isRunning());
        QCOMPARE(earlier.kill(), WatchedProcess::SignalResult::Gone);
        QCOMPARE(earlier.terminate(), WatchedProcess::SignalResult::Gone);

        WatchedProcess same(pid, started);
        // Also shows that the two refused signals above did not reach the sleeper.
        QVERIFY(same.isRunning());
        QCOMPARE(same.kill(), WatchedProcess::SignalResult::Sent);
        QTRY_VERIFY(!same.isRunning());
    }

    void noProcess()
    {
        WatchedProcess none;
        QVERIFY(!none.isRunning());
        QCOMPARE(none.terminate(), WatchedProcess::SignalResult::Gone);
        QVERIFY(!WatchedProcess(-1).isRunning());
        QCOMPARE(WatchedProcess::startTimeOf(0), quint64(0));
    }
};

QUARNS_TEST_MAIN(TestProcessWatch)
#include "tst_processwatch.moc"
