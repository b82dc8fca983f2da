#include "TestEnvironment.h"

#include "core/TransferPace.h"

#include <QList>
#include <QPair>

namespace {
// (time, bytes received so far) of one look at a transfer.
using Steps = QList<QPair<qint64, qint64>>;
} // namespace

// The pace rule on its own, with the clock given by the test: a transfer
// whose bytes arrive at the given times either keeps the floor or fails at
// the end of the first window below it.
class TestTransferPace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windows_data()
    {
        // A floor of 1000 bytes a second over windows of 1000 ms. Each step
        // is (time, bytes received so far), judged in order; failsAt is the
        // index of the first step judged too slow, -1 for none.
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("failsAt");
        QTest::newRow("steady line at the floor")
            << Steps{{0, 1}, {500, 500}, {1000, 1001}, {2000, 2001}, {3000, 3001}} << -1;
        QTest::newRow("a byte a second") << Steps{{0, 1}, {999, 2}, {1000, 2}} << 2;
        QTest::newRow("fast, then a drip") << Steps{{0, 1}, {1000, 100000}, {2000, 100500}} << 2;
        // Not judged before its window is over, however little came.
        QTest::newRow("nothing yet, window not over") << Steps{{0, 1}, {999, 1}} << -1;
        // A burst at the end of a slow window still brings the average up.
        QTest::newRow("burst at the end") << Steps{{0, 1}, {900, 2}, {1000, 1001}} << -1;
        // A timer that fires late judges the whole time that passed.
        QTest::newRow("late look, average held") << Steps{{0, 1}, {5000, 5001}, {6000, 6001}} << -1;
        QTest::newRow("late look, average below") << Steps{{0, 1}, {5000, 4000}} << 1;
        // Each window stands alone: an early surplus does not carry over.
        QTest::newRow("surplus does not carry") << Steps{{0, 1}, {1000, 50001}, {2000, 50002}} << 2;
    }
    void windows()
    {
        QFETCH(Steps, steps);
        QFETCH(int, failsAt);
        TransferPace pace({1000, 1000});
        QVERIFY(!pace.isRunning());
        pace.restart(steps.first().first, steps.first().second);
        int failed = -1;
        for (int i = 1; i < steps.size() && failed < 0; ++i) {
            if (!pace.keepsPace(steps[i].first, steps[i].second))
                failed = i;
        }
        QCOMPARE(failed, failsAt);
    }

    void disabledOrNotStartedNeverFails()
    {
        TransferPace off;
        QVERIFY(!off.isEnabled());
        off.restart(0, 0);
        QVERIFY(off.keepsPace(1000000, 0));

        TransferPace waiting({1000, 1000});
        QVERIFY(waiting.isEnabled());
        QVERIFY(waiting.keepsPace(1000000, 0));
        waiting.restart(10, 1);
        QVERIFY(waiting.isRunning());
        waiting.reset();
        QVERIFY(!waiting.isRunning());
        QVERIFY(waiting.keepsPace(1000000, 1));
    }

    // A restart (the disk held the transfer back) begins a new window.
    void restartBeginsANewWindow()
    {
        TransferPace pace({1000, 1000});
        pace.restart(0, 1);
        QCOMPARE(pace.msUntilWindowEnds(400), 600);
        pace.restart(900, 1);
        QCOMPARE(pace.windowEndsAt(), 1900);
        QVERIFY(pace.keepsPace(1000, 1));
        QVERIFY(!pace.keepsPace(1900, 1));
        QCOMPARE(pace.msUntilWindowEnds(5000), 1);
    }

    // Figures far beyond any real transfer neither wrap nor pass wrongly.
    void hugeFigures()
    {
        TransferPace pace({qint64(1) << 40, qint64(1) << 40});
        pace.restart(0, 0);
        QVERIFY(!pace.keepsPace(qint64(1) << 41, qint64(1) << 53));
        TransferPace fine({1, 1000});
        fine.restart(0, 0);
        QVERIFY(fine.keepsPace(1000, qint64(1) << 62));
    }
};

QUARNS_TEST_MAIN(TestTransferPace)
#include "tst_transferpace.moc"
