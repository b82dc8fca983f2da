#include "ClaimsTurnHeld.h"
#include "GameUpdaterRig.h"
#include "TestEnvironment.h"

#include "core/Job.h"
#include "services/InstallMarker.h"
#include "updates/DiskClaim.h"
#include "updates/GameInstallJob.h"
#include "updates/GameUpdater.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

namespace {

// The turn outlasts every wait of a test, so a GUI thread that waits for it
// is seen; it lets go by itself long before the test's own timeout.
constexpr int kHeldAtMostMs = 8000;

// The longest the GUI thread may go without its timer's tick while the
// turn is held: a wait for the turn there would take it all.
constexpr qint64 kLongestGapMs = 200;

// The longest gap between a timer's ticks on the GUI thread while it runs.
class GuiTicks : public QObject {
public:
    GuiTicks()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
        m_since.start();
    }
    qint64 longestGapMs() const { return std::max(m_longest, m_since.elapsed()); }

private:
    void tick() { m_longest = std::max(m_longest, m_since.restart()); }

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace

// An install whose disk claim waits for the user's launcher in another
// session (which holds the claims' turn) waits off the GUI thread: the
// window answers, the page says what it waits for, and a cancel or the
// launcher's end stops the wait with nothing claimed or placed.
class TestClaimTurnWait : public QObject, private GameUpdaterRig {
    Q_OBJECT

    int requestsOfAnyFile() const
    {
        int sum = 0;
        for (const auto &[path, size] : fiveFiles())
            sum += fileRequests(7, path);
        return sum;
    }

    // A first installation of game 7 that has reached the claim while the
    // turn is held elsewhere; null (and the test failed) otherwise.
    GameInstallJob *installUntilTheClaimWaits()
    {
        host(7, "1.0.0", fiveFiles());
        GameInstallJob *job = updater->install(7, installDir(7), QString());
        if (!job)
            return nullptr;
        const QPointer<GameInstallJob> watched(job);
        const bool waits = QTest::qWaitFor(
            [&] {
                return watched && watched->stageName() == "claiming" &&
                       watched->waitsForOtherLauncher();
            },
            5000);
        if (!waits) {
            qWarning() << "The claim did not wait; stage:"
                       << (watched ? watched->stageName() : QString("gone")) << events;
            return nullptr;
        }
        return job;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({7}));
        startUpdater(this);
    }
    void cleanup()
    {
        stop();
        QTRY_COMPARE_WITH_TIMEOUT(DiskClaim::totalOutstanding(), 0, 10000);
    }

    // The other launcher holds the turn: the install waits for it in the
    // stage that says so, the GUI thread ticks on time all the while, and
    // nothing is fetched until the turn is let go; then the install goes on
    // to its end.
    void anInstallWaitsForTheTurnOffTheGuiThread()
    {
        ClaimsTurnHeld turn(kHeldAtMostMs);
        QVERIFY(turn.isHeld());
        GuiTicks ticks;
        host(7, "1.0.0", fiveFiles());
        const QPointer<GameInstallJob> job = updater->install(7, installDir(7), QString());
        QVERIFY(job);
        // The check, then the claim's wait: the window answers throughout.
        QTest::qWait(2000);
        QVERIFY2(ticks.longestGapMs() < kLongestGapMs,
                 qPrintable(QString::number(ticks.longestGapMs())));
        QTRY_VERIFY(job && job->stageName() == "claiming");
        QVERIFY(job->waitsForOtherLauncher());
        QVERIFY(job->isRunning());
        QVERIFY(job->isActive());
        QVERIFY(updater->isBusy(7));
        QCOMPARE(updater->workingGameIds(), QList<int>{7});
        QTest::qWait(500);
        QVERIFY2(ticks.longestGapMs() < kLongestGapMs,
                 qPrintable(QString::number(ticks.longestGapMs())));
        QCOMPARE(job->stageName(), "claiming");
        QCOMPARE(requestsOfAnyFile(), 0);
        QCOMPARE(DiskClaim::totalOutstanding(), 0);
        // A second ask while it waits starts nothing more.
        updater->downloadUpdate(7);
        QVERIFY(!updater->install(7, installDir(7), QString()));
        QCOMPARE(updater->job(7), job.data());

        QSignalSpy changed(job.data(), &GameInstallJob::stateChanged);
        turn.release();
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(!changed.isEmpty());
        QVERIFY(QFileInfo::exists(installDir(7) + "/" + installMarkerFileName()));
        for (const auto &[path, size] : fiveFiles())
            QCOMPARE(fileRequests(7, path), 1);
        QTRY_COMPARE(DiskClaim::totalOutstanding(), 0);
    }

    // A cancel while the claim waits ends the job as cancelled at once:
    // nothing is claimed, no folder made, nothing fetched, also once the
    // turn is let go; a download asked for again then goes to its end.
    void aCancelWhileTheClaimWaitsLeavesNothing()
    {
        ClaimsTurnHeld turn(kHeldAtMostMs);
        QVERIFY(turn.isHeld());
        GameInstallJob *job = installUntilTheClaimWaits();
        QVERIFY(job);
        QSignalSpy cancelled(job, &GameInstallJob::cancelled);
        updater->cancelDownload(7);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(job->status(), Job::Status::Cancelled);
        QCOMPARE(job->stageName(), "stopped");
        QVERIFY(!job->waitsForOtherLauncher());
        QVERIFY(!updater->isBusy(7));
        QVERIFY(updater->workingGameIds().isEmpty());

        turn.release();
        QTest::qWait(1000);
        QCOMPARE(DiskClaim::totalOutstanding(), 0);
        QVERIFY(!QFileInfo::exists(installDir(7)));
        QCOMPARE(requestsOfAnyFile(), 0);
        QVERIFY(!events.contains("downloadComplete:7:" + installDir(7)));
        QCOMPARE(job->status(), Job::Status::Cancelled);

        // The turn the cancelled wait asked for is free for what follows.
        updater->downloadUpdate(7);
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(QFileInfo::exists(installDir(7) + "/" + installMarkerFileName()));
    }

    // The launcher ends (its updater and jobs with it) while the claim
    // waits: the wait ends at once, and nothing is claimed or placed.
    void theLauncherEndsWhileTheClaimWaits()
    {
        ClaimsTurnHeld turn(kHeldAtMostMs);
        QVERIFY(turn.isHeld());
        QVERIFY(installUntilTheClaimWaits());
        QElapsedTimer ending;
        ending.start();
        updater.reset();
        QVERIFY2(ending.elapsed() < 2000, qPrintable(QString::number(ending.elapsed())));
        QVERIFY(turn.isHeld());
        QTRY_COMPARE(DiskClaim::totalOutstanding(), 0);
        turn.release();
        QTest::qWait(500);
        QCOMPARE(DiskClaim::totalOutstanding(), 0);
        QVERIFY(!QFileInfo::exists(installDir(7)));
        QCOMPARE(requestsOfAnyFile(), 0);
    }

    // A pause asked for while the claim waits holds the download that
    // follows the turn; a resume lets it go to its end.
    void aPauseWhileTheClaimWaitsHoldsTheDownload()
    {
        ClaimsTurnHeld turn(kHeldAtMostMs);
        QVERIFY(turn.isHeld());
        GameInstallJob *job = installUntilTheClaimWaits();
        QVERIFY(job);
        updater->pauseDownload(7);
        QVERIFY(job->isPaused());
        QCOMPARE(job->status(), Job::Status::Paused);
        turn.release();
        QTRY_COMPARE_WITH_TIMEOUT(job->stageName(), "downloading", 10000);
        QVERIFY(job->isPaused());
        QVERIFY(!job->waitsForOtherLauncher());
        QTest::qWait(500);
        QCOMPARE(requestsOfAnyFile(), 0);
        updater->resumeDownload(7);
        QVERIFY(waitFor("installComplete:7"));
    }
};

QUARNS_TEST_MAIN(TestClaimTurnWait)
#include "tst_claimturnwait.moc"
