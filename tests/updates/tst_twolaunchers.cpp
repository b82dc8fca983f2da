#include "GameUpdaterRig.h"
#include "LineProcess.h"
#include "OtherSessionLock.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/Config.h"
#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "services/GameFolder.h"
#include "services/GameLocksWatch.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "updates/GameUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Two launchers of one user (two login sessions on one home folder): what
// one shows and does while the other works on the same game. The launchers
// are real processes (tests/updates/games_driver) against the devserver;
// "the page" is what a launcher's games service reads.
class TestTwoLaunchers : public QObject, private GameUpdaterRig {
    Q_OBJECT

    // Two launchers signed in to one account, on one home folder whose
    // games folder is `games`.
    struct Launchers {
        QTemporaryDir home{TestEnvironment::root() + "/homeXXXXXX"};
        QString games = home.path() + "/Games";
        std::unique_ptr<LineProcess> first;
        std::unique_ptr<LineProcess> second;
    };
    std::unique_ptr<Launchers> launchers;

    bool startLaunchers()
    {
        const QString program = TestEnvironment::builtProgram("tests/updates/games_driver");
        if (!QFile::exists(program))
            return false;
        dev->server().accounts().addUser("two@sessions.test", "pw-sessions-1", "Two");
        launchers = std::make_unique<Launchers>();
        launchers->first = std::make_unique<LineProcess>(launchers->home.path(), dev->server());
        launchers->second = std::make_unique<LineProcess>(launchers->home.path(), dev->server());
        for (LineProcess *launcher : {launchers->first.get(), launchers->second.get()}) {
            if (!launcher->start(program))
                return false;
            launcher->command("games " + launchers->games);
            if (launcher->waitFor("games").isEmpty())
                return false;
            launcher->command("login two@sessions.test pw-sessions-1");
            if (!launcher->waitFor("login").value("ok").toBool())
                return false;
        }
        return true;
    }
    LineProcess &first() { return *launchers->first; }
    LineProcess &second() { return *launchers->second; }
    QString gameFolder(int gameId) const
    {
        return launchers->games + QStringLiteral("/game_%1").arg(gameId);
    }

    // The command's answer.
    static QJsonObject ask(LineProcess &launcher, const QString &command)
    {
        launcher.command(command);
        return launcher.waitFor(command.section(' ', 0, 0));
    }

    // What the launcher's games service reads of the game now.
    static QJsonObject state(LineProcess &launcher, int gameId)
    {
        return ask(launcher, QStringLiteral("state %1").arg(gameId));
    }

    // The launcher's next report of what the other session does, with work
    // the other session's work as it must be now. It comes at once; the wait
    // is long for a machine whose every core is busy.
    static bool sees(LineProcess &launcher, const QJsonObject &work)
    {
        return !launcher.waitFor("otherSessionWork", {{"work", work}}, 20000).isEmpty();
    }

    void hostSeven(const QString &version, const QByteArray &start = "#!/bin/sh\nexit 0\n")
    {
        files->addFile("games/7/Game.exe", start);
        files->addFile("games/7/data/base.pak",
                       bytesFor("data/base.pak", 200000) + version.toUtf8());
        files->setGameManifest(
            7, files->manifestForHostedGame(7, version, {"Game.exe", "data/base.pak"}));
    }

    // The first launcher installs game 7 to its end.
    void installInFirst()
    {
        QCOMPARE(ask(first(), "install 7").value("started").toBool(), true);
        QVERIFY(!first().waitFor("installed", {{"game", 7}}).isEmpty());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({7}));
        startUpdater(this);
    }
    void cleanup()
    {
        launchers.reset();
        stop();
    }

    // While the first launcher installs, the second reads that (and the
    // folder's state as it is: an installation not finished), and reads the
    // game installed within seconds after the first is done. A "Remove
    // files" it answers on what it read before deletes nothing then, and
    // says what the game is now.
    void secondFollowsTheFirstsInstall()
    {
        QVERIFY(startLaunchers());
        hostSeven("1.0.0");
        files->setStalled(true);
        QCOMPARE(ask(first(), "install 7").value("started").toBool(), true);
        QVERIFY(sees(second(), {{"7", "install"}}));
        QJsonObject read = state(second(), 7);
        QCOMPARE(read.value("otherSession").toString(), QStringLiteral("install"));
        QCOMPARE(read.value("otherSessionText").toString(),
                 QStringLiteral("The game is being installed by the launcher in another session. "
                                "Wait until it has finished there."));
        // Once the first has marked its folder.
        QTRY_COMPARE(state(second(), 7).value("state").toString(),
                     QStringLiteral("installUnfinished"));
        QCOMPARE(state(first(), 7).value("otherSession").toString(), QString());

        files->setStalled(false);
        QVERIFY(!first().waitFor("installed", {{"game", 7}}).isEmpty());
        QVERIFY(sees(second(), {}));
        read = state(second(), 7);
        QCOMPARE(read.value("state").toString(), QStringLiteral("installed"));
        QCOMPARE(read.value("version").toString(), QStringLiteral("1.0.0"));
        QCOMPARE(read.value("otherSession").toString(), QString());

        QCOMPARE(ask(second(), "uninstall 7 installUnfinished").value("refusal").toString(),
                 QStringLiteral("Nothing was deleted: the game changed since the page showed "
                                "it. It is installed now (v1.0.0)."));
        QVERIFY(QFileInfo::exists(gameFolder(7) + "/Game.exe"));
        QVERIFY(QFileInfo::exists(gameFolder(7) + "/data/base.pak"));
        QCOMPARE(state(first(), 7).value("state").toString(), QStringLiteral("installed"));
        QCOMPARE(state(second(), 7).value("state").toString(), QStringLiteral("installed"));
    }

    // A start takes the game's lock: while the other launcher verifies the
    // game's files or uninstalls it, the game is not started, and the text
    // says why.
    void startWaitsForTheOtherLaunchersWork()
    {
        QVERIFY(startLaunchers());
        hostSeven("1.0.0");
        installInFirst();

        writeFile(gameFolder(7) + "/data/base.pak", "damaged");
        files->setStalled(true);
        QCOMPARE(ask(first(), "verify 7").value("started").toBool(), true);
        QCOMPARE(ask(second(), "launch 7 Game.exe").value("error").toString(),
                 QStringLiteral("The game's files are being verified by the launcher in another "
                                "session. Wait until it has finished there."));
        QVERIFY(!state(second(), 7).value("running").toBool());
        files->setStalled(false);
        QVERIFY(!first().waitFor("installed", {{"game", 7}}).isEmpty());

        // Held before its first step (its mark): the folder reads installed
        // still, so only the lock holds the start off.
        QVERIFY(!ask(first(), "holdUninstall 1").isEmpty());
        QCOMPARE(ask(first(), "uninstall 7").value("refusal").toString(), QString());
        QCOMPARE(ask(second(), "launch 7 Game.exe").value("error").toString(),
                 QStringLiteral("The game is being uninstalled by the launcher in another "
                                "session."));
        QVERIFY(!state(second(), 7).value("running").toBool());
        QVERIFY(!ask(first(), "releaseUninstall").isEmpty());
        QCOMPARE(first().waitFor("uninstallEnded", {{"game", 7}}).value("outcome").toString(),
                 QStringLiteral("removed"));
    }

    // A game started in one launcher reads running in the other within
    // moments, told by the record's change (page and tile offer no PLAY
    // there), and no more once it ends.
    void aGameStartedInTheOtherLauncherShowsRunning()
    {
        QVERIFY(startLaunchers());
        hostSeven("1.0.0", "#!/bin/sh\nexec sleep 60\n");
        installInFirst();
        QCOMPARE(ask(second(), "launch 7 Game.exe").value("error").toString(), QString());
        const QJsonObject shown = first().waitFor("running", {{"elsewhere", QJsonArray{7}}});
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.value("own").toArray(), QJsonArray());
        QVERIFY(ask(second(), "stop 7").value("ok").toBool());
        QVERIFY(!first().waitFor("running", {{"elsewhere", QJsonArray()}}).isEmpty());
    }

    // A job taken one step at a time keeps the game's lock while it waits
    // for its next step: an update whose files are in place and whose
    // marker waits refuses the other launcher's uninstall, which may go
    // once the update is whole.
    void jobKeepsTheLockBetweenItsSteps()
    {
        QVERIFY(startLaunchers());
        hostSeven("1.0.0");
        installInFirst();
        hostSeven("1.1.0");

        QVERIFY(!ask(first(), "check 7 1.0.0").isEmpty());
        QCOMPARE(first().waitFor("offered", {{"game", 7}}).value("version").toString(),
                 QStringLiteral("1.1.0"));
        QVERIFY(!ask(first(), "download 7").isEmpty());
        QVERIFY(!first().waitFor("downloaded", {{"game", 7}}).isEmpty());
        QCOMPARE(ask(second(), "uninstall 7").value("refusal").toString(),
                 QStringLiteral("The game is being updated by the launcher in another session. "
                                "Wait until it has finished there."));
        QVERIFY(QFileInfo::exists(gameFolder(7) + "/Game.exe"));

        QVERIFY(!ask(first(), "place 7").isEmpty());
        QVERIFY(!first().waitFor("installed", {{"game", 7}}).isEmpty());
        const QJsonObject read = state(second(), 7);
        QCOMPARE(read.value("state").toString(), QStringLiteral("installed"));
        QCOMPARE(read.value("version").toString(), QStringLiteral("1.1.0"));
        QCOMPARE(ask(second(), "uninstall 7").value("refusal").toString(), QString());
        QCOMPARE(second().waitFor("uninstallEnded", {{"game", 7}}).value("outcome").toString(),
                 QStringLiteral("removed"));
    }

    // A launcher in another session that is killed while it works on a game
    // lets go of the lock with its process, and writes nothing as it goes:
    // within seconds the game reads free all the same.
    void killedOtherLauncherIsLetGo()
    {
        GamesService games;
        QSignalSpy changes(&games, &GamesService::otherSessionWorkChanged);
        OtherSessionLock other(7, "uninstall");
        QVERIFY(other.isHeld());
        QTRY_COMPARE_WITH_TIMEOUT(games.otherSessionWork(),
                                  (QVariantMap{{"7", QStringLiteral("uninstall")}}), 5000);
        QCOMPARE(games.localInstall(7).value("otherSession").toString(),
                 QStringLiteral("uninstall"));
        QCOMPARE(changes.count(), 1);
        // One that already works as the service starts is known from the
        // start.
        QCOMPARE(GamesService().otherSessionWork(),
                 (QVariantMap{{"7", QStringLiteral("uninstall")}}));

        other.kill();
        QTRY_COMPARE_WITH_TIMEOUT(games.otherSessionWork(), QVariantMap(),
                                  2 * GameLocksWatch::kRecheckMs + 3000);
        QCOMPARE(games.localInstall(7).value("otherSession").toString(), QString());
        QCOMPARE(changes.count(), 2);
        // Its own work is not the other session's.
        {
            const auto own = GameFolder::takeLock(7, GameFolder::Activity::Install);
            QVERIFY(own);
            QTest::qWait(3 * GameLocksWatch::kSettleMs);
            QCOMPARE(games.otherSessionWork(), QVariantMap());
        }
        QCOMPARE(changes.count(), 2);
    }

    // An answer acts only on the state the page showed when it was given:
    // where the game changed meanwhile (the other launcher installed,
    // updated or removed it), nothing is fetched, replaced or deleted, and
    // the text says what the game is now.
    void answerActsOnlyOnTheStateItWasGivenFor_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("installedBefore");
        QTest::addColumn<QString>("askedState");
        QTest::addColumn<QString>("askedVersion");
        QTest::addColumn<QString>("text");
        const QString installed = QStringLiteral(" It is installed now (v1.0.0).");
        QTest::newRow("install, installed meanwhile")
            << "install" << true << "notInstalled"
            << ""
            << "Nothing was installed: the game changed since the page showed it." + installed;
        QTest::newRow("continued install, installed meanwhile")
            << "install" << true << "installUnfinished"
            << ""
            << "Nothing was installed: the game changed since the page showed it." + installed;
        QTest::newRow("update of another version")
            << "update" << true << "installed"
            << "0.9.0"
            << "Nothing was updated: the game changed since the page showed it." + installed;
        QTest::newRow("verify, uninstalled meanwhile")
            << "verify" << false << "installed"
            << "1.0.0"
            << "Nothing was checked: the game changed since the page showed it. It is not "
               "installed now.";
        QTest::newRow("remove files, installed meanwhile")
            << "uninstall" << true << "installUnfinished"
            << ""
            << "Nothing was deleted: the game changed since the page showed it." + installed;
        QTest::newRow("uninstall of another version")
            << "uninstall" << true << "installed"
            << "0.9.0"
            << "Nothing was deleted: the game changed since the page showed it." + installed;
        QTest::newRow("finish an uninstall, installed meanwhile")
            << "uninstall" << true << "uninstallUnfinished"
            << ""
            << "Nothing was deleted: the game changed since the page showed it." + installed;
    }
    void answerActsOnlyOnTheStateItWasGivenFor()
    {
        QFETCH(QString, answer);
        QFETCH(bool, installedBefore);
        QFETCH(QString, askedState);
        QFETCH(QString, askedVersion);
        QFETCH(QString, text);
        host(7, "1.0.0", fiveFiles());
        GamesService games;
        updater->setGamesService(&games);
        if (installedBefore)
            install(7);
        const QString folder = installDir(7);
        const auto entries = [&folder] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList before = entries();
        const int requests = int(dev->server().requests().size());

        QString refusal;
        if (answer == "uninstall") {
            refusal = games.uninstallGame(7, askedState, askedVersion);
        } else {
            const GameInstallJob *job =
                answer == "verify"
                    ? updater->verify(7, askedState, askedVersion)
                    : updater->install(7, folder, answer == "update" ? askedVersion : QString(),
                                       askedState, askedVersion);
            QCOMPARE(job, nullptr);
            refusal = updater->startRefusal(7);
        }
        QCOMPARE(refusal, text);
        QVERIFY(!games.isUninstalling(7));
        QCOMPARE(entries(), before);
        QCOMPARE(int(dev->server().requests().size()), requests);
        // Asked on what the game is now, the same answer acts.
        if (answer == "uninstall") {
            QSignalSpy ended(&games, &GamesService::uninstallEnded);
            QCOMPARE(games.uninstallGame(7, "installed", "1.0.0"), QString());
            QVERIFY(ended.wait());
            QVERIFY(!QFileInfo::exists(folder));
        }
        updater->setGamesService(nullptr);
    }
};

QUARNS_TEST_MAIN(TestTwoLaunchers)
#include "tst_twolaunchers.moc"
