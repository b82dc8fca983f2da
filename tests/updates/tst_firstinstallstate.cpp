#include "GameUpdaterRig.h"
#include "StepHold.h"
#include "TestEnvironment.h"

#include "platform/FileReplace.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "updates/GameInstallJob.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

// What the library reads of a game while its job writes the marker: the
// marker lands on a worker thread a moment before the job has stored the
// folder and ended (and a failure there takes a first installation's marker
// away again). Until its first installation has ended, the game reads as it
// did before the marker, wherever the views ask (the page, the sidebar's
// groups, the tiles); an installed game that is updated stays installed.
class TestFirstInstallState : public QObject, private GameUpdaterRig {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({7}));
        startUpdater(this);
    }
    void cleanup() { stop(); }

    void readsAsBeforeTheMarkerUntilTheJobEnded_data()
    {
        QTest::addColumn<QString>("installedBefore");
        QTest::addColumn<bool>("installedMeanwhile");
        QTest::addColumn<QString>("stateMeanwhile");
        QTest::addColumn<QString>("versionMeanwhile");
        QTest::newRow("first installation") << QString() << false << "installUnfinished"
                                            << "";
        QTest::newRow("update") << "1.0.0" << true << "installed"
                                << "1.1.0";
    }
    void readsAsBeforeTheMarkerUntilTheJobEnded()
    {
        QFETCH(QString, installedBefore);
        QFETCH(bool, installedMeanwhile);
        QFETCH(QString, stateMeanwhile);
        QFETCH(QString, versionMeanwhile);
        GamesService games;
        updater->setGamesService(&games);
        const auto detach = qScopeGuard([this] {
            if (updater) {
                updater->setFolderSync({});
                updater->setGamesService(nullptr);
            }
        });
        if (!installedBefore.isEmpty()) {
            host(7, installedBefore, fiveFiles());
            install(7);
            QVERIFY(games.localInstall(7).value("installed").toBool());
            events.clear();
        }
        // Its start file changed.
        HostedFiles newer = fiveFiles();
        newer[0].second += 1000;
        host(7, "1.1.0", newer);
        const QString folder = installDir(7);
        // The job waits before its files are brought to the disk and its
        // marker is written.
        StepHold hold(1);
        updater->setFolderSync([&hold](const QString &path, FileWriteError *error) {
            hold.step(path);
            return syncFileSystemOf(path, error);
        });

        QPointer<GameInstallJob> job = updater->install(7, folder, installedBefore);
        QVERIFY(job);
        QTRY_VERIFY_WITH_TIMEOUT(hold.isHeld(), 20000);
        hold.release();
        // The event loop does not run here: the marker is on the disk, and
        // the job has not heard of it yet.
        QString written;
        const QDeadlineTimer deadline(20000);
        while (!(readInstallMarker(folder, 7, &written) && written == "1.1.0") &&
               !deadline.hasExpired())
            QThread::msleep(1);
        QCOMPARE(written, "1.1.0");
        QVERIFY(job && job->isRunning());

        const QVariantMap meanwhile = games.localInstall(7);
        QCOMPARE(meanwhile.value("installed").toBool(), installedMeanwhile);
        QCOMPARE(meanwhile.value("state").toString(), stateMeanwhile);
        QCOMPARE(meanwhile.value("version").toString(), versionMeanwhile);
        QCOMPARE(games.installedAmong({7}), installedMeanwhile ? QList<int>{7} : QList<int>{});
        QCOMPARE(games.installStatesAmong({7}), (QVariantMap{{"7", stateMeanwhile}}));

        QVERIFY2(waitFor("installComplete:7"), qPrintable(events.join(" | ")));
        QVERIFY(!updater->job(7) || !updater->job(7)->isRunning());
        const QVariantMap after = games.localInstall(7);
        QCOMPARE(after.value("installed").toBool(), true);
        QCOMPARE(after.value("state").toString(), "installed");
        QCOMPARE(after.value("version").toString(), "1.1.0");
        QCOMPARE(games.installedAmong({7}), QList<int>{7});
    }
};

QUARNS_TEST_MAIN(TestFirstInstallState)
#include "tst_firstinstallstate.moc"
