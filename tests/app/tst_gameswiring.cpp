/*
 * Drives the games services through the context properties the assembly sets, while a dev server
 * in the same process supplies the accounts, games, files and servers. Session changes come in
 * through AuthService, and their effect is read from the services, the disk and the server's
 * request log. For a restart of the launcher, a second assembly is built while a real detached
 * process plays the game. Config, the record of running games and the environment are shared by
 * all tests, so what a test depends on is set before its assembly is built.
 */
#include "DevServerFixture.h"
#include "EndsWithTheTest.h"
#include "ExposedObject.h"
#include "TestEnvironment.h"

#include "app/ServiceAssembly.h"
#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "devserver/PingResponders.h"
#include "platform/DetachedProcess.h"
#include "platform/ProcessWatch.h"
#include "services/InstallMarker.h"
#include "services/RunningGames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// True only if the file opened and took every byte. Missing parent folders are created first; if
// that fails, the open fails too and reports it.
bool writeWhole(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

// The games services as the assembly creates, wires and exposes them.
class TestGamesWiring : public QObject {
    Q_OBJECT

    // The ping the assembled GamesService measures to a loopback game server.
    static int loopbackPing(bool demoSwitch)
    {
        // Set or cleared before the assembly is built, so a value left in the environment does not
        // decide the result.
        if (demoSwitch)
            qputenv("QUARNS_DEMO_LOOPBACK_PINGS", "1");
        else
            qunsetenv("QUARNS_DEMO_LOOPBACK_PINGS");
        DevServerFixture dev;
        DevQueryResponder responder;
        // The codes from -100 down to -103 tell which step of the setup failed. They stay apart
        // from -1, the result demoSwitch() expects for a server that was not measured.
        if (!responder.listen())
            return -100;
        // The responder already listens at this point, so the server entry can name its actual
        // port.
        dev.server().area<GamesArea>()->addServer(
            {{"id", "local"},
             {"ping", QJsonObject{{"host", "127.0.0.1"}, {"port", responder.port()}}}});

        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *games = exposed<GamesService>(engine, "gamesService");
        if (!games)
            return -101;
        QSignalSpy loaded(games, &GamesService::serversLoaded);
        games->fetchServers();
        if (!loaded.wait())
            return -102;
        games->pingServers();
        // Waits for an entry, not for a good ping: a server that is not measured gets one too,
        // with -1.
        if (!QTest::qWaitFor([&] { return games->pings().contains("local"); }, 5000))
            return -103;
        qunsetenv("QUARNS_DEMO_LOOPBACK_PINGS");
        return games->pings().value("local").toInt();
    }

private Q_SLOTS:
    void contextProperties()
    {
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        QVERIFY(exposed<CategoriesService>(engine, "categoriesService"));
        QVERIFY(exposed<GamesService>(engine, "gamesService"));
        QVERIFY(exposed<NewsService>(engine, "newsService"));
    }

    // Signing in loads the categories; signing out forgets them.
    void categoriesFollowTheSession()
    {
        DevServerFixture dev;
        const int user = dev.signInNewUser().id;
        dev.server().area<GamesArea>()->addCategory(user, "Mine");
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *auth = exposed<AuthService>(engine, "authService");
        auto *categories = exposed<CategoriesService>(engine, "categoriesService");
        QVERIFY(auth && categories);

        QSignalSpy changed(categories, &CategoriesService::changed);
        // Emitted by hand, without a login request: the subject is what the assembly connected to
        // the signal. The fixture has already signed the user in, so the request for the
        // categories is accepted.
        Q_EMIT auth->loginSuccess("Player", QString());
        QVERIFY(changed.wait());
        QCOMPARE(categories->categories().size(), 1);
        Q_EMIT auth->logoutCompleted();
        // Read without waiting, so the categories must be cleared while the signal is being
        // delivered. The two changes are the load and the clearing.
        QCOMPARE(changed.count(), 2);
        QVERIFY(categories->categories().isEmpty());
    }

    // The user's "Log out" during a download stops the install: the game is
    // not installed, its folder is gone and the server is told nothing.
    void signOutDuringADownloadStopsTheInstall()
    {
        DevServerFixture dev;
        const int user = dev.signInNewUser().id;
        FilesArea *files = dev.server().area<FilesArea>();
        files->addFile("games/7/a.bin", QByteArray(1000, 'a'));
        files->addFile("games/7/b.bin", QByteArray(300000, 'b'));
        files->setGameManifest(7, files->manifestForHostedGame(7, "1.0.0", {"a.bin", "b.bin"}));
        files->setBehaviour("games/7/b.bin", {FilesArea::Mode::Normal, 100000});
        dev.server().area<GamesArea>()->addGame({{"id", 7}, {"title", "Seven"}});
        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *auth = exposed<AuthService>(engine, "authService");
        auto *updater = exposed<GameUpdater>(engine, "gameUpdater");
        QVERIFY(auth && updater);
        QTemporaryDir games;
        const QString folder = games.filePath("Game 7");

        // The pointer turns null when the job is deleted, which the test waits for further down.
        QPointer<GameInstallJob> job = updater->install(7, folder, QString());
        QVERIFY(job);
        // a.bin has only 1000 of the 301000 bytes, so 100000 received means that b.bin is under
        // way. The job is checked on each pass because it may be gone before it gets that far.
        QTRY_VERIFY_WITH_TIMEOUT(job && job->bytesReceived() >= 100000, 10000);
        QVERIFY(QFileInfo::exists(folder + "/a.bin"));
        QSignalSpy signedOut(auth, &AuthService::logoutCompleted);
        // Both spies exist before logout() is called, so a signal sent during the call is counted
        // as well.
        QSignalSpy cancelled(updater, &GameUpdater::downloadCancelled);
        auth->logout();
        QVERIFY(signedOut.wait());
        // The cancellation must have happened by the time the sign-out is complete; only the
        // deletion of the job and of the folder may take longer.
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(updater->job(7), nullptr);
        QTRY_VERIFY(!job);
        QTRY_VERIFY(!QFileInfo::exists(folder));
        QVERIFY(Config::instance().gameInstallDir(7) != folder);
        // Checked from both sides: no install request arrived, and the server holds no install
        // status for this user.
        QVERIFY(dev->requestsTo("PUT", "/api/games/7/install").isEmpty());
        QVERIFY(dev->area<GamesArea>()->installStatus(user, 7).isEmpty());
    }

    // A game that runs on across a restart of the launcher keeps its files
    // guarded in the launcher started again: no second copy, no update or
    // file check, no uninstall, until it ends. Its start file ends in exec,
    // so by then its process runs another program; it was started by this
    // launcher, or by an earlier one whose record named no start file.
    void gameTakenBackAfterARestartIsGuarded_data()
    {
        QTest::addColumn<bool>("earlierRecord");
        QTest::newRow("started before the restart") << false;
        QTest::newRow("record of an earlier launcher") << true;
    }
    void gameTakenBackAfterARestartIsGuarded()
    {
        QFETCH(bool, earlierRecord);
        DevServerFixture dev;
        dev.signInNewUser();
        FilesArea *files = dev.server().area<FilesArea>();
        files->addFile("games/7/Game.exe", "#!/bin/sh\nexit 0\n");
        // The server offers 2.0.0 while the marker below says 1.0.0, so an update would have work
        // to do and its refusal can be put down to the running game.
        files->setGameManifest(7, files->manifestForHostedGame(7, "2.0.0", {"Game.exe"}));
        dev.server().area<GamesArea>()->addGame({{"id", 7}, {"title", "Seven"}});
        QTemporaryDir games;
        const QString folder = games.filePath("game_7");
        // exec replaces the shell within the same process: the process id and start time stay, but
        // /proc then names sleep as the program. The 300 seconds keep it running through the
        // checks.
        const QByteArray startFile = "#!/bin/sh\nexec sleep 300\n";
        QVERIFY(writeWhole(folder + "/Game.exe", startFile));
        QVERIFY(writeInstallMarker(folder, 7, "1.0.0"));
        Config::instance().setGameInstallDir(7, folder);
        // A record left by an earlier test would otherwise be read by the assemblies below.
        QFile::remove(RunningGames::recordPath());

        EndsWithTheTest game;
        if (earlierRecord) {
            // The script is started directly here, so it needs the execute permission, which
            // writeWhole() does not give.
            QVERIFY(QFile::setPermissions(folder + "/Game.exe",
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(startDetachedProcess(folder + "/Game.exe", {}, folder, &game.pid));
            game.startTime = WatchedProcess::startTimeOf(game.pid);
            // A process id can be used again, so the start time and the boot id go with it to
            // identify the process. The start time is written as text because a JSON number read
            // as a double is exact only up to 2^53.
            const QJsonObject entry{{"game_id", 7},
                                    {"pid", game.pid},
                                    {"start_time", QString::number(game.startTime)},
                                    {"boot_id", QString::fromLatin1(WatchedProcess::bootId())}};
            QVERIFY(writeWhole(RunningGames::recordPath(),
                               QJsonDocument(QJsonObject{{"games", QJsonArray{entry}}}).toJson()));
        } else {
            // Lives only in this block: at its end the engine goes first, then the services, while
            // the detached game runs on as it would across a restart.
            ServiceAssembly before(false);
            QQmlApplicationEngine engine;
            before.exposeTo(engine);
            auto *service = exposed<GamesService>(engine, "gamesService");
            QVERIFY(service);
            // An empty text means that the game was started; a refusal returns its message
            // instead.
            QCOMPARE(service->launchGame(7, "Game.exe"), QString());
            game.pid = service->runningProcessId();
            game.startTime = WatchedProcess::startTimeOf(game.pid);
        }
        QVERIFY(game.startTime != 0);
        const QString sleep =
            QFileInfo(QStandardPaths::findExecutable("sleep")).canonicalFilePath();
        // The exec takes effect a moment after the process id is known. Waiting for it makes sure
        // the next assembly meets sleep and not the shell. Both paths are canonical, since the
        // command found may be a link.
        QTRY_COMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(game.pid)).canonicalFilePath(),
                     sleep);

        ServiceAssembly assembly(false);
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *service = exposed<GamesService>(engine, "gamesService");
        auto *updater = exposed<GameUpdater>(engine, "gameUpdater");
        QVERIFY(service && updater);
        service->setRunningGamePollInterval(50);
        // Nothing is waited for, so the game must have been taken back by the time exposeTo()
        // returns.
        QCOMPARE(service->runningGameIds(), QVariantList{7});
        QCOMPARE(service->runningProcessId(), game.pid);
        QVERIFY(service->isGameRunning(7));

        QSignalSpy refused(updater, &GameUpdater::error);
        QCOMPARE(service->launchGame(7, "Game.exe"),
                 QStringLiteral("The game is already running."));
        QCOMPARE(updater->verify(7), nullptr);
        // Read straight after each attempt, because the refusal of install() below replaces this
        // text for the same game.
        QCOMPARE(updater->startRefusal(7),
                 QStringLiteral("The game is running. Close it before its files are verified."));
        QCOMPARE(updater->install(7, folder, "1.0.0"), nullptr);
        QCOMPARE(updater->startRefusal(7),
                 QStringLiteral("The game is running. Close it before it is updated."));
        // One each from verify() and install(). launchGame() and uninstallGame() return their
        // refusal as text and add nothing here.
        QCOMPARE(refused.count(), 2);
        QCOMPARE(service->uninstallGame(7),
                 QStringLiteral("The game is running. Close it before uninstalling it."));
        // The refusals came before the server was asked for the file list, and the start file
        // still has its own content, not the server's.
        QVERIFY(dev->requestsTo("GET", "/api/games/7/manifest").isEmpty());
        QFile kept(folder + "/Game.exe");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), startFile);

        // Once it ends, its files are the launcher's to change again.
        QVERIFY(WatchedProcess(game.pid, game.startTime).kill() ==
                WatchedProcess::SignalResult::Sent);
        QTRY_VERIFY(!service->isGameRunning(7));
        QCOMPARE(service->runningGameId(), 0);
        QSignalSpy uninstalled(service, &GamesService::uninstallEnded);
        // Empty means that the uninstall was accepted. How it ended comes later, as the second
        // argument of uninstallEnded.
        QCOMPARE(service->uninstallGame(7), QString());
        QVERIFY(uninstalled.wait());
        QCOMPARE(uninstalled.first().at(1).toString(), QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // What ./scripts/run shows: the demo library, and the demo servers with
    // pings measured against the stand-ins the devserver runs.
    void demo()
    {
        qputenv("QUARNS_DEMO_LOOPBACK_PINGS", "1");
        DevServerFixture dev(DevServer::Options{true});
        dev.signInNewUser();
        ServiceAssembly assembly(false);
        // Cleared as soon as the assembly is built, yet the pings below are still measured: the
        // switch counts at construction.
        qunsetenv("QUARNS_DEMO_LOOPBACK_PINGS");
        QQmlApplicationEngine engine;
        assembly.exposeTo(engine);
        auto *games = exposed<GamesService>(engine, "gamesService");
        QVERIFY(games);
        // Servers that do not answer are given up sooner, which keeps the wait for all the pings
        // short.
        games->setPingTimeout(300);

        QSignalSpy library(games, &GamesService::libraryLoaded);
        games->fetchLibrary();
        QVERIFY(library.wait());
        QVERIFY(games->ownedGames().size() >= 3);

        QSignalSpy servers(games, &GamesService::serversLoaded);
        games->fetchServers();
        QVERIFY(servers.wait());
        const int count = int(games->servers().size());
        QVERIFY(count >= 4);
        games->pingServers();
        // Every server gets an entry, whether it answered or not, so the sizes match once all are
        // settled.
        QTRY_COMPARE(games->pings().size(), count);
        int measured = 0;
        // Walks the values of the map. Pings of 20, 35, -1 and 18, for example, count as three
        // measured.
        for (const QVariant &ms : games->pings())
            measured += ms.toInt() >= 0 ? 1 : 0;
        QVERIFY2(measured >= 3, qPrintable(QString::number(measured)));
        // A missing entry would read as 0, so this also proves that eu-1 is among the pings.
        QVERIFY(games->pings().value("eu-1").toInt() >= 18);
    }

    // Loopback game servers are measured only when the demo asks for it.
    void demoSwitch()
    {
        QCOMPARE(loopbackPing(false), -1);
        // Zero passes too, as a loopback answer can take less than a millisecond; a failed setup
        // gives a negative code and fails.
        const int demo = loopbackPing(true);
        QVERIFY2(demo >= 0, qPrintable(QString::number(demo)));
    }
};

QUARNS_TEST_GUI_MAIN(TestGamesWiring)
#include "tst_gameswiring.moc"
