/*
 * Plays timed scripts into a TransferRateMeter and checks the figure it gives. script_data()
 * builds the rows and script() runs each on a new meter whose clock is a local variable, so no
 * case waits for real time. The expected rates fit a 2 s warm-up and a 5 s window, both counted on
 * that clock. A last case counts the change signals.
 */
#include "TestEnvironment.h"

#include "qml/views/library/TransferRateMeter.h"

#include <QSignalSpy>
#include <QTest>

// The meter with a clock of the test's: each case is a script of steps
// "t=<ms>" (the clock), "b=<bytes>" (a progress report), "run"/"stop", and
// "rate=<bytes per second>" or "rate=none" (what the meter says then).
class TestTransferRateMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before script() and then runs script() once for each row. Clock values
    // are milliseconds and byte values are running totals, not increments.
    void script_data()
    {
        QTest::addColumn<QStringList>("steps");
        // 1 MiB per second, reported every 500 ms.
        QStringList steady{"run"};
        // Seventeen reports, the last at t=8000 with 8388608 bytes, so the run outlasts the 5 s
        // window; 524288 bytes in each half second make 1048576 per second.
        for (int i = 0; i <= 16; ++i)
            steady << QStringLiteral("t=%1").arg(i * 500) << QStringLiteral("b=%1").arg(i * 524288);
        // The warm-up's edge: 1999 ms still gives no figure, and at 2000 ms 2097152 bytes over 2 s
        // give 1048576.
        QTest::newRow("steady: nothing before 2 s, then the true rate")
            << (QStringList{"run", "t=0", "b=0", "t=500", "b=524288", "rate=none", "t=1999",
                            "b=2095104", "rate=none", "t=2000", "b=2097152", "rate=1048576"});
        QTest::newRow("steady over the whole window") << (steady << "rate=1048576");
        // Only the 500000 bytes between t=5000 and t=10000 count, over 5 s; an average since the
        // start would be 550000.
        QTest::newRow("slower in the window's last part counts only the window") << (QStringList{
            "run", "t=0", "b=0", "t=5000", "b=5000000", "t=10000", "b=5500000", "rate=100000"});
        // At t=7999 the window begins at 2999, one millisecond before the last growth. That
        // millisecond's share is 1000 bytes, and over 5 s it makes 200. One millisecond later
        // nothing is left, and repeating the same total at t=9000 is no growth.
        QTest::newRow("stalled: the figure goes after 5 s without bytes") << (QStringList{
            "run", "t=0", "b=0", "t=3000", "b=3000000", "rate=1000000", "t=7999", "update",
            "rate=200", "t=8000", "update", "rate=none", "t=9000", "b=3000000", "rate=none"});
        // The new 1000000 bytes are spread over the 7 s since the last growth at t=3000, not over
        // the second since the stall was noticed: 1000000 / 7 = 142857.14.
        QTest::newRow("stalled, then bytes again")
            << (QStringList{"run", "t=0", "b=0", "t=3000", "b=3000000", "t=9000", "update",
                            "rate=none", "t=10000", "b=4000000", "rate=142857.142857"});
        // The first report after the resume, 3000000 at t=20100, is the new base. Exactly 2 s
        // later the total has grown by 1100000, hence 550000; counting from "run" at t=20000 would
        // give about 523810.
        QTest::newRow("resumed: a new warm-up, growth counted from the resume")
            << (QStringList{"run", "t=0", "b=0", "t=3000", "b=3000000", "rate=1000000", "stop",
                            "rate=none", "t=20000", "run", "t=20100", "b=3000000", "t=21000",
                            "b=3500000", "rate=none", "t=22100", "b=4100000", "rate=550000"});
        // A total below the one before it can't be growth, so 1000 at t=3500 becomes the base:
        // 2500000 bytes in the next 2.5 s give 1000000.
        QTest::newRow("a new transfer counting from 0 restarts the measurement")
            << (QStringList{"run", "t=0", "b=0", "t=3000", "b=3000000", "t=3500", "b=1000",
                            "rate=none", "t=6000", "b=2501000", "rate=1000000"});
        QTest::newRow("unknown total: only the growth matters")
            << (QStringList{"run", "t=0", "b=0", "t=2500", "b=250000", "rate=100000"});
        QTest::newRow("not running: reports are ignored")
            << (QStringList{"t=0", "b=0", "t=3000", "b=3000000", "update", "rate=none"});
    }

    // Applies the steps in order; a failed check returns at once, so a row's later steps do not
    // run.
    void script()
    {
        QFETCH(QStringList, steps);
        // Declared before the meter because the clock lambda refers to it, so it outlives the
        // meter.
        qint64 now = 0;
        TransferRateMeter meter;
        meter.setClock([&now] { return now; });
        for (const QString &step : steps) {
            const QString value = step.section('=', 1);
            // Moves the clock only; the meter hears nothing of it, which is why rows without a new
            // report follow it with "update".
            if (step.startsWith("t="))
                now = value.toLongLong();
            else if (step.startsWith("b="))
                meter.addBytes(value.toLongLong());
            else if (step == "run")
                meter.setRunning(true);
            else if (step == "stop")
                meter.setRunning(false);
            else if (step == "update")
                meter.update();
            else if (step == "rate=none")
                QVERIFY2(meter.bytesPerSecond() < 0,
                         qPrintable(step + " at t=" + QString::number(now) + ", got " +
                                    QString::number(meter.bytesPerSecond())));
            else if (step.startsWith("rate="))
                QVERIFY2(qAbs(meter.bytesPerSecond() - value.toDouble()) < 1.0,
                         qPrintable(step + " at t=" + QString::number(now) + ", got " +
                                    QString::number(meter.bytesPerSecond(), 'f', 6)));
        }
    }

    // Reports at 0 and 1000 ms fall in the warm-up and leave the figure unset, so no signal comes.
    // The one at 2000 ms sets it (first signal), and stopping takes it back to -1 (second signal).
    void notifiesOnlyOnChange()
    {
        qint64 now = 0;
        TransferRateMeter meter;
        meter.setClock([&now] { return now; });
        QSignalSpy changed(&meter, &TransferRateMeter::bytesPerSecondChanged);
        meter.setRunning(true);
        meter.addBytes(0);
        now = 1000;
        meter.addBytes(1000);
        QCOMPARE(changed.size(), 0);
        now = 2000;
        meter.addBytes(2000);
        QCOMPARE(changed.size(), 1);
        meter.setRunning(false);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(meter.bytesPerSecond(), -1.0);
    }
};

QUARNS_TEST_MAIN(TestTransferRateMeter)
#include "tst_transferratemeter.moc"
