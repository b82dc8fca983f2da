#include "DevServerFixture.h"
#include "ExposedObject.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "core/Config.h"
#include "devserver/SupportArea.h"
#include "platform/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlContext>

// Autostart, bug reports and crash reports as the assembly starts and
// exposes them.
class TestReportsWiring : public QObject {
    Q_OBJECT

    static void writeRecord()
    {
        QDir().mkpath(QFileInfo(CrashReporter::recordPath()).absolutePath());
        QFile file(CrashReporter::recordPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("signal=SIGILL\ntime=1700000000\nversion=1.7.1\n");
    }

private Q_SLOTS:
    void cleanup()
    {
        QFile::remove(Config::configFilePath());
        QFile::remove(CrashReporter::recordPath());
        AutostartEntry::remove();
    }

    // Crash reporting off: no handler, nothing sent; the stale autostart
    // entry is repaired as the services are created.
    void propertiesAndAutostartRepair()
    {
        DevServerFixture dev;
        TestEnvironment::writeSettings({{"enable_crash_reporting", false}});
        writeRecord();
        QVERIFY(AutostartEntry::writeCommand("\"/gone/RerideDudaRuvedidi\" --autostart"));
        LogCapture log;

        ServiceAssembly assembly(false);
        QCOMPARE(AutostartEntry::command(), Autostart::commandLine());
        QVERIFY(!log.contains("Crash reporter installed"));

        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *autostart = exposed<Autostart>(engine, "autostart");
        QVERIFY(autostart);
        QVERIFY(autostart->enabled());
        QVERIFY(exposed<SupportService>(engine, "supportService"));

        // The send would have started while the assembly was built.
        QVERIFY(!log.messages().join('\n').contains("sending the crash report"));
        QVERIFY(QFile::exists(CrashReporter::recordPath()));
    }

    // Crash reporting on (the default): installed right after the API
    // client got its address; the record of the last crash goes out once.
    void pendingCrashReportSentAtStart()
    {
        DevServerFixture dev;
        writeRecord();
        LogCapture log;

        ServiceAssembly assembly(false);
        const QStringList lines = log.messages();
        const qsizetype pointed = lines.indexOf("API base URL set to: " + dev->apiUrl());
        const qsizetype installed = lines.indexOf("Crash reporter installed");
        QVERIFY(pointed >= 0);
        QCOMPARE(installed, pointed + 1);

        QTRY_VERIFY(!QFile::exists(CrashReporter::recordPath()));
        const auto &reports = dev->area<SupportArea>()->crashReports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().body.value("launcher_version").toString(), "1.7.1");
        QCOMPARE(reports.first().body.value("crash_log").toString(), "Signal: SIGILL");
    }
};

QUARNS_TEST_MAIN(TestReportsWiring)
#include "tst_reportswiring.moc"
