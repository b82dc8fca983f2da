/*
 * Exercises crash reporting from the fault to the accepted report. Tests that need a real fatal
 * signal or a fresh start run crash_probe as a child process; the tests of refused, damaged and
 * disabled reports call CrashReporter inside this process. Both sides meet in two files, the crash
 * record at CrashReporter::recordPath() and the launcher log, and init() deletes both before every
 * test and data row so that no result leaks into the next one. Reports go to a devserver living in
 * this process, which can answer only while this event loop runs.
 */
#include "TestEnvironment.h"

#include "core/Config.h"
#include "devserver/SupportArea.h"
#include "DevServerFixture.h"
#include "LogCapture.h"
#include "network/ApiClient.h"
#include "platform/FatalSignals.h"
#include "reports/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>

#include <csignal>

// The data tables hold their values by metatype, so a DevOverride column needs this declaration.
Q_DECLARE_METATYPE(DevOverride)

namespace {

// The fixed text expected in a report's stack_trace field; a crash record holds only signal, time
// and version.
const QString kStackTrace =
    QStringLiteral("Stack trace collection requires platform-specific implementation");

// The location depends on the organization and application names, so this process has to use the
// same two names as the probe's main() to find the probe's log.
QString logFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           "/quarns_launcher.log";
}

// A file that cannot be opened reads as empty text, just like an empty file. Tests that care about
// the difference check QFile::exists() as well.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Creates missing folders first, because a test may write a record before any launcher has made
// its folder. QVERIFY returns from this helper only: after a failed open the test counts as
// failed, but its caller runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Returns the path of the written file, ready to be put into QUARNS_CONFIG for a child process or
// for this one.
QString writeConfigWithReporting(bool on)
{
    const QString path = TestEnvironment::root() + "/reporting-config.json";
    writeFile(path,
              on ? "{\"enable_crash_reporting\": true}" : "{\"enable_crash_reporting\": false}");
    return path;
}

} // namespace

// Fatal faults end the launcher with status 1 and leave a record; the next
// start sends it once.
class TestCrashReporter : public QObject {
    Q_OBJECT

    QString probe() const { return TestEnvironment::builtProgram("tests/reports/crash_probe"); }

    // Runs the probe to its end while this process's event loop (and the
    // in-process devserver) keeps running.
    bool runProbe(QProcess &process, const QStringList &args,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        // Set before start(), since a process takes its environment when it is launched.
        process.setProcessEnvironment(env);
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(probe(), args);
        if (!process.waitForStarted(5000))
            return false;
        // True only says that the probe ended; callers check the exit code themselves. The 25
        // seconds exceed the probe's own limit of 20, so a server that stays silent shows up as
        // exit code 3 and not as a timeout here.
        return finished.wait(25000);
    }

private Q_SLOTS:
    // When this fails, QTest skips all the tests, so a probe that was not built gives one clear
    // failure.
    void initTestCase() { QVERIFY(QFile::exists(probe())); }

    // QTest calls this before each test function and again before each of its data rows.
    void init()
    {
        QFile::remove(CrashReporter::recordPath());
        QFile::remove(logFile());
        // disabledSendsNothing() sets this variable in the test process. It has to go before the
        // load() below, or the switched-off setting would carry over into the next test.
        qunsetenv("QUARNS_CONFIG");
        // Nothing here may reach a real server.
        qputenv("QUARNS_API_URL", "http://127.0.0.1:9");
        Config::instance().load(":/config/launcher_config.json");
    }

    void fatalSignalLeavesRecord_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("signal");
        for (const char *name : {"SIGSEGV", "SIGABRT", "SIGFPE", "SIGILL"})
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(name);
        // The argument and the reported signal differ here: running out of stack raises SIGSEGV.
        // The row passes only if the handler runs on a stack of its own, as the main thread's has
        // no room left for it.
        QTest::newRow("stack overflow") << "overflow"
                                        << "SIGSEGV";
    }

    void fatalSignalLeavesRecord()
    {
        QFETCH(QString, fault);
        QFETCH(QString, signal);
        // The record and the log line keep whole seconds, so the window is a second wider on both
        // sides. A crash at 12:00:05.3 is stored as 12:00:05, which would lie before a start taken
        // at 12:00:05.1.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QProcess crash;
        QVERIFY(runProbe(crash, {fault}));
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        // NormalExit with code 1 means the handler itself ended the process. Death by the signal
        // would be CrashExit, and code 4 would mean that raise() had returned to the probe.
        QCOMPARE(crash.exitStatus(), QProcess::NormalExit);
        QCOMPARE(crash.exitCode(), 1);

        const auto record = FatalSignals::readRecord(CrashReporter::recordPath());
        QVERIFY(record.has_value());
        QCOMPARE(record->signalName, signal);
        QCOMPARE(record->version, QStringLiteral(QUARNS_VERSION));
        QVERIFY(record->time >= before && record->time <= after);
        // QDir::Hidden is included so that a leftover part is found even under a name starting
        // with a dot.
        QCOMPARE(QDir(QFileInfo(CrashReporter::recordPath()).absolutePath())
                     .entryList({"*.part"}, QDir::Files | QDir::Hidden),
                 QStringList());

        // The handler's ERROR line has the log's format and local time, on
        // the console and in the file, after the installation line.
        const QRegularExpression crashLine("^\\[([0-9T:-]{19})\\] \\[ERROR\\] CRASH: Signal " +
                                           signal + " received$");
        // Skipping empty parts drops the piece after the final line feed, so last() is the crash
        // line and the one before it is the installation line.
        const QStringList lines = readFile(logFile()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 2);
        QVERIFY(lines.at(lines.size() - 2).endsWith("[INFO] Crash reporter installed"));
        const QRegularExpressionMatch match = crashLine.match(lines.last());
        QVERIFY2(match.hasMatch(), qPrintable(lines.last()));
        // Text without a zone is parsed as local time, so the comparison below fails on any
        // machine not set to UTC if the handler writes UTC.
        const QDateTime logged = QDateTime::fromString(match.captured(1), Qt::ISODate);
        QVERIFY(logged >= before && logged <= after);
        QVERIFY(QString::fromUtf8(crash.readAllStandardError()).contains(lines.last()));
    }

    // A disk that fills up while the handler writes: a cut record never
    // takes the record's name (nothing is left for the next start to
    // misread), and a cut log line is taken back, so the log stays whole
    // lines.
    void cutWritesLeaveNoDamage_data()
    {
        // The values are the probe's own mode names; each picks a different file size limit.
        QTest::addColumn<QString>("cut");
        QTest::newRow("record") << "cut-record";
        QTest::newRow("log line") << "cut-log";
    }
    // The limit holds for every file the probe writes. With cut-record it is 16 bytes, less than
    // the log already has, so the log line cannot be added either. With cut-log it is the log's
    // size plus 16: a record of about 45 bytes fits, while the 61 bytes of the log line do not.
    // That is why both rows expect the same log but a different record.
    void cutWritesLeaveNoDamage()
    {
        QFETCH(QString, cut);
        QProcess crash;
        QVERIFY(runProbe(crash, {cut, "SIGABRT"}));
        QCOMPARE(crash.exitStatus(), QProcess::NormalExit);
        QCOMPARE(crash.exitCode(), 1);
        QCOMPARE(QDir(QFileInfo(CrashReporter::recordPath()).absolutePath())
                     .entryList({"*.part"}, QDir::Files | QDir::Hidden),
                 QStringList());

        // Whichever limit applied, the log must end with the complete installation line, with no
        // piece of the crash line after it. The console is a pipe here, which a file size limit
        // does not touch.
        const QString log = readFile(logFile());
        QVERIFY(log.endsWith('\n'));
        const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.last().endsWith("[INFO] Crash reporter installed"));
        // The console still has the whole line.
        QVERIFY(QString::fromUtf8(crash.readAllStandardError())
                    .contains("[ERROR] CRASH: Signal SIGABRT received"));
        if (cut == "cut-record") {
            QVERIFY(!QFile::exists(CrashReporter::recordPath()));
        } else {
            // The log line failing must not cost the record.
            const auto record = FatalSignals::readRecord(CrashReporter::recordPath());
            QVERIFY(record.has_value());
            QCOMPARE(record->signalName, QStringLiteral("SIGABRT"));
        }
    }

    // Launchers of the same user in two sessions share the folder: one that
    // ends normally must not take the other's prepared record away.
    void recordSurvivesAnotherLauncherEnding()
    {
        QProcess crashing;
        crashing.start(probe(), {"wait", "SIGSEGV"});
        QVERIFY(crashing.waitForStarted(5000));
        // The probe prints "ready" after startFromConfig(), so from here on its handlers are
        // installed and the second launcher really overlaps with it.
        QTRY_VERIFY_WITH_TIMEOUT(crashing.canReadLine(), 10000);
        QCOMPARE(crashing.readLine(), QByteArray("ready\n"));

        QProcess other;
        // Without arguments and without a pending record the probe installs the reporter and
        // returns 0, which is the normal end this test needs.
        QVERIFY(runProbe(other, {}));
        QCOMPARE(other.exitCode(), 0);

        // Created before the line is written, so the end of the process cannot slip past the spy.
        QSignalSpy finished(&crashing, &QProcess::finished);
        crashing.write("go\n");
        QVERIFY(finished.wait(10000));
        QCOMPARE(crashing.exitCode(), 1);
        const auto record = FatalSignals::readRecord(CrashReporter::recordPath());
        QVERIFY(record.has_value());
        QCOMPARE(record->signalName, QString("SIGSEGV"));
        QCOMPARE(QDir(QFileInfo(CrashReporter::recordPath()).absolutePath())
                     .entryList({"*.part"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // A part left by a launcher that was killed outright goes at the next
    // start; the running one's own part stays until it ends.
    void abandonedPartIsRemoved()
    {
        const QString dir = QFileInfo(CrashReporter::recordPath()).absolutePath();
        QVERIFY(QDir().mkpath(dir));
        // A part is named after the record, the process id and ".part". This id is higher than
        // Linux hands out, so no running process can own the file.
        const QString abandoned = CrashReporter::recordPath() + ".2147483646.part";
        // Files that only look alike stay.
        const QString unrelated = dir + "/other.2147483646.part";
        const QString notNumbered = CrashReporter::recordPath() + ".x.part";
        const QString otherSuffix = CrashReporter::recordPath() + ".2147483646.partial";
        for (const QString &path : {abandoned, unrelated, notNumbered, otherSuffix}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QProcess crashing;
        crashing.start(probe(), {"wait", "SIGABRT"});
        QVERIFY(crashing.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(crashing.canReadLine(), 10000);
        // The cleanup belongs to the start and is therefore over once "ready" has arrived.
        QVERIFY(!QFile::exists(abandoned));
        // init() does not clear these look-alikes, so they are deleted here; two of them would
        // match the "*.part" filter of other tests.
        for (const QString &path : {unrelated, notNumbered, otherSuffix}) {
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QFile::remove(path);
        }
        // The child's process id gives the exact name of the part it is holding open for a crash.
        const QString own =
            CrashReporter::recordPath() + '.' + QString::number(crashing.processId()) + ".part";
        QVERIFY(QFile::exists(own));
        crashing.write("go\n");
        // No devserver takes part in this test, so blocking the event loop is fine here.
        QVERIFY(crashing.waitForFinished(10000));
        QVERIFY(!QFile::exists(own));
        QVERIFY(FatalSignals::readRecord(CrashReporter::recordPath()).has_value());
    }

    // Three starts in a row: one crashes, the next sends the report, the third has nothing left to
    // send.
    void nextStartSendsReportOnceAndRemovesRecord()
    {
        DevServerFixture dev;
        QProcess crash;
        QVERIFY(runProbe(crash, {"SIGABRT"}));
        QCOMPARE(crash.exitCode(), 1);
        QVERIFY(QFile::exists(CrashReporter::recordPath()));

        QProcess next;
        QVERIFY(runProbe(next, {}));
        // The probe also returns 0 when nothing was pending, so the proof of sending is the count
        // of reports on the server.
        QCOMPARE(next.exitCode(), 0);
        const auto *support = dev->area<SupportArea>();
        QCOMPARE(support->crashReports().size(), 1);
        const QJsonObject body = support->crashReports().first().body;
        QCOMPARE(body.value("launcher_version").toString(), QStringLiteral(QUARNS_VERSION));
        QCOMPARE(body.value("os_info").toString(), QSysInfo::productType() + " " +
                                                       QSysInfo::productVersion() + " (" +
                                                       QSysInfo::currentCpuArchitecture() + ")");
        QCOMPARE(body.value("crash_log").toString(), "Signal: SIGABRT");
        QCOMPARE(body.value("stack_trace").toString(), kStackTrace);
        // Exactly the four fields above; a new field in the report has to be added here too.
        QCOMPARE(body.size(), 4);
        QVERIFY(!QFile::exists(CrashReporter::recordPath()));
        QVERIFY(readFile(logFile()).contains("[INFO] Crash report sent successfully"));

        QProcess third;
        QVERIFY(runProbe(third, {}));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(support->crashReports().size(), 1);
    }

    // The setting goes to the child alone through its environment. With no handler installed
    // SIGABRT takes its default action, hence CrashExit in place of the usual exit code 1.
    void disabledInstallsNothing()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUARNS_CONFIG", writeConfigWithReporting(false));
        QProcess crash;
        QVERIFY(runProbe(crash, {"SIGABRT"}, env));
        QCOMPARE(crash.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(CrashReporter::recordPath()));
        const QString log = readFile(logFile());
        QVERIFY(!log.contains("Crash reporter installed"));
        QVERIFY(!log.contains("CRASH:"));
    }

    void disabledSendsNothing()
    {
        DevServerFixture dev;
        // A well-formed record, so that only the setting can be what holds the report back.
        writeFile(CrashReporter::recordPath(), "signal=SIGSEGV\ntime=1700000000\nversion=1.7.2\n");
        qputenv("QUARNS_CONFIG", writeConfigWithReporting(false).toUtf8());
        Config::instance().load(":/config/launcher_config.json");
        // The word struct is required, because the function sigaction hides the type of the same
        // name. With a null new action the call only reads the current handler.
        struct sigaction before {};
        QCOMPARE(sigaction(SIGSEGV, nullptr, &before), 0);

        LogCapture log;
        QSignalSpy requests(&ApiClient::instance(), &ApiClient::requestStarted);
        CrashReporter::startFromConfig();
        QCOMPARE(requests.count(), 0);
        QVERIFY(log.messages().isEmpty());
        QVERIFY(QFile::exists(CrashReporter::recordPath()));
        struct sigaction now {};
        QCOMPARE(sigaction(SIGSEGV, nullptr, &now), 0);
        // Cast to plain pointers for QCOMPARE; an unchanged address shows that no handler was
        // installed.
        QCOMPARE(reinterpret_cast<void *>(now.sa_handler),
                 reinterpret_cast<void *>(before.sa_handler));
    }

    // A report the server did not take stays for the next start.
    void refusedReportStays_data()
    {
        // The server's message is passed on only when it is text: the number 42, a missing message
        // and a lost connection all end in the general error.
        QTest::addColumn<DevOverride>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("message") << DevOverride{503, {{"message", "Down for maintenance"}}}
                                 << "Down for maintenance";
        QTest::newRow("no message")
            << DevOverride{500, {{"error", "x"}}} << "Failed to send report";
        QTest::newRow("non-text message")
            << DevOverride{400, {{"message", 42}}} << "Failed to send report";
        DevOverride dropped;
        dropped.dropConnection = true;
        QTest::newRow("no answer") << dropped << "Failed to send report";
    }

    void refusedReportStays()
    {
        QFETCH(DevOverride, answer);
        QFETCH(QString, error);
        DevServerFixture dev;
        const QByteArray record = "signal=SIGFPE\ntime=1700000000\nversion=1.7.2\n";
        writeFile(CrashReporter::recordPath(), record);
        dev->setOverride("POST", "/api/crash/report", answer);

        LogCapture log;
        QSignalSpy failed(&CrashReporter::instance(), &CrashReporter::reportFailed);
        QSignalSpy sent(&CrashReporter::instance(), &CrashReporter::reportSent);
        // Called directly in place of a child start, so that the signals and their error text can
        // be observed.
        CrashReporter::instance().sendPendingReport();
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().first().toString(), error);
        QCOMPARE(sent.count(), 0);
        QVERIFY(log.contains("Failed to send crash report"));
        // Byte for byte the same: a refusal must not rewrite the record.
        QCOMPARE(readFile(CrashReporter::recordPath()).toUtf8(), record);

        // The next start gets it through; the body carries the version that
        // crashed.
        dev->clearOverrides();
        // Sending again within the same process also shows that a failure does not leave the
        // reporter blocked.
        CrashReporter::instance().sendPendingReport();
        QVERIFY(sent.wait());
        QVERIFY(!QFile::exists(CrashReporter::recordPath()));
        const auto *support = dev->area<SupportArea>();
        // One report and not two, since the overridden answer kept the first attempt out of the
        // devserver's list.
        QCOMPARE(support->crashReports().size(), 1);
        QCOMPARE(support->crashReports().first().body.value("launcher_version").toString(),
                 "1.7.2");
        QCOMPARE(support->crashReports().first().body.value("crash_log").toString(),
                 "Signal: SIGFPE");
    }

    // In order: no content, a record ending inside the time line and so without a version, a
    // signal outside the four handled ones, and a time that is not a number.
    void damagedRecordIsDropped_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("cut short") << QByteArray("signal=SIGSEGV\ntime=17000");
        QTest::newRow("unknown signal") << QByteArray("signal=SIGTERM\ntime=1\nversion=1.7.3\n");
        QTest::newRow("bad time") << QByteArray("signal=SIGILL\ntime=noon\nversion=1.7.3\n");
    }

    // A record that cannot be read is deleted without any request; if it stayed, every later start
    // would stumble over it again.
    void damagedRecordIsDropped()
    {
        QFETCH(QByteArray, content);
        DevServerFixture dev;
        writeFile(CrashReporter::recordPath(), content);
        QSignalSpy requests(&ApiClient::instance(), &ApiClient::requestStarted);
        LogCapture log;
        CrashReporter::instance().sendPendingReport();
        QCOMPARE(requests.count(), 0);
        QVERIFY(!QFile::exists(CrashReporter::recordPath()));
        QVERIFY(log.contains("Crash reporter: dropped an unreadable crash record"));
    }
};

// The class with Q_OBJECT sits in a .cpp file, so its moc output has to be included after it.
QUARNS_TEST_MAIN(TestCrashReporter)
#include "tst_crashreporter.moc"
