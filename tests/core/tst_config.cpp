#include "TestEnvironment.h"

#include "AsUnprivileged.h"
#include "core/Config.h"
#include "core/SettingsChanges.h"
#include "LogCapture.h"
#include "platform/FileLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace {
const QString kDefaults = QStringLiteral(":/config/launcher_config.json");

QString userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           "/launcher_config.json";
}

void writeUserFile(const QByteArray &content, const QString &path = userFile())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QJsonObject readUserFile(const QString &path = userFile())
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The file once the saves under way have ended (a change is saved on a
// thread of its own).
QJsonObject savedUserFile(const QString &path = userFile())
{
    Config::instance().finishSaving(20000);
    return readUserFile(path);
}

// What the user's launcher in another session does to the file: reads it,
// changes it and writes it anew whole.
void changeAsTheOtherLauncher(const std::function<void(QJsonObject &)> &change)
{
    QJsonObject settings = readUserFile();
    change(settings);
    QVERIFY(writeFileAtomically(userFile(), QJsonDocument(settings).toJson()));
}

QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestConfig : public QObject {
    Q_OBJECT

    Config &config = Config::instance();

private Q_SLOTS:
    void init()
    {
        QFile::remove(userFile());
        QFile::remove(userFile() + ".broken");
        qunsetenv("QUARNS_CONFIG");
        qunsetenv("QUARNS_API_URL");
        qunsetenv("QUARNS_WS_URL");
        qunsetenv("QUARNS_CHANGELOG_URL");
    }

    void firstStartReadsDefaultsFileAndFirstChangeWritesIt()
    {
        LogCapture log;
        QSignalSpy changed(&config, &Config::configChanged);
        QVERIFY(config.load(kDefaults));
        QCOMPARE(changed.count(), 1);
        QVERIFY(log.contains("Configuration loaded from " + kDefaults));
        QCOMPARE(config.language(), "system");
        QCOMPARE(config.releaseChannel(), "stable");
        QCOMPARE(config.startTab(), "library");
        QVERIFY(!QFile::exists(userFile())); // load never writes

        config.setStartTab("news");
        const QJsonObject saved = savedUserFile();
        QCOMPARE(saved.size(), 15); // the 14 defaults plus the change
        QCOMPARE(saved.value("start_tab").toString(), "news");
        QCOMPARE(saved.value("bandwidth_limit").toInt(), 0);
        QVERIFY(log.contains("Configuration saved"));
    }

    // Members of the wrong type or out of range read as the defaults.
    void readRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("width too big") << QByteArray(R"({"friends_panel_width":1000})")
                                       << "friendsPanelWidth" << QVariant(560);
        QTest::newRow("width too small")
            << QByteArray(R"({"friends_panel_width":100})") << "friendsPanelWidth" << QVariant(260);
        QTest::newRow("width text") << QByteArray(R"({"friends_panel_width":"abc"})")
                                    << "friendsPanelWidth" << QVariant(340);
        QTest::newRow("width fraction") << QByteArray(R"({"friends_panel_width":300.5})")
                                        << "friendsPanelWidth" << QVariant(340);
        QTest::newRow("start tab case")
            << QByteArray(R"({"start_tab":"Library"})") << "startTab" << QVariant("library");
        QTest::newRow("start tab valid")
            << QByteArray(R"({"start_tab":"news"})") << "startTab" << QVariant("news");
        QTest::newRow("channel case") << QByteArray(R"({"release_channel":"Beta"})")
                                      << "releaseChannel" << QVariant("stable");
        QTest::newRow("channel preview") << QByteArray(R"({"release_channel":"preview"})")
                                         << "releaseChannel" << QVariant("preview");
        QTest::newRow("scale number")
            << QByteArray(R"({"ui_scale":1.5})") << "uiScale" << QVariant("auto");
        QTest::newRow("scale blank")
            << QByteArray(R"({"ui_scale":"  "})") << "uiScale" << QVariant("auto");
        QTest::newRow("scale text kept")
            << QByteArray(R"({"ui_scale":" 1.25 "})") << "uiScale" << QVariant("1.25");
        QTest::newRow("theme other")
            << QByteArray(R"({"theme":"Dark"})") << "theme" << QVariant("originalBlue");
        QTest::newRow("language other")
            << QByteArray(R"({"ui_language":"fr"})") << "language" << QVariant("system");
        QTest::newRow("servers list")
            << QByteArray(R"({"servers_view":"list"})") << "serversView" << QVariant("list");
        QTest::newRow("tray bool wrong type")
            << QByteArray(R"({"close_to_tray":"no"})") << "closeToTray" << QVariant(true);
        QTest::newRow("hint default") << QByteArray("{}") << "trayHintShown" << QVariant(false);
        QTest::newRow("array top level")
            << QByteArray("[1,2]") << "theme" << QVariant("originalBlue");
    }
    void readRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        writeUserFile(file);
        config.load(kDefaults);
        QCOMPARE(config.property(property.toLatin1()), expected);
    }

    void setterNormalisation_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("panel width clamped")
            << "friendsPanelWidth" << QVariant(100) << QVariant(260);
        QTest::newRow("channel unknown")
            << "releaseChannel" << QVariant("nightly") << QVariant("stable");
        QTest::newRow("scale comma") << "uiScale" << QVariant("1,5") << QVariant("auto");
        QTest::newRow("scale typed") << "uiScale" << QVariant(" 1.25") << QVariant("1.25");
        QTest::newRow("scale out of range") << "uiScale" << QVariant("5") << QVariant("auto");
        QTest::newRow("scale nan") << "uiScale" << QVariant("nan") << QVariant("auto");
        QTest::newRow("tab unknown") << "startTab" << QVariant("home") << QVariant("library");
        QTest::newRow("language") << "language" << QVariant("de") << QVariant("de");
        QTest::newRow("servers view") << "serversView" << QVariant("grid") << QVariant("tiles");
    }
    void setterNormalisation()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, input);
        QFETCH(QVariant, stored);
        writeUserFile(R"({"ui_scale":"2"})");
        config.load(kDefaults);
        QVERIFY(config.setProperty(property.toLatin1(), input));
        QCOMPARE(config.property(property.toLatin1()), stored);
    }

    void unchangedValuesWriteNothing()
    {
        writeUserFile(R"({"ui_language":"de","friends_panel_width":260})");
        config.load(kDefaults);
        QSignalSpy changed(&config, &Config::configChanged);
        config.setLanguage("de");
        config.setFriendsPanelWidth(100);            // clamps to the stored 260
        config.setGameInstallDir(7, "");             // no member to remove
        config.setInstallPath(config.installPath()); // the default root itself
        QCOMPARE(changed.count(), 0);
        QVERIFY(config.installPathIsDefault());

        // A bool that is not stored yet is written even when it equals the default.
        config.setCloseToTray(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(savedUserFile().value("close_to_tray").toBool(), true);
    }

    void overridesAreNeverSaved()
    {
        // (moc misreads "//" inside raw strings, so these are plain literals)
        writeUserFile("{\"api_url\":\"https://file.example\","
                      "\"ws_url\":\"wss://file.example/ws\"}");
        qputenv("QUARNS_API_URL", "  http://127.0.0.1:9  ");
        LogCapture log;
        config.load(kDefaults);
        QCOMPARE(config.apiUrl(), "http://127.0.0.1:9");
        QCOMPARE(config.wsUrl(), "wss://file.example/ws");
        QVERIFY(log.contains("QUARNS_API_URL override active: http://127.0.0.1:9"));
        config.setTheme("dark");
        QCOMPARE(savedUserFile().value("api_url").toString(), "https://file.example");
    }

    // The release notes of a local stand-in: read in place of the file's
    // address, never written to the file.
    void changelogAddressFromEnvironment()
    {
        writeUserFile("{\"changelog_url\":\"https://file.example/changelog.json\"}");
        qputenv("QUARNS_CHANGELOG_URL", " http://127.0.0.1:9/launcher/changelog.json ");
        LogCapture log;
        config.load(kDefaults);
        QCOMPARE(config.value("changelog_url").toString(),
                 "http://127.0.0.1:9/launcher/changelog.json");
        QCOMPARE(config.value("changelog_url", "unused").toString(),
                 "http://127.0.0.1:9/launcher/changelog.json");
        QVERIFY(log.contains(
            "QUARNS_CHANGELOG_URL override active: http://127.0.0.1:9/launcher/changelog.json"));
        config.setTheme("dark");
        QCOMPARE(savedUserFile().value("changelog_url").toString(),
                 "https://file.example/changelog.json");
        qunsetenv("QUARNS_CHANGELOG_URL");
        config.load(kDefaults);
        QCOMPARE(config.value("changelog_url").toString(), "https://file.example/changelog.json");
    }

    void configFileFromEnvironment()
    {
        const QString path = TestEnvironment::root() + "/elsewhere/deeper/my.json";
        qputenv("QUARNS_CONFIG", path.toUtf8());
        QCOMPARE(Config::configFilePath(), path);
        config.load(kDefaults);
        QCOMPARE(config.theme(), "originalBlue");
        config.setStartTab("servers");
        QCOMPARE(savedUserFile(path).value("start_tab").toString(), "servers");
    }

    // A file that does not parse falls back to the defaults and is kept
    // aside before anything can overwrite it.
    void brokenFileIsKeptAside()
    {
        const QByteArray broken = R"({"theme":"dark", "install_path": "/games" )";
        writeUserFile(broken);
        LogCapture log;
        config.load(kDefaults);
        QCOMPARE(config.theme(), "originalBlue");
        QVERIFY(config.autoUpdate());
        QCOMPARE(config.value("game_install_paths").toMap(), QVariantMap());
        QVERIFY(log.messages().first().startsWith("Config parse error in " + userFile()));
        QVERIFY(log.contains("The unreadable configuration was kept as " + userFile() + ".broken"));

        config.setTheme("dark");
        QFile copy(userFile() + ".broken");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), broken);
        QCOMPARE(savedUserFile().value("release_channel").toString(), "stable");
    }

    // A failed save reports false, and the change stays in memory for the
    // next save.
    void failedSaveKeepsChangeInMemory()
    {
        const QString blocker = TestEnvironment::root() + "/blocker";
        writeUserFile("not a folder", blocker);
        const QString path = blocker + "/launcher_config.json";
        qputenv("QUARNS_CONFIG", path.toUtf8());
        config.load(kDefaults);
        LogCapture log;
        QSignalSpy saveState(&config, &Config::saveStateChanged);
        config.setTheme("dark");
        // The line names the reason.
        QTRY_VERIFY(log.contains("Cannot write config file: " + path + " (" +
                                 qt_error_string(ENOTDIR) + ")"));
        QVERIFY(!log.contains("Configuration saved"));
        QCOMPARE(config.theme(), "dark");
        QVERIFY(config.hasUnsavedChanges());
        QCOMPARE(config.lastSaveError().code, ENOTDIR);
        // The settings say so, with the file and the reason in the launcher's
        // words (the system's text is in the log).
        QCOMPARE(saveState.count(), 1);
        QCOMPARE(config.saveError(), path + ": not found");

        // A save asked for directly says that it failed, and why.
        FileWriteError error;
        QVERIFY(!config.save(&error));
        QCOMPARE(error.code, ENOTDIR);
        QCOMPARE(saveState.count(), 2);

        QVERIFY(QFile::remove(blocker));
        QVERIFY(config.save(&error));
        QVERIFY(!config.hasUnsavedChanges());
        QCOMPARE(config.saveError(), QString());
        QCOMPARE(saveState.count(), 3);
        QCOMPARE(readUserFile(path).value("theme").toString(), "dark");
        // Later saves change nothing about it.
        config.setTheme("originalBlue");
        QTRY_VERIFY(!config.hasUnsavedChanges());
        QCOMPARE(saveState.count(), 3);
    }

    // The file cannot be replaced (a folder in its place): the save fails
    // with the reason, and what is in the way stays untouched.
    // What a launcher changed goes on top of what the file holds: a whole
    // key, or single entries of a per-game map, each as the launcher holds
    // it now (set or gone); everything else stays as the file has it.
    void changesGoOnTopOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("mine");
        QTest::addColumn<QStringList>("changed"); // "key" or "key/member"
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("a key set")
            << QByteArray(R"({"theme":"dark","ui_language":"de"})")
            << QByteArray(R"({"theme":"originalBlue","ui_language":"en"})") << QStringList{"theme"}
            << QByteArray(R"({"theme":"originalBlue","ui_language":"de"})");
        QTest::newRow("a key gone") << QByteArray(R"({"theme":"dark","start_tab":"news"})")
                                    << QByteArray(R"({"theme":"dark"})") << QStringList{"start_tab"}
                                    << QByteArray(R"({"theme":"dark"})");
        QTest::newRow("a game's folder each")
            << QByteArray(R"({"game_install_paths":{"2":"/chosen/game_2"}})")
            << QByteArray(R"({"game_install_paths":{"1":"/games/game_1"}})")
            << QStringList{"game_install_paths/1"}
            << QByteArray(R"({"game_install_paths":{"1":"/games/game_1","2":"/chosen/game_2"}})");
        QTest::newRow("a game's folder gone, another's stays")
            << QByteArray(R"({"game_install_paths":{"1":"/games/game_1","2":"/chosen/game_2"}})")
            << QByteArray(R"({"game_install_paths":{"2":"/chosen/game_2"}})")
            << QStringList{"game_install_paths/1"}
            << QByteArray(R"({"game_install_paths":{"2":"/chosen/game_2"}})");
        QTest::newRow("an entry where the file has no map")
            << QByteArray(R"({"game_uninstalled_paths":"not a map"})")
            << QByteArray(R"({"game_uninstalled_paths":{"3":"/games/game_3"}})")
            << QStringList{"game_uninstalled_paths/3"}
            << QByteArray(R"({"game_uninstalled_paths":{"3":"/games/game_3"}})");
        QTest::newRow("a whole map over an entry")
            << QByteArray(R"({"external_game_paths":{"rust":"/r","dayz":"/d"}})")
            << QByteArray(R"({"external_game_paths":{"fivem":"/f"}})")
            << QStringList{"external_game_paths/fivem", "external_game_paths"}
            << QByteArray(R"({"external_game_paths":{"fivem":"/f"}})");
    }
    void changesGoOnTopOfTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, mine);
        QFETCH(QStringList, changed);
        QFETCH(QByteArray, expected);
        SettingsChanges changes;
        QVERIFY(changes.isEmpty());
        for (const QString &change : changed) {
            if (change.contains('/'))
                changes.changedMember(change.section('/', 0, 0), change.section('/', 1));
            else
                changes.changedKey(change);
        }
        QVERIFY(!changes.isEmpty());
        QCOMPARE(changes.appliedTo(object(file), object(mine)), object(expected));
        changes.clear();
        QCOMPARE(changes.appliedTo(object(file), object(mine)), object(file));
    }

    // Two launchers of one user (two login sessions) share the file. The
    // other one changed it after this one read it: this one's save keeps
    // what the other wrote, down to the other games' entries of the same
    // map, and reads it in.
    void theOtherLaunchersChangesStand_data()
    {
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QString>("mine");
        QTest::newRow("a game's folder each") << "folder 2"
                                              << "folder 1";
        QTest::newRow("a language and a game's folder") << "language"
                                                        << "folder 1";
        QTest::newRow("a game's folder and a language") << "folder 2"
                                                        << "language";
        QTest::newRow("a game uninstalled there, one installed here") << "uninstall 3"
                                                                      << "folder 1";
    }
    void theOtherLaunchersChangesStand()
    {
        QFETCH(QString, theirs);
        QFETCH(QString, mine);
        writeUserFile(R"({"theme":"dark","game_install_paths":{"3":"/games/game_3"},
                          "game_unfinished_install_paths":{"1":"/games/game_1"}})");
        config.load(kDefaults);
        changeAsTheOtherLauncher([&](QJsonObject &settings) {
            QJsonObject folders = settings.value("game_install_paths").toObject();
            if (theirs == "folder 2")
                folders.insert("2", "/chosen/game_2");
            else if (theirs == "uninstall 3")
                folders.remove("3");
            else
                settings.insert("ui_language", "de");
            settings.insert("game_install_paths", folders);
        });
        QSignalSpy changed(&config, &Config::configChanged);
        if (mine == "folder 1")
            config.setGameInstallDir(1, "/games/game_1");
        else
            config.setLanguage("en");

        const QJsonObject file = savedUserFile();
        const QJsonObject folders = file.value("game_install_paths").toObject();
        QCOMPARE(file.value("theme").toString(), "dark");
        QCOMPARE(folders.value("2").toString(), theirs == "folder 2" ? "/chosen/game_2" : "");
        QCOMPARE(folders.contains("3"), theirs != "uninstall 3");
        QCOMPARE(folders.value("1").toString(), mine == "folder 1" ? "/games/game_1" : "");
        QCOMPARE(file.value("ui_language").toString(), mine == "language"     ? "en"
                                                       : theirs == "language" ? "de"
                                                                              : "");
        // The note of the unfinished installation went with the folder.
        QCOMPARE(file.value("game_unfinished_install_paths").toObject().contains("1"),
                 mine != "folder 1");
        // What the file holds is what this launcher holds now.
        QCOMPARE(config.gameInstallDir(2), theirs == "folder 2" ? QStringLiteral("/chosen/game_2")
                                                                : config.defaultGameInstallDir(2));
        QCOMPARE(config.hasGameInstallDir(3), theirs != "uninstall 3");
        QCOMPARE(config.language(), mine == "language"     ? "en"
                                    : theirs == "language" ? "de"
                                                           : "system");
        QVERIFY(!config.hasUnsavedChanges());
        QCOMPARE(changed.count(), 2); // its own change, then the other's read in
    }

    // A change the other launcher wrote is read in as the file changes on
    // disk, and the views hear of it; one that does not parse is not (the
    // settings in memory stand), and is kept aside once this launcher
    // writes the file.
    void changesOnDiskAreReadIn()
    {
        writeUserFile(R"({"theme":"originalBlue","start_tab":"news"})");
        config.load(kDefaults);
        QSignalSpy changed(&config, &Config::configChanged);
        changeAsTheOtherLauncher([](QJsonObject &settings) {
            settings.insert("theme", "dark");
            settings.insert("game_install_paths", QJsonObject{{"2", "/chosen/game_2"}});
        });
        QTRY_COMPARE(config.theme(), "dark");
        QCOMPARE(config.gameInstallDir(2), "/chosen/game_2");
        QCOMPARE(config.startTab(), "news");
        QCOMPARE(changed.count(), 1);

        // Its own saves bring nothing new.
        config.setStartTab("servers");
        QCOMPARE(changed.count(), 2);
        QTest::qWait(3 * Config::kFollowDelayMs);
        QCOMPARE(changed.count(), 2);

        const QByteArray broken = R"({"theme":"originalBlue", )";
        QVERIFY(writeFileAtomically(userFile(), broken));
        QTest::qWait(3 * Config::kFollowDelayMs);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(config.theme(), "dark");
        config.setServersView("list");
        const QJsonObject file = savedUserFile();
        QFile copy(userFile() + ".broken");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), broken);
        QCOMPARE(file.value("theme").toString(), "dark");
        QCOMPARE(file.value("start_tab").toString(), "servers");
        QCOMPARE(file.value("servers_view").toString(), "list");
    }

    // The other launcher is in the middle of its save (it holds the lock,
    // has read the file and is about to write it): this launcher's save
    // waits, then puts its change on top of what the other wrote.
    void aSaveWaitsForTheOtherLaunchersSave()
    {
        writeUserFile(R"({"game_install_paths":{}})");
        config.load(kDefaults);
        QSemaphore locked;
        QSemaphore go;
        std::thread other([&] {
            FileLock lock(Config::lockPath(userFile()));
            if (!lock.lock(5000))
                return;
            locked.release();
            go.acquire();
            // Slower than the save it races with.
            QThread::msleep(200);
            QJsonObject settings = readUserFile();
            settings.insert("game_install_paths", QJsonObject{{"2", "/chosen/game_2"}});
            writeFileAtomically(userFile(), QJsonDocument(settings).toJson());
        });
        const auto joined = qScopeGuard([&] {
            go.release();
            if (other.joinable())
                other.join();
        });
        QVERIFY(locked.tryAcquire(1, 5000));
        go.release();
        LogCapture log;
        config.setGameInstallDir(1, "/games/game_1");
        other.join();
        QVERIFY(!log.contains("The configuration is held by another launcher - written without "
                              "waiting longer"));
        const QJsonObject folders = savedUserFile().value("game_install_paths").toObject();
        QCOMPARE(folders, (QJsonObject{{"1", "/games/game_1"}, {"2", "/chosen/game_2"}}));
        QCOMPARE(config.gameInstallDir(2), "/chosen/game_2");
    }

    // A change whose save is still to be queued when the settings are read
    // again (a test's reset, a second sign-in) reaches the file first.
    void aChangeJustMadeOutlivesAReadAgain()
    {
        writeUserFile(R"({"game_install_paths":{}})");
        config.load(kDefaults);
        config.setLanguage("de");
        config.setGameInstallDir(3, "/games/game_3");
        config.load(kDefaults);
        QCOMPARE(config.language(), "de");
        QCOMPARE(config.gameInstallDir(3), "/games/game_3");
        QCOMPARE(readUserFile().value("ui_language").toString(), "de");
    }

    // The language is chosen, changed and chosen back while the saves are
    // under way: the first save's answer (its file holds the value chosen
    // last) comes after the second save, writing the value in between, has
    // left. The change stays this launcher's until a save that carried it
    // is read back, and the value in between never comes back.
    void aChangeStaysWhileAnOlderSaveIsOnItsWay()
    {
        writeUserFile(R"({"game_install_paths":{},"ui_language":"system"})");
        config.load(kDefaults);
        // Shared: a save under way outlives a test that fails.
        const auto writing = std::make_shared<QSemaphore>();
        const auto go = std::make_shared<QSemaphore>();
        Config::setBeforeReplaceHook([writing, go] {
            writing->release();
            go->acquire();
        });
        const auto unhook = qScopeGuard([go] {
            Config::setBeforeReplaceHook({});
            go->release(100);
        });
        config.setLanguage("en");
        QTRY_COMPARE(writing->available(), 1);
        config.setLanguage("de");
        // The second save is queued behind the first.
        QTest::qWait(50);
        writing->acquire();
        // The first save ends; its answer waits in this thread's queue
        // while the second is at the disk.
        go->release();
        QVERIFY(writing->tryAcquire(1, 10000));
        config.setLanguage("en");
        QStringList shown;
        connect(&config, &Config::configChanged, this, [&] { shown << config.language(); });
        const auto disconnectAll = qScopeGuard([&] { config.disconnect(this); });
        go->release(100);
        QTRY_VERIFY(!config.hasUnsavedChanges());
        QTest::qWait(300);
        QCOMPARE(config.language(), "en");
        QVERIFY2(!shown.contains("de"), qPrintable(shown.join(',')));
        QCOMPARE(readUserFile().value("ui_language").toString(), "en");
    }

    // A save done at once overtakes one the worker did before it: the
    // older save's answer, coming later, does not bring back its file.
    void anOlderSavesAnswerComingLateChangesNothing()
    {
        writeUserFile(R"({"game_install_paths":{}})");
        config.load(kDefaults);
        config.setLanguage("de");
        // The worker writes, and its answer waits in this thread's queue.
        QTest::qWait(0);
        QElapsedTimer written;
        written.start();
        while (readUserFile().value("ui_language").toString() != "de" && written.elapsed() < 20000)
            QThread::msleep(5);
        QCOMPARE(readUserFile().value("ui_language").toString(), "de");
        QThread::msleep(200);
        config.setLanguage("en");
        QVERIFY(config.save());
        QSignalSpy changed(&config, &Config::configChanged);
        QTest::qWait(200);
        QCOMPARE(config.language(), "en");
        QCOMPARE(changed.count(), 0);
        QCOMPARE(readUserFile().value("ui_language").toString(), "en");
    }

    // The other launcher holds the lock far longer than a save takes (its
    // disk is slow): this launcher's changes return at once, apply in
    // memory, stay on top of what the other writes meanwhile, and reach the
    // file once it lets go; nothing is written without the lock.
    void aHeldLockDelaysTheSaveAndLosesNothing()
    {
        writeUserFile(R"({"game_install_paths":{}})");
        config.load(kDefaults);
        FileLock other(Config::lockPath(userFile()));
        QVERIFY(other.tryLock());
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        config.setGameInstallDir(1, "/games/game_1");
        config.setLanguage("de");
        // Far below what one wait for the lock took before (2 s each).
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(config.saveWaiting());
        QVERIFY(log.contains("The configuration is held by another launcher - the save waits "
                             "for it"));
        // Longer than the old wait: still not written.
        QTest::qWait(2500);
        QVERIFY(config.hasUnsavedChanges());
        QCOMPARE(readUserFile(), object(R"({"game_install_paths":{}})"));

        // What the other launcher writes is read in, this launcher's changes
        // on top of it.
        changeAsTheOtherLauncher([](QJsonObject &settings) {
            settings.insert("game_install_paths", QJsonObject{{"2", "/chosen/game_2"}});
        });
        QTRY_COMPARE(config.gameInstallDir(2), "/chosen/game_2");
        QCOMPARE(config.gameInstallDir(1), "/games/game_1");
        QCOMPARE(config.language(), "de");

        other.unlock();
        QTRY_VERIFY(!config.hasUnsavedChanges());
        QVERIFY(!config.saveWaiting());
        const QJsonObject file = readUserFile();
        QCOMPARE(file.value("game_install_paths").toObject(),
                 (QJsonObject{{"1", "/games/game_1"}, {"2", "/chosen/game_2"}}));
        QCOMPARE(file.value("ui_language").toString(), "de");
        QVERIFY(!log.contains("without waiting"));
    }

    // A lock file that cannot be used (a link that leads nowhere, a folder
    // in its place): said once, and the launchers take the folder's lock
    // instead, so 200 rapid changes of each of two writers all stand.
    void anUnusableLockFileLosesNothing_data()
    {
        QTest::addColumn<QString>("lockFile");
        QTest::newRow("a link that leads nowhere") << "link";
        QTest::newRow("a folder") << "folder";
    }
    void anUnusableLockFileLosesNothing()
    {
        QFETCH(QString, lockFile);
        constexpr int kEach = 200;
        writeUserFile(R"({"game_install_paths":{}})");
        const QString lock = Config::lockPath(userFile());
        QFile::remove(lock);
        if (lockFile == "link")
            QVERIFY(QFile::link(TestEnvironment::root() + "/nowhere/lock", lock));
        else
            QVERIFY(QDir().mkpath(lock));
        const auto restore = qScopeGuard([&] {
            QFile::remove(lock);
            QDir(lock).removeRecursively();
        });
        config.load(kDefaults);
        LogCapture log;
        // The other launcher: each change read, merged and written in turn.
        std::atomic_bool failed{false};
        std::thread other([&] {
            for (int i = 1; i <= kEach; ++i) {
                FileLock turn(lock, FileLock::Unusable::LockFolder);
                if (!turn.wait() || !turn.locksFolder()) {
                    failed = true;
                    return;
                }
                QJsonObject settings = readUserFile();
                QJsonObject folders = settings.value("game_install_paths").toObject();
                folders.insert(QString::number(1000 + i), QStringLiteral("/theirs/%1").arg(i));
                settings.insert("game_install_paths", folders);
                if (!writeFileAtomically(userFile(), QJsonDocument(settings).toJson()))
                    failed = true;
            }
        });
        const auto joined = qScopeGuard([&] {
            if (other.joinable())
                other.join();
        });
        for (int i = 1; i <= kEach; ++i) {
            config.setGameInstallDir(i, QStringLiteral("/mine/%1").arg(i));
            QCoreApplication::processEvents();
        }
        other.join();
        QVERIFY(!failed);
        QVERIFY(config.finishSaving(20000));
        QTRY_COMPARE(config.value("game_install_paths").toMap().size(), 2 * kEach);
        const QJsonObject folders = readUserFile().value("game_install_paths").toObject();
        QCOMPARE(folders.size(), 2 * kEach);
        for (int i = 1; i <= kEach; ++i) {
            QCOMPARE(folders.value(QString::number(i)).toString(),
                     QStringLiteral("/mine/%1").arg(i));
            QCOMPARE(folders.value(QString::number(1000 + i)).toString(),
                     QStringLiteral("/theirs/%1").arg(i));
        }
        QCOMPARE(log.messages().filter("cannot be used").size(), 1);
        QVERIFY(log.contains("The lock file " + lock +
                             " cannot be used (something else is in its place) - the launchers "
                             "take the lock of its folder instead"));
        // What stands in the way stays.
        QCOMPARE(QFileInfo(lock).isSymLink(), lockFile == "link");
        QCOMPARE(QFileInfo(lock).isDir(), lockFile == "folder");
    }

    // A change is this launcher's until the file read back holds it as
    // this launcher holds it now; only those that stand are dropped.
    void onlyChangesThatStandAreDropped_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("mine");
        QTest::addColumn<QStringList>("changed");
        // Changed after the save whose file was read back.
        QTest::addColumn<QStringList>("changedSince");
        QTest::addColumn<bool>("pending");
        QTest::newRow("a key written")
            << QByteArray(R"({"theme":"dark"})") << QByteArray(R"({"theme":"dark"})")
            << QStringList{"theme"} << QStringList{} << false;
        QTest::newRow("a key changed back since, the file holding that value")
            << QByteArray(R"({"theme":"dark"})") << QByteArray(R"({"theme":"dark"})")
            << QStringList{"theme"} << QStringList{"theme"} << true;
        QTest::newRow("a game's folder changed back since, the file holding that value")
            << QByteArray(R"({"game_install_paths":{"1":"/a"}})")
            << QByteArray(R"({"game_install_paths":{"1":"/a"}})")
            << QStringList{"game_install_paths/1"} << QStringList{"game_install_paths/1"} << true;
        QTest::newRow("a whole key changed, then one of its members since")
            << QByteArray(R"({"game_install_paths":{"1":"/a"}})")
            << QByteArray(R"({"game_install_paths":{"1":"/a"}})")
            << QStringList{"game_install_paths"} << QStringList{"game_install_paths/1"} << true;
        QTest::newRow("a key changed again since")
            << QByteArray(R"({"theme":"dark"})") << QByteArray(R"({"theme":"originalBlue"})")
            << QStringList{"theme"} << QStringList{} << true;
        QTest::newRow("a key removed, gone from the file")
            << QByteArray(R"({})") << QByteArray(R"({})") << QStringList{"start_tab"}
            << QStringList{} << false;
        QTest::newRow("a game's folder written")
            << QByteArray(R"({"game_install_paths":{"1":"/a","2":"/b"}})")
            << QByteArray(R"({"game_install_paths":{"1":"/a"}})")
            << QStringList{"game_install_paths/1"} << QStringList{} << false;
        QTest::newRow("a game's folder the file lacks")
            << QByteArray(R"({"game_install_paths":{"2":"/b"}})")
            << QByteArray(R"({"game_install_paths":{"1":"/a"}})")
            << QStringList{"game_install_paths/1"} << QStringList{} << true;
        QTest::newRow("one of two members stands")
            << QByteArray(R"({"game_install_paths":{"1":"/a"}})")
            << QByteArray(R"({"game_install_paths":{"1":"/a","3":"/c"}})")
            << QStringList{"game_install_paths/1", "game_install_paths/3"} << QStringList{} << true;
    }
    void onlyChangesThatStandAreDropped()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, mine);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, changedSince);
        QFETCH(bool, pending);
        SettingsChanges changes;
        quint64 number = 0;
        const auto change = [&](const QString &what) {
            ++number;
            if (what.contains('/'))
                changes.changedMember(what.section('/', 0, 0), what.section('/', 1), number);
            else
                changes.changedKey(what, number);
        };
        for (const QString &what : changed)
            change(what);
        const quint64 saved = number;
        for (const QString &what : changedSince)
            change(what);
        changes.dropStanding(object(file), object(mine), saved);
        QCOMPARE(!changes.isEmpty(), pending);
        // What is left still goes on top of the file.
        if (pending && changedSince.isEmpty())
            QVERIFY(changes.appliedTo(object(file), object(mine)) != object(file));
    }

    void failedReplaceIsAFailedSave()
    {
        const QString path = TestEnvironment::root() + "/taken/launcher_config.json";
        QVERIFY(QDir().mkpath(path + "/something"));
        qputenv("QUARNS_CONFIG", path.toUtf8());
        config.load(kDefaults);
        LogCapture log;
        config.setTheme("dark");
        QVERIFY(config.hasUnsavedChanges());
        FileWriteError error;
        QVERIFY(!config.save(&error));
        QCOMPARE(error.code, EISDIR);
        QCOMPARE(config.lastSaveError().code, EISDIR);
        QCOMPARE(config.saveError(), path + ": a folder is in the way");
        QVERIFY(!log.contains("Configuration saved"));
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"something"});
        // Beside it only the lock file that launchers take around a save.
        QCOMPARE(QDir(QFileInfo(path).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"launcher_config.json", "launcher_config.json.lock"}));
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(config.save());
        QCOMPARE(readUserFile(path).value("theme").toString(), "dark");
    }

    void unknownKeysSurviveSave()
    {
        writeUserFile(R"({"some_future_key":{"a":1},"theme":"dark"})");
        config.load(kDefaults);
        config.setTheme("originalBlue");
        QCOMPARE(savedUserFile().value("some_future_key").toObject().value("a").toInt(), 1);
    }

    void gameFolders()
    {
        writeUserFile(R"({"install_path":"  /srv/games "})");
        config.load(kDefaults);
        QCOMPARE(config.installPath(), "/srv/games");
        QCOMPARE(config.gameInstallDir(12), "/srv/games/game_12");
        QVERIFY(!config.hasGameInstallDir(12));
        config.setGameInstallDir(12, "file:///data/My%20Game");
        QCOMPARE(config.gameInstallDir(12), "/data/My Game");
        QVERIFY(config.hasGameInstallDir(12));
        config.setGameInstallDir(12, " ");
        QVERIFY(!config.hasGameInstallDir(12));
        QCOMPARE(config.urlFromLocalPath(""), QString());
        QCOMPARE(config.urlFromLocalPath("/a b"), "file:///a b");
        QCOMPARE(config.localPathFromUrl("/plain"), "/plain");
    }

    void externalGames()
    {
        config.load(kDefaults);
        QVERIFY(!config.hasExternalGamePath("rust"));
        const QString rust = QDir::homePath() + "/.steam/steam/steamapps/common/Rust";
        QVERIFY(QDir().mkpath(rust));
        QCOMPARE(config.externalGamePath(" RUST "), rust);
        QVERIFY(config.hasExternalGamePath("rust"));
        config.setExternalGamePath("FiveM", "/opt/fivem");
        QCOMPARE(config.externalGamePath("fivem"), "/opt/fivem");
        QCOMPARE(config.autoDetectGamePath("minecraft"), QString());
    }

    void messengerHours()
    {
        writeUserFile(R"({"messenger_history_hours":-5})");
        config.load(kDefaults);
        QCOMPARE(config.messengerHistoryHours(), 0);
        config.setMessengerHistoryHours(-3); // reads as 0 already: nothing to write
        QCOMPARE(savedUserFile().value("messenger_history_hours").toInt(), -5);
        config.setMessengerHistoryHours(48);
        QCOMPARE(config.messengerHistoryHours(), 48);
    }

    void insideAppData_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        const QString home = QDir::homePath();
        QTest::newRow("local share") << home + "/.local/share/x" << true;
        QTest::newRow("config") << home + "/.config/VazazaDadud" << true;
        QTest::newRow("home") << home << false;
        QTest::newRow("similar name") << home + "/.localstuff" << false;
        QTest::newRow("opt") << "/opt/launcher" << false;
    }
    void insideAppData()
    {
        QFETCH(QString, folder);
        QFETCH(bool, inside);
        QCOMPARE(isInsideAppData(folder), inside);
    }

    // Next to the launcher only where the user can write there and the
    // launcher is no per-user install; else the user's data folder.
    void defaultGamesRootRule_data()
    {
        QTest::addColumn<QString>("launcherFolder");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("nextToLauncher");
        const QString data = "/home/p/.local/share";
        QTest::newRow("writable folder") << "/opt/quarns" << true << "/opt/quarns/Games" << true;
        QTest::newRow("system install, not writable")
            << "/usr/local/lib/RerideDudaRuvedidi" << false << data + "/Games" << false;
        QTest::newRow("per-user install") << QDir::homePath() + "/.local/lib/RerideDudaRuvedidi"
                                          << true << data + "/Games" << false;
        QTest::newRow("unknown folder") << QString() << true << data + "/Games" << false;
    }
    void defaultGamesRootRule()
    {
        QFETCH(QString, launcherFolder);
        QFETCH(bool, writable);
        QFETCH(QString, expected);
        QFETCH(bool, nextToLauncher);
        const DefaultGamesRoot root =
            chooseDefaultGamesRoot(launcherFolder, writable, "/home/p/.local/share");
        QCOMPARE(root.path, expected);
        QCOMPARE(root.nextToLauncher, nextToLauncher);
    }

    // The test program's folder is writable: the default lies beside it,
    // and the configuration says so.
    void defaultGamesRootBesideAWritableProgram()
    {
        config.load(kDefaults);
        const QString expected = QCoreApplication::applicationDirPath() + "/Games";
        QCOMPARE(defaultGamesRoot(), expected);
        QCOMPARE(config.installPath(), expected);
        QVERIFY(config.defaultInstallPathNextToLauncher());
    }

    // A user who cannot write into the program's folder gets "Games" in
    // the data folder.
    void defaultGamesRootForAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the check as another user");
        const int result = runAsNobody([] {
            const DefaultGamesRoot root = defaultGamesRootChoice();
            if (root.nextToLauncher)
                return 1;
            const QString data = qEnvironmentVariable("XDG_DATA_HOME");
            if (data.isEmpty() || root.path != data + "/Games")
                return 2;
            if (Config::instance().installPath() != root.path)
                return 3;
            return 0;
        });
        if (result < 0)
            QSKIP("no unprivileged user to run as");
        QCOMPARE(result, 0);
    }

    // Where a folder picker can open: the folder, or the nearest folder
    // above it that exists.
    void existingFolderUrl()
    {
        QTemporaryDir root;
        const QString base = root.path() + "/Some Games";
        QVERIFY(QDir().mkpath(base));
        QFile file(base + "/notes.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto url = [](const QString &path) { return QUrl::fromLocalFile(path).toString(); };
        QCOMPARE(config.existingFolderUrl(base), url(base));
        QCOMPARE(config.existingFolderUrl(base + "/game_7"), url(base));
        QCOMPARE(config.existingFolderUrl(base + "/a/b/game_7/"), url(base));
        QCOMPARE(config.existingFolderUrl(base + "/notes.txt"), url(base));
        QCOMPARE(config.existingFolderUrl("/no-such-root-folder/x"), url("/"));
        QCOMPARE(config.existingFolderUrl("  "), QString());
    }
};

QUARNS_TEST_MAIN(TestConfig)
#include "tst_config.moc"
