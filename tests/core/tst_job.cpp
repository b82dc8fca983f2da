/*
 * Drives the Job state machine through a subclass that turns step names into the state changes a
 * job makes on itself. Each table row is a small script; after it has run, the accepted steps, the
 * final status and the number of ended signals are compared, so a refused step must leave no
 * trace. The remaining tests follow progress and failure text across the end of a run and into the
 * next one.
 */
#include "core/Job.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Exposes the state changes a real job makes from inside.
class ScriptedJob : public Job {
public:
    using Job::Job;
    // There is no work to stop, so the state changes at once. The result is dropped here, which is
    // why the cancel step in apply() calls markCancelled() itself.
    void cancel() override { markCancelled(); }

    // Returns whether the current state accepted the step, which transitions() records as 1 or 0.
    bool apply(const QString &step)
    {
        if (step == u"begin")
            return begin();
        if (step == u"pause")
            return markPaused();
        if (step == u"resume")
            return markResumed();
        if (step == u"succeed")
            return succeed();
        // aNewRunStartsClean() compares this exact text.
        if (step == u"fail")
            return failWith(QStringLiteral("disk full"));
        if (step == u"cancel")
            return markCancelled();
        // Ends the process, so a misspelt step in a table row cannot pass as a refused one.
        qFatal("unknown step");
    }
    void progress(qint64 done, qint64 total) { setProgress(done, total); }
};

} // namespace

class TestJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transitions_data();
    void transitions();
    void progressStopsWithTheRun();
    void aNewRunStartsClean();
};

void TestJob::transitions_data()
{
    QTest::addColumn<QString>("steps");
    // "1" for a step the state allowed, "0" for one it ignored.
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("status");
    // Counted over the whole script, so a script with two complete runs expects 2.
    QTest::addColumn<int>("endedSignals");

    QTest::newRow("runs to success") << "begin succeed"
                                     << "11"
                                     << "succeeded" << 1;
    QTest::newRow("pause and resume") << "begin pause resume succeed"
                                      << "1111"
                                      << "succeeded" << 1;
    QTest::newRow("fails") << "begin fail"
                           << "11"
                           << "failed" << 1;
    QTest::newRow("cancelled while paused") << "begin pause cancel"
                                            << "111"
                                            << "cancelled" << 1;
    // An idle job can be cancelled too, and that counts as an end: the signal comes although begin
    // never ran.
    QTest::newRow("cancelled before it began") << "cancel"
                                               << "1"
                                               << "cancelled" << 1;
    // The second begin is refused and the first run simply goes on.
    QTest::newRow("second begin while running") << "begin begin"
                                                << "10"
                                                << "running" << 0;
    QTest::newRow("pause when idle") << "pause"
                                     << "0"
                                     << "idle" << 0;
    QTest::newRow("resume when running") << "begin resume"
                                         << "10"
                                         << "running" << 0;
    QTest::newRow("pause twice") << "begin pause pause"
                                 << "110"
                                 << "paused" << 0;
    // The first ending wins. A failure or cancellation that arrives later is refused, the status
    // stays, and no second ended signal goes out.
    QTest::newRow("late failure after success") << "begin succeed fail"
                                                << "110"
                                                << "succeeded" << 1;
    QTest::newRow("cancel after failure") << "begin fail cancel"
                                          << "110"
                                          << "failed" << 1;
    QTest::newRow("pause after end") << "begin succeed pause"
                                     << "110"
                                     << "succeeded" << 1;
    // An ended job may begin again, and each run ends once, hence two signals.
    QTest::newRow("retry after failure") << "begin fail begin succeed"
                                         << "1111"
                                         << "succeeded" << 2;
}

void TestJob::transitions()
{
    QFETCH(QString, steps);
    QFETCH(QString, accepted);
    QFETCH(QString, status);
    QFETCH(int, endedSignals);

    ScriptedJob job;
    // Connected before the first step, because a script can end the job with that very step.
    QSignalSpy ended(&job, &Job::ended);
    QString got;
    // One character per step, so "begin pause pause" yields 110 and a mismatch shows which step
    // went wrong.
    for (const QString &step : steps.split(u' '))
        got += job.apply(step) ? u'1' : u'0';
    QCOMPARE(got, accepted);
    QCOMPARE(Job::statusName(job.status()), status);
    QCOMPARE(ended.count(), endedSignals);
    // Idle, running and paused must not count as ended.
    QCOMPARE(job.hasEnded(),
             status == u"succeeded" || status == u"failed" || status == u"cancelled");
    // The text is present exactly when the job has failed; in the retry row the text of the first
    // run must be gone.
    QCOMPARE(job.failureText().isEmpty(), job.status() != Job::Status::Failed);
}

void TestJob::progressStopsWithTheRun()
{
    ScriptedJob job;
    // Attached before begin so that the reset it announces is counted.
    QSignalSpy progressed(&job, &Job::progressed);
    job.apply(QStringLiteral("begin"));
    job.progress(10, 40);
    job.progress(10, 40); // unchanged: no signal
    QCOMPARE(job.fraction(), 0.25);
    job.apply(QStringLiteral("succeed"));
    // Progress reported after the end is dropped: the amount stays at 10, and neither this call
    // nor succeed adds a signal.
    job.progress(20, 40);
    QCOMPARE(job.doneAmount(), 10);
    QCOMPARE(progressed.count(), 2); // the reset at begin, then 10 of 40
}

void TestJob::aNewRunStartsClean()
{
    ScriptedJob job;
    job.apply(QStringLiteral("begin"));
    job.progress(5, 10);
    job.apply(QStringLiteral("fail"));
    QCOMPARE(job.failureText(), QStringLiteral("disk full"));
    // begin() has to clear the failure text and both amounts, or the retry would show the old
    // run's state.
    job.apply(QStringLiteral("begin"));
    QVERIFY(job.failureText().isEmpty());
    QCOMPARE(job.doneAmount(), 0);
    QCOMPARE(job.totalAmount(), 0);
    // With a total of 0 the fraction must be 0.0 and not the result of dividing zero by zero.
    QCOMPARE(job.fraction(), 0.0);
}

QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
