#include "ClaimsTurnHeld.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "platform/FileLock.h"
#include "updates/DiskClaim.h"
#include "updates/DiskClaimDecision.h"
#include "updates/DiskClaimFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr quint64 kDisk = 77;

// A lock file held by another process (flock), as the user's launcher in
// another session holds it; it lets go when released or killed.
class HeldElsewhere {
public:
    explicit HeldElsewhere(const QString &path)
    {
        m_holder.start(QStringLiteral("flock"),
                       {QStringLiteral("--close"), path, QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo held; exec cat")});
        const QDeadlineTimer deadline(20000);
        while (!m_holder.canReadLine() && m_holder.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            m_holder.waitForReadyRead(100);
        m_held = m_holder.readLine().trimmed() == "held";
    }
    ~HeldElsewhere() { release(); }
    bool isHeld() const { return m_held; }
    void release()
    {
        m_held = false;
        if (m_holder.state() == QProcess::NotRunning)
            return;
        m_holder.closeWriteChannel();
        if (!m_holder.waitForFinished(10000))
            m_holder.kill();
        m_holder.waitForFinished(10000);
    }

private:
    QProcess m_holder;
    bool m_held = false;
};

} // namespace

// The turn in which the user's launchers decide on their disk claims: one
// the other launcher holds is waited for however long, never decided
// without; and a claims folder that is a link is read where it is written.
class TestDiskClaimTurn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A disk of its own: 10 MiB beyond the reserve.
        DiskClaim::setFreeSpaceLook([](const QString &, quint64 *disk, qint64 *free) {
            *disk = kDisk;
            *free = DiskClaim::kReserve + 10 * kMiB;
            return true;
        });
    }
    void cleanup() { DiskClaim::setFreeSpaceLook({}); }

    // The other launcher holds the turn longer than a decision takes (its
    // disk answers slowly) and grants 8 of the 10 MiB in it: this
    // launcher's claim of 8 MiB waits for it, then sees the other's claim
    // and is refused; the same free bytes are never granted twice.
    void aTurnHeldElsewhereIsWaitedFor()
    {
        const QString folder = DiskClaimFiles::defaultFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString games = TestEnvironment::root() + "/turn-games";
        QVERIFY(QDir().mkpath(games));
        HeldElsewhere turn(folder + "/.turn");
        QVERIFY(turn.isHeld());

        std::shared_ptr<DiskClaim> mine;
        std::atomic_bool decided{false};
        std::thread decision([&] {
            mine = DiskClaim::make(games, 8 * kMiB);
            decided = true;
        });
        // Longer than the old wait (2 s): not decided alone.
        QTest::qWait(2500);
        QVERIFY(!decided);

        // The other launcher's decision, told in its turn: its claims file,
        // held for as long as it runs.
        const QString theirs = folder + "/claims-1-00000000000000aa";
        {
            QFile file(theirs);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write(QByteArray::number(kDisk) + ' ' + QByteArray::number(8 * kMiB) +
                               '\n') > 0);
        }
        HeldElsewhere claim(theirs);
        QVERIFY(claim.isHeld());
        turn.release();
        decision.join();
        QVERIFY(decided);
        QVERIFY(!mine);

        // Once the other launcher is gone, its claim goes with it.
        claim.release();
        mine = DiskClaim::make(games, 8 * kMiB);
        QVERIFY(mine);
        QVERIFY(!QFileInfo::exists(theirs));
    }

    // A claims folder that is a link: the claims written through it are the
    // claims read through it, by every launcher, and that is said; a lock
    // file in the folder that cannot be used is said and the folder's lock
    // is the turn.
    void aLinkedClaimsFolderIsFollowedByWriterAndReader_data()
    {
        QTest::addColumn<bool>("turnIsAFolder");
        QTest::newRow("a usable turn") << false;
        QTest::newRow("a folder in the turn's place") << true;
    }
    void aLinkedClaimsFolderIsFollowedByWriterAndReader()
    {
        QFETCH(bool, turnIsAFolder);
        const QString real = TestEnvironment::root() + "/claims-real-" + QTest::currentDataTag();
        const QString link = TestEnvironment::root() + "/claims-link-" + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(real));
        QVERIFY(QFile::link(real, link));
        if (turnIsAFolder)
            QVERIFY(QDir().mkpath(real + "/.turn"));
        LogCapture log;
        DiskClaimFiles one(link);
        DiskClaimFiles other(link);
        QVERIFY(one.takeTurn(true));
        QVERIFY(one.tell({{kDisk, 5 * kMiB}}));
        // The other's turn waits for this one's.
        QVERIFY(!other.takeTurn(false));
        one.endTurn();
        QVERIFY(other.takeTurn(true));
        QCOMPARE(other.othersOn(kDisk), 5 * kMiB);
        other.endTurn();
        QVERIFY(one.isUsable());
        QVERIFY(other.isUsable());
        QVERIFY(log.contains("Disk claims: " + link + " is a link to " + real + " - followed"));
        QCOMPARE(log.contains("Disk claims: the lock file in " + link +
                              " cannot be used (something else is in its place) - the launchers "
                              "take the folder's lock instead"),
                 turnIsAFolder);
    }

    // A decision whose turn is free is made at once, on the thread that
    // asks, and its claims made in that one turn.
    void aDecisionWithAFreeTurnIsMadeAtOnce()
    {
        const QString games = TestEnvironment::root() + "/turn-games";
        QVERIFY(QDir().mkpath(games));
        DiskClaimDecision decision;
        QSignalSpy decided(&decision, &DiskClaimDecision::decided);
        std::thread::id where;
        std::shared_ptr<DiskClaim> one;
        std::shared_ptr<DiskClaim> two;
        QVERIFY(decision.decideNowOrSoon([&] {
            where = std::this_thread::get_id();
            one = DiskClaim::make(games, 4 * kMiB);
            two = DiskClaim::make(games, 4 * kMiB);
        }));
        QCOMPARE(where, std::this_thread::get_id());
        QVERIFY(one && two);
        QVERIFY(!decision.waitsForOtherLauncher());
        QVERIFY(!DiskClaim::make(games, 3 * kMiB));
        QTest::qWait(50);
        QCOMPARE(decided.size(), 0);
    }

    // The other launcher holds the turn: the asking thread goes on at once
    // and is told that the decision waits for it; the decision is made on
    // another thread once the turn is let go, never before.
    void aDecisionWaitsForTheTurnOffTheAskingThread()
    {
        const QString games = TestEnvironment::root() + "/turn-games";
        QVERIFY(QDir().mkpath(games));
        ClaimsTurnHeld turn(8000);
        QVERIFY(turn.isHeld());
        std::atomic_bool made{false};
        DiskClaimDecision decision;
        QSignalSpy waiting(&decision, &DiskClaimDecision::waitingForOtherLauncher);
        QSignalSpy decided(&decision, &DiskClaimDecision::decided);
        auto where = std::make_shared<std::thread::id>();
        auto claim = std::make_shared<std::shared_ptr<DiskClaim>>();
        QElapsedTimer asking;
        asking.start();
        QVERIFY(!decision.decideNowOrSoon([&made, where, claim, games] {
            *where = std::this_thread::get_id();
            *claim = DiskClaim::make(games, 8 * kMiB);
            made = true;
        }));
        QVERIFY2(asking.elapsed() < 500, qPrintable(QString::number(asking.elapsed())));
        QVERIFY(waiting.wait(5000));
        QVERIFY(decision.waitsForOtherLauncher());
        QTest::qWait(500);
        QVERIFY(!made);
        QCOMPARE(decided.size(), 0);

        turn.release();
        QVERIFY(decided.wait(10000));
        QVERIFY(made);
        QVERIFY(*where != std::this_thread::get_id());
        QVERIFY(*claim);
        QVERIFY(!decision.waitsForOtherLauncher());
        QCOMPARE(waiting.size(), 1);
    }

    // Another thread of this launcher (a download that grows its claim)
    // already waits for the other launcher's hold of the turn: a decision
    // behind it waits for that launcher too, and says so.
    void aDecisionBehindThisLaunchersOwnWaitSaysWhatItWaitsFor()
    {
        const QString games = TestEnvironment::root() + "/turn-games";
        QVERIFY(QDir().mkpath(games));
        ClaimsTurnHeld turn(8000);
        QVERIFY(turn.isHeld());
        std::atomic_bool grown{false};
        std::thread download([&] {
            const std::shared_ptr<DiskClaim> claim = DiskClaim::make(games, kMiB);
            grown = bool(claim);
        });
        const auto joined = qScopeGuard([&] {
            turn.release();
            download.join();
        });
        // The download's thread is in its wait.
        QTest::qWait(300);
        QVERIFY(!grown);
        {
            DiskClaimDecision decision;
            QSignalSpy waiting(&decision, &DiskClaimDecision::waitingForOtherLauncher);
            QSignalSpy decided(&decision, &DiskClaimDecision::decided);
            QVERIFY(!decision.decideNowOrSoon([] {}));
            QVERIFY(waiting.wait(5000));
            QVERIFY(decision.waitsForOtherLauncher());
            QCOMPARE(decided.size(), 0);
            turn.release();
            QVERIFY(decided.wait(10000));
        }
        QTRY_VERIFY(grown);
    }

    // A wait stopped (a cancel) or ended with its object (the job's end,
    // the launcher's) ends at once, while the other launcher still holds
    // the turn: nothing is decided, then or after the turn is let go, and
    // the turn is free for the next decision.
    void aStoppedWaitDecidesNothing_data()
    {
        QTest::addColumn<bool>("ended");
        QTest::newRow("stopped") << false;
        QTest::newRow("its object ended") << true;
    }
    void aStoppedWaitDecidesNothing()
    {
        QFETCH(bool, ended);
        const QString games = TestEnvironment::root() + "/turn-games";
        QVERIFY(QDir().mkpath(games));
        ClaimsTurnHeld turn(8000);
        QVERIFY(turn.isHeld());
        auto made = std::make_shared<std::atomic_bool>(false);
        auto *decision = new DiskClaimDecision;
        const QPointer<DiskClaimDecision> alive(decision);
        QSignalSpy decided(decision, &DiskClaimDecision::decided);
        QVERIFY(!decision->decideNowOrSoon([made, games] {
            const std::shared_ptr<DiskClaim> claim = DiskClaim::make(games, 8 * kMiB);
            *made = true;
        }));
        QTRY_VERIFY(decision->waitsForOtherLauncher());
        QElapsedTimer ending;
        ending.start();
        if (ended)
            delete decision;
        else
            decision->stop();
        QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
        QVERIFY(turn.isHeld());
        turn.release();
        QTest::qWait(500);
        QVERIFY(!*made);
        if (alive) {
            QCOMPARE(decided.size(), 0);
            delete decision;
        }
        QCOMPARE(DiskClaim::totalOutstanding(), 0);
        // The turn came back: a claim is decided at once.
        DiskClaimDecision next;
        std::shared_ptr<DiskClaim> claim;
        QVERIFY(next.decideNowOrSoon([&] { claim = DiskClaim::make(games, 8 * kMiB); }));
        QVERIFY(claim);
    }
};

QUARNS_TEST_MAIN(TestDiskClaimTurn)
#include "tst_diskclaimturn.moc"
