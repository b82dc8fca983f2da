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
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>

// Only what the launcher placed is the game's: a file of the player's that
// stands where a game file was to go, a note of a folder left with the
// player's files, and a folder of the player's behind the game's folder.
class TestGamesFilesOnly : public QObject, private GameUpdaterRig {
    Q_OBJECT

    QString folder() const { return installDir(7); }

    void hold(const QString &path) { holdFile(7, path); }
    bool waitHeld(const QString &path) { return waitFileHeld(7, path); }
    void release(const QString &path) { QVERIFY(releaseFile(7, path)); }

    // The game in its own folder as someone else filled it, without marker
    // or list: the player's photo beside the game's files but one.
    void fillLegacyFolder(const QString &missing)
    {
        writeFile(folder() + "/photos/holiday.jpg", "mine");
        for (const auto &[path, size] : fiveFiles()) {
            if (path != missing)
                writeFile(folder() + "/" + path, bytesFor(path, size));
        }
    }

    // Version 1.0.0 in a folder the game shares with the player's photo.
    void fillSharedFolder()
    {
        for (const auto &[path, size] : fiveFiles())
            writeFile(folder() + "/" + path, bytesFor(path, size));
        writeFile(folder() + "/photos/holiday.jpg", "mine");
        QVERIFY(writeInstalledFiles(folder(), pathsOf(fiveFiles())));
        QVERIFY(writeInstallMarker(folder(), 7, "1.0.0", nullptr, true));
    }

    // Uninstalls the game from where the settings hold it: the outcome and
    // the message.
    QStringList uninstall(GamesService &games)
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!GameFolder::holder(7).isSet(), 20000); }();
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

    // A file of the player's appears where a game file is about to go,
    // while an update of a folder the game shares with the player's files
    // (or "Verify files" of the game's own folder that someone else filled)
    // downloads it. The job leaves it as it is and says so; or a kill cut
    // the job once the game's list named the file. Either way the file is
    // not the game's afterwards: Verify asks about it, and the uninstall
    // keeps it and names what stayed (or, of a folder without marker that
    // no change marks, is refused).
    void playersFileWhereAGameFileWasToGoStaysTheirs_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("killed");
        QTest::newRow("update of a shared folder") << false << false;
        QTest::newRow("verify of a folder without marker") << true << false;
        QTest::newRow("update of a shared folder, killed") << false << true;
        QTest::newRow("verify of a folder without marker, killed") << true << true;
    }
    void playersFileWhereAGameFileWasToGoStaysTheirs()
    {
        QFETCH(bool, legacy);
        QFETCH(bool, killed);
        HostedFiles hosted = fiveFiles();
        QString path = "data/sounds.pak";
        if (legacy) {
            host(7, "1.0.0", hosted);
            fillLegacyFolder(path);
        } else {
            fillSharedFolder();
            hosted << QPair<QString, int>{"extras/new.pak", 40000};
            host(7, "1.1.0", hosted);
            path = "extras/new.pak";
        }
        GamesService games;
        updater->setGamesService(&games);
        hold(path);
        QVERIFY(legacy ? updater->verify(7) : updater->install(7, folder(), "1.0.0"));
        QVERIFY(waitHeld(path));
        // The game's list names the file before it lands.
        QVERIFY(readInstalledFiles(folder()).contains(path));

        QString at = folder();
        if (killed) {
            at = gamesRoot->filePath("after-kill/game_7");
            QVERIFY(copyFolder(folder(), at));
            writeFile(at + "/" + path, "mine");
            release(path);
            QVERIFY(waitFor("installComplete:7"));
            Config::instance().setGameInstallDir(7, at);
        } else {
            writeFile(folder() + "/" + path, "mine");
            release(path);
            QVERIFY(waitFor("error:7"));
            QVERIFY2(events.last().contains("was left as it is"), qPrintable(events.last()));
            // Taken off the list at once.
            QVERIFY(!readInstalledFiles(folder()).contains(path));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!GameFolder::holder(7).isSet(), 20000);

        // Verify asks before it replaces the player's file.
        QPointer<GameInstallJob> job = updater->verify(7);
        QVERIFY(job);
        QSignalSpy asked(job.data(), &GameInstallJob::askingAboutPlayersFiles);
        QSignalSpy ended(job.data(), &Job::ended);
        QVERIFY(QTest::qWaitFor([&] { return !asked.isEmpty() || !ended.isEmpty(); }, 20000));
        QVERIFY2(!asked.isEmpty(), qPrintable(events.join('\n')));
        QCOMPARE(job->playersFiles(), QStringList{path});
        job->cancel();
        QTRY_VERIFY(!job || !job->isRunning());
        QCOMPARE(readFile(at + "/" + path), QByteArray("mine"));

        // A folder without marker that no change of the game marks any more
        // is not the launcher's to delete.
        if (legacy && !killed) {
            QCOMPARE(uninstall(games).value(0), QStringLiteral("refused"));
            QCOMPARE(readFile(at + "/" + path), QByteArray("mine"));
            updater->setGamesService(nullptr);
            return;
        }
        // The uninstall keeps it, and says what stayed.
        const QString top = path.section('/', 0, 0);
        QStringList stayed{top, "photos"};
        stayed.sort();
        QCOMPARE(uninstall(games),
                 QStringList({"removed", QStringLiteral("What is not the game's stayed in %1: %2.")
                                             .arg(at, stayed.join(", "))}));
        QCOMPARE(readFile(at + "/" + path), QByteArray("mine"));
        QCOMPARE(readFile(at + "/photos/holiday.jpg"), QByteArray("mine"));
        QCOMPARE(entriesOf(at), stayed);
        updater->setGamesService(nullptr);
    }

    // The game in its default folder beside the player's photo, uninstalled:
    // the photo stays, and the folder is noted as left behind. The game
    // installed into another folder and uninstalled there leaves the note:
    // the default folder with the photo is no installation. And while the
    // game is being installed into the other folder, that installation is
    // what the game's state tells, not the folder with the photo.
    void folderLeftWithThePlayersFilesStaysNoted_data()
    {
        QTest::addColumn<bool>("finished");
        QTest::newRow("installed elsewhere and uninstalled there") << true;
        QTest::newRow("being installed elsewhere") << false;
    }
    void folderLeftWithThePlayersFilesStaysNoted()
    {
        QFETCH(bool, finished);
        host(7, "1.0.0", fiveFiles());
        Config &config = Config::instance();
        config.setInstallPath(gamesRoot->path());
        fillSharedFolder();
        config.setGameInstallDir(7, folder());
        GamesService games;
        updater->setGamesService(&games);
        QCOMPARE(uninstall(games).value(0), QStringLiteral("removed"));
        QCOMPARE(entriesOf(folder()), QStringList{"photos"});
        QCOMPARE(games.localInstall(7).value("installed").toBool(), false);

        const QString elsewhere = gamesRoot->filePath("elsewhere/game_7");
        if (!finished)
            hold("data/base.pak");
        QVERIFY(updater->install(7, elsewhere, QString()));
        if (!finished) {
            QVERIFY(waitHeld("data/base.pak"));
            const QVariantMap state = games.localInstall(7);
            QCOMPARE(state.value("path").toString(), elsewhere);
            QCOMPARE(state.value("state").toString(), QStringLiteral("installUnfinished"));
            release("data/base.pak");
        }
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(games.localInstall(7).value("path").toString(), elsewhere);
        QCOMPARE(games.localInstall(7).value("installed").toBool(), true);
        QCOMPARE(uninstall(games).value(0), QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(elsewhere));

        const QVariantMap state = games.localInstall(7);
        QCOMPARE(state.value("path").toString(), folder());
        QCOMPARE(state.value("installed").toBool(), false);
        QCOMPARE(state.value("state").toString(), QString());
        QCOMPARE(GameFolder::of(7).entry(), GameFolder::Entry::Adopt);
        QCOMPARE(readFile(folder() + "/photos/holiday.jpg"), QByteArray("mine"));
        updater->setGamesService(nullptr);
    }

    // The game's folder is a link to the player's documents, which an
    // earlier launcher filled with the game's files. The uninstall question
    // says that only the link goes (it names where the link leads), and so
    // it is: the link goes, the documents stay as they were. Verify and an
    // install never put the game's files there: they say why, and nothing
    // in the documents changes.
    void linkToAProtectedFolder_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("uninstall") << "uninstall";
        QTest::newRow("verify") << "verify";
        QTest::newRow("install") << "install";
    }
    void linkToAProtectedFolder()
    {
        QFETCH(QString, action);
        host(7, "1.0.0", fiveFiles());
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!documents.isEmpty());
        QVERIFY(QDir().mkpath(documents));
        const auto cleanDocuments = qScopeGuard([&] { QDir(documents).removeRecursively(); });
        writeFile(documents + "/letter.txt", "mine");
        // Some of the game's files are there already, one is missing.
        for (const auto &[path, size] : fiveFiles()) {
            if (path != "readme.txt")
                writeFile(documents + "/" + path, bytesFor(path, size));
        }
        if (action == "uninstall")
            QVERIFY(writeInstallMarker(documents, 7, "1.0.0"));
        QVERIFY(QFile::link(documents, folder()));
        const QStringList before = entriesOf(documents);
        GamesService games;
        updater->setGamesService(&games);
        const QVariantMap state = games.localInstall(7);
        QCOMPARE(state.value("installed").toBool(), true);

        if (action == "uninstall") {
            // What the question names: the link and where it leads.
            QCOMPARE(state.value("linkTarget").toString(), documents);
            QCOMPARE(GameFolder::of(7).removal(), GameFolder::Removal::Link);
            const QStringList end = uninstall(games);
            QCOMPARE(end.value(0), QStringLiteral("link"));
            QVERIFY(!QFileInfo(folder()).isSymLink());
            QVERIFY(!QFileInfo::exists(folder()));
            QCOMPARE(entriesOf(documents), before);
            QCOMPARE(games.localInstall(7).value("installed").toBool(), false);
        } else {
            QSignalSpy refused(updater.get(), &GameUpdater::error);
            QVERIFY(action == "verify" ? !updater->verify(7)
                                       : !updater->install(7, folder(), QString()));
            const QString why = updater->startRefusal(7);
            QVERIFY2(why.contains(documents), qPrintable(why));
            QVERIFY2(why.contains("puts no game's files there"), qPrintable(why));
            QCOMPARE(refused.size(), 1);
            QCOMPARE(allFileRequests(), 0);
            QCOMPARE(entriesOf(documents), before);
            QVERIFY(!QFileInfo::exists(documents + "/readme.txt"));
            QCOMPARE(games.installFolderRefusal(7, folder()), why);
        }
        updater->setGamesService(nullptr);
    }

    // "Remove files" of what a first installation cut by a kill left, after
    // the player put files of their own into the folder: the question names
    // them, as the uninstall question names the player's files.
    void removeFilesQuestionNamesThePlayersFiles()
    {
        host(7, "1.0.0", fiveFiles());
        GamesService games;
        updater->setGamesService(&games);
        hold("data/sounds.pak");
        QVERIFY(updater->install(7, folder(), QString()));
        QVERIFY(waitHeld("data/sounds.pak"));
        QTRY_COMPARE(readFile(folder() + "/data/base.pak"), bytesFor("data/base.pak", 250000));
        const QString killed = gamesRoot->filePath("after-kill/game_7");
        QVERIFY(copyFolder(folder(), killed));
        release("data/sounds.pak");
        QVERIFY(waitFor("installComplete:7"));

        writeFile(killed + "/notes.txt", "mine");
        writeFile(killed + "/data/my map.map", "mine");
        Config::instance().setGameInstallDir(7, killed);
        QCOMPARE(games.localInstall(7).value("state").toString(),
                 QStringLiteral("installUnfinished"));
        QCOMPARE(games.uninstallNotice(7),
                 QStringLiteral("These files are not the game's and are deleted with it: "
                                "data/my map.map, notes.txt."));
        updater->setGamesService(nullptr);
    }

    // While "Remove files" takes what a first installation left, the game
    // reads as having its files removed, not as being uninstalled: it was
    // never installed there, and the library does not list it so.
    void removingWhatAFirstInstallationLeftIsNoUninstall()
    {
        writeFile(folder() + "/Game.exe", "half");
        QVERIFY(writeInstallPending(folder(), 7));
        GamesService games;
        QCOMPARE(games.localInstall(7).value("state").toString(),
                 QStringLiteral("installUnfinished"));
        QSemaphore go;
        std::atomic_bool holding{false};
        games.setUninstallHook([&](int, const QString &) {
            holding = true;
            go.acquire();
        });
        // Let go however the test ends: the job's thread is waited for.
        const auto letGo = qScopeGuard([&] { go.release(1000); });
        QSignalSpy ended(&games, &GamesService::uninstallEnded);
        QCOMPARE(games.uninstallGame(7), QString());
        QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 20000);
        const QVariantMap state = games.localInstall(7);
        QCOMPARE(state.value("state").toString(), QStringLiteral("removingFiles"));
        QCOMPARE(state.value("installed").toBool(), false);
        go.release(1000);
        QVERIFY(ended.wait(20000));
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder()));
    }

    // A count of kept files edited by hand in the marker is shown no
    // larger than the files off the game's list that the folder holds.
    void keptCountIsBoundedByWhatIsThere()
    {
        fillSharedFolder();
        QFile marker(folder() + "/.quarns-game.json");
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QByteArray text = marker.readAll();
        marker.close();
        text.replace("\"files_only\": true",
                     "\"files_only\": true, \"kept\": [\"photos/holiday.jpg\"], "
                     "\"kept_count\": 2147483644");
        writeFile(marker.fileName(), text);
        QCOMPARE(readInstallMarkerContent(folder()).keptCount, 2147483644);
        writeFile(folder() + "/photos/other.jpg", "mine");
        const QVariantMap state = GamesService().localInstall(7);
        QCOMPARE(state.value("keptCount").toInt(), 2);
        QCOMPARE(state.value("kept").toString(), QStringLiteral("photos/holiday.jpg"));
    }
};

QUARNS_TEST_MAIN(TestGamesFilesOnly)
#include "tst_gamesfilesonly.moc"
