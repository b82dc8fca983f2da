#include "AsUnprivileged.h"
#include "EndsWithTheTest.h"
#include "GamesFolder.h"
#include "LogCapture.h"
#include "PrivateMount.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "core/SystemErrorText.h"
#include "platform/DetachedProcess.h"
#include "platform/FileLock.h"
#include "platform/ProcessWatch.h"
#include "platform/ProgramDrive.h"
#include "services/RunningGames.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// The program the process with this id runs now.
QString programOf(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

} // namespace

// The record of running games that the launchers of one user share: merged
// in turn, never written through a link; what a launcher started again takes
// back; and what the user reads when a start file cannot be started.
class TestRunningGames : public QObject {
    Q_OBJECT

    std::unique_ptr<GamesFolder> m_folder;
    QString m_games;

    QString gameDir(int id) const { return m_folder->gameDir(id); }

    static void writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), data.size());
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A start file that runs until the test's folder or the test is gone.
    void writeGame(int id)
    {
        const QByteArray script = "#!/bin/sh\nwhile [ -d '" + m_folder->root().toUtf8() +
                                  "' ] && kill -0 " +
                                  QByteArray::number(QCoreApplication::applicationPid()) +
                                  " 2>/dev/null; do sleep 0.05; done\n";
        writeFile(gameDir(id) + "/Game.exe", script);
        QFile::setPermissions(gameDir(id) + "/Game.exe",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static QList<int> sorted(QList<int> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static QList<int> recordedGames()
    {
        QList<int> ids;
        const QJsonArray games = QJsonDocument::fromJson(readFile(RunningGames::recordPath()))
                                     .object()
                                     .value("games")
                                     .toArray();
        for (const QJsonValue &game : games)
            ids.append(game.toObject().value("game_id").toInt());
        return sorted(ids);
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<GamesFolder>();
        m_games = m_folder->games();
        QDir().mkpath(QFileInfo(RunningGames::recordPath()).absolutePath());
        QFile::remove(RunningGames::recordPath());
        QFile::remove(RunningGames::recordLockPath());
    }

    void cleanup() { m_folder.reset(); }

    // Two launchers start games at the same moment. The second one waits
    // while the first merges the record (it holds the lock), then reads
    // what the first wrote and adds its own game: neither game is lost.
    void twoLaunchersMergeInTurn()
    {
        writeGame(7);
        writeGame(8);
        QProcess otherGame;
        otherGame.start(gameDir(7) + "/Game.exe", {});
        QVERIFY(otherGame.waitForStarted());
        const qint64 otherPid = otherGame.processId();

        FileLock otherLauncher(RunningGames::recordLockPath());
        QVERIFY(otherLauncher.lock(0));

        QString launched = QStringLiteral("not started");
        std::unique_ptr<QThread> launcher(QThread::create([&launched] {
            RunningGames games;
            launched = games.launch(8, QStringLiteral("Game.exe"));
        }));
        launcher->start();
        // Not its own list over the other's: it waits.
        QVERIFY(!launcher->wait(300));

        const QJsonObject otherEntry{
            {"game_id", 7},
            {"pid", otherPid},
            {"start_time", QString::number(WatchedProcess::startTimeOf(otherPid))},
            {"boot_id", QString::fromLatin1(WatchedProcess::bootId())},
            {"start_file", "Game.exe"}};
        writeFile(RunningGames::recordPath(),
                  QJsonDocument(QJsonObject{{"games", QJsonArray{otherEntry}}}).toJson());
        otherLauncher.unlock();
        QVERIFY(launcher->wait(20000));
        QCOMPARE(launched, QString());
        QCOMPARE(recordedGames(), (QList<int>{7, 8}));

        // The next launcher takes both back.
        RunningGames next;
        QCOMPARE(sorted(next.gameIds()), (QList<int>{7, 8}));
        QCOMPARE(next.processId(7), otherPid);
        QVERIFY(next.stop(7));
        QVERIFY(next.stop(8));
        QVERIFY(otherGame.waitForFinished(10000));
        QVERIFY(!QFile::exists(RunningGames::recordPath()));
    }

    // A link planted at the record (or at its lock) leads the launcher's
    // write nowhere: the link is replaced by the record, and the file it
    // named keeps its bytes and its mode.
    void linkAtTheRecordIsReplaced()
    {
        writeGame(7);
        const QString victim = m_folder->root() + "/victim.txt";
        writeFile(victim, "precious\n");
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
        QVERIFY(QFile::link(victim, RunningGames::recordPath()));
        QVERIFY(QFile::link(victim, RunningGames::recordLockPath()));

        LogCapture log;
        RunningGames games;
        QVERIFY(log.contains("The record of running games is a link - ignored"));
        QCOMPARE(games.launch(7, QStringLiteral("Game.exe")), QString());
        const QFileInfo record(RunningGames::recordPath());
        QVERIFY(!record.isSymLink());
        QVERIFY(record.isFile());
        QCOMPARE(recordedGames(), QList<int>{7});
        QCOMPARE(readFile(victim), "precious\n");
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(victim).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));

        QVERIFY(games.stop(7));
        QVERIFY(!QFileInfo::exists(RunningGames::recordPath()));
        QCOMPARE(readFile(victim), "precious\n");
    }

    // The ordinary start file of a game for this system ends in exec: the
    // process the launcher started runs the game's program from then on. A
    // launcher started again takes it back by its id, start time and boot,
    // keeps it in the record, and can end it.
    void startFileThatExecsIsTakenBack()
    {
        writeFile(gameDir(7) + "/Game.exe", "#!/bin/sh\nexec sleep 300\n");
        EndsWithTheTest game;
        {
            RunningGames first;
            QCOMPARE(first.launch(7, QStringLiteral("Game.exe")), QString());
            game.pid = first.processId(7);
            game.startTime = WatchedProcess::startTimeOf(game.pid);
        }
        QVERIFY(game.startTime != 0);
        const QString sleep =
            QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath();
        QVERIFY(!sleep.isEmpty());
        QTRY_COMPARE(programOf(game.pid), sleep);
        QCOMPARE(WatchedProcess::startTimeOf(game.pid), game.startTime);

        LogCapture log;
        RunningGames again;
        QCOMPARE(again.gameIds(), QList<int>{7});
        QCOMPARE(again.processId(7), game.pid);
        QVERIFY(again.isRunning(7));
        QVERIFY(log.contains("Game 7 is still running from an earlier start - followed again"));
        QCOMPARE(again.launch(7, QStringLiteral("Game.exe")),
                 QStringLiteral("The game is already running."));
        QCOMPARE(recordedGames(), QList<int>{7});
        {
            RunningGames third;
            QCOMPARE(third.gameIds(), QList<int>{7});
        }

        QVERIFY(again.stop(7));
        QTRY_VERIFY(!WatchedProcess(game.pid, game.startTime).isRunning());
        QVERIFY(!QFileInfo::exists(RunningGames::recordPath()));
    }

    // A start file that starts the game's program in the background and
    // ends, or a wrapper that forks twice and lets its parents go: the game
    // runs in the session it was started in, so it is still the game while
    // any process of that session lives, also to a launcher started again.
    // Stopping it ends the whole session.
    void gameThatGoesToTheBackgroundStillRuns_data()
    {
        QTest::addColumn<QByteArray>("startFile");
        QTest::newRow("in the background") << QByteArray("#!/bin/sh\nsleep 300 &\nexit 0\n");
        QTest::newRow("forked twice")
            << QByteArray("#!/bin/sh\n( sleep 300 & ) </dev/null >/dev/null 2>&1\nexit 0\n");
    }
    void gameThatGoesToTheBackgroundStillRuns()
    {
        QFETCH(QByteArray, startFile);
        writeFile(gameDir(7) + "/Game.exe", startFile);
        qint64 leader = 0;
        quint64 leaderStart = 0;
        RunningGames games;
        games.setPollInterval(20);
        QCOMPARE(games.launch(7, QStringLiteral("Game.exe")), QString());
        leader = games.processId(7);
        leaderStart = WatchedProcess::startTimeOf(leader);
        // The start file ends at once; its game's program goes on.
        QTRY_VERIFY(!WatchedProcess(leader, leaderStart).isRunning());
        QTRY_COMPARE(WatchedSession::membersOf(leader).size(), 1);
        EndsWithTheTest game;
        game.pid = WatchedSession::membersOf(leader).constFirst().pid;
        game.startTime = WatchedSession::membersOf(leader).constFirst().startTime;
        QCOMPARE(programOf(game.pid),
                 QFileInfo(QStandardPaths::findExecutable("sleep")).canonicalFilePath());
        // Polls come and go: the game stays.
        QSignalSpy changed(&games, &RunningGames::changed);
        QTest::qWait(200);
        QCOMPARE(changed.count(), 0);
        QVERIFY(games.isRunning(7));
        QCOMPARE(games.gameIds(), QList<int>{7});

        const QJsonObject entry = QJsonDocument::fromJson(readFile(RunningGames::recordPath()))
                                      .object()
                                      .value("games")
                                      .toArray()
                                      .first()
                                      .toObject();
        QCOMPARE(qint64(entry.value("session").toDouble()), leader);
        QVERIFY(entry.value("session_seen").toString().toULongLong() >= game.startTime);
        {
            LogCapture log;
            RunningGames again;
            QCOMPARE(again.gameIds(), QList<int>{7});
            QVERIFY(again.isRunning(7));
            QVERIFY(log.contains("Game 7 is still running from an earlier start - followed again"));
            QCOMPARE(again.launch(7, QStringLiteral("Game.exe")),
                     QStringLiteral("The game is already running."));
        }

        QVERIFY(games.stop(7));
        QTRY_VERIFY(!WatchedProcess(game.pid, game.startTime).isRunning());
        QVERIFY(!games.isRunning(7));
        QVERIFY(!QFileInfo::exists(RunningGames::recordPath()));
    }

    // A recorded session whose processes are gone, while another process
    // has taken its id since (and leads a session of that id): never taken
    // for the game, also when the record is of the earlier shape that named
    // the process alone.
    void sessionWhoseIdWentOnIsNotTheGame()
    {
        qint64 stranger = 0;
        QVERIFY(
            startDetachedProcess(QStandardPaths::findExecutable("sleep"), {"300"}, {}, &stranger));
        EndsWithTheTest strangerEnds;
        strangerEnds.pid = stranger;
        strangerEnds.startTime = WatchedProcess::startTimeOf(stranger);
        QVERIFY(strangerEnds.startTime > 10);
        QCOMPARE(WatchedSession::membersOf(stranger).size(), 1);
        const QString boot = QString::fromLatin1(WatchedProcess::bootId());
        const quint64 earlier = strangerEnds.startTime - 5;
        const QJsonArray record{QJsonObject{{"game_id", 7},
                                            {"pid", stranger},
                                            {"start_time", QString::number(earlier)},
                                            {"boot_id", boot},
                                            {"session", stranger},
                                            {"session_seen", QString::number(earlier)}},
                                QJsonObject{{"game_id", 8},
                                            {"pid", stranger},
                                            {"start_time", QString::number(earlier)},
                                            {"boot_id", boot}}};
        writeFile(RunningGames::recordPath(),
                  QJsonDocument(QJsonObject{{"games", record}}).toJson());
        RunningGames games;
        QCOMPARE(games.gameIds(), QList<int>());
        QVERIFY(!games.isRunning(7));
        QVERIFY(!games.isRunning(8));
        QVERIFY(!games.stop(7));
        QVERIFY(WatchedProcess(stranger, strangerEnds.startTime).isRunning());
    }

    // The game's session ended, and a new process took the game's id, led a
    // session of that id, started "sleep 300" there and ended (in a pid
    // namespace, where ids are handed out predictably): the launcher started
    // again reads the game as not running, lets it be uninstalled, and a
    // stop leaves "sleep 300" alone.
    void sessionWhoseIdWasTakenAgainIsLetGo()
    {
        const QString probe = TestEnvironment::builtProgram("tests/services/reused_session_probe");
        QVERIFY2(QFile::exists(probe), qPrintable(probe));
        QProcess process;
        // A leak check cannot stop the probe's threads in a pid namespace
        // of its own (sanitizer builds).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        process.setProcessEnvironment(env);
        process.start(probe, {});
        QVERIFY(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput().trimmed());
        const QString reason = QString::fromUtf8(process.readAllStandardError().trimmed());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        if (process.exitCode() == kNoPrivateMount)
            QSKIP(qPrintable(reason.section('\n', -1)));
        QVERIFY2(process.exitCode() == 0, qPrintable(output + "\n" + reason));
    }

    // A record whose session is not its leader's own (damaged, or written
    // by someone else) is followed as the leader alone: a stop never
    // reaches the processes of that other session, also while the leader
    // outlives the request to end.
    void recordOfAnotherLeadersSessionIsTheLeaderAlone()
    {
        const QString sleep = QStandardPaths::findExecutable("sleep");
        qint64 leader = 0;
        qint64 other = 0;
        QVERIFY(startDetachedProcess(QStandardPaths::findExecutable("sh"),
                                     {"-c", "trap '' TERM; exec " + sleep + " 300"}, {}, &leader));
        QVERIFY(startDetachedProcess(sleep, {"300"}, {}, &other));
        EndsWithTheTest leaderEnds;
        leaderEnds.pid = leader;
        leaderEnds.startTime = WatchedProcess::startTimeOf(leader);
        // Past its trap: it ignores the request to end.
        QTRY_COMPARE(programOf(leader), QFileInfo(sleep).canonicalFilePath());
        EndsWithTheTest otherEnds;
        otherEnds.pid = other;
        otherEnds.startTime = WatchedProcess::startTimeOf(other);
        QCOMPARE(WatchedSession::membersOf(other).size(), 1);
        const QJsonArray record{
            QJsonObject{{"game_id", 7},
                        {"pid", leader},
                        {"start_time", QString::number(leaderEnds.startTime)},
                        {"boot_id", QString::fromLatin1(WatchedProcess::bootId())},
                        {"session", other},
                        {"session_seen", QString::number(otherEnds.startTime + 1000)}}};
        writeFile(RunningGames::recordPath(),
                  QJsonDocument(QJsonObject{{"games", record}}).toJson());
        RunningGames games;
        games.setStopGracePeriod(50);
        QCOMPARE(games.gameIds(), QList<int>{7});
        QVERIFY(games.stop(7));
        QTRY_VERIFY(!WatchedProcess(leader, leaderEnds.startTime).isRunning());
        // A signal sent with the leader's would have ended it by now.
        QVERIFY(!QTest::qWaitFor(
            [&] { return !WatchedProcess(other, otherEnds.startTime).isRunning(); }, 300));
    }

    // A game that the launcher in another session of the user started after
    // this one came up counts as running here too (its files are left
    // alone), though this launcher does not follow it.
    void gameOfTheOtherLauncherCountsAsRunning()
    {
        writeGame(8);
        RunningGames here;
        {
            RunningGames other;
            QCOMPARE(other.launch(8, QStringLiteral("Game.exe")), QString());
            EndsWithTheTest game;
            game.pid = other.processId(8);
            game.startTime = WatchedProcess::startTimeOf(game.pid);
            QVERIFY(here.isRunning(8));
            QCOMPARE(here.gameIds(), QList<int>());
            QCOMPARE(here.launch(8, QStringLiteral("Game.exe")),
                     QStringLiteral("The game is already running."));
            QVERIFY(other.stop(8));
            QTRY_VERIFY(!here.isRunning(8));
        }
    }

    // The other launcher holds the record longer than a merge takes (its
    // disk is slow): a start returns at once, the record is not written
    // without the lock, and once the other lets go, both games stand in it.
    void aHeldRecordIsWaitedFor()
    {
        writeGame(7);
        writeGame(8);
        QProcess otherGame;
        otherGame.start(gameDir(7) + "/Game.exe", {});
        QVERIFY(otherGame.waitForStarted());
        const qint64 otherPid = otherGame.processId();
        FileLock otherLauncher(RunningGames::recordLockPath());
        QVERIFY(otherLauncher.tryLock());

        RunningGames games;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(games.launch(8, QStringLiteral("Game.exe")), QString());
        EndsWithTheTest game;
        game.pid = games.processId(8);
        game.startTime = WatchedProcess::startTimeOf(game.pid);
        // Far below one wait of old (2 s).
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(2500);
        QVERIFY(!QFileInfo::exists(RunningGames::recordPath()));

        const QJsonObject otherEntry{
            {"game_id", 7},
            {"pid", otherPid},
            {"start_time", QString::number(WatchedProcess::startTimeOf(otherPid))},
            {"boot_id", QString::fromLatin1(WatchedProcess::bootId())},
            {"start_file", "Game.exe"}};
        writeFile(RunningGames::recordPath(),
                  QJsonDocument(QJsonObject{{"games", QJsonArray{otherEntry}}}).toJson());
        otherLauncher.unlock();
        QVERIFY(games.finishRecord(20000));
        QCOMPARE(recordedGames(), (QList<int>{7, 8}));
        QVERIFY(games.stop(8));
        otherGame.kill();
        QVERIFY(otherGame.waitForFinished(10000));
    }

    // A game the other launcher starts is seen here as the record changes,
    // without anyone asking, and seen no more once it ends.
    void theOtherLaunchersGameIsFollowed()
    {
        writeGame(8);
        RunningGames here;
        QSignalSpy changed(&here, &RunningGames::changed);
        {
            RunningGames other;
            QCOMPARE(other.launch(8, QStringLiteral("Game.exe")), QString());
            EndsWithTheTest game;
            game.pid = other.processId(8);
            game.startTime = WatchedProcess::startTimeOf(game.pid);
            QTRY_COMPARE(here.othersGameIds(), QList<int>{8});
            QVERIFY(changed.count() >= 1);
            QCOMPARE(here.gameIds(), QList<int>());
            const int before = changed.count();
            QVERIFY(other.stop(8));
            QTRY_COMPARE(here.othersGameIds(), QList<int>());
            QVERIFY(changed.count() > before);
        }
    }

    // A start the system refuses says why, in the user's words, and points
    // to "Verify files"; nothing is followed or recorded.
    void startFailureSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("startFile");
        QTest::addColumn<int>("error");
        QTest::newRow("a program of another system")
            << QByteArray("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0", 16) << ENOEXEC;
        QTest::newRow("text without a script line") << QByteArray("start the game\n") << ENOEXEC;
        QTest::newRow("an empty file") << QByteArray() << ENOEXEC;
        QTest::newRow("missing interpreter")
            << QByteArray("#!/nonexistent/interpreter\nexit 0\n") << ENOENT;
    }
    void startFailureSaysWhy()
    {
        QFETCH(QByteArray, startFile);
        QFETCH(int, error);
        const QString exe = gameDir(7) + "/bin/Game.exe";
        writeFile(exe, startFile);
        LogCapture log;
        RunningGames games;
        QSignalSpy changed(&games, &RunningGames::changed);
        const QString text = games.launch(7, QStringLiteral("bin/Game.exe"));
        QCOMPARE(text, RunningGames::startFailureText(error));
        QVERIFY(text.startsWith("Could not start the game: "));
        QVERIFY(text.endsWith(" Use \"Verify files\" to repair the game."));
        QVERIFY(log.contains("Failed to launch game: " + exe + ": " + qt_error_string(error)));
        QVERIFY(games.gameIds().isEmpty());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFileInfo::exists(RunningGames::recordPath()));
    }

    // A start file that this user may not run, and may not make runnable
    // (it is another user's): no permission, said so. Root would run it
    // anyway, so an unprivileged user tries.
    void startFailureWithoutPermission()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the check as another user");
        // A games folder the other user can read, whose start file is
        // root's and runnable by nobody.
        QTemporaryDir shared(QDir::tempPath() + "/quarns-shared-XXXXXX");
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        const QString folder = shared.path() + "/game_7";
        writeFile(folder + "/Game.exe", "#!/bin/sh\nexit 0\n");
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder + "/Game.exe").constData(), 0644) == 0);
        Config::instance().setInstallPath(shared.path());

        const QString expected =
            QStringLiteral("Could not start the game: there is no permission to run its start "
                           "file. Use \"Verify files\" to repair the game.");
        QCOMPARE(RunningGames::startFailureText(EACCES), expected);
        const int result = runAsNobody([&expected] {
            RunningGames games;
            if (games.launch(7, QStringLiteral("Game.exe")) != expected)
                return 1;
            if (!games.gameIds().isEmpty())
                return 2;
            return 0;
        });
        if (result < 0)
            QSKIP("no unprivileged user to run as");
        QCOMPARE(result, 0);
        // Not made runnable for anyone by the refused start.
        QCOMPARE(QFileInfo(folder + "/Game.exe").permissions() &
                     (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }

    // A game on a drive mounted so that it runs no program ("noexec"): the
    // start file may run by its mode, the system refuses all the same, and
    // no verification can help. The player reads that the drive runs no
    // program and that the game has to be on another drive; the folder's
    // choosers can tell such a drive beforehand. Outside that drive the
    // same refusal keeps the words of a missing permission.
    void startFromADriveThatRunsNoProgram()
    {
        QTemporaryDir drive;
        QVERIFY(drive.isValid());
        const QString games = drive.path();
        const QString folder = games + "/game_7";
        Config::instance().setInstallPath(games);
        QCOMPARE(Config::instance().gameInstallDir(7), folder);
        const QString expected =
            "Could not start the game: the drive it is on does not let programs run (" + folder +
            "). The game has to be on another drive: uninstall it, then install it into a folder "
            "on a drive that lets programs run.";
        const int code = runWithNoExecFolder(games, [&] {
            QDir().mkpath(folder);
            QFile exe(folder + "/Game.exe");
            if (!exe.open(QIODevice::WriteOnly) || exe.write("#!/bin/sh\nexit 0\n") < 0)
                return 10;
            exe.close();
            if (::chmod(QFile::encodeName(exe.fileName()).constData(), 0755) != 0)
                return 11;
            if (driveRunsPrograms(folder) || driveRunsPrograms(folder + "/Game.exe") ||
                driveRunsPrograms(folder + "/not/made/yet"))
                return 1;
            if (Config::instance().folderRunsPrograms(games) ||
                Config::instance().folderRunsPrograms("file://" + folder))
                return 2;
            RunningGames running;
            const QString said = running.launch(7, QStringLiteral("Game.exe"));
            if (said != expected) {
                std::fprintf(stderr, "said: %s\n", qPrintable(said));
                return 3;
            }
            if (!running.gameIds().isEmpty())
                return 4;
            return 0;
        });
        if (code == kNoPrivateMount)
            QSKIP("no file system of this test's own can be mounted here");
        QCOMPARE(code, 0);
        // The drive the tests run on runs programs; a refused start there is
        // no matter of the drive.
        QVERIFY(driveRunsPrograms(games));
        QVERIFY(Config::instance().folderRunsPrograms(games + "/game_7"));
        writeFile(folder + "/Game.exe", "#!/bin/sh\nexit 0\n");
        QVERIFY(::chmod(QFile::encodeName(folder + "/Game.exe").constData(), 0755) == 0);
        QCOMPARE(RunningGames::startFailureText(EACCES, folder + "/Game.exe", folder),
                 RunningGames::startFailureText(EACCES));
    }

    // A reason without words of its own names the system's; none known
    // still points to "Verify files".
    void startFailureTextOfOtherReasons()
    {
        QCOMPARE(RunningGames::startFailureText(0),
                 QStringLiteral("Could not start the game. Use \"Verify files\" to repair the "
                                "game."));
        QCOMPARE(RunningGames::startFailureText(ETXTBSY),
                 QStringLiteral("Could not start the game (%1). Use \"Verify files\" to repair "
                                "the game.")
                     .arg(systemErrorText(ETXTBSY)));
        QCOMPARE(RunningGames::startFailureText(EPERM), RunningGames::startFailureText(EACCES));
    }
};

QUARNS_TEST_MAIN(TestRunningGames)
#include "tst_runninggames.moc"
