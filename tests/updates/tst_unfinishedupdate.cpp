#include "GameUpdaterRig.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "services/InstallSafety.h"
#include "updates/DownloadManager.h"
#include "updates/GameUpdater.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using Mode = FilesArea::Mode;

namespace {

using FileList = HostedFiles;

// Version 1.0.0 of the game, and 1.1.0, in which the first three files
// changed (their sizes, and so their bytes).
FileList oldFiles()
{
    return {{"Game.exe", 30000},
            {"data/base.pak", 250000},
            {"data/maps/Harbour Town.map", 120000},
            {"data/sounds.pak", 90000},
            {"readme.txt", 500}};
}
FileList newFiles()
{
    return {{"Game.exe", 31000},
            {"data/base.pak", 260000},
            {"data/maps/Harbour Town.map", 125000},
            {"data/sounds.pak", 90000},
            {"readme.txt", 500}};
}

} // namespace

// An update stopped at any step while it puts its files in place (the
// launcher killed, the download failed or cancelled): the next start reads
// the folder as an update that did not finish, while the marker that older
// launchers read still names the installed version, and the next update
// finishes it.
class TestUnfinishedUpdate : public QObject, private GameUpdaterRig {
    Q_OBJECT

    QString installDir() const { return GameUpdaterRig::installDir(7); }
    void host(const QString &version, const FileList &list)
    {
        GameUpdaterRig::host(7, version, list);
    }

    // What the launcher's next start reads of the game's folder.
    static QVariantMap readAtStart() { return GamesService().localInstall(7); }

    bool holdsFiles(const QString &folder, const FileList &list) const
    {
        for (const auto &[path, size] : list) {
            if (readFile(folder + "/" + path) != bytesFor(path, size))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({7}));
        startUpdater(this);

        host("1.0.0", oldFiles());
        QVERIFY(updater->install(7, installDir(), QString()));
        QVERIFY(waitFor("installComplete:7"));
        events.clear();
        host("1.1.0", newFiles());
    }
    void cleanup() { stop(); }

    // The folder as a kill leaves it at each step of the update: before its
    // first file is in place, with one in place, with all in place but the
    // marker not written yet, and with the new marker written but the
    // pending mark not yet removed.
    void stopAtEachPlacingStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("unfinished");
        // Files the finishing update fetches.
        QTest::addColumn<int>("fetched");
        QTest::newRow("no file placed yet") << "marked" << true << 3;
        QTest::newRow("one file placed") << "one placed" << true << 2;
        QTest::newRow("every file placed") << "all placed" << true << 0;
        QTest::newRow("marker written") << "marker written" << false << 0;
    }
    void stopAtEachPlacingStep()
    {
        QFETCH(QString, step);
        QFETCH(bool, unfinished);
        QFETCH(int, fetched);

        const QString part = DownloadManager::defaultDownloadFolder() + "/game_7_";
        if (step == "marked")
            files->setBehaviour("games/7/Game.exe", {Mode::Normal, 10000});
        else if (step == "one placed")
            files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        updater->checkForUpdate(7, "1.0.0");
        QTRY_COMPARE(updater->operationStage(7), QStringLiteral("offered"));
        updater->downloadUpdate(7);

        const QString killed = gamesRoot->filePath("after-kill/game_7");
        if (step == "marked") {
            QTRY_COMPARE(QFileInfo(part + "Game.exe").size(), 10000);
        } else if (step == "one placed") {
            QTRY_COMPARE(QFileInfo(part + "data_base.pak").size(), 100000);
            QTRY_COMPARE(readFile(installDir() + "/Game.exe"), bytesFor("Game.exe", 31000));
        } else {
            QVERIFY(waitFor("downloadComplete:7"));
        }
        if (step == "marker written") {
            updater->installGame(7);
            // The marker is written on a worker thread; the pending mark goes
            // on this thread once it is told, which it is not while this
            // loop takes no events: the folder holds still in between.
            QString version;
            const QDeadlineTimer deadline(20000);
            while (!(readInstallMarker(installDir(), 7, &version) && version == "1.1.0") &&
                   !deadline.hasExpired())
                QThread::msleep(2);
            QCOMPARE(version, QStringLiteral("1.1.0"));
            QVERIFY(hasInstallPending(installDir()));
        }
        QVERIFY(copyFolder(installDir(), killed));
        // The job of this run stops; it never touches the copy.
        if (step == "marker written") {
            QVERIFY(waitFor("installComplete:7"));
        } else if (step != "all placed") {
            updater->cancelDownload(7);
            QTRY_COMPARE(updater->operationStage(7), QStringLiteral("stopped"));
        }
        files->clearBehaviours();
        events.clear();

        // The next start reads the folder left behind.
        Config::instance().setGameInstallDir(7, killed);
        const QVariantMap state = readAtStart();
        QCOMPARE(state.value("installed").toBool(), true);
        QCOMPARE(state.value("updateUnfinished").toBool(), unfinished);
        QCOMPARE(state.value("updatingTo").toString(), QString(unfinished ? "1.1.0" : ""));
        QCOMPARE(state.value("version").toString(), QString(unfinished ? "1.0.0" : "1.1.0"));
        // An older launcher reads only the marker: the same as before the
        // update, until the update is whole.
        QString markerVersion;
        QVERIFY(readInstallMarker(killed, 7, &markerVersion));
        QCOMPARE(markerVersion, QString(unfinished ? "1.0.0" : "1.1.0"));
        QVERIFY(isOwnGameFolder(killed, 7));

        // The update offered on the page compares every file, fetches what
        // is missing and ends the mark.
        const int before = allFileRequests();
        QVERIFY(updater->install(7, killed, QString()));
        QVERIFY(waitFor(fetched > 0 ? "installComplete:7" : "noUpdateAvailable:7"));
        QCOMPARE(allFileRequests() - before, fetched);
        QVERIFY(holdsFiles(killed, newFiles()));
        QVERIFY(!hasInstallPending(killed));
        const QVariantMap after = readAtStart();
        QCOMPARE(after.value("updateUnfinished").toBool(), false);
        QCOMPARE(after.value("version").toString(), QStringLiteral("1.1.0"));
    }

    // A download that fails or is cancelled halfway leaves the same mix of
    // files: the game reads as an update that did not finish at once, not
    // only after a restart. A whole update ends the mark.
    void failedOrCancelledUpdateSaysSo_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("failed") << false;
        QTest::newRow("cancelled") << true;
    }
    void failedOrCancelledUpdateSaysSo()
    {
        QFETCH(bool, cancel);
        files->setBehaviour("games/7/data/base.pak",
                            cancel ? FilesArea::Behaviour{Mode::Normal, 100000}
                                   : FilesArea::Behaviour{Mode::WrongBytes, -1});
        QPointer<GameInstallJob> job = updater->install(7, installDir(), "1.0.0");
        QVERIFY(job);
        if (cancel) {
            QTRY_COMPARE(
                QFileInfo(DownloadManager::defaultDownloadFolder() + "/game_7_data_base.pak")
                    .size(),
                100000);
            // The first file's digest and move run on other threads: in
            // place once it is there, not when the second one arrives.
            QTRY_COMPARE(readFile(installDir() + "/Game.exe"), bytesFor("Game.exe", 31000));
            job->cancel();
        } else {
            QVERIFY(waitFor("error:7"));
        }
        QTRY_VERIFY(!updater->job(7) || updater->job(7)->stage() == GameInstallJob::Stage::Stopped);
        QCOMPARE(readAtStart().value("updateUnfinished").toBool(), true);
        QCOMPARE(readAtStart().value("updatingTo").toString(), QStringLiteral("1.1.0"));

        files->clearBehaviours();
        events.clear();
        QVERIFY(updater->install(7, installDir(), "1.0.0"));
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(holdsFiles(installDir(), newFiles()));
        QCOMPARE(readAtStart().value("updateUnfinished").toBool(), false);
        QVERIFY(!hasInstallPending(installDir()));
    }

    // An update stopped before it replaced any file (cancelled, failed, or
    // a file still on its way as the cancel came) left the game as it was:
    // its mark goes once no file of it can land any more. One that put a
    // file in place stays unfinished.
    void updateStoppedBeforeAnyFileLeavesNoMark_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled during the first file") << "cancel";
        QTest::newRow("failed with the first file") << "fail";
        QTest::newRow("cancelled while the first file is moved") << "cancel while moving";
    }
    void updateStoppedBeforeAnyFileLeavesNoMark()
    {
        QFETCH(QString, how);
        if (how == "cancel")
            files->setBehaviour("games/7/Game.exe", {Mode::Normal, 10000});
        else if (how == "fail") {
            files->setBehaviour("games/7/Game.exe", {Mode::WrongBytes, -1});
            // Its answer waits until the test has seen the mark: the
            // failure takes the mark away again at once.
            DevOverride hold;
            hold.hold = true;
            hold.times = 1;
            dev->server().setOverride("GET", "/files/games/7/Game.exe", hold);
        } else
            files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        // The moves wait for the test where it holds the pool; let go
        // whatever happens, so the pool can end.
        QSemaphore poolHeld;
        QSemaphore letGo;
        const int threads = updater->pool()->maxThreadCount();
        auto letPoolGo = qScopeGuard([&] { letGo.release(threads); });
        QPointer<GameInstallJob> job = updater->install(7, installDir(), "1.0.0");
        QVERIFY(job);
        QTRY_VERIFY(hasInstallPending(installDir()));
        QVERIFY(readUnfinishedUpdate(installDir(), 7));
        if (how == "cancel") {
            QTRY_COMPARE(
                QFileInfo(DownloadManager::defaultDownloadFolder() + "/game_7_Game.exe").size(),
                10000);
            job->cancel();
        } else if (how == "fail") {
            QTRY_COMPARE(dev->server().heldCount("GET", "/files/games/7/Game.exe"), 1);
            QCOMPARE(dev->server().releaseHeld("GET", "/files/games/7/Game.exe"), 1);
            QVERIFY(waitFor("error:7"));
        } else {
            // Every pool thread held: the first file arrives, but its digest
            // and move wait, and the cancel comes meanwhile.
            for (int i = 0; i < threads; ++i)
                updater->pool()->start([&] {
                    poolHeld.release();
                    letGo.acquire();
                });
            QVERIFY(poolHeld.tryAcquire(threads, 20000));
            QTRY_COMPARE(
                QFileInfo(DownloadManager::defaultDownloadFolder() + "/game_7_data_base.pak")
                    .size(),
                100000);
            job->cancel();
            letPoolGo.dismiss();
            letGo.release(threads);
        }
        if (how == "cancel while moving") {
            // The file on its way was dropped or landed late: either way,
            // once the job heard of it, the folder says what it holds.
            QVERIFY(updater->pool()->waitForDone(20000));
            const auto landed = [&] {
                return readFile(installDir() + "/Game.exe") == bytesFor("Game.exe", 31000);
            };
            QTRY_COMPARE(hasInstallPending(installDir()), landed());
            QCOMPARE(readAtStart().value("updateUnfinished").toBool(), landed());
        } else {
            QTRY_VERIFY(!hasInstallPending(installDir()));
            QVERIFY(holdsFiles(installDir(), oldFiles()));
            const QVariantMap state = readAtStart();
            QCOMPARE(state.value("updateUnfinished").toBool(), false);
            QCOMPARE(state.value("state").toString(), QStringLiteral("installed"));
            QCOMPARE(state.value("version").toString(), QStringLiteral("1.0.0"));
        }
        files->clearBehaviours();
    }

    // An unfinished update is not undone by a later run that places
    // nothing: the mark of the earlier one stays.
    void earlierUnfinishedUpdateKeepsItsMark()
    {
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        QPointer<GameInstallJob> job = updater->install(7, installDir(), "1.0.0");
        QVERIFY(job);
        QTRY_COMPARE(readFile(installDir() + "/Game.exe"), bytesFor("Game.exe", 31000));
        job->cancel();
        QTRY_VERIFY(!job || job->stage() == GameInstallJob::Stage::Stopped);
        QVERIFY(readAtStart().value("updateUnfinished").toBool());

        // Another run, stopped before it places anything.
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 50000});
        job = updater->install(7, installDir(), "1.0.0");
        QVERIFY(job);
        QTRY_COMPARE(job->stage(), GameInstallJob::Stage::Downloading);
        QTRY_COMPARE(
            QFileInfo(DownloadManager::defaultDownloadFolder() + "/game_7_data_base.pak").size(),
            50000);
        job->cancel();
        QTRY_VERIFY(!job || job->stage() == GameInstallJob::Stage::Stopped);
        QCOMPARE(readAtStart().value("updateUnfinished").toBool(), true);
        QVERIFY(hasInstallPending(installDir()));
        files->clearBehaviours();
    }

    // "Verify files" that finds nothing to replace leaves no mark, and a
    // first installation's mark stays what it was: no installation at all.
    void verificationAndFirstInstallAreNoUnfinishedUpdate()
    {
        host("1.0.0", oldFiles());
        QVERIFY(updater->verify(7));
        QVERIFY(waitFor("noUpdateAvailable:7"));
        QVERIFY(!hasInstallPending(installDir()));
        QCOMPARE(readAtStart().value("updateUnfinished").toBool(), false);

        const QString fresh = gamesRoot->filePath("fresh/game_7");
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        QPointer<GameInstallJob> job = updater->install(7, fresh, QString());
        QVERIFY(job);
        QTRY_COMPARE(readFile(fresh + "/Game.exe"), bytesFor("Game.exe", 30000));
        Config::instance().setGameInstallDir(7, fresh);
        const QVariantMap state = readAtStart();
        QCOMPARE(state.value("installed").toBool(), false);
        QCOMPARE(state.value("updateUnfinished").toBool(), false);
        job->cancel();
    }
};

QUARNS_TEST_MAIN(TestUnfinishedUpdate)
#include "tst_unfinishedupdate.moc"
