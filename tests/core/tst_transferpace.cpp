#include "TestEnvironment.h"

#include "core/EventPace.h"
#include "core/TransferPace.h"

#include <QList>
#include <QPair>

#include <memory>
#include <optional>
#include <utility>

namespace {
// (time, bytes received so far) of one look at a transfer.
using Steps = QList<QPair<qint64, qint64>>;
using Times = QList<qint64>;

// An event pace on a clock and a timer of the test's own: time moves only
// when the test says, and a wait that ends on the way runs its fetch at
// its own time.
struct PacedFetches {
    qint64 now = 0;
    std::optional<qint64> dueAt;
    Times fetched;
    std::unique_ptr<EventPace> pace;

    explicit PacedFetches(int spacingMs)
    {
        pace = std::make_unique<EventPace>([this] { fetched.append(now); }, spacingMs);
        pace->setClock([this] { return now; });
        pace->setTimer({[this](int ms) { dueAt = now + ms; }, [this] { dueAt.reset(); }});
    }
    // Time passes up to `to`, ending the waits on the way.
    void runTo(qint64 to)
    {
        while (dueAt && *dueAt <= to) {
            now = *std::exchange(dueAt, std::nullopt);
            pace->due();
        }
        now = to;
    }
    void eventAt(qint64 at)
    {
        runTo(at);
        pace->event();
    }
};
} // namespace

// The pace rules on their own, with the clock given by the test: a transfer
// whose bytes arrive at the given times either keeps the floor or fails at
// the end of the first window below it; announcements of a change that
// arrive at the given times cost fetches at the times the event pace says.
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

    // The first announcement fetches at once; while more come, one fetch
    // every spacing (3 s here) at most; the last one of a burst is always
    // followed by a fetch.
    void eventPace_data()
    {
        QTest::addColumn<Times>("events");
        QTest::addColumn<Times>("fetches");
        QTest::newRow("one") << Times{0} << Times{0};
        QTest::newRow("two close together") << Times{0, 100} << Times{0, 3000};
        Times burst(200, 500);
        QTest::newRow("200 at once") << burst << Times{500, 3500};
        // 200 announcements 50 ms apart over 10 s: a handful of fetches,
        // the last after the last announcement.
        Times stream;
        for (int i = 0; i < 200; ++i)
            stream.append(i * 50);
        QTest::newRow("200 over 10 s") << stream << Times{0, 3000, 6000, 9000, 12000};
        // 20 a second for 10 s, as a relay that floods can.
        Times flood;
        for (int i = 0; i < 200; ++i)
            flood.append(i * 50 + 25);
        QTest::newRow("20 a second") << flood << Times{25, 3025, 6025, 9025, 12025};
        QTest::newRow("far apart") << Times{0, 5000, 10000} << Times{0, 5000, 10000};
        QTest::newRow("exactly the spacing apart") << Times{0, 3000, 6000} << Times{0, 3000, 6000};
        QTest::newRow("one within, one after") << Times{0, 2000, 4000} << Times{0, 3000, 6000};
    }
    void eventPace()
    {
        QFETCH(Times, events);
        QFETCH(Times, fetches);
        PacedFetches f(3000);
        for (qint64 at : events)
            f.eventAt(at);
        f.runTo(events.last() + 60000);
        QCOMPARE(f.fetched, fetches);
        QVERIFY(!f.pace->waiting());
    }

    // A fetch that failed goes again by itself after growing waits, at most
    // a minute apart; an announcement meanwhile does not bring it forward;
    // a good answer starts the waits afresh. A reset forgets everything.
    void eventPaceAfterFailures()
    {
        PacedFetches f(3000);
        f.eventAt(0);
        for (int i = 0; i < 7; ++i) {
            f.pace->answered(false);
            QVERIFY(f.pace->waiting());
            f.pace->event();
            f.runTo(*f.dueAt);
        }
        QCOMPARE(f.fetched, (Times{0, 3000, 9000, 21000, 45000, 93000, 153000, 213000}));
        f.pace->answered(true);
        f.runTo(f.now + 100000);
        QCOMPARE(f.fetched.size(), 8);
        // Good again: the next failure waits the spacing.
        f.eventAt(f.now);
        f.pace->answered(false);
        f.runTo(f.now + 3000);
        QCOMPARE(f.fetched.size(), 10);
        QCOMPARE(f.fetched.last() - f.fetched[8], 3000);
        f.pace->answered(true);

        // A wait dropped by a reset fetches nothing; the next announcement
        // fetches at once.
        f.eventAt(f.now + 1);
        QVERIFY(f.pace->waiting());
        f.pace->reset();
        QVERIFY(!f.pace->waiting());
        f.runTo(f.now + 10000);
        QCOMPARE(f.fetched.size(), 10);
        f.eventAt(f.now);
        QCOMPARE(f.fetched.size(), 11);
        QCOMPARE(f.fetched.last(), f.now);
    }

    // Without a timer of the test's own, the wait runs on a real timer.
    void eventPaceWaitsOnItsOwnTimer()
    {
        int fetches = 0;
        EventPace pace([&] { ++fetches; }, 50);
        pace.event();
        QCOMPARE(fetches, 1);
        pace.event();
        pace.event();
        QVERIFY(pace.waiting());
        QCOMPARE(fetches, 1);
        QTRY_COMPARE(fetches, 2);
        QVERIFY(!pace.waiting());
    }
};

QUARNS_TEST_MAIN(TestTransferPace)
#include "tst_transferpace.moc"
