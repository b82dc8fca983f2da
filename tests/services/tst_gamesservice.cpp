/*
 * Runs GamesService against a development server and a temporary games folder, and checks both
 * sides: what the service returns, emits and logs, and which requests and channel messages reached
 * the server. init() builds the server, a signed-in user and the folder before a test, and
 * cleanup() takes them down after it. The games are mostly small shell scripts that loop until a
 * stop file appears, so a test decides when a process ends. Config and the record of running games
 * live outside a single service, so they carry state from one service object to the next.
 * Asynchronous results are awaited with signal spies and QTRY macros, while short fixed waits give
 * something that must not happen the time to happen.
 */
#include "DevServerFixture.h"
#include "GamesFolder.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "UninstallToEnd.h"

#include "core/Config.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "devserver/PingResponders.h"
#include "network/ApiClient.h"
#include "network/WebSocketClient.h"
#include "platform/ProcessWatch.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "services/PingProbe.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The record carries no installed_version of its own; libraryHasEveryPage expects that key as null
// in the loaded list. Each caller varies only id, title and start file.
QJsonObject game(int id, const QString &title, const QString &start = QStringLiteral("Game.exe"))
{
    return {{"id", id},
            {"title", title},
            {"description", "d"},
            {"version", "1.0.0"},
            {"executable_path", start}};
}

// Creates missing parent folders and replaces a file that is already there. A QVERIFY that fails
// in here returns from this helper only: the test is marked as failed, but its caller runs on.
void writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    file.close();
    // The mode is set outright, whatever the umask or an earlier mode was. Writing over a script
    // that was executable therefore takes the bit away again unless `executable` is passed.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        p |= QFile::ExeOwner;
    QVERIFY(file.setPermissions(p));
}

// Every status_update the server received, oldest first.
struct StatusLog {
    QList<QJsonObject> updates;
    // The handler writes through `this` and the connection lasts as long as the hub, so a log must
    // stay where it is while messages can still arrive. Other message types are dropped, which
    // lets the tests compare exact counts.
    explicit StatusLog(DevServer &server)
    {
        QObject::connect(&server.hub(), &DevWebSocketHub::messageReceived, &server.hub(),
                         [this](int, const QJsonObject &m) {
                             if (m.value("type").toString() == "status_update")
                                 updates.append(m);
                         });
    }
};

// A URL opened through the desktop services, captured.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the handler by the slot's name through the meta-object, hence
    // Q_OBJECT and a public slot that takes a QUrl. The collected list lets openFolder check that
    // a refused call opened nothing.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// QtTest runs each private slot as a test and repeats it for each row of the slot with the same
// name plus _data. init() and cleanup() surround every such run, so rows do not see each other's
// server or folder.
class TestGamesService : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> m_dev;
    // Replaced by init() for each run. gameDir() and gameScript() read through this pointer, so
    // both work only between init() and cleanup().
    std::unique_ptr<GamesFolder> m_folder;
    QString m_games;

    GamesArea &area() { return *m_dev->server().area<GamesArea>(); }
    QString gameDir(int id) const { return m_folder->gameDir(id); }

    // A game that runs until `until` holds. It also ends once this test is
    // over (cleanup removes its folders) or the test process is gone: the
    // games are started detached with the test's output, so one left behind
    // by a failed check would hold the suite until its timeout.
    QByteArray gameScript(const QByteArray &prologue, const QByteArray &until) const
    {
        // kill -0 sends no signal, it only asks whether the id can still be signalled. The single
        // quotes keep a folder path with spaces in one piece.
        const QByteArray alive = "[ -d '" + m_folder->root().toUtf8() + "' ] && kill -0 " +
                                 QByteArray::number(QCoreApplication::applicationPid()) +
                                 " 2>/dev/null";
        // With until = "[ ! -e stop ]" the loop reads: while [ ! -e stop ] && [ -d '<root>' ] &&
        // kill -0 <pid>. An empty `until` leaves only the last two conditions. The stop file is a
        // relative path, so it has to be written into the folder the game was started in; the loop
        // sees it after about 50 ms.
        return "#!/bin/sh\n" + prologue + "while " +
               (until.isEmpty() ? QByteArray() : until + " && ") + alive +
               "; do sleep 0.05; done\n";
    }

    void loadLibrary(GamesService &service)
    {
        // The spy has to exist before the request goes out, and wait() runs the event loop until
        // the answer is in. Tests that check titles of running games call this first, because the
        // titles come from the library.
        QSignalSpy loaded(&service, &GamesService::libraryLoaded);
        service.fetchLibrary();
        QVERIFY(loaded.wait());
    }

private Q_SLOTS:
    // A service takes back the games named in the record of running games, and that file is not
    // removed with the server or the folder objects. Without deleting it here, a game from an
    // earlier test could appear as running in the next one.
    void init()
    {
        m_dev = std::make_unique<DevServerFixture>();
        QVERIFY(m_dev->isRunning());
        m_dev->signInNewUser();
        m_folder = std::make_unique<GamesFolder>();
        m_games = m_folder->games();
        // So do the games an earlier test left running.
        QFile::remove(RunningGames::recordPath());
    }
    void cleanup()
    {
        // The services are locals of the test functions, so they are gone before the server they
        // talk to is taken down.
        m_dev.reset();
        m_folder.reset();
    }

    // The library is as long as the account's: every page is fetched.
    void libraryHasEveryPage()
    {
        for (int id = 1; id <= 120; ++id)
            area().addGame(game(id, QStringLiteral("Game %1").arg(id)));
        GamesService service;
        QStringList order;
        // Both signals go into one list because two separate spies could not show which came
        // first. Whoever reacts to libraryLoaded can then rely on the cache having been announced
        // already.
        connect(&service, &GamesService::cacheChanged, this, [&] { order << "cache"; });
        connect(&service, &GamesService::libraryLoaded, this, [&] { order << "library"; });
        QSignalSpy loaded(&service, &GamesService::libraryLoaded);
        service.fetchLibrary();
        QVERIFY(loaded.wait());
        QCOMPARE(order, QStringList({"cache", "library"}));

        const QJsonArray games = loaded.first().first().toJsonArray();
        QCOMPARE(games.size(), 120);
        // Checking each id in turn shows that the pages were joined in their order, with no record
        // lost or doubled at the page borders (ids 50/51 and 100/101).
        for (int i = 0; i < 120; ++i)
            QCOMPARE(games.at(i).toObject().value("id").toInt(), i + 1);
        // The key has to be present with the value null. A missing key would give an undefined
        // value, which does not compare equal to null.
        QCOMPARE(games.at(0).toObject().value("installed_version"), QJsonValue(QJsonValue::Null));

        // 120 games at 50 per page come as 50, 50 and 20, hence three requests. The first one
        // names only the page size and no page.
        const QList<DevRequest> requests = m_dev->server().requestsTo("GET", "/api/games/library");
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.first().query.toString(), QStringLiteral("per_page=50"));

        const QVariantList owned = service.ownedGames();
        QCOMPARE(owned.size(), 120);
        // Index 41 holds id 42. Comparing the whole map shows that ownedGames() hands on id and
        // title and leaves out description, version and start file.
        QCOMPARE(owned.at(41).toMap(),
                 QVariantMap({{"id", 42}, {"title", QStringLiteral("Game 42")}}));
    }

    void libraryRecordsAreTakenAsTheyCome()
    {
        // The override replaces the server's normal answer with three odd records: one without an
        // id, one with both types swapped, one with a field the launcher does not know.
        m_dev->server().setOverride(
            "GET", "/api/games/library",
            DevOverride{200,
                        QJsonObject{{"data", QJsonArray{QJsonObject{{"title", "No id"}},
                                                        QJsonObject{{"id", "7"}, {"title", 5}},
                                                        QJsonObject{{"id", 9}, {"extra", 1}}}}}});
        GamesService service;
        loadLibrary(service);
        QCOMPARE(service.library().size(), 3);
        // JSON values are not converted between types: the text "7" read as a number gives 0 and
        // the number 5 read as text gives an empty string. Such records stay in the list, so two
        // entries share the id 0 here.
        QCOMPARE(service.ownedGames(),
                 QVariantList({QVariantMap{{"id", 0}, {"title", QString("No id")}},
                               QVariantMap{{"id", 0}, {"title", QString()}},
                               QVariantMap{{"id", 9}, {"title", QString()}}}));
        // library() keeps the record as received, unknown fields included, while ownedGames() is
        // the reduced view of it.
        QCOMPARE(service.library().at(2).toObject().value("extra").toInt(), 1);

        // An answer without a "data" list counts as an empty library and not as an error. It
        // replaces the three records from before, unlike a failed request, which leaves the list
        // alone.
        m_dev->server().setOverride("GET", "/api/games/library",
                                    DevOverride{200, QJsonObject{{"games", QJsonArray{1}}}});
        loadLibrary(service);
        QVERIFY(service.library().isEmpty());
        QVERIFY(service.ownedGames().isEmpty());
    }

    void libraryFailureKeepsTheList_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("message");
        // Counts the requests of one fetch from 1, so 1 is the first page and 2 the second.
        QTest::addColumn<int>("failingRequest");
        QTest::newRow("first page, server text")
            << QJsonObject{{"message", "Library is resting"}} << "Library is resting" << 1;
        QTest::newRow("first page, no text") << QJsonObject{} << "Failed to load library" << 1;
        QTest::newRow("later page") << QJsonObject{{"message", "Page lost"}} << "Page lost" << 2;
    }
    void libraryFailureKeepsTheList()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, message);
        QFETCH(int, failingRequest);
        // 60 games make two pages of 50 and 10, so the row that fails on request 2 has a second
        // page to fail on.
        for (int id = 1; id <= 60; ++id)
            area().addGame(game(id, "G"));
        GamesService service;
        loadLibrary(service);
        QCOMPARE(service.library().size(), 60);

        // The server now has one game more than the service knows. If a failed fetch took over
        // anything, the size checked at the end would no longer be 60.
        area().addGame(game(61, "New"));
        int started = 0;
        // The failure is set up only when the chosen request starts. In the "later page" row the
        // first page is thus answered normally, and the test shows that its records are discarded
        // when the next page fails.
        const auto c = connect(&ApiClient::instance(), &ApiClient::requestStarted, this, [&] {
            if (++started == failingRequest)
                m_dev->server().setOverride("GET", "/api/games/library",
                                            DevOverride{500, body, 0, false, false, 1});
        });
        QSignalSpy errors(&service, &GamesService::error);
        QSignalSpy loaded(&service, &GamesService::libraryLoaded);
        QSignalSpy cache(&service, &GamesService::cacheChanged);
        service.fetchLibrary();
        QVERIFY(errors.wait());
        // The handler refers to locals of this function while its context object is the whole test
        // class, so it has to be disconnected before those locals end.
        disconnect(c);
        // Leaves time for a second error or a late libraryLoaded, so that the counts below mean
        // exactly one error and no success.
        QTest::qWait(100);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), message);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(cache.count(), 0);
        QCOMPARE(service.library().size(), 60);
    }

    void manifest()
    {
        m_dev->server().area<FilesArea>()->setGameManifest(
            7, QJsonObject{{"version", "2.0"}, {"files", QJsonArray{}}});
        GamesService service;
        QSignalSpy manifests(&service, &GamesService::manifestLoaded);
        QSignalSpy errors(&service, &GamesService::error);
        service.fetchManifest(7);
        QVERIFY(manifests.wait());
        // The signal carries the game id next to the manifest, which lets a listener tell the
        // answers for several games apart.
        QCOMPARE(manifests.first().at(0).toInt(), 7);
        QCOMPARE(manifests.first().at(1).toJsonObject().value("version").toString(),
                 QStringLiteral("2.0"));

        // An empty error body brings no server text, so the service falls back to its own message.
        m_dev->server().setOverride("GET", "/api/games/8/manifest", DevOverride{404, {}});
        service.fetchManifest(8);
        QVERIFY(errors.wait());
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Failed to load manifest"));
    }

    void installStatus()
    {
        area().addGame(game(7, "Seven"));
        GamesService service;
        QSignalSpy updated(&service, &GamesService::installStatusUpdated);
        QSignalSpy failed(&service, &GamesService::installStatusUpdateFailed);

        service.setInstallStatus(7, "1.2.0", gameDir(7));
        QVERIFY(updated.wait());
        QCOMPARE(updated.first().first().toInt(), 7);
        // The test does not know the id of the account that init() created, so it takes it from
        // the request the server has just recorded.
        const int user = m_dev->server().requests().last().userId;
        QCOMPARE(area().installStatus(user, 7).value("installed_version").toString(),
                 QStringLiteral("1.2.0"));
        QCOMPARE(m_dev->server().requestsTo("PUT", "/api/games/7/install").last().json,
                 QJsonObject({{"installed_version", "1.2.0"}, {"install_path", gameDir(7)}}));

        // An empty version means "not installed". The request then holds installed_version as null
        // and no install_path at all, and the server drops its entry for this user and game.
        service.setInstallStatus(7, QString(), QString());
        QVERIFY(updated.wait());
        const QJsonObject removal =
            m_dev->server().requestsTo("PUT", "/api/games/7/install").last().json;
        QCOMPARE(removal.keys(), QStringList{"installed_version"});
        QVERIFY(removal.value("installed_version").isNull());
        QVERIFY(area().installStatus(user, 7).isEmpty());

        // Game 99 is not on the server, so the refusal is the server's own and its text is passed
        // on unchanged together with the id.
        service.setInstallStatus(99, "1.0", "/x");
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().at(0).toInt(), 99);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Game not found."));
        // A failure without text gets the service's fallback message. The spy still holds the
        // failure for game 99, hence last() below instead of first().
        m_dev->server().setOverride("PUT", "/api/games/7/install", DevOverride{500, {}});
        service.setInstallStatus(7, "1.0", "/x");
        QVERIFY(failed.wait());
        QCOMPARE(failed.last().at(1).toString(), QStringLiteral("Failed to update install status"));
    }

    void localInstall()
    {
        GamesService service;
        const QString dir = gameDir(7);
        // Asks again on each use, because every step below changes the folder and the answer has
        // to follow the disk.
        auto info = [&] { return service.localInstall(7); };
        // The map with the given "state" (the flags follow from it).
        const auto expected = [&](const QString &state, const QString &version,
                                  const QString &updatingTo = QString()) {
            // An unfinished update still counts as installed, since the old version's marker is
            // there. "legacy" is derived as installed without a known version: ("installed", "")
            // gives true, while ("updateUnfinished", "1.2.0", "1.3.0") gives installed but not
            // legacy.
            const bool installed = state == "installed" || state == "updateUnfinished";
            return QVariantMap({{"installed", installed},
                                {"version", version},
                                {"path", dir},
                                {"legacy", installed && version.isEmpty()},
                                {"updateUnfinished", state == "updateUnfinished"},
                                {"updatingTo", updatingTo},
                                {"installUnfinished", state == "installUnfinished"},
                                {"uninstallUnfinished", state == "uninstallUnfinished" ||
                                                            state == "removeFilesUnfinished"},
                                {"removeFilesUnfinished", state == "removeFilesUnfinished"},
                                {"uninstalling", state == "uninstalling"},
                                {"shared", false},
                                {"checkUnfinished", false},
                                {"keptCount", 0},
                                {"kept", QString()},
                                {"linkTarget", QString()},
                                {"state", state},
                                {"otherSession", QString()},
                                {"otherSessionText", QString()}});
        };

        QCOMPARE(info(), expected("", QString()));
        // A folder that is merely there is no installation; it needs a marker or at least one
        // file.
        QDir().mkpath(dir);
        QCOMPARE(info().value("installed").toBool(), false);

        // A hidden file alone is enough, so hidden entries have to be counted when the folder is
        // looked at. Files without a marker make a "legacy" installation whose version is unknown.
        writeFile(dir + "/.hidden", "x");
        QCOMPARE(info(), expected("installed", QString()));
        QCOMPARE(info().value("legacy").toBool(), true);

        // A marker that names game 8 says nothing about game 7: its version 9.9 must not show up.
        // The files still count, so the folder stays a legacy installation.
        QVERIFY(writeInstallMarker(dir, 8, "9.9"));
        QCOMPARE(info().value("installed").toBool(), true);
        QCOMPARE(info().value("legacy").toBool(), true);
        QCOMPARE(info().value("version").toString(), QString());

        // Files of an installation that has not finished are none; the
        // page says that it did not finish.
        QVERIFY(writeInstallPending(dir, 7));
        // The unfinished mark outranks the loose files, although the hidden file and the marker of
        // game 8 are still in the folder.
        QCOMPARE(info(), expected("installUnfinished", QString()));
        // An older launcher's mark names no game: it did not finish either.
        removeInstallPending(dir);
        writeFile(dir + "/.quarns-game.installing", "");
        QCOMPARE(info(), expected("installUnfinished", QString()));
        // Another game's mark says nothing of this one.
        writeFile(dir + "/.quarns-game.installing", R"({"game_id": 8})");
        // The state is empty and not "installed": while a mark of another game lies there, the
        // loose files are not taken for a legacy installation of this game either.
        QCOMPARE(info(), expected("", QString()));
        removeInstallPending(dir);
        QVERIFY(writeInstallPending(dir, 7));

        // The marker counts whatever else lies there.
        QVERIFY(writeInstallMarker(dir, 7, "1.2.0"));
        // The marker of game 7 and the unfinished mark lie side by side here, and the marker wins.
        // A stop between writing the marker and removing the mark therefore still reads as a
        // finished installation.
        QCOMPARE(info(), expected("installed", "1.2.0"));
        removeInstallPending(dir);
        QVERIFY(!hasInstallPending(dir));
        QCOMPARE(info(), expected("installed", "1.2.0"));

        // An update that stopped before its end: still installed, at the
        // marker's version, with the version it was installing.
        QVERIFY(writeUpdatePending(dir, 7, "1.3.0"));
        QCOMPARE(info(), expected("updateUnfinished", "1.2.0", "1.3.0"));
        // Only the marker changes; the update mark for 1.3.0 stays in place. Once both name the
        // same version the update counts as finished, so a mark that was left over does no harm.
        QVERIFY(writeInstallMarker(dir, 7, "1.3.0"));
        QCOMPARE(info(), expected("installed", "1.3.0"));

        // An uninstall that stopped before its end: no installation, with
        // the marker still there or gone already.
        QVERIFY(writeUninstallPending(dir, 7, true));
        // Here the order is reversed: the uninstall mark outranks the marker, which now only
        // supplies the version shown. With the marker gone the state stays the same and the
        // version is empty.
        QCOMPARE(info(), expected("uninstallUnfinished", "1.3.0"));
        QFile::remove(dir + "/.quarns-game.json");
        QCOMPARE(info(), expected("uninstallUnfinished", QString()));
        // The mark has to go before the marker is written again, or the folder would keep reading
        // as an unfinished uninstall.
        removeInstallPending(dir);

        // A game folder that is a link says where it leads: an uninstall
        // takes only the link.
        QVERIFY(writeInstallMarker(dir, 7, "1.3.0"));
        const QString real = m_folder->root() + "/Elsewhere/game_7";
        QVERIFY(QDir().mkpath(QFileInfo(real).path()));
        // Moves the whole folder, marker included, and puts a link in its old place. The reported
        // path stays the link's own path, and only linkTarget names the real folder.
        QVERIFY(QFile::rename(dir, real));
        QVERIFY(QFile::link(real, dir));
        QVariantMap linked = expected("installed", "1.3.0");
        linked.insert("linkTarget", real);
        QCOMPARE(info(), linked);
        // Removing a link leaves its target alone. The real folder still holds the marker, but
        // nothing in the game's place leads there any more, so the game reads as not installed.
        QVERIFY(QFile::remove(dir));
        QCOMPARE(info(), expected("", QString()));

        // A chosen folder is reported exactly as configured.
        const QString chosen = m_folder->root() + "/Chosen/";
        // The path ends in a slash on purpose. The expected value is read back from Config, so the
        // service must not tidy the path into a form that differs from the setting.
        Config::instance().setGameInstallDir(7, chosen);
        QCOMPARE(info().value("path").toString(), Config::instance().gameInstallDir(7));
        QCOMPARE(info().value("installed").toBool(), false);
    }

    // The games at once agree with asking each: default folders missing,
    // empty, with files or a marker, a file in a folder's place, and chosen
    // folders inside and outside the games folder.
    void installedAmongAgreesWithEachGame()
    {
        GamesService service;
        QDir().mkpath(gameDir(2));
        QDir().mkpath(gameDir(3));
        writeFile(gameDir(3) + "/game.bin", "x");
        QDir().mkpath(gameDir(4));
        QVERIFY(writeInstallMarker(gameDir(4), 4, "1.0"));
        // A plain file where the folder of game 5 would be must count as not installed and must
        // not disturb the check of the others.
        writeFile(gameDir(5), "not a folder");
        const QString chosen = m_folder->root() + "/Chosen";
        QDir().mkpath(chosen);
        writeFile(chosen + "/game.bin", "x");
        Config::instance().setGameInstallDir(6, chosen);
        // Game 3 has files in its default folder, but the folder chosen for it does not exist. The
        // choice replaces the default, so the game counts as not installed.
        Config::instance().setGameInstallDir(3, m_folder->root() + "/Elsewhere");
        QDir().mkpath(gameDir(8));
        writeFile(gameDir(8) + "/.hidden", "x");

        const QList<int> ids{1, 2, 3, 4, 5, 6, 7, 8};
        QList<int> each;
        for (int id : ids) {
            if (service.localInstall(id).value("installed").toBool())
                each.append(id);
        }
        // Games 1 and 7 have no folder, 2 has an empty one, 3 points to a missing one and 5 is a
        // file. That leaves 4 with its marker, 6 in its chosen folder and 8 with a hidden file.
        QCOMPARE(each, (QList<int>{4, 6, 8}));
        QCOMPARE(service.installedAmong(ids), each);
        // The answer keeps the order of the question: {8, 1, 4} gives {8, 4}, not the ids sorted.
        QCOMPARE(service.installedAmong({8, 1, 4}), (QList<int>{8, 4}));

        // Without a games folder nothing in it counts; a chosen one still does.
        Config::instance().setInstallPath(m_folder->root() + "/Missing");
        QCOMPARE(service.installedAmong(ids), QList<int>{6});
    }

    void launchRefusals_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("expected");
        const QString invalid =
            "The start file of this game is not valid. Please report this to support.";
        // The placeholder stands for the game's folder, which differs from run to run.
        // launchRefusals() fills it in and leaves the other texts as they are.
        const QString notFound = "The game's start file was not found in %1. Use \"Verify "
                                 "files\" or reinstall the game.";
        QTest::newRow("blank") << "  "
                               << "No start file is configured for this game yet.";
        // The rows that expect `invalid` fail on the form of the path alone. None of these files
        // exists, yet the message is not the one for a missing file, so the form is judged before
        // the disk is looked at.
        QTest::newRow("batch file") << "Game.bat" << invalid;
        QTest::newRow("no extension") << "Game" << invalid;
        QTest::newRow("backslash") << "bin\\Game.exe" << invalid;
        QTest::newRow("dotdot") << "../game_8/Game.exe" << invalid;
        QTest::newRow("drive letter") << "C:/Game.exe" << invalid;
        QTest::newRow("absolute") << "/usr/bin/Game.exe" << invalid;
        // Upper-case letters in the extension are accepted: the row gets past the check of the
        // form and fails only because there is no such file.
        QTest::newRow("missing, upper-case extension") << "Game.EXE" << notFound;
        QTest::newRow("missing in subfolder") << "bin/Game.exe" << notFound;
        // This entry and the next do exist on disk. A folder is no start file, and a link whose
        // target lies outside the game folder is treated like a missing file.
        QTest::newRow("a folder") << "Folder.exe" << notFound;
        QTest::newRow("link out of the folder") << "Outside.exe" << notFound;
    }
    void launchRefusals()
    {
        QFETCH(QString, start);
        QFETCH(QString, expected);
        const QString dir = gameDir(7);
        QDir().mkpath(dir + "/Folder.exe");
        // Written without the executable bit. Launching adds that bit to a start file, so the bit
        // staying off at the end shows that the link was not followed.
        writeFile(m_folder->root() + "/outside.sh", "#!/bin/sh\nexit 0\n");
        QFile::link(m_folder->root() + "/outside.sh", dir + "/Outside.exe");

        LogCapture log;
        GamesService service;
        QSignalSpy running(&service, &GamesService::runningGameChanged);
        // arg() is called only on a text that has a placeholder, because Qt prints a warning when
        // there is nothing to replace.
        QCOMPARE(service.launchGame(7, start),
                 expected.contains(QLatin1String("%1")) ? expected.arg(dir) : expected);
        QCOMPARE(service.runningGameId(), 0);
        QCOMPARE(running.count(), 0);
        // Only the `invalid` text begins with "The start file"; the other two begin with "No start
        // file" and "The game's start file". So the rejection has to be logged for a malformed
        // path and must not be logged for a blank or missing one.
        QCOMPARE(log.contains(QStringLiteral("Game 7: start file rejected: ") + start.trimmed()),
                 expected.startsWith("The start file"));
        // Nothing outside the folder was made executable.
        QVERIFY(!(QFile::permissions(m_folder->root() + "/outside.sh") & QFile::ExeOwner));
    }

    // A start file the system cannot run (no program, no script line).
    void launchUnrunnable()
    {
        // The length is given because the data contains zero bytes; without it the array would end
        // at the first of them, after three bytes.
        writeFile(gameDir(7) + "/Game.exe", QByteArray("MZ\x90\0\3\0\0\0", 8));
        LogCapture log;
        GamesService service;
        QCOMPARE(service.launchGame(7, "Game.exe"),
                 QStringLiteral("Could not start the game: its start file is not a program for "
                                "this system. Use \"Verify files\" to repair the game."));
        // The file exists inside the folder and has a valid name, so the refusal comes from the
        // system when it tries to run it. The log keeps the system's reason and the full path,
        // while the player gets a text that says what to do.
        QVERIFY(log.contains("Failed to launch game: " + gameDir(7) +
                             "/Game.exe: " + qt_error_string(ENOEXEC)));
        QCOMPARE(service.runningGameId(), 0);
    }

    void startFollowEnd()
    {
        area().addGame(game(7, "Seven"));
        StatusLog status(m_dev->server());
        WebSocketClient ws;
        QSignalSpy authenticated(&ws, &WebSocketClient::authenticated);
        // The channel is up before the service exists, so the status message sent at launch has
        // somewhere to go.
        ws.connectToServer(m_dev->server().wsUrl(), SessionManagerToken());
        QVERIFY(authenticated.wait());

        GamesService service;
        service.setWebSocketClient(&ws);
        // The service notices the end of a game by polling. A short interval keeps the waits below
        // well within the time the QTRY macros allow.
        service.setRunningGamePollInterval(50);
        loadLibrary(service);

        // Downloaded without permission bits; the working folder is the
        // start file's folder.
        const QString exe = gameDir(7) + "/bin/Game.exe";
        writeFile(exe, gameScript("pwd > started\n", "[ ! -e stop ]"));
        LogCapture log;
        QSignalSpy running(&service, &GamesService::runningGameChanged);
        // The blanks around the path are trimmed. The script was written without the executable
        // bit, so the launch succeeds only because the service sets the bit first.
        QCOMPARE(service.launchGame(7, " bin/Game.exe "), QString());
        QVERIFY(QFile::permissions(exe) & QFile::ExeOwner);
        QCOMPARE(running.count(), 1);
        QCOMPARE(service.runningGameId(), 7);
        QCOMPARE(service.runningGameTitle(), QStringLiteral("Seven"));
        QVERIFY(log.contains("Launched game: " + exe));
        // The channel is asynchronous, so the message is waited for. The count goes from 1 for the
        // launch to 2 for the new authentication and 3 for the end.
        QTRY_COMPARE(status.updates.size(), 1);
        QCOMPARE(status.updates.last(),
                 QJsonObject({{"type", "status_update"}, {"status", "in_game"}, {"game_id", 7}}));
        // The shell creates the file before pwd writes into it.
        const auto startedIn = [this] {
            QFile started(gameDir(7) + "/bin/started");
            return started.open(QIODevice::ReadOnly) ? started.readAll().trimmed() : QByteArray();
        };
        // Compared in canonical form, since a shell may print its folder with links resolved and
        // the temporary folder can lie behind one.
        QTRY_COMPARE(startedIn(), QFileInfo(gameDir(7) + "/bin").canonicalFilePath().toUtf8());

        // A new authentication of the channel repeats the state.
        ws.connectToServer(m_dev->server().wsUrl(), SessionManagerToken());
        QTRY_COMPARE(status.updates.size(), 2);
        QCOMPARE(status.updates.last().value("status").toString(), QStringLiteral("in_game"));
        QCOMPARE(status.updates.last().value("game_id").toInt(), 7);

        // The script runs in bin, the folder of its start file, so the stop file has to be placed
        // there and not in the game folder itself.
        writeFile(gameDir(7) + "/bin/stop", "");
        QTRY_COMPARE(service.runningGameId(), 0);
        QCOMPARE(running.count(), 2);
        QVERIFY(service.runningGameTitle().isEmpty());
        QVERIFY(log.contains("Game ended"));
        QTRY_COMPARE(status.updates.size(), 3);
        // The whole object is compared to show that the "online" message has no game_id, not even
        // a zero.
        QCOMPARE(status.updates.last(),
                 QJsonObject({{"type", "status_update"}, {"status", "online"}}));

        // Without a running game a new authentication sends nothing.
        ws.connectToServer(m_dev->server().wsUrl(), SessionManagerToken());
        // wait() needs a new signal, so the authentications counted earlier do not satisfy it. The
        // pause after it gives an unwanted status message time to arrive.
        QVERIFY(authenticated.wait());
        QTest::qWait(100);
        QCOMPARE(status.updates.size(), 3);
    }

    // A game that ignores the request to end is killed after the grace
    // period; the game is no longer followed from the moment of the request.
    void stopRunningGame()
    {
        GamesService service;
        LogCapture log;
        // With no game followed there is nothing to end, and the caller learns so from the return
        // value.
        QVERIFY(!service.stopRunningGame());

        service.setStopGracePeriod(200);
        // The shell ignores SIGTERM, and the sleep commands it starts inherit that, so only a kill
        // can end this game.
        writeFile(gameDir(7) + "/Game.exe", gameScript("trap '' TERM\n", QByteArray()));
        QCOMPARE(service.launchGame(7, "Game.exe"), QString());
        const qint64 pid = service.runningProcessId();
        QVERIFY(pid > 0);
        // Process ids are reused, so an id is paired with its start time to name one particular
        // process. Both are read while the game still runs, because the service forgets the id
        // once it is asked to stop.
        const quint64 startTime = WatchedProcess::startTimeOf(pid);
        QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != "");
        QTest::qWait(100); // let the script install its trap

        QSignalSpy running(&service, &GamesService::runningGameChanged);
        // The call returns without waiting for the process. The running game is cleared and the
        // signal sent at once, while the grace period goes on in the background.
        QVERIFY(service.stopRunningGame());
        QCOMPARE(service.runningGameId(), 0);
        QCOMPARE(running.count(), 1);
        QVERIFY(log.contains("Running game terminated on request"));
        QVERIFY(log.contains("Game ended"));
        WatchedProcess same(pid, startTime);
        // With a grace period of 200 ms the process must still be there after 100 ms; the kill
        // follows later and is waited for below.
        QTest::qWait(100);
        QVERIFY(same.isRunning()); // still there: SIGTERM is ignored
        QTRY_VERIFY(!same.isRunning());
        QVERIFY(log.contains("Running game did not end in time and was killed"));
    }

    void stopAfterTheGameEnded()
    {
        GamesService service;
        // A minute between polls means the service does not notice the end by itself. It still
        // believes the game is running when the stop is requested.
        service.setRunningGamePollInterval(60000);
        writeFile(gameDir(7) + "/Game.exe", "#!/bin/sh\nexit 0\n");
        QCOMPARE(service.launchGame(7, "Game.exe"), QString());
        const qint64 pid = service.runningProcessId();
        // A start time of 0 means that no such process exists any more. Waiting for it makes sure
        // that the stop below meets a process that has ended.
        QTRY_COMPARE(WatchedProcess::startTimeOf(pid), quint64(0));
        LogCapture log;
        // The answer is still true, because a game was being followed and is now let go. The
        // process itself cannot be opened any more, so nothing is signalled, and a second call
        // finds no game.
        QVERIFY(service.stopRunningGame());
        QVERIFY(log.contains("Running game could not be opened for termination"));
        QCOMPARE(service.runningGameId(), 0);
        QVERIFY(!service.stopRunningGame());
    }

    // Every game the launcher started is followed on its own: a second start
    // leaves the first guarded, and each is let go only when its own
    // process ends. The server hears of the latest game still running.
    void severalRunningGames()
    {
        area().addGame(game(7, "Seven"));
        area().addGame(game(8, "Eight"));
        area().addGame(game(9, "Nine"));
        StatusLog status(m_dev->server());
        WebSocketClient ws;
        QSignalSpy authenticated(&ws, &WebSocketClient::authenticated);
        ws.connectToServer(m_dev->server().wsUrl(), SessionManagerToken());
        QVERIFY(authenticated.wait());

        GamesService service;
        service.setWebSocketClient(&ws);
        service.setRunningGamePollInterval(50);
        loadLibrary(service);
        for (int id : {7, 8, 9}) {
            writeFile(gameDir(id) + "/Game.exe", gameScript(QByteArray(), "[ ! -e stop ]"));
            // The uninstalls further down need this marker; without it the service refuses to
            // delete the folder.
            QVERIFY(writeInstallMarker(gameDir(id), id, "1.0"));
        }
        // game_id is added only for a real game, so statusIs("online", 0) expects an object
        // without that key. It reads the last message, so at least one must have arrived.
        const auto statusIs = [&](const QString &state, int gameId) {
            QJsonObject expected{{"type", "status_update"}, {"status", state}};
            if (gameId > 0)
                expected.insert("game_id", gameId);
            return status.updates.last() == expected;
        };

        QSignalSpy running(&service, &GamesService::runningGameChanged);
        for (int id : {7, 8, 9})
            QCOMPARE(service.launchGame(id, "Game.exe"), QString());
        QCOMPARE(running.count(), 3);
        QCOMPARE(service.runningGameIds(), (QVariantList{7, 8, 9}));
        // The most recently started game is "the" running game: its id, title and process are what
        // the single-game methods report, while runningGameIds() lists all in the order of their
        // start.
        QCOMPARE(service.runningGameId(), 9);
        QCOMPARE(service.runningGameTitle(), QStringLiteral("Nine"));
        QTRY_COMPARE(status.updates.size(), 3);
        QVERIFY(statusIs("in_game", 9));

        // The first games are as guarded as the last one.
        for (int id : {7, 8, 9}) {
            QVERIFY(service.isGameRunning(id));
            QCOMPARE(service.launchGame(id, "Game.exe"),
                     QStringLiteral("The game is already running."));
            QCOMPARE(service.uninstallGame(id),
                     QStringLiteral("The game is running. Close it before uninstalling it."));
            QVERIFY(QFile::exists(gameDir(id) + "/Game.exe"));
        }
        // The refused launches and uninstalls have changed nothing, so no further signal was sent.
        QCOMPARE(running.count(), 3);

        // A game in the middle ends: only it is let go; the server's state
        // (the latest game) stays.
        writeFile(gameDir(8) + "/stop", "");
        QTRY_COMPARE(service.runningGameIds(), (QVariantList{7, 9}));
        QCOMPARE(running.count(), 4);
        QCOMPARE(service.runningGameId(), 9);
        QVERIFY(!service.isGameRunning(8));
        // Game 8 can be removed while 7 and 9 run on, which shows that the guard is kept per game
        // and not for the launcher as a whole.
        QCOMPARE(uninstallToEnd(service, 8).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(gameDir(8)));
        QVERIFY(service.uninstallGame(7).startsWith("The game is running."));
        // The latest game is still 9, so the end of game 8 is no news for the server. The pause
        // would let a needless message arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(status.updates.size(), 3);

        // The latest ends: the one before it is the running game now.
        writeFile(gameDir(9) + "/stop", "");
        QTRY_COMPARE(service.runningGameIds(), QVariantList{7});
        QCOMPARE(service.runningGameId(), 7);
        QCOMPARE(service.runningGameTitle(), QStringLiteral("Seven"));
        // Message 4 is the fall back from game 9 to game 7. Message 5 repeats that state after the
        // new authentication, and message 6 reports "online" once no game is left.
        QTRY_COMPARE(status.updates.size(), 4);
        QVERIFY(statusIs("in_game", 7));
        QVERIFY(service.isGameRunning(7));

        // A new authentication repeats the latest game still running.
        ws.connectToServer(m_dev->server().wsUrl(), SessionManagerToken());
        QTRY_COMPARE(status.updates.size(), 5);
        QVERIFY(statusIs("in_game", 7));

        writeFile(gameDir(7) + "/stop", "");
        QTRY_COMPARE(service.runningGameId(), 0);
        QVERIFY(service.runningGameIds().isEmpty());
        QTRY_COMPARE(status.updates.size(), 6);
        QVERIFY(statusIs("online", 0));
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
    }

    // Games are started detached and run on when the launcher quits: the
    // next launcher takes the game back (running, guarded, the server told,
    // its end followed) as if it had started it itself.
    void gameRunsOnAcrossARestart()
    {
        area().addGame(game(7, "Seven"));
        writeFile(gameDir(7) + "/Game.exe", gameScript(QByteArray(), "[ ! -e stop ]"));
        QVERIFY(writeInstallMarker(gameDir(7), 7, "1.0"));
        qint64 pid = 0;
        {
            // The inner block stands for one run of the launcher: destroying the service is the
            // quit. The process id has to be read before that.
            GamesService before;
            QCOMPARE(before.launchGame(7, "Game.exe"), QString());
            pid = before.runningProcessId();
        }
        QVERIFY(WatchedProcess::startTimeOf(pid) != 0);

        StatusLog status(m_dev->server());
        WebSocketClient ws;
        QSignalSpy authenticated(&ws, &WebSocketClient::authenticated);
        // The capture has to begin before the service is created, because the message about the
        // game taken back is logged during the creation or the first calls after it.
        LogCapture log;
        GamesService service;
        service.setWebSocketClient(&ws);
        service.setRunningGamePollInterval(50);
        // The game is known although no event loop has run and no library has been loaded since
        // the service was created. The title is checked only after loadLibrary(), since it comes
        // from the library.
        QCOMPARE(service.runningGameId(), 7);
        QCOMPARE(service.runningProcessId(), pid);
        QCOMPARE(service.runningGameIds(), QVariantList{7});
        QVERIFY(log.contains("Game 7 is still running from an earlier start - followed again"));
        loadLibrary(service);
        QCOMPARE(service.runningGameTitle(), QStringLiteral("Seven"));

        // Guarded: no second copy, its files left alone.
        QVERIFY(service.isGameRunning(7));
        QCOMPARE(service.launchGame(7, "Game.exe"), QStringLiteral("The game is already running."));
        QCOMPARE(service.uninstallGame(7),
                 QStringLiteral("The game is running. Close it before uninstalling it."));
        QVERIFY(QFile::exists(gameDir(7) + "/Game.exe"));

        // The server hears of it once the channel is up.
        ws.connectToServer(m_dev->server().wsUrl(), SessionManagerToken());
        QVERIFY(authenticated.wait());
        // Exactly one message is expected: the game was taken back before the channel was
        // connected, so the authentication is what triggers the report.
        QTRY_COMPARE(status.updates.size(), 1);
        QCOMPARE(status.updates.last(),
                 QJsonObject({{"type", "status_update"}, {"status", "in_game"}, {"game_id", 7}}));

        // Its end is followed, and no later launcher takes it back.
        QSignalSpy running(&service, &GamesService::runningGameChanged);
        writeFile(gameDir(7) + "/stop", "");
        QTRY_COMPARE(service.runningGameId(), 0);
        QCOMPARE(running.count(), 1);
        QVERIFY(log.contains("Game ended"));
        QTRY_COMPARE(status.updates.size(), 2);
        QCOMPARE(status.updates.last(),
                 QJsonObject({{"type", "status_update"}, {"status", "online"}}));
        // A third service is created while the second still exists. It finds no game, so the ended
        // one was taken out of the record when its end was noticed and not only at shutdown.
        GamesService after;
        QCOMPARE(after.runningGameId(), 0);
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
    }

    // Only the very process that was started counts: one whose id another
    // program has taken since (another start time, or a start time of
    // another boot) is no game, so "stop" can never end another program.
    // What the process runs by now does not matter (a start file ends in
    // exec), nor does the start file the record names, or that a record of
    // an earlier launcher names none. A damaged or foreign record is no
    // list.
    void restartTakesBackOnlyTheStartedProcess_data()
    {
        QTest::addColumn<QString>("program"); // "script", "exec", "binary" or "other"
        // A template, not the final text: its parts are separated by blanks and stand for process
        // id, start time, boot id and, optionally, the start file. The test puts in the real
        // values once the process runs.
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("taken");
        const QByteArray boot = WatchedProcess::bootId();
        QTest::newRow("the process itself")
            << "script" << QByteArray("{pid} {start} " + boot + " Game.exe") << true;
        // exec replaces the program inside the same process, so the process id and start time stay
        // the same while the name and arguments become those of another program.
        QTest::newRow("a start file that execs another program")
            << "exec" << QByteArray("{pid} {start} " + boot + " Game.exe") << true;
        QTest::newRow("the game's own program")
            << "binary" << QByteArray("{pid} {start} " + boot + " Game.exe") << true;
        QTest::newRow("another program")
            << "other" << QByteArray("{pid} {start} " + boot + " Game.exe") << true;
        QTest::newRow("the start file of another game")
            << "script" << QByteArray("{pid} {start} " + boot + " ../game_8/Game.exe") << true;
        QTest::newRow("another start file of the game")
            << "script" << QByteArray("{pid} {start} " + boot + " Other.exe") << true;
        QTest::newRow("no start file (an earlier launcher's record)")
            << "script" << QByteArray("{pid} {start} " + boot) << true;
        QTest::newRow("no start file, execs another program")
            << "exec" << QByteArray("{pid} {start} " + boot) << true;
        // The process id is right and the start time is off by one, as if the game had ended and
        // its id had gone to a later process.
        QTest::newRow("id taken by another program")
            << "script" << QByteArray("{pid} {start+1} " + boot + " Game.exe") << false;
        QTest::newRow("start time of another boot")
            << "script" << QByteArray("{pid} {start} 00000000-0000-0000-0000-000000000000 Game.exe")
            << false;
        QTest::newRow("damaged") << "script" << QByteArray("{\"games\": [{\"game_id\": 7,")
                                 << false;
        QTest::newRow("not a list") << "script" << QByteArray("{\"games\": 7}") << false;
        QTest::newRow("empty file") << "script" << QByteArray() << false;
    }
    void restartTakesBackOnlyTheStartedProcess()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, record);
        QFETCH(bool, taken);
        // The game's start file, another file of its folder, and another
        // game's start file, each a script that runs until the test ends it.
        for (const QString &file :
             {gameDir(7) + "/Game.exe", gameDir(7) + "/Other.exe", gameDir(8) + "/Game.exe"})
            writeFile(file, gameScript(QByteArray(), QByteArray()), true);
        // A child of this test and not of the service, as a game from an earlier launcher run
        // would be. If a check fails early, the destructor of QProcess kills it.
        QProcess running;
        if (program == "script") {
            running.start(gameDir(7) + "/Game.exe", {});
        } else if (program == "exec") {
            writeFile(gameDir(7) + "/Game.exe", "#!/bin/sh\nexec sleep 30\n", true);
            running.start(gameDir(7) + "/Game.exe", {});
        } else if (program == "binary") {
            // A program of its own, as a game built for this system is.
            QFile::remove(gameDir(7) + "/Game.exe");
            // QFile::copy does not overwrite, so the script has to be removed first. The copy
            // keeps the permissions of the original and can be started directly.
            QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), gameDir(7) + "/Game.exe"));
            running.start(gameDir(7) + "/Game.exe", {"30"});
        } else {
            running.start("sleep", {"30"});
        }
        QVERIFY(running.waitForStarted());
        const qint64 pid = running.processId();
        // The start is told once the new program replaced the test's copy,
        // a moment before the kernel sets up its arguments; a launcher that
        // reads the record starts later than that. A start file that execs
        // has handed its process on by then.
        const QByteArray arguments = program == "exec" ? QByteArray("sleep\0"
                                                                    "30\0",
                                                                    9)
                                                       : QByteArray();
        const auto handedOn = [pid, &arguments] {
            QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QByteArray now = file.readAll();
            // Before the exec the command line is that of the shell running the script, so that
            // row waits for the exact arguments of sleep. For the others any command line will do.
            return arguments.isEmpty() ? !now.isEmpty() : now == arguments;
        };
        QTRY_VERIFY(handedOn());
        // Read from the system rather than noted at the start, so that the record holds the same
        // value the service will compare with.
        const quint64 start = WatchedProcess::startTimeOf(pid);
        QVERIFY(start != 0);
        const QList<QByteArray> fields = record.split(' ');
        if (fields.size() >= 3) {
            // "{start}" becomes the real start time, and "{start+1}" becomes that time plus one.
            // With a start time of 5000 the first gives "5000" and matches, the second gives
            // "5001" and does not.
            const QByteArray startTime = fields.at(1) == "{start}" ? QByteArray::number(start)
                                                                   : QByteArray::number(start + 1);
            record =
                "{\"games\": [{\"game_id\": 7, \"pid\": " + QByteArray::number(pid) +
                ", \"start_time\": \"" + startTime + "\", \"boot_id\": \"" + fields.at(2) + "\"" +
                (fields.size() > 3 ? ", \"start_file\": \"" + fields.at(3) + "\"" : QByteArray()) +
                "}]}";
        }
        // The record has to be on disk before the service is created, since that is when a
        // launcher looks for games that are still running.
        writeFile(RunningGames::recordPath(), record);

        LogCapture log;
        GamesService service;
        service.setRunningGamePollInterval(50);
        QCOMPARE(service.isGameRunning(7), taken);
        if (taken) {
            QCOMPARE(service.runningProcessId(), pid);
            // Guarded as one the launcher started itself.
            QCOMPARE(service.launchGame(7, "Game.exe"),
                     QStringLiteral("The game is already running."));
            QCOMPARE(service.uninstallGame(7),
                     QStringLiteral("The game is running. Close it before uninstalling it."));
            QVERIFY(QFile::exists(gameDir(7) + "/Game.exe"));
            running.kill();
            // The test is the parent of this process, so it also has to collect its exit. Until
            // then the ended process would keep its entry in /proc.
            QVERIFY(running.waitForFinished());
            QTRY_COMPARE(service.runningGameId(), 0);
        } else {
            QCOMPARE(service.runningGameId(), 0);
            QVERIFY(
                !log.contains("Game 7 is still running from an earlier start - followed again"));
            // Never asked to end: it runs on.
            QVERIFY(!service.stopRunningGame());
            // Start time and id together prove that it is still the same process, not a new one
            // with the same id.
            QVERIFY(WatchedProcess(pid, start).isRunning());
            // A later start is recorded in a whole new list.
            QCOMPARE(service.launchGame(7, "Game.exe"), QString());
            QVERIFY(service.stopRunningGame());
            running.kill();
            QVERIFY(running.waitForFinished());
        }
        // Both branches end with no game followed, and the service then removes the record instead
        // of leaving an empty list behind.
        QVERIFY(!QFile::exists(RunningGames::recordPath()));
    }

    // stopRunningGame ends the latest game; the one before it is followed on.
    void stopRunningGameOfSeveral()
    {
        GamesService service;
        // With a minute between polls, the changes below come from stopRunningGame() itself and
        // not from a poll that noticed an ended process.
        service.setRunningGamePollInterval(60000);
        for (int id : {7, 8}) {
            writeFile(gameDir(id) + "/Game.exe", gameScript(QByteArray(), QByteArray()));
            QCOMPARE(service.launchGame(id, "Game.exe"), QString());
        }
        QCOMPARE(service.runningGameIds(), (QVariantList{7, 8}));
        // The single-game methods report only the latest game, so the process of the earlier one
        // is asked for by its id.
        const qint64 first = service.runningGames()->processId(7);
        QVERIFY(first > 0);
        QVERIFY(service.runningProcessId() != first);
        // Game 8 was started last and is ended first. Game 7 becomes the running game again with
        // its process unchanged, and the next call ends that one.
        QVERIFY(service.stopRunningGame());
        QCOMPARE(service.runningGameId(), 7);
        QCOMPARE(service.runningProcessId(), first);
        QVERIFY(service.isGameRunning(7));
        QVERIFY(!service.isGameRunning(8));
        QVERIFY(service.stopRunningGame());
        QCOMPARE(service.runningGameId(), 0);
        QVERIFY(!service.stopRunningGame());
    }

    void uninstallRefusals()
    {
        GamesService service;
        LogCapture log;
        // Nothing there: ended at once.
        QSignalSpy ended(&service, &GamesService::uninstallEnded);
        // An empty text means the request was accepted. The signal is sent within the call itself,
        // so the count can be checked without waiting.
        QCOMPARE(service.uninstallGame(7), QString());
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("removed"));

        // The games folder as the folder of a single game would take all other games with it. It
        // is refused as protected, as is the home folder below.
        Config::instance().setGameInstallDir(7, m_games);
        QCOMPARE(service.uninstallGame(7),
                 QStringLiteral("This folder is not deleted automatically: %1. Please remove the "
                                "game files yourself.")
                     .arg(m_games));
        QVERIFY(log.contains(
            QStringLiteral("Game 7: refusing to delete protected folder %1").arg(m_games)));
        Config::instance().setGameInstallDir(7, QDir::homePath());
        QVERIFY(service.uninstallGame(7).startsWith("This folder is not deleted"));

        // This folder is not protected, but without a marker nothing shows that the files in it
        // belong to the game. The refusal has its own text so that the player learns why.
        const QString other = m_games + "/My Game";
        writeFile(other + "/data.pak", "x");
        Config::instance().setGameInstallDir(7, other);
        QCOMPARE(service.uninstallGame(7),
                 QStringLiteral("The launcher cannot tell that %1 contains only this game, so it "
                                "does not delete it. Please remove the game files yourself.")
                     .arg(other));
        QVERIFY(log.contains(
            QStringLiteral("Game 7: refusing to delete %1 - no install marker").arg(other)));
        QVERIFY(QFile::exists(other + "/data.pak"));

        // A link named like the game that leads to the home folder: only
        // the link goes, as the question says; the home folder stays whole.
        QFile::link(QDir::homePath(), m_games + "/game_8");
        Config::instance().setGameInstallDir(8, QString());
        // This file is the witness: had the uninstall followed the link, it would be gone together
        // with the rest of the home folder.
        QFile mine(QDir::homePath() + "/mine.txt");
        QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
        mine.close();
        QCOMPARE(uninstallToEnd(service, 8).outcome, QStringLiteral("link"));
        // exists() follows a link and would report the home folder, so the link itself is asked
        // about.
        QVERIFY(!QFileInfo(m_games + "/game_8").isSymLink());
        QVERIFY(QFile::exists(QDir::homePath() + "/mine.txt"));
        QFile::remove(QDir::homePath() + "/mine.txt");

        // A folder named like the game's own counts only with its marker.
        writeFile(gameDir(11) + "/notes.txt", "keep");
        QVERIFY(service.uninstallGame(11).startsWith("The launcher cannot tell that"));
        QVERIFY(QFile::exists(gameDir(11) + "/notes.txt"));
        // A marker for game 12 does not allow removing the folder as game 11: the id in the marker
        // has to match the game being uninstalled.
        writeFile(gameDir(11) + "/.quarns-game.json", R"({"game_id": 12})");
        QVERIFY(service.uninstallGame(11).startsWith("The launcher cannot tell that"));
        QVERIFY(QFile::exists(gameDir(11) + "/notes.txt"));
    }

    void uninstallRemoves()
    {
        GamesService service;
        LogCapture log;
        // Default folder with a link inside that leads out of it.
        const QString outside = m_folder->root() + "/Keep";
        writeFile(outside + "/precious.txt", "keep");
        writeFile(gameDir(7) + "/bin/Game.exe", "x");
        QVERIFY(writeInstallMarker(gameDir(7), 7, "1.0"));
        // While the folder is emptied, this link has to be removed as an entry and not entered, or
        // precious.txt outside would be deleted too.
        QFile::link(outside, gameDir(7) + "/saves");
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(gameDir(7)));
        QVERIFY(QFile::exists(outside + "/precious.txt"));
        QVERIFY(log.contains("Removed installed game files: " + gameDir(7)));

        // A chosen folder with this game's marker.
        const QString chosen = m_games + "/Chosen Name";
        writeFile(chosen + "/data.pak", "x");
        QVERIFY(writeInstallMarker(chosen, 9, "1.0"));
        Config::instance().setGameInstallDir(9, chosen);
        QCOMPARE(uninstallToEnd(service, 9).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(chosen));

        // The game folder is itself a link: only the link goes, never what
        // it leads to.
        const QString real = m_folder->root() + "/Elsewhere/Real";
        writeFile(real + "/data.pak", "x");
        QVERIFY(writeInstallMarker(real, 10, "1.0"));
        QVERIFY(QFile::link(real, gameDir(10)));
        // The outcome is "link" and not "removed", so a caller can tell that the game's files are
        // still in their real place.
        QCOMPARE(uninstallToEnd(service, 10).outcome, QStringLiteral("link"));
        QVERIFY(QFile::exists(real + "/data.pak"));
        // Both checks are needed: exists() follows links and would also be false for a link that
        // leads nowhere, so isSymLink() shows that the entry itself is gone.
        QVERIFY(!QFileInfo(gameDir(10)).isSymLink());
        QVERIFY(!QFileInfo::exists(gameDir(10)));
    }

    void openFolder()
    {
        UrlCatcher catcher;
        // Takes the place of the desktop's own handling of file addresses, so no file manager
        // opens during the test and the address can be compared.
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        GamesService service;
        // A missing folder gives false and opens nothing; it is not created for the occasion.
        QVERIFY(!service.openInstallFolder(7));
        QVERIFY(catcher.opened.isEmpty());
        QDir().mkpath(gameDir(7));
        QVERIFY(service.openInstallFolder(7));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(gameDir(7))});
        // The registration is global and points to the local catcher, so it has to be undone
        // before that object ends.
        QDesktopServices::unsetUrlHandler("file");
    }

    void servers()
    {
        area().addServer({{"id", "eu-1"}, {"title", "One"}, {"status", "online"}, {"players", 3}});
        // Server ids may be text or numbers, and a record may lack a status.
        area().addServer({{"id", 5}, {"title", "Numeric"}});
        GamesService service;
        QSignalSpy loaded(&service, &GamesService::serversLoaded);
        QSignalSpy cache(&service, &GamesService::cacheChanged);
        QSignalSpy failed(&service, &GamesService::serversFailed);
        service.fetchServers();
        QVERIFY(loaded.wait());
        QCOMPARE(cache.count(), 1);
        QCOMPARE(loaded.first().first().toJsonArray().size(), 2);
        QCOMPARE(loaded.first().first().toJsonArray().at(0).toObject().value("players").toInt(), 3);
        // The id keeps the type it had in JSON, where numbers are doubles, hence 5.0. A missing
        // status becomes an empty string, and the number of players is left out of the choices but
        // stays in the full list.
        QCOMPARE(service.serverChoices(), QVariantList({QVariantMap{{"id", QString("eu-1")},
                                                                    {"title", QString("One")},
                                                                    {"status", QString("online")}},
                                                        QVariantMap{{"id", 5.0},
                                                                    {"title", QString("Numeric")},
                                                                    {"status", QString()}}}));

        m_dev->server().setOverride("GET", "/api/servers",
                                    DevOverride{503, QJsonObject{{"message", "Maintenance"}}});
        service.fetchServers();
        QVERIFY(failed.wait());
        QCOMPARE(failed.last().first().toString(), QStringLiteral("Maintenance"));
        // Without a server text the failure signal carries an empty string. This differs from the
        // library and the manifest, where the service puts in a message of its own.
        m_dev->server().setOverride("GET", "/api/servers", DevOverride{503, {}});
        service.fetchServers();
        QVERIFY(failed.wait());
        QCOMPARE(failed.last().first().toString(), QString());
        // Two failed requests have left the list from the first answer in place.
        QCOMPARE(service.serverChoices().size(), 2);
        QCOMPARE(service.servers().size(), 2);
    }

    void pings()
    {
        DevQueryResponder plain(DevQueryResponder::Mode::Plain, 20);
        DevQueryResponder challenge(DevQueryResponder::Mode::Challenge);
        DevQueryResponder wrongPort(DevQueryResponder::Mode::WrongPort);
        DevQueryResponder silent(DevQueryResponder::Mode::Silent);
        DevQueryResponder upperTcp(DevQueryResponder::Mode::Plain);
        DevConnectResponder listener;
        for (DevQueryResponder *r : {&plain, &challenge, &wrongPort, &silent, &upperTcp})
            QVERIFY(r->listen());
        QVERIFY(listener.listen());
        // A port that was just in use and is closed again at the end of the block: nothing listens
        // there, so a connection to it is refused.
        quint16 refused = 0;
        {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            refused = closed.serverPort();
        }
        auto server = [](const QJsonValue &id, const QString &host, int port,
                         const QString &type = {}) {
            QJsonObject ping{{"host", host}, {"port", port}};
            // Without a type the key is left out altogether, so those entries show the default way
            // of measuring.
            if (!type.isEmpty())
                ping.insert("type", type);
            return QJsonObject{{"id", id}, {"title", "t"}, {"ping", ping}};
        };
        // Twelve entries, of which seven give a result. The second "plain", port 0, port 70000,
        // the empty host and the entry with a numeric id add none.
        area().setServers(QJsonArray{
            server("plain", "127.0.0.1", plain.port()),
            server("challenge", "localhost", challenge.port()),
            server("wrong-port", "127.0.0.1", wrongPort.port()),
            server("silent", "127.0.0.1", silent.port()),
            server("tcp", "127.0.0.1", listener.port(), "tcp"),
            server("refused", "127.0.0.1", refused, "tcp"),
            server("upper-case TCP", "127.0.0.1", upperTcp.port(), "TCP"),
            server("plain", "127.0.0.1", plain.port()), // same id again: measured once
            server("port 0", "127.0.0.1", 0),
            server("port 70000", "127.0.0.1", 70000),
            server("no host", "", plain.port()),
            server(7, "127.0.0.1", plain.port()),
        });

        GamesService service;
        qint64 now = 1000;
        // The service takes its time from this variable, so the pause between passes can be tested
        // without waiting ten seconds. The variable has to outlive the last call that reads the
        // clock.
        service.setClock([&] { return now; });
        service.setPingTimeout(500);
        // The responders all listen on the local machine, which the normal filter turns away.
        // Loopback is let through in addition to what isPingableAddress() accepts, so this has to
        // be set before the first pass.
        service.setPingAddressFilter(
            [](const QHostAddress &a) { return a.isLoopback() || isPingableAddress(a); });
        QSignalSpy loaded(&service, &GamesService::serversLoaded);
        service.fetchServers();
        QVERIFY(loaded.wait());

        QSignalSpy changed(&service, &GamesService::pingsChanged);
        service.pingServers();
        QTRY_COMPARE(service.pings().size(), 7);
        QTRY_VERIFY(changed.count() >= 1);
        const QVariantMap pings = service.pings();
        // This responder is set up with 20, and the measured time has to be at least that, which
        // shows that a real round trip is measured.
        QVERIFY2(pings.value("plain").toInt() >= 20, qPrintable(pings.value("plain").toString()));
        QVERIFY(pings.value("challenge").toInt() >= 0);
        // -1 stands for no valid answer. It covers silence until the timeout, a refused connection
        // and also an answer that comes from another port than the one asked.
        QCOMPARE(pings.value("wrong-port").toInt(), -1);
        QCOMPARE(pings.value("silent").toInt(), -1);
        QVERIFY(pings.value("tcp").toInt() >= 0);
        QCOMPARE(pings.value("refused").toInt(), -1);
        QVERIFY(pings.value("upper-case TCP").toInt() >= 0);
        QCOMPARE(plain.requests().size(), 1);
        // The type is compared with its case: "TCP" is not "tcp", so this server gets a query like
        // one without a type, and its responder sees that single request.
        QCOMPARE(upperTcp.requests().size(), 1);
        QCOMPARE(listener.connections(), 1);

        // At most one pass per 10 seconds.
        now += 9999;
        service.pingServers();
        QTest::qWait(100);
        QCOMPARE(plain.requests().size(), 1);
        now += 1;
        plain.setMode(DevQueryResponder::Mode::Silent);
        service.pingServers();
        QTRY_COMPARE(plain.requests().size(), 2);
        // The responder has the second query but stays silent. Until the timeout of 500 ms the old
        // value remains visible, and only then does it turn to -1, so a new pass does not blank
        // the display.
        QCOMPARE(service.pings().value("plain").toInt(), pings.value("plain").toInt());
        QTRY_COMPARE(service.pings().value("plain").toInt(), -1);

        // The list request failing keeps list and pings.
        m_dev->server().setOverride("GET", "/api/servers", DevOverride{500, {}});
        QSignalSpy failed(&service, &GamesService::serversFailed);
        service.fetchServers();
        QVERIFY(failed.wait());
        QCOMPARE(service.pings().size(), 7);
        // All twelve entries are kept, including those that cannot be measured.
        QCOMPARE(service.servers().size(), 12);
    }

    // The launcher's own filter sends nothing to local addresses.
    void localAddressesAreNotPinged()
    {
        DevQueryResponder plain;
        QVERIFY(plain.listen());
        area().setServers(QJsonArray{
            QJsonObject{{"id", "loop"},
                        {"ping", QJsonObject{{"host", "127.0.0.1"}, {"port", plain.port()}}}},
            QJsonObject{{"id", "lan"},
                        {"ping", QJsonObject{{"host", "192.168.1.10"}, {"port", 27015}}}},
            QJsonObject{
                {"id", "any"},
                {"ping",
                 QJsonObject{{"host", "0.0.0.0"}, {"port", plain.port()}, {"type", "tcp"}}}},
        });
        // No filter is set here, in contrast to pings(), so the service decides with its default.
        GamesService service;
        QSignalSpy loaded(&service, &GamesService::serversLoaded);
        service.fetchServers();
        QVERIFY(loaded.wait());
        service.pingServers();
        QTRY_COMPARE(service.pings().size(), 3);
        // Addresses that are turned away get -1, the same value as a server that does not answer,
        // so each entry still has a result to show.
        QCOMPARE(service.pings(), QVariantMap({{"loop", -1}, {"lan", -1}, {"any", -1}}));
        QTest::qWait(50);
        QVERIFY(plain.requests().isEmpty());
    }

private:
    // Defined below the class, after the include it depends on; the token is needed only where a
    // test opens the channel.
    static QString SessionManagerToken();
};

#include "network/SessionManager.h"

// Asks for the token on each call, so a reconnect uses the one that is valid at that moment.
QString TestGamesService::SessionManagerToken()
{
    return SessionManager::instance().accessToken();
}

// Supplies main() for this test program. The moc output is included afterwards because the
// Q_OBJECT classes are defined in this source file and not in a header, so their generated code
// has to be compiled together with them.
QUARNS_TEST_GUI_MAIN(TestGamesService)
#include "tst_gamesservice.moc"
