#include "DevServerFixture.h"
#include "ExposedObject.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "core/Config.h"
#include "devserver/FilesArea.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>

// The update services as the assembly creates, times and exposes them.
class TestUpdatesWiring : public QObject {
    Q_OBJECT

    static QString leftover()
    {
        return AutoUpdater::downloadFolder() + QStringLiteral("/RerideDudaRuvedidiSetup-1.0.0");
    }
    static void placeLeftover()
    {
        QDir().mkpath(AutoUpdater::downloadFolder());
        QFile file(leftover());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void cleanup() { QFile::remove(Config::configFilePath()); }

    void contextProperties()
    {
        DevServerFixture dev;
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        QVERIFY(exposed<GameUpdater>(engine, "gameUpdater"));
        QVERIFY(exposed<AutoUpdater>(engine, "autoUpdater"));
    }

    // With "auto_update" on: the start-up check after 2 s, the leftover
    // clean-up after 3 s, periodic checks every hour for a bad interval.
    void timersWithAutoUpdate()
    {
        DevServerFixture dev;
        TestEnvironment::writeSettings({{"auto_update", true}, {"auto_update_check_interval", -5}});
        dev.server().area<FilesArea>()->setLauncherManifest("stable",
                                                            QJsonObject{{"version", "1.7.3"}});
        placeLeftover();
        QElapsedTimer clock;
        clock.start();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *updater = exposed<AutoUpdater>(engine, "autoUpdater");
        QCOMPARE(updater->checkIntervalMs(), 3600 * 1000);

        QTest::qWait(1500);
        QCOMPARE(dev.server().requestsTo("GET", "/api/launcher/manifest").size(), 0);
        QVERIFY(QFileInfo::exists(leftover()));
        // When each came is measured, not looked for at a moment a busy
        // machine may have passed already. A timer may fire a little early
        // (5 % at most).
        QTRY_COMPARE_WITH_TIMEOUT(dev.server().requestsTo("GET", "/api/launcher/manifest").size(),
                                  1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover()), 5000);
        const qint64 removedAfter = clock.elapsed();
        QVERIFY2(removedAfter >= 2850, qPrintable(QString::number(removedAfter)));
    }

    // With "auto_update" off only the clean-up runs.
    void timersWithoutAutoUpdate()
    {
        DevServerFixture dev;
        TestEnvironment::writeSettings({{"auto_update", false}});
        placeLeftover();
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *updater = exposed<AutoUpdater>(engine, "autoUpdater");
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover()), 4000);
        QCOMPARE(dev.server().requestsTo("GET", "/api/launcher/manifest").size(), 0);
        QCOMPARE(updater->checkIntervalMs(), 0);
    }
};

QUARNS_TEST_MAIN(TestUpdatesWiring)
#include "tst_updateswiring.moc"
