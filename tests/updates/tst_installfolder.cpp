#include "GameUpdaterRig.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/Config.h"
#include "devserver/FilesArea.h"
#include "services/GameFolder.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "updates/GameUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

// An installation, update or verification changes only the folder it
// judged, held by its descriptor: a folder taken away meanwhile is never
// made anew. Where the folder holds files of the player's, the game's list
// and its mark come before its first file, and no file of the player's is
// replaced unasked.
class TestInstallFolder : public QObject, private GameUpdaterRig {
    Q_OBJECT

    QString folder() const { return installDir(7); }

    void hold(const QString &path) { holdFile(7, path); }
    bool waitHeld(const QString &path) { return waitFileHeld(7, path); }
    void release(const QString &path) { QVERIFY(releaseFile(7, path)); }

    // The game in its own folder as someone else filled it, without marker
    // or list: the player's photo beside some of the game's files.
    void fillLegacyFolder(const QStringList &intact)
    {
        writeFile(folder() + "/photos/holiday.jpg", "mine");
        for (const auto &[path, size] : fiveFiles()) {
            if (intact.contains(path))
                writeFile(folder() + "/" + path, bytesFor(path, size));
        }
    }

    // Version 1.0.0 in a folder the game shares with the player's photo:
    // its marker says so and its list names its five files.
    void fillSharedFolder()
    {
        for (const auto &[path, size] : fiveFiles())
            writeFile(folder() + "/" + path, bytesFor(path, size));
        writeFile(folder() + "/photos/holiday.jpg", "mine");
        QVERIFY(writeInstalledFiles(folder(), pathsOf(fiveFiles())));
        QVERIFY(writeInstallMarker(folder(), 7, "1.0.0", nullptr, true));
    }

    // Uninstalls the game from where the settings hold it; the uninstall's
    // outcome and message.
    QStringList uninstall(GamesService &games)
    {
        [&] { QTRY_VERIFY(!GameFolder::holder(7).isSet()); }();
        QSignalSpy ended(&games, &GamesService::uninstallEnded);
        const QString refusal = games.uninstallGame(7);
        if (!refusal.isEmpty())
            return {"refused", refusal};
        if (ended.isEmpty() && !ended.wait(20000))
            return {"no end"};
        return {ended.first().at(1).toString(), ended.first().at(2).toString()};
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({7}));
        startUpdater(this);
    }
    void cleanup() { stop(); }

    // The player deletes, moves away or swaps the game's folder while its
    // files go in: the install stops with that reason, the files still to
    // come go nowhere, nothing is made anew at its path, and the folder the
    // player finds there reads as no installation (the settings note it as
    // one that a first installation was filling).
    void folderTakenAwayDuringAnInstallStopsIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("deleted") << "delete";
        QTest::newRow("moved to the trash") << "move";
        QTest::newRow("swapped for a folder of the player's") << "swap";
    }
    void folderTakenAwayDuringAnInstallStopsIt()
    {
        QFETCH(QString, how);
        host(7, "1.0.0", fiveFiles());
        // The game's default folder, which the settings do not name yet.
        Config::instance().setInstallPath(gamesRoot->path());
        Config::instance().setGameInstallDir(7, QString());
        hold("data/base.pak");
        QVERIFY(updater->install(7, folder(), QString()));
        QVERIFY(waitHeld("data/base.pak"));
        QTRY_COMPARE(readFile(folder() + "/Game.exe"), bytesFor("Game.exe", 30000));

        const QString moved = gamesRoot->filePath("Trash/game_7");
        if (how == "delete") {
            QVERIFY(QDir(folder()).removeRecursively());
        } else {
            QVERIFY(QDir().mkpath(gamesRoot->filePath("Trash")));
            QVERIFY(QDir().rename(folder(), moved));
            if (how == "swap")
                writeFile(folder() + "/mine.txt", "mine");
        }
        release("data/base.pak");
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(),
                 QStringLiteral("error:7:The folder %1 was deleted, moved or replaced while the "
                                "game's files went in. Nothing more was placed, and the folder "
                                "was not made again. Install the game again.")
                     .arg(folder()));
        QTRY_VERIFY(!updater->job(7) || !updater->job(7)->isRunning());
        QVERIFY(updater->pool()->waitForDone(20000));
        QCoreApplication::processEvents();

        if (how == "swap")
            QCOMPARE(entriesOf(folder()), QStringList{"mine.txt"});
        else
            QVERIFY(!QFileInfo::exists(folder()));
        if (how != "delete")
            QVERIFY(!QFileInfo::exists(moved + "/data/base.pak"));
        QVERIFY(!events.contains("installComplete:7"));
        const QVariantMap state = GamesService().localInstall(7);
        QCOMPARE(state.value("installed").toBool(), false);
        QCOMPARE(state.value("legacy").toBool(), false);
    }

    // A kill after the first file of "Verify files" in the game's folder
    // that someone else filled, or of an update of a folder the game shares
    // with the player's files: the game's list and the mark that says so
    // stand before that file, so what the kill left reads as a change that
    // did not finish, and its uninstall takes the game's files, new ones
    // included, and names only the player's as staying.
    void cutChangeOfASharedFolderLeavesItsListAndMark_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::newRow("verify of a folder without marker") << true;
        QTest::newRow("update of a shared folder") << false;
    }
    void cutChangeOfASharedFolderLeavesItsListAndMark()
    {
        QFETCH(bool, verify);
        HostedFiles hosted = fiveFiles();
        QString first = "data/base.pak";
        QString held = "data/sounds.pak";
        if (verify) {
            host(7, "1.0.0", hosted);
            fillLegacyFolder({"Game.exe", "data/maps/Harbour Town.map", "readme.txt"});
        } else {
            fillSharedFolder();
            hosted << QPair<QString, int>{"extras/new.pak", 40000}
                   << QPair<QString, int>{"extras/later.pak", 40000};
            host(7, "1.1.0", hosted);
            first = "extras/new.pak";
            held = "extras/later.pak";
        }
        hold(held);
        GamesService games;
        updater->setGamesService(&games);
        QVERIFY(verify ? updater->verify(7) : updater->install(7, folder(), "1.0.0"));
        QVERIFY(waitHeld(held));
        const HostedFiles::const_iterator entry = std::find_if(
            hosted.cbegin(), hosted.cend(), [&](const auto &f) { return f.first == first; });
        QTRY_COMPARE(readFile(folder() + "/" + first), bytesFor(first, entry->second));

        const QString killed = gamesRoot->filePath("after-kill/game_7");
        QVERIFY(copyFolder(folder(), killed));
        QCOMPARE(readInstalledFiles(killed), pathsOf(hosted));
        const PendingMark mark = readInstallPending(killed);
        QCOMPARE(mark.change, PendingChange::Update);
        QCOMPARE(mark.gameId, 7);
        QVERIFY(mark.filesOnly);
        QCOMPARE(mark.check, verify);
        release(held);
        QVERIFY(waitFor("installComplete:7"));

        // The next start reads what the kill left; a verification that was
        // cut says so.
        Config::instance().setGameInstallDir(7, killed);
        const QVariantMap state = games.localInstall(7);
        QCOMPARE(state.value("installed").toBool(), true);
        QCOMPARE(state.value("checkUnfinished").toBool(), verify);
        QCOMPARE(state.value("updateUnfinished").toBool(), !verify);
        QCOMPARE(uninstall(games),
                 QStringList({"removed", QStringLiteral("What is not the game's stayed in %1: "
                                                        "photos.")
                                             .arg(killed)}));
        QCOMPARE(entriesOf(killed), QStringList{"photos"});
        updater->setGamesService(nullptr);
    }

    // Before Verify or an update replaces a file that is not known to be
    // the game's (any file of the game's own folder that someone else
    // filled, which reads as installed; a file that the list of a folder
    // shared with the player's files does not name), the job names those
    // files and waits. Kept, they stay as they are and off the game's list,
    // the marker names them and the game's state says so; let go, the
    // game's files take their place; cancelled, nothing changes.
    void playersFilesAreNotReplacedUnasked_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("answer");
        QTest::newRow("player's game folder, kept") << false << false << "keep";
        QTest::newRow("player's game folder, replaced") << false << false << "replace";
        QTest::newRow("player's game folder, cancelled") << false << false << "cancel";
        // The game's folder name as a link to the player's documents.
        QTest::newRow("link to the player's folder, kept") << false << true << "keep";
        QTest::newRow("shared folder, kept") << true << false << "keep";
        QTest::newRow("shared folder, replaced") << true << false << "replace";
    }
    void playersFilesAreNotReplacedUnasked()
    {
        QFETCH(bool, shared);
        QFETCH(bool, link);
        QFETCH(QString, answer);
        const QString documents = gamesRoot->filePath("Documents");
        if (link) {
            QVERIFY(QDir().mkpath(documents));
            QVERIFY(QFile::link(documents, folder()));
        }
        HostedFiles hosted = fiveFiles();
        QStringList theirs;
        if (shared) {
            fillSharedFolder();
            writeFile(folder() + "/photos/a.jpg", "mine");
            hosted << QPair<QString, int>{"photos/a.jpg", 20000};
            host(7, "1.1.0", hosted);
            theirs = QStringList{"photos/a.jpg"};
        } else {
            host(7, "1.0.0", hosted);
            fillLegacyFolder({"Game.exe", "data/sounds.pak"});
            writeFile(folder() + "/readme.txt", "mine");
            writeFile(folder() + "/data/base.pak", "mine too");
            theirs = QStringList{"data/base.pak", "readme.txt"};
        }
        GamesService games;
        updater->setGamesService(&games);
        // The legacy reading stays.
        QCOMPARE(games.localInstall(7).value("installed").toBool(), true);
        const QMap<QString, QByteArray> before{
            {"data/base.pak", readFile(folder() + "/data/base.pak")},
            {"readme.txt", readFile(folder() + "/readme.txt")},
            {"photos/a.jpg", readFile(folder() + "/photos/a.jpg")}};

        QPointer<GameInstallJob> job =
            shared ? updater->install(7, folder(), "1.0.0") : updater->verify(7);
        QVERIFY(job);
        QSignalSpy asked(job.data(), &GameInstallJob::askingAboutPlayersFiles);
        QVERIFY(asked.wait(20000));
        QVERIFY(job->isAsking());
        QCOMPARE(job->playersFiles(), theirs);
        QVERIFY(job->playersFilesText().contains(QDir::toNativeSeparators(folder())));
        for (const QString &path : std::as_const(theirs))
            QVERIFY2(job->playersFilesText().contains(path), qPrintable(job->playersFilesText()));
        // Nothing is fetched or marked while the question waits.
        QCOMPARE(allFileRequests(), 0);
        QVERIFY(!hasInstallPending(folder()));

        if (answer == "cancel") {
            job->cancel();
            QTRY_VERIFY(!job || !job->isRunning());
            QCOMPARE(allFileRequests(), 0);
            for (const QString &path : std::as_const(theirs))
                QCOMPARE(readFile(folder() + "/" + path), before.value(path));
            QVERIFY(!hasInstallPending(folder()));
            bool listed = false;
            readInstalledFiles(folder(), &listed);
            QCOMPARE(listed, shared);
            QCOMPARE(games.localInstall(7).value("installed").toBool(), true);
            updater->setGamesService(nullptr);
            return;
        }
        if (answer == "keep")
            job->keepPlayersFiles();
        else
            job->replacePlayersFiles();
        QVERIFY(waitFor("installComplete:7"));
        const bool kept = answer == "keep";
        QStringList listed = pathsOf(hosted);
        for (const auto &[path, size] : std::as_const(hosted)) {
            if (!theirs.contains(path))
                QCOMPARE(readFile(folder() + "/" + path), bytesFor(path, size));
            else if (kept)
                QCOMPARE(readFile(folder() + "/" + path), before.value(path));
            else
                QCOMPARE(readFile(folder() + "/" + path), bytesFor(path, size));
            if (kept && theirs.contains(path))
                listed.removeAll(path);
        }
        QCOMPARE(readInstalledFiles(folder()), listed);
        const InstallMarkerContent marker = readInstallMarkerContent(folder());
        QVERIFY(marker.filesOnly);
        QCOMPARE(marker.keptFiles, kept ? theirs : QStringList());
        QCOMPARE(marker.keptCount, kept ? int(theirs.size()) : 0);
        const QVariantMap state = games.localInstall(7);
        QCOMPARE(state.value("state").toString(), QStringLiteral("installed"));
        QCOMPARE(state.value("keptCount").toInt(), kept ? int(theirs.size()) : 0);
        QCOMPARE(state.value("kept").toString(), kept ? theirs.join(", ") : QString());

        // What the player kept is theirs: the uninstall leaves it (behind a
        // link, only the link goes).
        QCOMPARE(uninstall(games).value(0),
                 link ? QStringLiteral("link") : QStringLiteral("removed"));
        const QString left = link ? documents : folder();
        for (const QString &path : std::as_const(theirs)) {
            QCOMPARE(QFileInfo::exists(left + "/" + path), kept);
            if (kept)
                QCOMPARE(readFile(left + "/" + path), before.value(path));
        }
        QCOMPARE(readFile(left + "/photos/holiday.jpg"), QByteArray("mine"));
        updater->setGamesService(nullptr);
    }

    // A file of the player's that appears where a new game file goes after
    // the check, in a folder shared with the player's files, is left as it
    // is: the update stops and says so.
    void playersFileThatAppearsAfterTheCheckStays()
    {
        fillSharedFolder();
        HostedFiles hosted = fiveFiles();
        hosted << QPair<QString, int>{"extras/new.pak", 40000};
        host(7, "1.1.0", hosted);
        hold("extras/new.pak");
        QVERIFY(updater->install(7, folder(), "1.0.0"));
        QVERIFY(waitHeld("extras/new.pak"));
        writeFile(folder() + "/extras/new.pak", "mine");
        release("extras/new.pak");
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(),
                 QStringLiteral("error:7:The file extras/new.pak appeared in %1 after the game's "
                                "files were checked, and it is not known to be the game's, so it "
                                "was left as it is. Try again to choose what happens to it.")
                     .arg(folder()));
        QCOMPARE(readFile(folder() + "/extras/new.pak"), QByteArray("mine"));
    }

    // An update offered and not yet downloaded judges the folder again and
    // takes the game's lock again when its download is asked for: a folder
    // that went meanwhile (the launcher in another session uninstalled the
    // game) is not made anew, and a lock held by someone else stops it.
    void offeredUpdateJudgesTheFolderAgain()
    {
        host(7, "1.0.0", fiveFiles());
        install(7);
        HostedFiles newer = fiveFiles();
        newer[0].second = 31000;
        host(7, "1.1.0", newer);
        updater->checkForUpdate(7, "1.0.0");
        QVERIFY(waitFor("updateAvailable:7"));
        const int requests = allFileRequests();

        {
            const auto other = GameFolder::takeLock(7, GameFolder::Activity::Uninstall);
            QVERIFY(other);
            updater->downloadUpdate(7);
            QVERIFY(waitFor("error:7:The game is being uninstalled."));
        }
        QVERIFY(QDir(folder()).removeRecursively());
        events.clear();
        updater->downloadUpdate(7);
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(),
                 QStringLiteral("error:7:%1 changed after the game's files were compared with "
                                "it, so nothing was downloaded. Try again.")
                     .arg(folder()));
        QCOMPARE(allFileRequests(), requests);
        QVERIFY(!QFileInfo::exists(folder()));
    }

    // The game's folder that its uninstall left with the player's files:
    // the install popup and the job judge it alike. The game goes back in
    // among the player's files, marked as sharing the folder, and no folder
    // inside the player's is offered instead.
    void folderLeftByAnUninstallIsJudgedAlike()
    {
        host(7, "1.0.0", fiveFiles());
        Config::instance().setInstallPath(gamesRoot->path());
        Config::instance().setGameInstallDir(7, QString());
        writeFile(folder() + "/photos/holiday.jpg", "mine");
        GameFolder::noteLeftBehind(7, folder());
        GamesService games;
        QCOMPARE(games.localInstall(7).value("installed").toBool(), false);
        QCOMPARE(games.installFolderRefusal(7, folder()), QString());

        // A folder of the player's elsewhere is refused, and what is
        // offered instead lies outside it.
        const QString mine = gamesRoot->filePath("mine/game_7");
        writeFile(mine + "/notes.txt", "mine");
        QVERIFY(!games.installFolderRefusal(7, mine).isEmpty());
        QVERIFY(!games.emptyFolderFor(7, mine).startsWith(mine));
        QDir(folder()).removeRecursively();
        QCOMPARE(games.emptyFolderFor(7, mine), folder());
        writeFile(folder() + "/photos/holiday.jpg", "mine");

        QVERIFY(updater->install(7, folder(), QString()));
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(readFile(folder() + "/photos/holiday.jpg"), QByteArray("mine"));
        QVERIFY(readInstallMarkerContent(folder()).filesOnly);
        QCOMPARE(readInstalledFiles(folder()), pathsOf(fiveFiles()));
        QCOMPARE(games.localInstall(7).value("state").toString(), QStringLiteral("installed"));
    }
};

QUARNS_TEST_MAIN(TestInstallFolder)
#include "tst_installfolder.moc"
