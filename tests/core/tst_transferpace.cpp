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
using Outcome = EventPace::Outcome;

// An event pace on a clock and a timer of the test's own: time moves only
// when the test says, and a wait or a fetch that ends on the way does so
// at its own time. Each fetch ends `fetchMs` after it started with
// `outcome` and `cost`; with a `fetchMs` below 0 the test tells the ends.
struct PacedFetches {
    qint64 now = 0;
    std::optional<qint64> dueAt;
    std::optional<qint64> endsAt;
    Times fetched;
    qint64 fetchMs = -1;
    Outcome outcome = Outcome::Nothing;
    int cost = 1;
    std::unique_ptr<EventPace> pace;

    explicit PacedFetches(int spacingMs)
    {
        pace = std::make_unique<EventPace>(
            [this] {
                fetched.append(now);
                if (fetchMs >= 0)
                    endsAt = now + fetchMs;
                return true;
            },
            spacingMs);
        pace->setClock([this] { return now; });
        pace->setTimer({[this](int ms) { dueAt = now + ms; }, [this] { dueAt.reset(); }});
    }
    // Time passes up to `to`, ending the fetches and the waits on the way.
    void runTo(qint64 to)
    {
        for (;;) {
            const bool end = endsAt && *endsAt <= to && (!dueAt || *endsAt <= *dueAt);
            if (end) {
                now = *std::exchange(endsAt, std::nullopt);
                pace->answered(outcome, cost);
            } else if (dueAt && *dueAt <= to) {
                now = *std::exchange(dueAt, std::nullopt);
                pace->due();
            } else {
                break;
            }
        }
        now = to;
    }
    void eventAt(qint64 at)
    {
        runTo(at);
        pace->event();
    }
};

Times every(qint64 stepMs, int count, qint64 from = 0)
{
    Times times;
    for (int i = 0; i < count; ++i)
        times.append(from + i * stepMs);
    return times;
}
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

    // Announcements at the given times, each fetch taking `fetchMs` and
    // bringing `outcome` at `cost` requests, cost fetches at the times the
    // event pace says (spacing 3 s). What brought something new never holds
    // back the next announcement; empty fetches do from the second in a row
    // on, more each time; past the budget (more than 20 announcements, or
    // 20 requests, within 10 s) the spacing holds whatever they brought. The
    // waits count from the end of the last fetch.
    void eventPace_data()
    {
        QTest::addColumn<Times>("events");
        QTest::addColumn<int>("fetchMs");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("cost");
        QTest::addColumn<Times>("fetches");
        const Outcome nothing = Outcome::Nothing;
        const Outcome changed = Outcome::Changed;
        QTest::newRow("one") << Times{0} << 100 << nothing << 1 << Times{0};
        // The first empty fetch may have read an echo of a change.
        QTest::newRow("an empty fetch, then another announcement")
            << Times{0, 1000} << 100 << nothing << 1 << Times{0, 1000};
        QTest::newRow("empty ones close together")
            << Times{0, 200, 400, 600} << 100 << nothing << 1 << Times{0, 200, 3300};
        // Those that come while a fetch is under way wait for its end.
        QTest::newRow("200 at once") << Times(200, 500) << 100 << nothing << 1 << Times{500, 3600};
        QTest::newRow("200 at once, each bringing something")
            << Times(200, 500) << 100 << changed << 1 << Times{500, 3600};
        // 200 empty ones 50 ms apart over 10 s: a handful of fetches, ever
        // further apart (at most four spacings), the last after the last.
        QTest::newRow("200 empty over 10 s")
            << every(50, 200) << 100 << nothing << 1 << Times{0, 100, 3200, 9300, 21400};
        QTest::newRow("20 empty a second, offset")
            << every(50, 200, 25) << 100 << nothing << 1 << Times{25, 125, 3225, 9325, 21425};
        QTest::newRow("far apart")
            << Times{0, 5000, 10000} << 100 << nothing << 1 << Times{0, 5000, 10000};
        QTest::newRow("empty, exactly the spacing after the end")
            << Times{0, 200, 3300, 6400} << 100 << nothing << 1 << Times{0, 200, 3300, 9400};
        // A conversation: every announcement brings a message and is
        // fetched at once, also one that comes while a fetch is under way.
        QTest::newRow("messages half a second apart")
            << every(500, 5) << 100 << changed << 1 << every(500, 5);
        QTest::newRow("a second message during the fetch of the first")
            << Times{0, 50} << 100 << changed << 1 << Times{0, 100};
        // Each brings something, ten a second: they go at once until the
        // end of a fetch finds more than 20 within 10 s; then the spacing
        // holds from that end.
        QTest::newRow("past the budget of announcements")
            << every(100, 30) << 10 << changed << 1 << (every(100, 21) << 5010);
        // A list of 40 pages that took 500 ms, an announcement a second:
        // each waits the spacing after the last one's end.
        QTest::newRow("many pages, past the budget of requests")
            << every(1000, 10) << 500 << changed << 40 << Times{0, 3500, 7000, 10500};
    }
    void eventPace()
    {
        QFETCH(Times, events);
        QFETCH(int, fetchMs);
        QFETCH(Outcome, outcome);
        QFETCH(int, cost);
        QFETCH(Times, fetches);
        PacedFetches f(3000);
        f.fetchMs = fetchMs;
        f.outcome = outcome;
        f.cost = cost;
        for (qint64 at : events)
            f.eventAt(at);
        f.runTo(events.last() + 60000);
        QCOMPARE(f.fetched, fetches);
        QVERIFY(!f.pace->waiting());
        QVERIFY(!f.pace->fetching());
    }

    // A fetch that failed goes again by itself after growing waits, at most
    // a minute apart; an announcement meanwhile does not bring it forward;
    // a good answer starts the waits afresh. A reset forgets everything.
    void eventPaceAfterFailures()
    {
        PacedFetches f(3000);
        f.eventAt(0);
        for (int i = 0; i < 7; ++i) {
            f.pace->answered(Outcome::Failed);
            QVERIFY(f.pace->waiting());
            f.pace->event();
            f.runTo(*f.dueAt);
        }
        QCOMPARE(f.fetched, (Times{0, 3000, 9000, 21000, 45000, 93000, 153000, 213000}));
        f.pace->answered(Outcome::Nothing);
        f.runTo(f.now + 100000);
        QCOMPARE(f.fetched.size(), 8);
        // Good again: the next failure waits the spacing.
        f.eventAt(f.now);
        f.pace->answered(Outcome::Failed);
        f.runTo(f.now + 3000);
        QCOMPARE(f.fetched.size(), 10);
        QCOMPARE(f.fetched.last() - f.fetched[8], 3000);
        f.pace->answered(Outcome::Nothing);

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

    // A fetch that could not go leaves nothing to wait for; the end of a
    // fetch the pace did not start changes nothing; an end that is never
    // told stops the pace for a minute at most.
    void eventPaceEnds()
    {
        PacedFetches f(3000);
        bool goes = false;
        int asked = 0;
        f.pace = std::make_unique<EventPace>(
            [&] {
                ++asked;
                f.fetched.append(f.now);
                return goes;
            },
            3000);
        f.pace->setClock([&f] { return f.now; });
        f.pace->setTimer({[&f](int ms) { f.dueAt = f.now + ms; }, [&f] { f.dueAt.reset(); }});
        f.eventAt(0);
        f.eventAt(10);
        QCOMPARE(asked, 2);
        QVERIFY(!f.pace->fetching() && !f.pace->waiting());
        f.pace->answered(Outcome::Failed);
        f.runTo(100000);
        QCOMPARE(asked, 2);

        goes = true;
        f.eventAt(100000);
        QVERIFY(f.pace->fetching());
        f.eventAt(100010);
        QVERIFY(f.pace->waiting());
        f.runTo(100000 + EventPace::kLongestAnswerMs - 1);
        QCOMPARE(asked, 3);
        f.runTo(100000 + EventPace::kLongestAnswerMs);
        QCOMPARE(f.fetched.last(), 100000 + EventPace::kLongestAnswerMs);
        QVERIFY(f.pace->fetching() && !f.pace->waiting());
        // A reset forgets the fetch under way: its end counts for nothing.
        f.pace->reset();
        QVERIFY(!f.pace->fetching());
        f.pace->answered(Outcome::Failed);
        QVERIFY(!f.pace->waiting());
        QVERIFY(!f.dueAt);
    }

    // Without a timer of the test's own, the wait runs on a real timer.
    void eventPaceWaitsOnItsOwnTimer()
    {
        int fetches = 0;
        EventPace pace(
            [&] {
                ++fetches;
                return true;
            },
            50);
        // Two empty fetches in a row: the next announcement waits.
        pace.event();
        pace.answered(Outcome::Nothing);
        pace.event();
        pace.answered(Outcome::Nothing);
        QCOMPARE(fetches, 2);
        pace.event();
        pace.event();
        QVERIFY(pace.waiting());
        QCOMPARE(fetches, 2);
        QTRY_COMPARE(fetches, 3);
        QVERIFY(!pace.waiting());
    }
};

QUARNS_TEST_MAIN(TestTransferPace)
#include "tst_transferpace.moc"
