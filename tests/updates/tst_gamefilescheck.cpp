/*
 * Runs GameFilesCheck on a temporary folder and a pool of four threads, and looks at what it
 * reports and when. Tests of the findings write real files and go through run(), which starts a
 * check and turns a missing or second report into no value. Tests of timing replace the file
 * comparison with a lambda that waits at a semaphore, so a check can be cancelled, destroyed or
 * started anew while it is under way. Such a test has to hand out a permit for every listed file,
 * or a worker could stay blocked and the wait for the pool would not end.
 */
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "updates/FileDigest.h"
#include "updates/GameFilesCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

namespace {

QString digestOf(const QByteArray &bytes)
{
    // sha256Hex reads from a device, so the bytes are wrapped in a buffer that is opened for
    // reading first.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return sha256Hex(buffer);
}

QJsonObject entry(const QString &path, const QByteArray &bytes)
{
    return {{"path", path}, {"hash", digestOf(bytes)}, {"size", double(bytes.size())}};
}

// A list of n entries whose files the check never needs to open.
QJsonArray entries(int n)
{
    // entries(3) lists data/f0.bin to data/f2.bin with the contents "0", "1" and "2". Nothing is
    // written to disk, so callers pass their own file check.
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(entry(QStringLiteral("data/f%1.bin").arg(i), QByteArray::number(i)));
    return list;
}

} // namespace

// The comparison of an install folder with a file list: what it finds, that
// it runs on the pool and not on the caller's thread, and that a cancelled
// check reports nothing and reads no further.
class TestGameFilesCheck : public QObject {
    Q_OBJECT

    QThreadPool pool;
    // Made anew for every test and data row, so no row sees files that another one wrote.
    std::unique_ptr<QTemporaryDir> folder;

    // Lets every worker finish and delivers what they left for this thread:
    // a result that would still come is here afterwards, however slow the
    // machine, with no wait of a fixed length.
    void settle()
    {
        // The pool comes first: a worker still running could post its result after the events
        // below were handled.
        pool.waitForDone();
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Starts the check and waits for its one result.
    std::optional<GameFilesCheck::Result> run(const QJsonArray &list,
                                              GameFilesCheck::FileCheck check = {})
    {
        GameFilesCheck filesCheck(&pool);
        std::optional<GameFilesCheck::Result> result;
        int reports = 0;
        connect(&filesCheck, &GameFilesCheck::finished, this, [&](const GameFilesCheck::Result &r) {
            ++reports;
            result = r;
        });
        // An empty check leaves the real comparison of size and digest in place; a test that
        // passes one decides itself what a file counts as.
        filesCheck.start(folder->path(), list, std::move(check));
        if (!QTest::qWaitFor([&] { return reports > 0; }, 10000))
            return std::nullopt;
        // One report is not enough to go by. Whatever is still on its way is delivered now, and a
        // second report makes the run count as failed.
        settle();
        if (reports != 1)
            return std::nullopt;
        return result;
    }

private Q_SLOTS:
    void init()
    {
        pool.setMaxThreadCount(4);
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }
    void cleanup()
    {
        // Workers may still be reading in the folder, also after a test that failed halfway, so
        // they finish before it is deleted.
        pool.waitForDone();
        folder.reset();
    }

    void findsMissingDamagedAndEscapingFiles()
    {
        const QByteArray intact("intact bytes"), damaged("damaged bytes"), outside("outside");
        writeFile(folder->filePath("Game.exe"), intact);
        // These 20 bytes stand where the list names 13 others, so the file is there but neither
        // its size nor its digest fits.
        writeFile(folder->filePath("data/base.pak"), "not the listed bytes");
        writeFile(folder->filePath("data/maps/Harbour Town.map"), intact);
        // A file reached through a symlink that leads out of the folder is
        // never taken for the game's, whatever it holds.
        QTemporaryDir elsewhere;
        writeFile(elsewhere.filePath("linked.pak"), outside);
        // The linked file holds exactly the listed bytes. Its place outside the folder is the one
        // reason left to report it.
        QVERIFY(QFile::link(elsewhere.path(), folder->filePath("link")));

        const QJsonArray list{
            entry("Game.exe", intact),         entry("data/base.pak", damaged),
            entry("missing.txt", "x"),         entry("data/maps/Harbour Town.map", intact),
            entry("link/linked.pak", outside), entry("data/MISSING.pak", "yy")};
        const auto result = run(list);
        QVERIFY(result);
        QCOMPARE(result->outcome, GameFilesCheck::Result::Outcome::Compared);
        QCOMPARE(result->listed, 6);
        QStringList changed;
        for (const GameManifestFile &file : result->changed)
            changed << file.path;
        // The changed files come in the order of the list, although several threads compare them.
        QCOMPARE(changed, (QStringList{"data/base.pak", "missing.txt", "link/linked.pak",
                                       "data/MISSING.pak"}));
        // The sum is made of the listed sizes, what a repair would have to fetch, and not of what
        // is on disk: 13 + 1 + 7 + 2 = 23.
        QCOMPARE(result->changedSize, damaged.size() + 1 + outside.size() + 2);
    }

    void intactFolderHasNothingChanged()
    {
        QJsonArray list;
        // Far more files than threads, spread over seven folders. The contents differ from file to
        // file ("0", "7919", "15838"), so a digest held against the wrong file would show as a
        // change.
        for (int i = 0; i < 300; ++i) {
            const QString path = QStringLiteral("d%1/f%2.bin").arg(i % 7).arg(i);
            const QByteArray bytes = QByteArray::number(i * 7919);
            writeFile(folder->filePath(path), bytes);
            list.append(entry(path, bytes));
        }
        const auto result = run(list);
        QVERIFY(result);
        QCOMPARE(result->outcome, GameFilesCheck::Result::Outcome::Compared);
        QCOMPARE(result->listed, 300);
        QVERIFY(result->changed.isEmpty());
        QCOMPARE(result->changedSize, 0);
    }

    void refusedLists_data()
    {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("badPath");
        const QJsonObject good = entry("a.bin", "a");
        QJsonObject badHash = entry("b.bin", "b");
        // One character short of the 64 hex digits of a SHA-256 digest.
        badHash["hash"] = QString(63, 'a');
        QJsonObject negative = entry("c.bin", "c");
        negative["size"] = -1;
        using Outcome = GameFilesCheck::Result::Outcome;
        QTest::newRow("empty") << QJsonArray() << int(Outcome::Empty) << QString();
        QTest::newRow("parent segment")
            << QJsonArray{good, entry("../x.bin", "x")} << int(Outcome::BadEntry) << "../x.bin";
        // Two entries are bad here. The one named is the first in list order, b.bin, and not
        // ../late.bin behind it.
        QTest::newRow("bad digest after a good entry")
            << QJsonArray{good, badHash, entry("../late.bin", "x")} << int(Outcome::BadEntry)
            << "b.bin";
        QTest::newRow("negative size") << QJsonArray{negative} << int(Outcome::BadEntry) << "c.bin";
    }
    void refusedLists()
    {
        QFETCH(QJsonArray, list);
        QFETCH(int, outcome);
        QFETCH(QString, badPath);
        // Atomic because the file check runs on the pool's threads.
        std::atomic<int> opened{0};
        const auto result = run(list, [&](const QString &, const GameManifestFile &) {
            ++opened;
            return true;
        });
        QVERIFY(result);
        QCOMPARE(int(result->outcome), outcome);
        QCOMPARE(result->badPath, badPath);
        QVERIFY(result->changed.isEmpty());
        // A refused list is refused before any file is looked at.
        QCOMPARE(opened.load(), 0);
    }

    void filesAreComparedOffTheCallingThread()
    {
        // A worker adds a permit to entered when it reaches a file and then waits at gate, so the
        // test knows that a comparison has begun and decides when it may end.
        QSemaphore entered, gate;
        std::atomic<bool> onCaller{false};
        QThread *caller = QThread::currentThread();
        GameFilesCheck filesCheck(&pool);
        int reports = 0;
        // With this as the context the slot runs on the test's own thread, so a plain int is
        // enough for the count.
        connect(&filesCheck, &GameFilesCheck::finished, this, [&] { ++reports; });
        filesCheck.start(folder->path(), entries(8),
                         [&](const QString &, const GameManifestFile &) {
                             if (QThread::currentThread() == caller)
                                 onCaller = true;
                             entered.release();
                             gate.acquire();
                             return true;
                         });
        // start() has returned while a file check is blocked: none of them
        // runs on this thread, and the result waits for all of them.
        QVERIFY(QTest::qWaitFor([&] { return entered.tryAcquire(); }, 10000));
        QVERIFY(filesCheck.isRunning());
        QCOMPARE(reports, 0);
        // One permit for each of the eight entries.
        gate.release(8);
        QTRY_COMPARE(reports, 1);
        QVERIFY(!onCaller);
        QVERIFY(!filesCheck.isRunning());
    }

    void cancelledCheckDropsItsLateResult_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancel") << false;
        QTest::newRow("destroyed") << true;
    }
    void cancelledCheckDropsItsLateResult()
    {
        QFETCH(bool, destroy);
        // With four threads only a handful of files can be under way at the cancel, so the limit
        // of 200 below leaves plenty of room and still tells a check that stopped from one that
        // went through the whole list.
        constexpr int kFiles = 400;
        QSemaphore entered, gate;
        std::atomic<int> checked{0};
        auto filesCheck = std::make_unique<GameFilesCheck>(&pool);
        int reports = 0;
        connect(filesCheck.get(), &GameFilesCheck::finished, this, [&] { ++reports; });
        filesCheck->start(folder->path(), entries(kFiles),
                          [&](const QString &, const GameManifestFile &) {
                              entered.release();
                              gate.acquire();
                              ++checked;
                              return false;
                          });
        // From here on at least one worker is inside a file check. Without this wait the cancel
        // could come before any work had begun, and the test would show nothing about a late
        // result.
        QVERIFY(QTest::qWaitFor([&] { return entered.tryAcquire(); }, 10000));
        // The gate is still closed, so neither the destructor nor cancel() may wait for the
        // workers: that would block this thread before it reaches the release below.
        if (destroy)
            filesCheck.reset();
        else
            filesCheck->cancel();
        // The checks under way finish; what they found is not reported, and
        // the files not yet begun are never looked at.
        gate.release(kFiles);
        // Also needed because the lambda uses the semaphores and the counter of this function by
        // reference: no worker may be left when they go.
        settle();
        QCOMPARE(reports, 0);
        QVERIFY2(checked < kFiles / 2, qPrintable(QString::number(checked)));
        if (filesCheck)
            QVERIFY(!filesCheck->isRunning());
    }

    // The common job shape of a check: how each run ends, with the player's
    // text for a refused list, and the entries counted as progress.
    void jobStatusAtEachOutcome_data()
    {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<Job::Status>("status");
        QTest::addColumn<QString>("failure");
        QTest::newRow("compared") << entries(5) << false << Job::Status::Succeeded << QString();
        QTest::newRow("bad entry")
            << QJsonArray{entry("../escape", "x")} << false << Job::Status::Failed
            << "The file list of this game contains an invalid entry (../escape). Nothing was "
               "downloaded. Please report this to support.";
        QTest::newRow("empty") << QJsonArray() << false << Job::Status::Failed
                               << "The file list of this game is empty.";
        QTest::newRow("cancelled") << entries(5) << true << Job::Status::Cancelled << QString();
    }
    void jobStatusAtEachOutcome()
    {
        QFETCH(QJsonArray, list);
        QFETCH(bool, cancel);
        QFETCH(Job::Status, status);
        QFETCH(QString, failure);
        GameFilesCheck filesCheck(&pool);
        QCOMPARE(filesCheck.status(), Job::Status::Idle);
        // Set up before the start, so that no end can be missed.
        QSignalSpy ended(&filesCheck, &Job::ended);
        QSemaphore gate;
        filesCheck.start(folder->path(), list, [&](const QString &, const GameManifestFile &) {
            gate.acquire();
            return true;
        });
        // This holds for the refused lists too: their failure is not yet set when start() returns,
        // so a caller has time to react to the end.
        QCOMPARE(filesCheck.status(), Job::Status::Running);
        // No file has passed the gate yet, so the cancel meets a check that cannot have succeeded
        // already.
        if (cancel)
            filesCheck.cancel();
        // One permit per entry; for the empty list this is a release of zero, which changes
        // nothing.
        gate.release(list.size());
        QTRY_COMPARE(ended.count(), 1);
        // A second end, such as a late success after the cancel, would arrive here and raise the
        // count.
        settle();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().first().value<Job::Status>(), status);
        QCOMPARE(filesCheck.status(), status);
        QCOMPARE(filesCheck.failureText(), failure);
        if (status == Job::Status::Succeeded) {
            QCOMPARE(filesCheck.doneAmount(), list.size());
            QCOMPARE(filesCheck.totalAmount(), list.size());
        }
    }

    void newStartReplacesARunningOne()
    {
        // Declared before the check, so it outlives it; the settle() at the end covers the workers
        // that still use it.
        QSemaphore gate;
        GameFilesCheck filesCheck(&pool);
        // Keeps the length of the list of each report, which tells the two runs apart: 50 for the
        // first, 3 for the second.
        QList<qsizetype> reports;
        connect(&filesCheck, &GameFilesCheck::finished, this,
                [&](const GameFilesCheck::Result &r) { reports << r.listed; });
        filesCheck.start(folder->path(), entries(50),
                         [&](const QString &, const GameManifestFile &) {
                             gate.acquire();
                             return true;
                         });
        // Started while the first run cannot finish, as its files wait at the gate. The results of
        // those files therefore come in after the second run has begun, and must not be counted as
        // its own.
        filesCheck.start(folder->path(), entries(3),
                         [](const QString &, const GameManifestFile &) { return true; });
        gate.release(50);
        QTRY_COMPARE(reports.size(), 1);
        settle();
        QCOMPARE(reports, QList<qsizetype>{3});
    }
};

QUARNS_TEST_MAIN(TestGameFilesCheck)
#include "tst_gamefilescheck.moc"
