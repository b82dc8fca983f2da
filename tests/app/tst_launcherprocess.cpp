#include "DevServerFixture.h"
#include "EndsWithTheTest.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "platform/ProcessWatch.h"
#include "platform/QuitRequestChannel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

// A started launcher, with what it wrote to its standard error so far.
class LauncherRun {
public:
    LauncherRun()
    {
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [this] { err += QString::fromUtf8(process.readAllStandardError()); });
    }
    // Whether it started and came up to its window within the time a
    // loaded machine needs; one that ended on the way is not waited for.
    bool start(const QString &program, const QStringList &arguments)
    {
        process.start(program, arguments);
        const auto up = [this] { return err.contains("Application started successfully"); };
        return process.waitForStarted() &&
               QTest::qWaitFor(
                   [this, &up] { return up() || process.state() == QProcess::NotRunning; },
                   20000) &&
               up();
    }
    pid_t pid() const { return pid_t(process.processId()); }

    QProcess process;
    QString err;
};

// The launcher as a program: first start, second start, autostart start and
// the installer's quit request, each a real process.
class TestLauncherProcess : public QObject {
    Q_OBJECT

    QString program() const { return TestEnvironment::builtProgram("bin/RerideDudaRuvedidi"); }
    static QString logFile()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
               "/quarns_launcher.log";
    }
    static QString configDir()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    }
    static bool writeWhole(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
    static QByteArray readWhole(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Whether a signal mask line of /proc/<pid>/status ("SigIgn:\t...")
    // holds the signal.
    static bool signalInMask(const QByteArray &status, const QByteArray &line, int signal)
    {
        for (const QByteArray &entry : status.split('\n')) {
            if (entry.startsWith(line + ':'))
                return (entry.mid(line.size() + 1).trimmed().toULongLong(nullptr, 16) >>
                        (signal - 1)) &
                       1;
        }
        return false;
    }
    static QString readLog()
    {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The program is part of the build: a missing one is a failure, never
        // a skip that reads as passed.
        QVERIFY2(QFile::exists(program()), qPrintable("launcher program not built: " + program()));
        // No service of the launcher may reach out to a real server.
        qputenv("QUARNS_API_URL", "http://127.0.0.1:9");
        qputenv("QUARNS_WS_URL", "ws://127.0.0.1:9/ws");
    }

    void secondStartHandsOverAndQuitRequestEnds()
    {
        LauncherRun first;
        QVERIFY(first.start(program(), {}));

        QProcess second;
        second.start(program(), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(
            first.err.contains("Launcher started a second time - brought the window to the front"));
        QVERIFY(readLog().contains("RerideDudaRuvedidi already running - handed over to it"));

        QProcess autostarted;
        autostarted.start(program(), {"--autostart"});
        QVERIFY(autostarted.waitForFinished(10000));
        QCOMPARE(autostarted.exitCode(), 0);
        QVERIFY(readLog().contains("Autostart: launcher already running - nothing to do"));

        QVERIFY(sendQuitRequest());
        QVERIFY(first.process.waitForFinished(10000));
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process.exitCode(), 0);
        const QString log = readLog();
        QCOMPARE(log.count("Setup asked the launcher to quit"), 1);
        QVERIFY(log.contains("Games folder: "));
        // Loading the configuration never writes it.
        QVERIFY(!QFile::exists(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                               "/launcher_config.json"));
    }

    // Games run on when the launcher quits (an update restarts it): the
    // launcher started again takes back each game of the record that still
    // runs, though its start file ended in exec and the process runs the
    // game's program now, and though the record is an earlier launcher's,
    // without start files. Quitting keeps them in the record for the next
    // start.
    void restartTakesBackRunningGames()
    {
        QTemporaryDir games;
        QVERIFY(games.isValid());
        const QString startFile = games.filePath("game_7/Game.exe");
        QVERIFY(QDir().mkpath(games.filePath("game_7")));
        QVERIFY(writeWhole(startFile, "#!/bin/sh\nexec sleep 300\n"));
        QVERIFY(QFile::setPermissions(startFile,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        EndsWithTheTest seven;
        EndsWithTheTest eight;
        QVERIFY(QProcess::startDetached(startFile, {}, games.filePath("game_7"), &seven.pid));
        QVERIFY(QProcess::startDetached(startFile, {}, games.filePath("game_7"), &eight.pid));
        seven.startTime = WatchedProcess::startTimeOf(seven.pid);
        eight.startTime = WatchedProcess::startTimeOf(eight.pid);
        QVERIFY(seven.startTime != 0 && eight.startTime != 0);
        const QString sleep =
            QFileInfo(QStandardPaths::findExecutable("sleep")).canonicalFilePath();
        for (qint64 pid : {seven.pid, eight.pid})
            QTRY_COMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(),
                         sleep);

        const QString boot = QString::fromLatin1(WatchedProcess::bootId());
        const QJsonArray record{QJsonObject{{"game_id", 7},
                                            {"pid", seven.pid},
                                            {"start_time", QString::number(seven.startTime)},
                                            {"boot_id", boot},
                                            {"start_file", "Game.exe"}},
                                QJsonObject{{"game_id", 8},
                                            {"pid", eight.pid},
                                            {"start_time", QString::number(eight.startTime)},
                                            {"boot_id", boot}}};
        const QString recordPath = configDir() + "/running_games.json";
        QDir().mkpath(configDir());
        QVERIFY(writeWhole(recordPath, QJsonDocument(QJsonObject{{"games", record}}).toJson()));
        const auto recorded = [&recordPath] {
            QList<qint64> pids;
            const QJsonArray entries =
                QJsonDocument::fromJson(readWhole(recordPath)).object().value("games").toArray();
            for (const QJsonValue &entry : entries)
                pids.append(qint64(entry.toObject().value("pid").toDouble()));
            std::sort(pids.begin(), pids.end());
            return pids;
        };
        QList<qint64> both{seven.pid, eight.pid};
        std::sort(both.begin(), both.end());

        for (int start = 0; start < 2; ++start) {
            LauncherRun launcher;
            QVERIFY(launcher.start(program(), {}));
            for (int game : {7, 8})
                QVERIFY2(launcher.err.contains(
                             QStringLiteral("Game %1 is still running from an earlier start - "
                                            "followed again")
                                 .arg(game)),
                         qPrintable(launcher.err.right(2000)));
            QVERIFY(!launcher.err.contains("not followed"));
            QVERIFY(sendQuitRequest());
            QVERIFY(launcher.process.waitForFinished(15000));
            QCOMPARE(launcher.process.exitCode(), 0);
            QCOMPARE(recorded(), both);
        }
        QVERIFY(WatchedProcess(seven.pid, seven.startTime).isRunning());
        QVERIFY(WatchedProcess(eight.pid, eight.startTime).isRunning());
        QFile::remove(recordPath);
    }

    // Libraries that only some work needs are opened by that work, not at
    // start (they cost the idle launcher memory and its first frame time).
    void startLoadsNoTransferOrDigestLibrary()
    {
        LauncherRun launcher;
        QVERIFY(launcher.start(program(), {}));
        QFile maps(QStringLiteral("/proc/%1/maps").arg(launcher.pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY(!mapped.contains("libcurl"));
        QVERIFY(!mapped.contains("libcrypto"));
        QVERIFY(sendQuitRequest());
        QVERIFY(launcher.process.waitForFinished(10000));
    }

    // The offscreen desktop has no tray: a start by the session's autostart
    // into the tray shows the window all the same.
    void autostartWithoutATrayShowsTheWindow()
    {
        LauncherRun launcher;
        QVERIFY(launcher.start(program(), {"--autostart"}));
        QVERIFY(launcher.err.contains("Started by the desktop session's autostart"));
        QVERIFY(
            launcher.err.contains("The desktop shows no tray icons - the window opens although the "
                                  "launcher was started into the tray"));
        QVERIFY(sendQuitRequest());
        QVERIFY(launcher.process.waitForFinished(10000));
        QCOMPARE(launcher.process.exitCode(), 0);
    }

    // Logging out of the desktop sends SIGTERM, Ctrl+C in a terminal SIGINT:
    // both end the launcher as its Quit does, and neither is a crash.
    void terminationSignalEndsCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    }

    void terminationSignalEndsCleanly()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        LauncherRun launcher;
        QVERIFY(launcher.start(program(), {}));
        const QString record = configDir() + "/pending_crash_report.txt";
        // The crash reporter is ready, so there is a part file to leave behind.
        QVERIFY(QFile::exists(record + '.' + QString::number(launcher.pid()) + ".part"));

        QCOMPARE(::kill(launcher.pid(), signalNumber), 0);
        QVERIFY(launcher.process.waitForFinished(15000));
        QCOMPARE(launcher.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.process.exitCode(), 0);
        QVERIFY(launcher.err.contains(name + " received - quitting"));
        QVERIFY(!launcher.err.contains("CRASH"));
        QVERIFY(!QFile::exists(record));
        QCOMPARE(
            QDir(configDir()).entryList({"pending_crash_report.txt*"}, QDir::Files | QDir::Hidden),
            QStringList());
    }

    // A quit leaves no script error behind: the views go before the
    // services they read, signed out and signed in alike (a stored sign-in,
    // restored against the in-process stand-in).
    void quitWithoutScriptErrors_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("signed out, SIGTERM") << false << true;
        QTest::newRow("signed in, SIGTERM") << true << true;
        QTest::newRow("signed in, quit request") << true << false;
    }

    void quitWithoutScriptErrors()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, bySignal);
        QString err;
        {
            DevServerFixture dev;
            if (signedIn) {
                const DevUser user = dev.signInNewUser("Quitter");
                QVERIFY(storeSession(dev.signIn(user.id).refresh));
            }
            LauncherRun launcher;
            QVERIFY(launcher.start(program(), {}));
            if (signedIn)
                QTRY_VERIFY_WITH_TIMEOUT(
                    launcher.err.contains("Signed in from stored session as: Quitter"), 20000);
            if (bySignal)
                QCOMPARE(::kill(launcher.pid(), SIGTERM), 0);
            else
                QVERIFY(sendQuitRequest());
            QVERIFY(launcher.process.waitForFinished(15000));
            QCOMPARE(launcher.process.exitCode(), 0);
            err = launcher.err;
            clearStoredSession();
        }
        // The stand-in is gone; nothing of the launcher may reach out.
        qputenv("QUARNS_API_URL", "http://127.0.0.1:9");
        qputenv("QUARNS_WS_URL", "ws://127.0.0.1:9/ws");
        for (const char *error : {"TypeError", "ReferenceError", ".qml:"})
            QVERIFY2(!err.contains(QLatin1String(error)), qPrintable(err));
    }

    // Under a file-size limit (ulimit -f) a write past it fails and is told;
    // the kernel's SIGXFSZ never ends the launcher. Its log is at the limit
    // already, and the stale autostart entry that the start rewrites has
    // grown past it.
    void fileSizeLimitFailsWritesNotTheLauncher_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("4 KiB") << qint64(4096);
        QTest::newRow("64 KiB") << qint64(64 * 1024);
        QTest::newRow("1 MiB") << qint64(1024 * 1024);
    }

    void fileSizeLimitFailsWritesNotTheLauncher()
    {
        QFETCH(qint64, limit);
        QDir().mkpath(configDir());
        QByteArray log;
        while (log.size() + 64 <= limit)
            log += "[2024-01-01T00:00:00] [INFO] an earlier run's line, kept as it is\n";
        log += QByteArray(limit - log.size() - 1, '.') + '\n';
        QVERIFY(writeWhole(logFile(), log));
        const QString entryPath =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/autostart/RerideDudaRuvedidi.desktop";
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Rovuvur Ozideduz\n"
                                 "Exec=\"/nonexistent/RerideDudaRuvedidi\" --autostart\nComment=" +
                                 QByteArray(limit, 'c') + "\n";
        QDir().mkpath(QFileInfo(entryPath).absolutePath());
        QVERIFY(writeWhole(entryPath, entry));

        LauncherRun launcher;
        // The launcher's own choice counts, not one it inherits.
        launcher.process.setChildProcessModifier([limit] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit size{};
            ::getrlimit(RLIMIT_FSIZE, &size);
            size.rlim_cur = rlim_t(limit);
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
        const bool started = launcher.start(program(), {});
        QVERIFY2(started, qPrintable(QStringLiteral("exit status %1, code %2\n")
                                         .arg(int(launcher.process.exitStatus()))
                                         .arg(launcher.process.exitCode()) +
                                     launcher.err.right(2000)));
        QVERIFY(launcher.err.contains("Autostart: could not write the Run entry: " + entryPath +
                                      ": File too large"));
        // Caught, not ignored: what the launcher starts (games, the file
        // manager) gets the signal's default back.
        const QByteArray status =
            readWhole(QStringLiteral("/proc/%1/status").arg(launcher.process.processId()));
        QVERIFY2(!signalInMask(status, "SigIgn", SIGXFSZ), status.constData());
        QVERIFY2(signalInMask(status, "SigCgt", SIGXFSZ), status.constData());
        QVERIFY(sendQuitRequest());
        QVERIFY(launcher.process.waitForFinished(15000));
        QCOMPARE(launcher.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.process.exitCode(), 0);

        // Neither file took a cut line, and no temporary file stayed.
        QCOMPARE(readWhole(logFile()), log);
        QCOMPARE(readWhole(entryPath), entry);
        QCOMPARE(QDir(QFileInfo(entryPath).absolutePath())
                     .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"RerideDudaRuvedidi.desktop"});
        QFile::remove(entryPath);
        QFile::remove(logFile());
    }
};

QUARNS_TEST_MAIN(TestLauncherProcess)
#include "tst_launcherprocess.moc"
