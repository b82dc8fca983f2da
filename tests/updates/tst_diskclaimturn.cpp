#include "LogCapture.h"
#include "TestEnvironment.h"

#include "platform/FileLock.h"
#include "updates/DiskClaim.h"
#include "updates/DiskClaimFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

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
};

QUARNS_TEST_MAIN(TestDiskClaimTurn)
#include "tst_diskclaimturn.moc"
