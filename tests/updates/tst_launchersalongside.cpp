#include "GameUpdaterRig.h"
#include "LineProcess.h"
#include "OtherSessionLock.h"
#include "TestEnvironment.h"

#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "services/GameLocksWatch.h"
#include "services/GamesService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

// The user's launchers in two login sessions at once, on one home folder:
// what one's start leaves of the other's downloads, and how quickly one's
// library follows the other's work. The launchers are real processes
// (tests/updates/games_driver), each with a runtime folder of its own.
class TestLaunchersAlongside : public QObject, private GameUpdaterRig {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    QString games() const { return home->path() + "/Games"; }
    QString downloads() const { return home->path() + "/Downloads/VazazaDadud"; }

    // A launcher's games side in the shared home, signed in, with a runtime
    // folder of its own as each login session has.
    std::unique_ptr<LineProcess> startDriver(const QString &session)
    {
        const QString program = TestEnvironment::builtProgram("tests/updates/games_driver");
        auto driver = std::make_unique<LineProcess>(home->path(), dev->server());
        driver->setVariable("XDG_RUNTIME_DIR", runtimeFolder(session));
        if (!QFile::exists(program) || !driver->start(program))
            return nullptr;
        driver->command("games " + games());
        if (driver->waitFor("games").isEmpty())
            return nullptr;
        driver->command("login two@sessions.test pw-sessions-1");
        if (!driver->waitFor("login").value("ok").toBool())
            return nullptr;
        return driver;
    }

    QString runtimeFolder(const QString &session) const
    {
        const QString folder = home->path() + "/run-" + session;
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder;
    }

    static QJsonObject ask(LineProcess &launcher, const QString &command)
    {
        launcher.command(command);
        return launcher.waitFor(command.section(' ', 0, 0));
    }

    // The launcher's library reads the games' states as given; the wait is
    // long for a machine whose every core is busy.
    static bool libraryShows(LineProcess &launcher, const QJsonObject &states)
    {
        return !launcher.waitFor("library", {{"states", states}}, 20000).isEmpty();
    }

    // Sets the file's last change an hour back: a download paused long
    // before the other launcher started.
    static bool makeOld(const QString &path)
    {
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                           AT_SYMLINK_NOFOLLOW) == 0;
    }

    static bool copyFolder(const QString &from, const QString &to)
    {
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = to + path.mid(from.size());
            if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(path, target))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({}));
        dev->server().accounts().addUser("two@sessions.test", "pw-sessions-1", "Two");
        home = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/homeXXXXXX");
        QVERIFY(home->isValid());
    }
    void cleanup()
    {
        home.reset();
        stop();
    }

    // A launcher that starts clears away what a killed launcher left in the
    // download folder, which the launcher in the other session shares: that
    // one's paused download keeps its part and goes on from there, and its
    // running install (its file stalled since long before) ends whole.
    void startLeavesTheOtherLaunchersDownloads()
    {
        files->addFile("games/8/big.pak", bytesFor("big.pak", 3000000));
        files->setGameManifest(8, files->manifestForHostedGame(8, "1.0.0", {"big.pak"}));
        files->addFile("games/7/Game.exe", bytesFor("Game.exe", 40000));
        files->addFile("games/7/b.pak", bytesFor("b.pak", 90000));
        files->setGameManifest(7, files->manifestForHostedGame(7, "1.0.0", {"Game.exe", "b.pak"}));
        const std::unique_ptr<LineProcess> other = startDriver("b");
        QVERIFY(other);
        QVERIFY(!ask(*other, "idleTimeout 600000").isEmpty());

        // Paused part-way.
        files->setRateLimit(400000);
        QCOMPARE(ask(*other, "install 8").value("started").toBool(), true);
        const QString paused = downloads() + "/game_8_big.pak";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(paused).size() >= 300000, 20000);
        QCOMPARE(ask(*other, "pause 8").value("paused").toBool(), true);
        // What arrived reaches the file as the pause lets go of the transfer.
        qint64 pausedSize = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const qint64 before = pausedSize;
                QTest::qWait(200);
                pausedSize = QFileInfo(paused).size();
                return before == pausedSize;
            },
            10000));
        QVERIFY(pausedSize < 3000000);

        // Running, its first file stalled before a byte came.
        files->setStalled(true);
        QCOMPARE(ask(*other, "install 7").value("started").toBool(), true);
        const QString running = downloads() + "/game_7_Game.exe";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(running), 20000);
        QVERIFY(makeOld(paused));
        QVERIFY(makeOld(running));
        // What a killed launcher left goes.
        const QString leftover = downloads() + "/game_9_data_old.pak";
        QVERIFY(putFile(leftover, "left over"));
        QVERIFY(makeOld(leftover));

        // The launcher in this session starts.
        const std::unique_ptr<LineProcess> starting = startDriver("a");
        QVERIFY(starting);
        QCOMPARE(ask(*starting, "startCleanup").value("removed").toArray(),
                 QJsonArray{"game_9_data_old.pak"});
        QVERIFY(!QFileInfo::exists(leftover));
        QCOMPARE(QFileInfo(paused).size(), pausedSize);
        QVERIFY(QFileInfo::exists(running));

        files->setStalled(false);
        files->setRateLimit(0);
        QCOMPARE(ask(*other, "resume 8").value("paused").toBool(), false);
        // In whichever order they end.
        QTRY_VERIFY_WITH_TIMEOUT(other->saw("installed", {{"game", 8}}) &&
                                     other->saw("installed", {{"game", 7}}),
                                 60000);
        QVERIFY2(!other->saw("error", {}), qPrintable(QString::fromUtf8(other->log())));
        // The resume asked only for the rest.
        const QList<DevRequest> asked = dev->server().requestsTo("GET", "/files/games/8/big.pak");
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.last().header("range"),
                 QByteArray("bytes=") + QByteArray::number(pausedSize) + '-');
        QCOMPARE(state(*other, 8).value("state").toString(), QStringLiteral("installed"));
        QCOMPARE(state(*other, 7).value("state").toString(), QStringLiteral("installed"));
    }

    // Work of the other launcher that is over before this one reads the
    // game's lock, and a change of the games' folders read in from the
    // settings: the library (its sidebar and tiles read these states) shows
    // each within seconds.
    void libraryFollowsQuickWorkElsewhere()
    {
        host(7, "0.2.0", {{"Game.exe", 3000}, {"data/a.pak", 2000}});
        const std::unique_ptr<LineProcess> first = startDriver("a");
        QVERIFY(first);
        const std::unique_ptr<LineProcess> second = startDriver("b");
        QVERIFY(second);
        QVERIFY(!ask(*first, "follow 7").isEmpty());
        QVERIFY(libraryShows(*first, {}));

        QCOMPARE(ask(*second, "install 7").value("started").toBool(), true);
        QVERIFY(!second->waitFor("installed", {{"game", 7}}).isEmpty());
        QVERIFY(libraryShows(*first, {{"7", "installed"}}));

        // A copy elsewhere, which the settings will point to.
        const QString elsewhere = games() + "/elsewhere/game_7";
        QVERIFY(copyFolder(games() + "/game_7", elsewhere));

        QCOMPARE(ask(*second, "uninstall 7 installed 0.2.0").value("refusal").toString(),
                 QString());
        QCOMPARE(second->waitFor("uninstallEnded", {{"game", 7}}).value("outcome").toString(),
                 QStringLiteral("removed"));
        QVERIFY(libraryShows(*first, {}));

        QCOMPARE(ask(*second, "folder 7 " + elsewhere).value("folder").toString(), elsewhere);
        QVERIFY(libraryShows(*first, {{"7", "installed"}}));
        QCOMPARE(state(*first, 7).value("path").toString(), elsewhere);
    }

    // A lock that the other launcher takes and lets go before its note is
    // read changes no work shown, but is told as a change of the game's
    // state all the same.
    void lockTakenAndLetGoBetweenTwoReadsIsTold()
    {
        GamesService games;
        QSignalSpy work(&games, &GamesService::otherSessionWorkChanged);
        QSignalSpy states(&games, &GamesService::localStatesChanged);
        {
            // Taken and let go without a turn of the event loop.
            OtherSessionLock other(7, "uninstall");
            QVERIFY(other.isHeld());
            other.release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(states.count() > 0, 10000);
        QCOMPARE(work.count(), 0);
        QCOMPARE(games.otherSessionWork(), QVariantMap());
    }

private:
    static QJsonObject state(LineProcess &launcher, int gameId)
    {
        return ask(launcher, QStringLiteral("state %1").arg(gameId));
    }
    static bool putFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
};

QUARNS_TEST_MAIN(TestLaunchersAlongside)
#include "tst_launchersalongside.moc"
