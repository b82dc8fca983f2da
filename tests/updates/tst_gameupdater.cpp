#include "DevServerFixture.h"
#include "DrippingServer.h"
#include "EndsWithTheTest.h"
#include "FileSizeLimit.h"
#include "GameUpdaterRig.h"
#include "LineProcess.h"
#include "LogCapture.h"
#include "StepHold.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/Config.h"
#include "core/SystemErrorText.h"
#include "devserver/FilesArea.h"
#include "devserver/GamesArea.h"
#include "network/ApiClient.h"
#include "network/SessionManager.h"
#include "services/GameFolder.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "updates/DiskClaim.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadThreads.h"
#include "updates/GameFileChain.h"
#include "updates/GameUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <sys/stat.h>

using Mode = FilesArea::Mode;

namespace {

dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

QStringList downloadFolderEntries()
{
    return QDir(DownloadManager::defaultDownloadFolder()).entryList(QDir::Files | QDir::Hidden);
}

// What the player reads when a game ("install", "update" or "verify") does
// not fit in dir: what the disk holds more, the reserve, and the shortfall.
QString noRoomText(const QString &what, const QString &dir, qint64 more, qint64 shortBy)
{
    const QLocale locale;
    const auto size = [&](qint64 bytes) {
        return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    };
    const QString text =
        what == "install"
            ? QStringLiteral("There is not enough disk space in %1 to install this game: its "
                             "files take %2 and %3 is kept free for the rest of the system, %4 "
                             "more than is free there. Free some space or choose another "
                             "folder, then try again.")
        : what == "update"
            ? QStringLiteral("There is not enough disk space in %1 for this update: while its "
                             "files are replaced the game takes up to %2 more, and %3 is kept "
                             "free for the rest of the system, %4 more than is free there. Free "
                             "some space and try again.")
            : QStringLiteral("There is not enough disk space in %1 to replace the damaged and "
                             "missing files: while they are replaced the game takes up to %2 "
                             "more, and %3 is kept free for the rest of the system, %4 more than "
                             "is free there. Free some space and try again.");
    return text.arg(QDir::toNativeSeparators(dir), size(more), size(DiskClaim::kReserve),
                    size(shortBy));
}

} // namespace

// GameUpdater against the devserver: manifests, changed files by digest,
// downloads one file at a time, pause/resume/cancel, and broken manifests
// and hosts.
class TestGameUpdater : public QObject, private GameUpdaterRig {
    Q_OBJECT

    // The file requests once every transfer stopped: what went out before
    // the stop is in, whenever the server read it.
    int settledFileRequests()
    {
        [&] { QTRY_COMPARE(DownloadThreads::runningTransfers(), 0); }();
        QCoreApplication::processEvents();
        return allFileRequests();
    }

    // Downloads the five files of game 7 and pauses once base.pak's first
    // 100,000 bytes are on disk; the part's path, or nothing if they never
    // came.
    QString pauseInsideBase()
    {
        host(7, "1.0.0", fiveFiles());
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        updater->checkForUpdate(7, QString());
        if (!waitFor("updateAvailable:7"))
            return {};
        updater->downloadUpdate(7);
        const QString part = DownloadManager::defaultDownloadFolder() + "/game_7_data_base.pak";
        if (!QTest::qWaitFor([&] { return QFileInfo(part).size() == 100000; }, 5000))
            return {};
        updater->pauseDownload(7);
        return part;
    }

    void initUpdater() { startUpdater(this); }

    // The manifest request of game 7 waits until the test releases it.
    void holdManifest()
    {
        DevOverride hold;
        hold.hold = true;
        hold.times = 1;
        dev->server().setOverride("GET", "/api/games/7/manifest", hold);
    }
    void releaseManifest()
    {
        QTRY_COMPARE(dev->server().heldCount(), 1);
        QCOMPARE(dev->server().releaseHeld("*", "/api/games/7/manifest"), 1);
    }

    const QString kNoFiles = QStringLiteral("The server has no files for this game yet, so "
                                            "nothing was installed. Please try again later.");
    const QString kNotAList = QStringLiteral("The server's answer is not a file list for this "
                                             "game, so nothing was downloaded. Please try again "
                                             "later.");
    const QString kBadVersion = QStringLiteral("The file list of this game names no valid "
                                               "version, so nothing was downloaded. Please "
                                               "report this to support.");

    // What the launcher's library says about the game's folder.
    bool installedHere(int gameId) const
    {
        return GamesService().localInstall(gameId).value("installed").toBool();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({7, 8}));
        initUpdater();
    }
    void cleanup()
    {
        ApiClient::instance().setMinimumPace(ApiClient::kDefaultMinimumPace);
        stop();
    }

    // "Installed" only once every file is on disk: the folder is brought to
    // the disk after every file is in place and before the marker; a disk
    // that cannot take them leaves the game not installed, and says so.
    void placedFilesReachTheDiskBeforeTheMarker_data()
    {
        QTest::addColumn<int>("syncError");
        QTest::addColumn<QString>("message");
        QTest::newRow("synced") << 0 << QString();
        QTest::newRow("failing disk")
            << EIO
            << "The game's files in %1 could not be written to the disk (%2). Check the disk "
               "and try again.";
        QTest::newRow("full disk") << ENOSPC
                                   << "There is not enough disk space in %1 to write the game's "
                                      "files to the disk. Free some space and try again.";
    }
    void placedFilesReachTheDiskBeforeTheMarker()
    {
        QFETCH(int, syncError);
        QFETCH(QString, message);
        host(7, "1.0.0", fiveFiles());
        // What the folder held when it was synced.
        QStringList missing;
        bool markerBefore = false;
        int syncs = 0;
        updater->setFolderSync(
            [&, folder = installDir(7)](const QString &synced, FileWriteError *error) {
                ++syncs;
                if (QDir(synced) != QDir(folder))
                    missing << synced;
                for (const auto &[path, size] : fiveFiles()) {
                    if (QFileInfo(folder + "/" + path).size() != size)
                        missing << path;
                }
                markerBefore = QFileInfo::exists(folder + "/" + installMarkerFileName());
                if (syncError)
                    *error = {syncError, qt_error_string(syncError)};
                return syncError == 0;
            });
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        QVERIFY(waitFor("downloadComplete:7"));
        updater->installGame(7);
        if (syncError == 0) {
            QVERIFY(waitFor("installComplete:7"));
            QVERIFY(readInstallMarker(installDir(7), 7));
        } else {
            QVERIFY(waitFor("error:7"));
            QCOMPARE(events.last(),
                     "error:7:" + message.arg(QDir::toNativeSeparators(installDir(7)),
                                              systemErrorText(syncError)));
            QVERIFY(!QFileInfo::exists(installDir(7) + "/" + installMarkerFileName()));
            QVERIFY(!installedHere(7));
        }
        QCOMPARE(syncs, 1);
        QCOMPARE(missing, QStringList());
        QVERIFY(!markerBefore);
    }

    // What arrived goes to the disk while the next files arrive, so the
    // sync before the marker is left with the last stretch: the disk's own
    // cache (a virtual machine's host) held a whole game for that sync.
    // Downloads on a disk of their own are copied into place, each copy
    // synced as it is written: nothing is synced ahead for them.
    void arrivingFilesReachTheDiskWhileTheNextArrive_data()
    {
        QTest::addColumn<bool>("sameDisk");
        QTest::newRow("downloads on the game's disk") << true;
        QTest::newRow("downloads on a disk of their own") << false;
    }
    void arrivingFilesReachTheDiskWhileTheNextArrive()
    {
        QFETCH(bool, sameDisk);
        const QString games = gamesRoot->path();
        DiskClaim::setFreeSpaceLook([&](const QString &folder, quint64 *disk, qint64 *bytes) {
            *disk = sameDisk || folder.startsWith(games) ? 1 : 2;
            *bytes = qint64(1) << 40;
            return true;
        });
        const auto restore = qScopeGuard([] { DiskClaim::setFreeSpaceLook({}); });
        host(7, "1.0.0", fiveFiles());
        std::atomic_int aheads{0};
        std::atomic_int elsewhere{0};
        int finalSyncs = 0;
        const QString downloads = DownloadManager::defaultDownloadFolder();
        updater->setSyncAhead(100000, [&](int fd, FileWriteError *) {
            ++aheads;
            // One of the game's files: in the download folder, or moved into
            // place meanwhile.
            const QString file = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
            const bool arrived = QDir(QFileInfo(file).absolutePath()) == QDir(downloads) &&
                                 QFileInfo(file).fileName().startsWith(QLatin1String("game_7_"));
            if (!arrived && !file.startsWith(installDir(7) + QLatin1Char('/')))
                ++elsewhere;
            return true;
        });
        updater->setFolderSync([&](const QString &, FileWriteError *) {
            ++finalSyncs;
            return true;
        });
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        QVERIFY(waitFor("downloadComplete:7"));
        updater->installGame(7);
        QVERIFY(waitFor("installComplete:7"));
        QThreadPool::globalInstance()->waitForDone();
        // Five files of 490,500 bytes: at most one sync for each 100,000.
        if (sameDisk)
            QVERIFY(aheads >= 1 && aheads <= 4);
        else
            QCOMPARE(aheads.load(), 0);
        QCOMPARE(elsewhere.load(), 0);
        QCOMPARE(finalSyncs, 1);
        QVERIFY(readInstallMarker(installDir(7), 7));
    }

    void firstInstallFetchesEverythingAndWritesTheMarker()
    {
        host(7, "1.0.0", fiveFiles());
        QList<QList<qlonglong>> progress;
        connect(updater.get(), &GameUpdater::downloadProgress, this,
                [&](int id, qlonglong received, qlonglong total) {
                    progress.append({id, received, total});
                });

        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        QCOMPARE(events, QStringList{"updateAvailable:7:1.0.0:490500"});
        QVERIFY(!updater->isBusy(7));
        updater->downloadUpdate(7);
        QVERIFY(updater->isBusy(7));
        QVERIFY(waitFor("downloadComplete:7"));
        QCOMPARE(events.last(), "downloadComplete:7:" + installDir(7));
        QVERIFY(!updater->isBusy(7));
        // The marker is written only by the installation step.
        QVERIFY(!QFileInfo::exists(installDir(7) + "/" + installMarkerFileName()));
        updater->installGame(7);
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(events.mid(2), (QStringList{"installProgress:7:100", "installComplete:7"}));

        for (const auto &[path, size] : fiveFiles())
            QCOMPARE(readFile(installDir(7) + "/" + path), bytesFor(path, size));
        QString version;
        QVERIFY(readInstallMarker(installDir(7), 7, &version));
        QCOMPARE(version, "1.0.0");
        // One request per file, in manifest order, no temporary file left.
        QStringList order;
        for (const DevRequest &r : dev->server().requests()) {
            if (r.path.startsWith("/files/"))
                order << r.path.mid(QStringLiteral("/files/games/7/").size());
        }
        QCOMPARE(order, (QStringList{"Game.exe", "data/base.pak", "data/maps/Harbour Town.map",
                                     "data/sounds.pak", "readme.txt"}));
        QCOMPARE(downloadFolderEntries(), QStringList());
        // Progress spans the whole update.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), (QList<qlonglong>{7, 490500, 490500}));
        for (const auto &p : progress)
            QCOMPARE(p[2], 490500);
    }

    void versionDecidesWhetherFilesAreCompared_data()
    {
        QTest::addColumn<QString>("manifestVersion");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("compared");
        QTest::newRow("same version") << "1.2.0"
                                      << "1.2.0" << false;
        QTest::newRow("installed is newer") << "1.2.0"
                                            << "1.3" << false;
        QTest::newRow("more segments is newer") << "1.2.0"
                                                << "1.2" << true;
        QTest::newRow("older installed") << "2.0"
                                         << "1.9.9" << true;
        // A first installation or a verification always compares, even when
        // the manifest's version does not parse.
        QTest::newRow("verify, unparsable version") << "latest"
                                                    << "" << true;
        QTest::newRow("verify, same version") << "1.2.0"
                                              << "" << true;
    }
    void versionDecidesWhetherFilesAreCompared()
    {
        QFETCH(QString, manifestVersion);
        QFETCH(QString, current);
        QFETCH(bool, compared);
        host(7, manifestVersion, {{"a.bin", 1000}, {"b.bin", 2000}});
        writeFile(installDir(7) + "/a.bin", bytesFor("a.bin", 1000));

        updater->checkForUpdate(7, current);
        QVERIFY(waitFor(compared ? "updateAvailable:7" : "noUpdateAvailable:7"));
        if (compared)
            QCOMPARE(events, QStringList{"updateAvailable:7:" + manifestVersion + ":2000"});
        // Without a comparison no marker is written either.
        QVERIFY(!QFileInfo::exists(installDir(7) + "/" + installMarkerFileName()));
    }

    void verifyOfIntactInstallRewritesMarker()
    {
        host(7, "1.0.0", fiveFiles());
        install(7);
        QVERIFY(writeInstallMarker(installDir(7), 7, "0.9"));
        host(7, "1.0.1", fiveFiles());
        const int before = allFileRequests();

        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("noUpdateAvailable:7"));
        QCOMPARE(events, QStringList{"noUpdateAvailable:7"});
        QString version;
        QVERIFY(readInstallMarker(installDir(7), 7, &version));
        QCOMPARE(version, "1.0.1");
        QCOMPARE(allFileRequests(), before);
    }

    void verifyReplacesExactlyTheDamagedFiles()
    {
        host(7, "1.0.0", fiveFiles());
        install(7);
        const QString dir = installDir(7);
        writeFile(dir + "/data/base.pak", "damaged");
        QVERIFY(QFile::remove(dir + "/readme.txt"));
        const quint64 untouchedGame = inodeOf(dir + "/Game.exe");
        const quint64 untouchedMap = inodeOf(dir + "/data/maps/Harbour Town.map");
        dev->server().clearRequests();

        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        QCOMPARE(events.last(), "updateAvailable:7:1.0.0:250500");
        updater->downloadUpdate(7);
        QVERIFY(waitFor("downloadComplete:7"));
        updater->installGame(7);

        QCOMPARE(allFileRequests(), 2);
        QCOMPARE(fileRequests(7, "data/base.pak"), 1);
        QCOMPARE(fileRequests(7, "readme.txt"), 1);
        for (const auto &[path, size] : fiveFiles())
            QCOMPARE(readFile(dir + "/" + path), bytesFor(path, size));
        QCOMPARE(inodeOf(dir + "/Game.exe"), untouchedGame);
        QCOMPARE(inodeOf(dir + "/data/maps/Harbour Town.map"), untouchedMap);
    }

    void badManifestIsRefusedBeforeAnyDownload_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        const QString entry = "The file list of this game contains an invalid entry (%1). "
                              "Nothing was downloaded. Please report this to support.";
        const QString address =
            "The download address of this game is not valid. Please report this to support.";
        QTest::newRow("parent segment")
            << "path" << QJsonValue("data/../../evil.so") << entry.arg("data/../../evil.so");
        QTest::newRow("absolute path")
            << "path" << QJsonValue("/etc/evil") << entry.arg("/etc/evil");
        QTest::newRow("backslash")
            << "path" << QJsonValue("data\\x.pak") << entry.arg("data\\x.pak");
        QTest::newRow("drive letter") << "path" << QJsonValue("C:/x.pak") << entry.arg("C:/x.pak");
        QTest::newRow("marker file")
            << "path" << QJsonValue(".Quarns-Game.JSON") << entry.arg(".Quarns-Game.JSON");
        QTest::newRow("install-pending file") << "path" << QJsonValue(".quarns-game.INSTALLING")
                                              << entry.arg(".quarns-game.INSTALLING");
        QTest::newRow("list of the game's files")
            << "path" << QJsonValue(".Quarns-Game.files") << entry.arg(".Quarns-Game.files");
        // A folder in the marker's place would make the marker unwritable.
        QTest::newRow("marker as a folder") << "path" << QJsonValue(".Quarns-Game.json/data.pak")
                                            << entry.arg(".Quarns-Game.json/data.pak");
        QTest::newRow("install-pending file as a folder")
            << "path" << QJsonValue(".quarns-game.installing/x/y.pak")
            << entry.arg(".quarns-game.installing/x/y.pak");
        // Deeper down, they would make their folder read as another game's
        // (an uninstall would keep it) or as a change under way.
        QTest::newRow("marker in a folder")
            << "path" << QJsonValue("sub/.quarns-game.json") << entry.arg("sub/.quarns-game.json");
        QTest::newRow("install-pending file deep down")
            << "path" << QJsonValue("a/b/.Quarns-Game.installing")
            << entry.arg("a/b/.Quarns-Game.installing");
        QTest::newRow("list in a folder") << "path" << QJsonValue("data/.quarns-game.files")
                                          << entry.arg("data/.quarns-game.files");
        QTest::newRow("marker as a folder deep down")
            << "path" << QJsonValue("data/.quarns-game.json/x.pak")
            << entry.arg("data/.quarns-game.json/x.pak");
        // Two entries of one file would be fetched into one place twice.
        QTest::newRow("path named twice") << "path" << QJsonValue("a.bin") << entry.arg("a.bin");
        QTest::newRow("63 digits") << "hash" << QJsonValue(QString(63, 'a')) << entry.arg("b.bin");
        QTest::newRow("not hex") << "hash" << QJsonValue(QString(63, 'a') + "g")
                                 << entry.arg("b.bin");
        QTest::newRow("negative size") << "size" << QJsonValue(-1) << entry.arg("b.bin");
        QTest::newRow("negative size text") << "size" << QJsonValue("-5") << entry.arg("b.bin");
        // A size is a JSON integer from 0 to 2^53, nothing else.
        QTest::newRow("size text") << "size" << QJsonValue("100") << entry.arg("b.bin");
        QTest::newRow("size null") << "size" << QJsonValue(QJsonValue::Null) << entry.arg("b.bin");
        QTest::newRow("size fraction") << "size" << QJsonValue(100.5) << entry.arg("b.bin");
        QTest::newRow("size true") << "size" << QJsonValue(true) << entry.arg("b.bin");
        QTest::newRow("size above 2^53")
            << "size" << QJsonValue(9007199254740994.0) << entry.arg("b.bin");
        QTest::newRow("size 1e300") << "size" << QJsonValue(1e300) << entry.arg("b.bin");
        QTest::newRow("size -0.5") << "size" << QJsonValue(-0.5) << entry.arg("b.bin");
        QTest::newRow("http elsewhere")
            << "base_url" << QJsonValue("http://example.com/g/") << address;
        QTest::newRow("ftp") << "base_url" << QJsonValue("ftp://127.0.0.1/g/") << address;
        QTest::newRow("no host") << "base_url" << QJsonValue("https:///g/") << address;
        QTest::newRow("empty base") << "base_url" << QJsonValue("") << address;
        QTest::newRow("loopback lookalike")
            << "base_url" << QJsonValue("http://127.0.0.1.example.com/g/") << address;
        QTest::newRow("empty list")
            << "files" << QJsonValue(QJsonArray()) << "The file list of this game is empty.";
        QTest::newRow("no file list") << "files" << QJsonValue(QJsonValue::Undefined) << kNotAList;
        QTest::newRow("file list an object") << "files" << QJsonValue(QJsonObject()) << kNotAList;
        // The version goes into the marker and into file names.
        QTest::newRow("version with a blank") << "version" << QJsonValue("1.0 beta") << kBadVersion;
        QTest::newRow("100,000-character version")
            << "version" << QJsonValue(QString(100000, '1')) << kBadVersion;
        QTest::newRow("version with a path") << "version" << QJsonValue("../1.0") << kBadVersion;
        QTest::newRow("no version")
            << "version" << QJsonValue(QJsonValue::Undefined) << kBadVersion;
        QTest::newRow("version a number") << "version" << QJsonValue(1.5) << kBadVersion;
    }
    void badManifestIsRefusedBeforeAnyDownload()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        LogCapture log;
        QJsonObject manifest = host(7, "1.0.0", {{"a.bin", 100}, {"b.bin", 100}});
        if (field == "base_url" || field == "files" || field == "version") {
            manifest.insert(field, value);
        } else {
            QJsonArray list = manifest.value("files").toArray();
            QJsonObject second = list[1].toObject();
            second.insert(field, value);
            list[1] = second;
            manifest.insert("files", list);
        }
        files->setGameManifest(7, manifest);

        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events, QStringList{"error:7:" + message});
        QCOMPARE(allFileRequests(), 0);
        QVERIFY(!QFileInfo::exists(installDir(7)));
        if (field == "base_url")
            QVERIFY(log.contains("Game 7: manifest base_url rejected: " + value.toString()));
        if (message == kBadVersion)
            QVERIFY(
                log.contains("Game 7: manifest version rejected: " + value.toString().left(200)));
    }

    // What the server sends instead of a manifest is named for what it is;
    // once the server is right again, the same install goes through.
    void manifestAnswersAreNamedRight_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<int>("drip");
        QTest::addColumn<QString>("message");
        const QByteArray manifest = "{\"version\":\"1.0.0\",\"files\":[]}";
        QTest::newRow("web page") << 200 << QByteArray("<html><body>Maintenance</body></html>")
                                  << qint64(-1) << 0 << kNotAList;
        QTest::newRow("array") << 200 << QByteArray("[" + manifest + "]") << qint64(-1) << 0
                               << kNotAList;
        QTest::newRow("invalid UTF-8")
            << 200 << QByteArray("{\"version\":\"1.0\xff\xfe\",\"files\":[]}") << qint64(-1) << 0
            << kNotAList;
        QTest::newRow("other object")
            << 200 << QByteArray("{\"status\":\"ok\"}") << qint64(-1) << 0 << kNotAList;
        QTest::newRow("empty answer") << 200 << QByteArray() << qint64(-1) << 0 << kNotAList;
        // The length is announced with the headers; nothing of it is read.
        QTest::newRow("280 MB") << 200 << QByteArray("{") << qint64(280) * 1024 * 1024 << 0
                                << "The file list of this game is larger than the launcher "
                                   "accepts, so nothing was downloaded. Please report this to "
                                   "support.";
        QTest::newRow("drip") << 200 << manifest << qint64(-1) << 1
                              << "The server sent the file list of this game too slowly. Please "
                                 "try again.";
        QTest::newRow("server error")
            << 503 << QByteArray("{\"message\":\"Down for maintenance.\"}") << qint64(-1) << 0
            << "The file list of this game could not be fetched (Down for maintenance.). Please "
               "try again.";
        QTest::newRow("error page")
            << 502 << QByteArray("<html>Bad gateway</html>") << qint64(-1) << 0
            << "The file list of this game could not be fetched (the server answered with "
               "error 502). Please try again.";
    }
    void manifestAnswersAreNamedRight()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, announced);
        QFETCH(int, drip);
        QFETCH(QString, message);
        host(7, "1.0.0", {{"a.bin", 100}});
        ApiClient::instance().setMinimumPace({200, 300});
        DevOverride answer;
        answer.status = status;
        answer.rawBody = body;
        answer.announcedLength = announced;
        answer.dripBytes = drip;
        answer.dripEveryMs = 20;
        // A GET without an answer is sent once more.
        answer.times = 2;
        dev->server().setOverride("GET", "/api/games/7/manifest", answer);

        QVERIFY(updater->install(7, installDir(7), QString()));
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events, QStringList{"error:7:" + message});
        QCOMPARE(allFileRequests(), 0);
        QVERIFY(!QFileInfo::exists(installDir(7)));
        QCOMPARE(updater->job(7), nullptr);

        dev->server().clearOverrides();
        events.clear();
        QVERIFY(updater->install(7, installDir(7), QString()));
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(installedHere(7));
    }

    // A host that drips a file ends the install with a text that says so;
    // Retry fetches the file again once the host is fast enough.
    void drippingFileEndsTheInstall()
    {
        host(7, "1.0.0", {{"a.bin", 100}, {"b.bin", 40000}});
        files->setRateLimit(50);
        updater->setDownloadMinimumPace({4000, 300});
        QVERIFY(updater->install(7, installDir(7), QString()));
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(),
                 "error:7:The download was too slow: less than 4 kB per second arrived.");
        QVERIFY(!installedHere(7));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());

        files->setRateLimit(0);
        events.clear();
        QVERIFY(updater->install(7, installDir(7), QString()));
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(installedHere(7));
    }

    void acceptedManifestVariants()
    {
        // Upper-case digests, a size written with an exponent and a missing
        // size.
        QJsonObject manifest = host(7, "1.0.0", {{"a.bin", 100}, {"b.bin", 100}});
        QJsonArray list = manifest.value("files").toArray();
        QJsonObject a = list[0].toObject();
        a.insert("hash", a.value("hash").toString().toUpper());
        a.insert("size", 1e2);
        QJsonObject b = list[1].toObject();
        b.remove("size");
        manifest.insert("files", QJsonArray{a, b});
        files->setGameManifest(7, manifest);
        writeFile(installDir(7) + "/a.bin", bytesFor("a.bin", 100));

        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        QCOMPARE(events, QStringList{"updateAvailable:7:1.0.0:0"});
    }

    void sizesAtTheLimitsAndTheirSum_data()
    {
        QTest::addColumn<QList<double>>("sizes");
        QTest::addColumn<QString>("outcome");
        const double max = 9007199254740992.0; // 2^53
        QTest::newRow("2^53 alone")
            << QList<double>{max, 0} << "updateAvailable:7:1.0.0:9007199254740992";
        QTest::newRow("1024 times 2^53 reach 2^63")
            << QList<double>(1024, max)
            << "error:7:The file list of this game contains an invalid entry (f1023.bin). Nothing "
               "was downloaded. Please report this to support.";
        QTest::newRow("1023 times 2^53 fit")
            << QList<double>(1023, max) << "updateAvailable:7:1.0.0:9214364837600034816";
    }
    void sizesAtTheLimitsAndTheirSum()
    {
        QFETCH(QList<double>, sizes);
        QFETCH(QString, outcome);
        QJsonArray list;
        for (int i = 0; i < sizes.size(); ++i)
            list.append(QJsonObject{{"path", QStringLiteral("f%1.bin").arg(i)},
                                    {"hash", QString(64, 'a')},
                                    {"size", sizes[i]}});
        files->setGameManifest(
            7, QJsonObject{{"version", "1.0.0"}, {"base_url", "/files/games/7/"}, {"files", list}});
        updater->checkForUpdate(7, QString());
        QTRY_VERIFY(!events.isEmpty());
        QCOMPARE(events, QStringList{outcome});
    }

    void moreBytesThanTheManifestSaysAreRefused_data()
    {
        QTest::addColumn<int>("listedSize");
        // The host announces more than listed: refused before the body.
        QTest::newRow("one byte too long") << 99999;
        QTest::newRow("listed as empty") << 0;
    }
    void moreBytesThanTheManifestSaysAreRefused()
    {
        QFETCH(int, listedSize);
        QJsonObject manifest = host(7, "1.0.0", {{"a.bin", 100000}, {"b.bin", 100}});
        QJsonArray list = manifest.value("files").toArray();
        QJsonObject a = list[0].toObject();
        a.insert("size", listedSize);
        list[0] = a;
        manifest.insert("files", list);
        files->setGameManifest(7, manifest);

        QList<qlonglong> reported;
        connect(updater.get(), &GameUpdater::downloadProgress, this,
                [&reported](int, qlonglong received, qlonglong total) {
                    reported << received << total;
                });
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(), "error:7:The server sent more data than expected for this file.");
        QVERIFY(!updater->isBusy(7));
        QVERIFY(!QFileInfo::exists(installDir(7) + "/a.bin"));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        QCOMPARE(fileRequests(7, "b.bin"), 0);
        // Never more than the manifest's total, never negative.
        for (int i = 0; i + 1 < reported.size(); i += 2) {
            QVERIFY(reported[i] >= 0);
            QVERIFY(reported[i] <= listedSize + 100);
            QCOMPARE(reported[i + 1], qlonglong(listedSize + 100));
        }
    }

    // A file whose entry names no size is still bounded: by the ceiling,
    // the largest size a manifest may name (and by what its disk can spare,
    // see tst_downloadspace). A host that announces more, or sends without
    // end, fails the file as one past its named size does.
    void fileWithoutASizeIsBoundedByTheCeiling_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("ceiling");
        QTest::addColumn<bool>("refused");
        QTest::newRow("within the ceiling") << "files" << qint64(100000) << false;
        QTest::newRow("announced beyond the ceiling") << "files" << qint64(99999) << true;
        QTest::newRow("endless body") << "endless" << qint64(100000) << true;
    }
    void fileWithoutASizeIsBoundedByTheCeiling()
    {
        QFETCH(QString, source);
        QFETCH(qint64, ceiling);
        QFETCH(bool, refused);
        QCOMPARE(kUnsizedDownloadCeiling, kMaxManifestFileSize);
        DrippingServer::Plan plan;
        plan.body = QByteArray(64 * 1024, 'e');
        plan.endlessBody = true;
        DrippingServer endless(plan);
        QVERIFY(endless.isListening());
        QJsonObject manifest = host(7, "1.0.0", {{"a.bin", 100000}, {"b.bin", 100}});
        QJsonArray list = manifest.value("files").toArray();
        QJsonObject a = list[0].toObject();
        a.remove("size");
        list[0] = a;
        manifest.insert("files", list);
        if (source == "endless") {
            // Every path of that host answers without end.
            manifest.insert("base_url", endless.url().section('/', 0, 2) + '/');
        }
        files->setGameManifest(7, manifest);
        updater->setDownloadCeiling(ceiling);

        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        if (!refused) {
            QVERIFY(waitFor("downloadComplete:7"));
            QCOMPARE(readFile(installDir(7) + "/a.bin").size(), 100000);
            return;
        }
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(), "error:7:The server sent more data than expected for this file.");
        QVERIFY(!updater->isBusy(7));
        QVERIFY(!QFileInfo::exists(installDir(7) + "/a.bin"));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        QCOMPARE(fileRequests(7, "b.bin"), 0);
        if (source == "endless") {
            QVERIFY(endless.bodyBytesSent() > ceiling);
            QTRY_COMPARE(endless.connectionsClosed(), 1);
        }
    }

    void wrongBytesFromHostStopTheDownload()
    {
        LogCapture log;
        host(7, "1.0.0", fiveFiles());
        files->setBehaviour("games/7/data/base.pak", {Mode::WrongBytes, -1});
        // The next file arrives while the damaged one is checked; it stops
        // halfway here, so the check comes before anything further.
        files->setBehaviour("games/7/data/maps/Harbour Town.map", {Mode::Normal, 50000});
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(), "error:7:Downloaded file failed integrity check: data/base.pak");
        QVERIFY(!updater->isBusy(7));
        // The file before stays, the damaged one never reaches the folder,
        // the one arriving is dropped, the rest is not fetched, the
        // temporary files are gone.
        QCOMPARE(readFile(installDir(7) + "/Game.exe"), bytesFor("Game.exe", 30000));
        QVERIFY(!QFileInfo::exists(installDir(7) + "/data/base.pak"));
        QVERIFY(!QFileInfo::exists(installDir(7) + "/data/maps/Harbour Town.map"));
        QCOMPARE(fileRequests(7, "data/sounds.pak"), 0);
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        bool logged = false;
        for (const QString &m : log.messages())
            logged |= m.startsWith("Hash mismatch for data/base.pak (game 7) - deleting ");
        QVERIFY(logged);
    }

    void failedTransferReportsAndLeavesNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("stall");
        QTest::newRow("dropped connection") << int(Mode::DropMidFile) << false;
        QTest::newRow("stalled host") << int(Mode::Normal) << true;
        QTest::newRow("file missing") << -1 << false;
    }
    void failedTransferReportsAndLeavesNothing()
    {
        QFETCH(int, mode);
        QFETCH(bool, stall);
        host(7, "1.0.0", fiveFiles());
        if (mode < 0)
            files->removeFile("games/7/data/base.pak");
        else
            files->setBehaviour("games/7/data/base.pak", {Mode(mode), stall ? 100000 : -1});
        updater->setDownloadIdleTimeout(300);
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        QVERIFY(waitFor("error:7"));
        QVERIFY(!updater->isBusy(7));
        QVERIFY(!QFileInfo::exists(installDir(7) + "/data/base.pak"));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        QCOMPARE(fileRequests(7, "data/sounds.pak"), 0);
        if (stall)
            QCOMPARE(events.last(), "error:7:The download stalled: no data arrived for 1 seconds.");
    }

    void pauseAndResumeContinueTheFile()
    {
        const QString temp = pauseInsideBase();
        QVERIFY(!temp.isEmpty());
        QVERIFY(updater->isBusy(7));
        QTest::qWait(50);
        QCOMPARE(events.size(), 1);

        updater->resumeDownload(7);
        QVERIFY(waitFor("downloadComplete:7"));
        const QList<DevRequest> requests =
            dev->server().requestsTo("GET", "/files/games/7/data/base.pak");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].header("Range"), "bytes=100000-");
        QCOMPARE(readFile(installDir(7) + "/data/base.pak"), bytesFor("data/base.pak", 250000));
    }

    // A file is checked and moved off the GUI thread while the next one
    // arrives; a pause that comes in that moment lets the checked file land
    // and holds the rest until the resume.
    void pauseWhileAFileIsCheckedHoldsTheNextFile()
    {
        host(7, "1.0.0",
             {{"big.pak", 24 * 1024 * 1024}, {"next.pak", 300000}, {"readme.txt", 500}});
        files->setBehaviour("games/7/next.pak", {Mode::Normal, 100000});
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        // The arrived file is checked, but its move waits until the pause
        // came: every thread of the pool is taken.
        PoolHold hold(updater->pool());
        hold.take();
        updater->downloadUpdate(7);
        const QDir folder(DownloadManager::defaultDownloadFolder());
        QTRY_COMPARE_WITH_TIMEOUT(folder.entryList({"*.checking"}, QDir::Files).size(), 1, 30000);
        QVERIFY(!QFileInfo::exists(installDir(7) + "/big.pak"));
        updater->pauseDownload(7);
        QVERIFY(updater->isPaused(7));
        hold.release();

        // However long the check and move take on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(installDir(7) + "/big.pak").size(), 24 * 1024 * 1024,
                                  60000);
        QCOMPARE(readFile(installDir(7) + "/big.pak"), bytesFor("big.pak", 24 * 1024 * 1024));

        // Held: nothing more is fetched.
        QTest::qWait(300);
        QVERIFY(updater->isBusy(7));
        QVERIFY(updater->isPaused(7));
        QVERIFY(!QFileInfo::exists(installDir(7) + "/next.pak"));
        QCOMPARE(fileRequests(7, "readme.txt"), 0);
        QCOMPARE(events.size(), 1);

        files->clearBehaviours();
        updater->resumeDownload(7);
        QVERIFY(waitFor("downloadComplete:7"));
        QCOMPARE(fileRequests(7, "readme.txt"), 1);
        QCOMPARE(readFile(installDir(7) + "/next.pak"), bytesFor("next.pak", 300000));
        QCOMPARE(readFile(installDir(7) + "/readme.txt"), bytesFor("readme.txt", 500));
    }

    // The folder is marked as being installed off the GUI thread, and no
    // file is fetched before the mark is on the disk. A pause that comes
    // meanwhile holds the first file, a cancel leaves no folder behind.
    void filesWaitForTheFoldersMark_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "";
        QTest::newRow("pause") << "pause";
        QTest::newRow("cancel") << "cancel";
    }

    void filesWaitForTheFoldersMark()
    {
        QFETCH(QString, meanwhile);
        host(7, "1.0.0", {{"a.pak", 300000}});
        PoolHold hold(QThreadPool::globalInstance());
        hold.take();
        QPointer<GameInstallJob> job = updater->install(7, installDir(7), QString());
        QVERIFY(job);
        QTRY_COMPARE(job->stageName(), QString("downloading"));
        // The GUI thread goes on while the mark waits.
        QTest::qWait(100);
        QCOMPARE(fileRequests(7, "a.pak"), 0);
        QVERIFY(!hasInstallPending(installDir(7)));
        if (meanwhile == "pause")
            updater->pauseDownload(7);
        else if (meanwhile == "cancel")
            updater->cancelDownload(7);
        hold.release();

        if (meanwhile.isEmpty()) {
            QVERIFY(waitFor("installComplete:7"));
            QVERIFY(installedHere(7));
            QVERIFY(!hasInstallPending(installDir(7)));
        } else if (meanwhile == "pause") {
            QTRY_VERIFY(hasInstallPending(installDir(7)));
            QTest::qWait(200);
            QCOMPARE(fileRequests(7, "a.pak"), 0);
            QVERIFY(updater->isPaused(7));
            updater->resumeDownload(7);
            QVERIFY(waitFor("installComplete:7"));
            QVERIFY(installedHere(7));
        } else {
            // However late the mark lands, it goes with the folder made for it.
            QThreadPool::globalInstance()->waitForDone();
            QTRY_VERIFY(!QFileInfo::exists(installDir(7)));
            QCOMPARE(fileRequests(7, "a.pak"), 0);
        }
    }

    // A job that goes while it fetches a later file, after an earlier
    // file's digest was taken and that file moved into place (what ran for
    // it gone), ends cleanly and leaves nothing in the download folder.
    void jobDestroyedDuringALaterFile()
    {
        const int big = 4 * 1024 * 1024;
        host(7, "1.0.0", {{"big.pak", big}, {"next.pak", 300000}});
        files->setBehaviour("games/7/next.pak", {Mode::Normal, 100000});
        QPointer<GameInstallJob> job = updater->install(7, installDir(7), QString());
        QVERIFY(job);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(installDir(7) + "/big.pak").size(), big, 30000);
        const QString part = DownloadManager::defaultDownloadFolder() + "/game_7_next.pak";
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(part).size(), 100000, 30000);
        QVERIFY(job->isTransferring());
        // What the earlier file's check and move left to be deleted goes
        // first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        updater.reset();
        QVERIFY(!job);
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        QCOMPARE(readFile(installDir(7) + "/big.pak"), bytesFor("big.pak", big));
    }

    // The digest is taken while a file arrives, so the next file is fetched
    // while the last ones (as many as the job lets wait) wait to be moved
    // into place; once every file is there, the download is complete.
    void nextFileArrivesWhileTheLastOnesAreMoved()
    {
        host(7, "1.0.0", fiveFiles());
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        // Every thread of the pool is taken: nothing is moved into place.
        PoolHold hold(updater->pool());
        hold.take();
        updater->downloadUpdate(7);
        const int waiting = std::min(GameInstallJob::maxFilesInCheck(), int(fiveFiles().size()));
        qint64 arrived = 0;
        for (int i = 0; i < waiting; ++i)
            arrived += fiveFiles()[i].second;
        QTRY_COMPARE(fileRequests(7, fiveFiles()[waiting - 1].first), 1);
        QTRY_COMPARE(updater->job(7)->bytesReceived(), arrived);
        QTest::qWait(100);
        QCOMPARE(QDir(installDir(7)).entryList(QDir::Files), QStringList());
        QCOMPARE(events.size(), 1);
        QVERIFY(updater->isBusy(7));

        hold.release();
        QVERIFY(waitFor("downloadComplete:7"));
        for (const auto &[path, size] : fiveFiles())
            QCOMPARE(readFile(installDir(7) + "/" + path), bytesFor(path, size));
        QCOMPARE(downloadFolderEntries(), QStringList());
    }

    // Several arrived files wait for their digest and their move while the
    // next one arrives, up to the job's bound; however the chain ends, a file
    // lands only whole and checked, and nothing stays in Downloads.
    void severalFilesInCheckEndAsTheChainDoes_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("all land") << "land";
        QTest::newRow("the first one damaged") << "damaged";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("sign-out") << "signout";
    }
    void severalFilesInCheckEndAsTheChainDoes()
    {
        QFETCH(QString, end);
        const int bound = GameInstallJob::maxFilesInCheck();
        QVERIFY(bound >= 2 && bound <= GameInstallJob::kMaxFilesInCheck);
        QList<QPair<QString, int>> list;
        for (int i = 0; i < bound + 2; ++i)
            list.append({QStringLiteral("data/part%1.pak").arg(i), 40000 + 1000 * i});
        host(7, "1.0.0", list);
        if (end == "damaged")
            files->setBehaviour("games/7/data/part0.pak", {Mode::WrongBytes, -1});
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        QSignalSpy cancelled(updater.get(), &GameUpdater::downloadCancelled);
        // Every thread of the pool is taken: the files arrive and their
        // digests are taken, but none is moved into place.
        PoolHold hold(updater->pool());
        hold.take();
        updater->downloadUpdate(7);
        const QString downloads = DownloadManager::defaultDownloadFolder();
        QTRY_COMPARE(QDir(downloads).entryList({"*.checking"}, QDir::Files).size(), bound);
        QTest::qWait(200);
        // The bound holds: the next file waits for room.
        QCOMPARE(fileRequests(7, list[bound].first), 0);
        QCOMPARE(QDir(downloads).entryList({"*.checking"}, QDir::Files).size(), bound);
        QVERIFY(!QFileInfo::exists(installDir(7) + "/data"));

        if (end == "cancel") {
            updater->cancelDownload(7);
        } else if (end == "signout") {
            dev->signOut();
            updater->onSignedOut();
        }
        hold.release();

        if (end == "land") {
            QVERIFY(waitFor("downloadComplete:7"));
            updater->installGame(7);
            QVERIFY(waitFor("installComplete:7"));
            for (const auto &[path, size] : list)
                QCOMPARE(readFile(installDir(7) + "/" + path), bytesFor(path, size));
            QVERIFY(installedHere(7));
        } else if (end == "damaged") {
            QVERIFY(waitFor("error:7"));
            QCOMPARE(events.last(),
                     "error:7:Downloaded file failed integrity check: data/part0.pak");
            // A later file whose digest matched may have landed first; any
            // file there is whole.
            QVERIFY(!QFileInfo::exists(installDir(7) + "/data/part0.pak"));
            for (const auto &[path, size] : list) {
                if (QFileInfo::exists(installDir(7) + "/" + path))
                    QCOMPARE(readFile(installDir(7) + "/" + path), bytesFor(path, size));
            }
            QVERIFY(!installedHere(7));
            QVERIFY(!readInstallMarker(installDir(7), 7));
        } else {
            QCOMPARE(cancelled.count(), 1);
            // A first installation leaves its folder as it was: not there.
            QTRY_VERIFY(!QFileInfo::exists(installDir(7)));
            QVERIFY(!installedHere(7));
        }
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        const int requests = settledFileRequests();
        QTest::qWait(200);
        QCOMPARE(allFileRequests(), requests);
        QCOMPARE(downloadFolderEntries(), QStringList());
        if (end != "land")
            QVERIFY(!events.contains("installComplete:7"));
    }

    // The digest is taken from the bytes as they are written: a file is
    // written once and never read back for its check or its move.
    void installedFilesAreNeverReadAgain()
    {
        host(7, "1.0.0", {{"Game.exe", 3 * 1024 * 1024}, {"data/base.pak", 5 * 1024 * 1024}});
        const auto bytesRead = [] {
            QFile io("/proc/self/io");
            if (!io.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray &line : io.readAll().split('\n')) {
                if (line.startsWith("rchar:"))
                    return line.mid(6).trimmed().toLongLong();
            }
            return qint64(-1);
        };
        const qint64 before = bytesRead();
        QVERIFY(before >= 0);
        install(7);
        // What the process read meanwhile: the manifest, the settings, the
        // event loop's wake-ups; far from the 8 MiB of the files.
        QVERIFY2(bytesRead() - before < 1024 * 1024,
                 qPrintable(QString::number(bytesRead() - before)));
        QCOMPARE(readFile(installDir(7) + "/data/base.pak"),
                 bytesFor("data/base.pak", 5 * 1024 * 1024));
    }

    // A file resumed by range is checked with the part it continues: a part
    // changed on disk while the download was paused is found.
    void resumedFileIsCheckedWithItsPart()
    {
        LogCapture log;
        const QString temp = pauseInsideBase();
        QVERIFY(!temp.isEmpty());
        QTRY_VERIFY(!updater->job(7)->isTransferring());
        QFile partial(temp);
        QVERIFY(partial.open(QIODevice::ReadWrite));
        partial.seek(5000);
        partial.write("damaged while paused");
        partial.close();

        files->clearBehaviours();
        updater->resumeDownload(7);
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(), "error:7:Downloaded file failed integrity check: data/base.pak");
        QCOMPARE(
            dev->server().requestsTo("GET", "/files/games/7/data/base.pak").last().header("Range"),
            "bytes=100000-");
        QVERIFY(!QFileInfo::exists(installDir(7) + "/data/base.pak"));
        QCOMPARE(readFile(installDir(7) + "/Game.exe"), bytesFor("Game.exe", 30000));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
    }

    void cancelStopsSilentlyAndDownloadStartsOver()
    {
        host(7, "1.0.0", fiveFiles());
        files->setBehaviour("games/7/data/maps/Harbour Town.map", {Mode::Normal, 50000});
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        const QString temp =
            DownloadManager::defaultDownloadFolder() + "/game_7_data_maps_Harbour Town.map";
        QTRY_COMPARE(QFileInfo(temp).size(), 50000);
        updater->cancelDownload(7);
        QVERIFY(!updater->isBusy(7));
        QVERIFY(!QFileInfo::exists(temp));
        QTest::qWait(50);
        QCOMPARE(events.size(), 1);

        // The pending update stays: the same download starts again from its
        // first changed file.
        files->clearBehaviours();
        updater->downloadUpdate(7);
        QVERIFY(waitFor("downloadComplete:7"));
        QCOMPARE(fileRequests(7, "Game.exe"), 2);
        QCOMPARE(fileRequests(7, "readme.txt"), 1);
        for (const auto &[path, size] : fiveFiles())
            QCOMPARE(readFile(installDir(7) + "/" + path), bytesFor(path, size));
    }

    void busyGameDoesNotStartASecondChain()
    {
        host(7, "1.0.0", fiveFiles());
        files->setBehaviour("games/7/Game.exe", {Mode::Normal, 10000});
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        QTRY_VERIFY(fileRequests(7, "Game.exe") == 1);
        updater->downloadUpdate(7);
        updater->checkForUpdate(7, QString());
        QTest::qWait(100);
        QCOMPARE(fileRequests(7, "Game.exe"), 1);
        QCOMPARE(dev->server().requestsTo("GET", "/api/games/7/manifest").size(), 1);
        QCOMPARE(events.size(), 1);
        updater->cancelDownload(7);
    }

    void requestsWithoutPendingUpdateOrManifest()
    {
        updater->downloadUpdate(7);
        QCOMPARE(events, QStringList{"error:7:No pending update"});
        events.clear();
        // No manifest for the game (404), and signed out (401).
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events, QStringList{"error:7:" + kNoFiles});
        host(7, "1.0.0", {{"a.bin", 10}});
        dev->signOut();
        events.clear();
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events, QStringList{"error:7:The file list of this game could not be fetched "
                                     "(Unauthenticated.). Please try again."});
    }

    void unusableGamesFolder()
    {
        Config::instance().setGameInstallDir(7, "/proc/quarns-nowhere/game_7");
        updater->checkForUpdate(7, QString());
        QCOMPARE(events, QStringList{"error:7:The games folder could not be created: "
                                     "/proc/quarns-nowhere\n\nPick a different folder under "
                                     "Settings > Games folder."});
        QCOMPARE(dev->server().requestsTo("GET", "/api/games/7/manifest").size(), 0);
    }

    void deepPathsGetShortTemporaryNames()
    {
        const QString deep =
            QString(120, 'a') + "/" + QString(120, 'b') + "/" + QString(100, 'c') + ".pak";
        host(7, "1.0.0", {{deep, 5000}, {"x.bin", 10}});
        install(7);
        QCOMPARE(readFile(installDir(7) + "/" + deep), bytesFor(deep, 5000));
        QCOMPARE(downloadFolderEntries(), QStringList());
    }

    // Two paths of one temporary name ("d/x.bin" and "d_x.bin") are fetched
    // one after the other, each into a file of its own, and land whole.
    void pathsOfOneTemporaryNameArriveWhole()
    {
        const HostedFiles list{{"d/x.bin", 300000}, {"d_x.bin", 200000}, {"d/x_y.bin", 1000}};
        host(7, "1.0.0", list);
        install(7);
        for (const auto &[path, size] : list)
            QCOMPARE(readFile(installDir(7) + "/" + path), bytesFor(path, size));
        QCOMPARE(fileRequests(7, "d_x.bin"), 1);
        QCOMPARE(downloadFolderEntries(), QStringList());
    }

    void installAcrossFileSystems()
    {
        // The download folder and a tmpfs folder lie on different file
        // systems: the file is copied beside its target and renamed.
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            QSKIP("no tmpfs at /dev/shm");
        QTemporaryDir shm(QStringLiteral("/dev/shm/quarns-test-XXXXXX"));
        QVERIFY(shm.isValid());
        Config::instance().setGameInstallDir(7, shm.filePath("game_7"));
        host(7, "1.0.0", fiveFiles());
        install(7);
        for (const auto &[path, size] : fiveFiles())
            QCOMPARE(readFile(shm.filePath("game_7/") + path), bytesFor(path, size));
        QCOMPARE(downloadFolderEntries(), QStringList());
        QCOMPARE(
            QDir(shm.filePath("game_7")).entryList(QDir::Files | QDir::Hidden),
            (QStringList{".quarns-game.files", ".quarns-game.json", "Game.exe", "readme.txt"}));
    }

    // The demo data of scripts/run: a demo game installs, verifies and
    // updates through the service.
    void demoGameInstallsVerifiesAndUpdates()
    {
        updater.reset();
        dev.reset();
        dev = std::make_unique<DevServerFixture>(DevServer::Options{true});
        dev->signInNewUser();
        Config::instance().setGameInstallDir(1, installDir(1));
        initUpdater();
        install(1);
        QString version;
        QVERIFY(readInstallMarker(installDir(1), 1, &version));
        QCOMPARE(version, "1.4.2");
        QVERIFY(QFileInfo::exists(installDir(1) + "/data/maps/Harbour Town.map"));

        QVERIFY(QFile::remove(installDir(1) + "/readme.txt"));
        updater->checkForUpdate(1, QString());
        QVERIFY(waitFor("updateAvailable:1"));
        updater->downloadUpdate(1);
        QVERIFY(waitFor("downloadComplete:1"));
        QVERIFY(QFileInfo::exists(installDir(1) + "/readme.txt"));

        // An older installed version finds every file in place already.
        events.clear();
        updater->checkForUpdate(1, "1.0.0");
        QVERIFY(waitFor("noUpdateAvailable:1"));
    }

    void twoGamesDownloadSideBySide()
    {
        host(7, "1.0.0", fiveFiles());
        host(8, "3.1", {{"big.pak", 400000}, {"small.txt", 10}});
        QHash<int, qlonglong> lastTotal;
        connect(updater.get(), &GameUpdater::downloadProgress, this,
                [&](int id, qlonglong, qlonglong total) { lastTotal[id] = total; });
        updater->checkForUpdate(7, QString());
        updater->checkForUpdate(8, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        QVERIFY(waitFor("updateAvailable:8"));
        updater->downloadUpdate(7);
        updater->downloadUpdate(8);
        QVERIFY(updater->isBusy(7) && updater->isBusy(8));
        QVERIFY(waitFor("downloadComplete:7"));
        QVERIFY(waitFor("downloadComplete:8"));
        QCOMPARE(lastTotal.value(7), 490500);
        QCOMPARE(lastTotal.value(8), 400010);
        QCOMPARE(readFile(installDir(8) + "/big.pak"), bytesFor("big.pak", 400000));
    }

    void stageFollowsTheChain()
    {
        host(7, "1.0.0", fiveFiles());
        QCOMPARE(updater->operationStage(7), QString());
        holdManifest();
        updater->checkForUpdate(7, QString());
        QCOMPARE(updater->operationStage(7), "checking");
        QVERIFY(!updater->isBusy(7));
        releaseManifest();
        QVERIFY(waitFor("updateAvailable:7"));
        QCOMPARE(updater->operationStage(7), "offered");
        updater->downloadUpdate(7);
        QCOMPARE(updater->operationStage(7), "downloading");
        QVERIFY(waitFor("downloadComplete:7"));
        // Nobody installed it yet: a page that comes back finds it here.
        QCOMPARE(updater->operationStage(7), "downloaded");
        QVERIFY(!updater->isBusy(7));
        updater->installGame(7);
        QCOMPARE(updater->operationStage(7), "installing");
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(updater->operationStage(7), QString());
        QString version;
        QVERIFY(readInstallMarker(installDir(7), 7, &version));
        QCOMPARE(version, "1.0.0");
    }

    // A pause asked for while the manifest is fetched is kept: the chain
    // starts held and fetches nothing before the resume.
    void pauseDuringTheCheckStartsTheDownloadsPaused()
    {
        host(7, "1.0.0", fiveFiles());
        holdManifest();
        updater->checkForUpdate(7, QString());
        updater->pauseDownload(7);
        QVERIFY(updater->isPaused(7));
        releaseManifest();
        QVERIFY(waitFor("updateAvailable:7"));
        QVERIFY(updater->isPaused(7));
        updater->downloadUpdate(7);
        QVERIFY(updater->isBusy(7));
        QVERIFY(updater->isPaused(7));
        QTest::qWait(100);
        QCOMPARE(allFileRequests(), 0);

        updater->resumeDownload(7);
        QVERIFY(!updater->isPaused(7));
        QVERIFY(waitFor("downloadComplete:7"));
        QCOMPARE(allFileRequests(), 5);
    }

    void cancelIsReported()
    {
        host(7, "1.0.0", fiveFiles());
        QSignalSpy cancelled(updater.get(), &GameUpdater::downloadCancelled);
        // During the downloads.
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 10000});
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        updater->downloadUpdate(7);
        QTRY_VERIFY(fileRequests(7, "data/base.pak") == 1);
        updater->cancelDownload(7);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled.takeFirst().at(0).toInt(), 7);
        QCOMPARE(updater->operationStage(7), "stopped");

        // During the check: its answer is dropped, nothing is offered.
        events.clear();
        holdManifest();
        updater->checkForUpdate(7, QString());
        updater->cancelDownload(7);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(updater->operationStage(7), QString());
        releaseManifest();
        QTest::qWait(200);
        QCOMPARE(events, QStringList());

        // Nothing running: nothing to report.
        updater->cancelDownload(8);
        QCOMPARE(cancelled.size(), 1);
    }

    // A job started by install() needs no one to move it on: it checks,
    // downloads, places, writes the marker, stores the folder and tells the
    // server, and still sends the signals the views follow.
    void installJobRunsItselfToTheServer()
    {
        updater.reset();
        dev.reset();
        dev = std::make_unique<DevServerFixture>(DevServer::Options{true});
        const int user = dev->signInNewUser().id;
        initUpdater();
        GamesService games;
        updater->setGamesService(&games);
        Config::instance().setGameInstallDir(1, QString());
        const QString folder = gamesRoot->filePath("chosen/game_1");

        QPointer<GameInstallJob> job = updater->install(1, folder, QString());
        QVERIFY(job);
        QCOMPARE(updater->job(1), job.data());
        QCOMPARE(job->installDir(), folder);
        QCOMPARE(job->stageName(), "checking");
        QVERIFY(job->isActive());
        QVERIFY(waitFor("installComplete:1"));
        QCOMPARE(events.size(), 4);
        QVERIFY(events[0].startsWith("updateAvailable:1:1.4.2:"));
        QCOMPARE(events.mid(1), (QStringList{"downloadComplete:1:" + folder,
                                             "installProgress:1:100", "installComplete:1"}));
        QCOMPARE(updater->job(1), nullptr);
        QTRY_VERIFY(!job);

        QString version;
        QVERIFY(readInstallMarker(folder, 1, &version));
        QCOMPARE(version, "1.4.2");
        QVERIFY(!QFileInfo::exists(folder + "/" + installPendingFileName()));
        QCOMPARE(Config::instance().gameInstallDir(1), folder);
        QVERIFY(installedHere(1));
        QTRY_COMPARE(dev->server()
                         .area<GamesArea>()
                         ->installStatus(user, 1)
                         .value("installed_version")
                         .toString(),
                     "1.4.2");
    }

    // Cancelled at any point, a first installation leaves the game not
    // installed and its folder as it was (here: not there at all).
    void cancelAtEachStageLeavesTheGameNotInstalled_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("check") << "check";
        QTest::newRow("download") << "download";
        QTest::newRow("halfway") << "halfway";
        QTest::newRow("copy") << "copy";
    }
    void cancelAtEachStageLeavesTheGameNotInstalled()
    {
        QFETCH(QString, stage);
        host(7, "1.0.0", fiveFiles());
        QPointer<GameInstallJob> job;
        if (stage == "check") {
            holdManifest();
            job = updater->install(7, installDir(7), QString());
            QTRY_COMPARE(dev->server().heldCount(), 1);
            job->cancel();
            releaseManifest();
        } else if (stage == "download") {
            files->setBehaviour("games/7/Game.exe", {Mode::Normal, 10000});
            job = updater->install(7, installDir(7), QString());
            QTRY_COMPARE(
                QFileInfo(DownloadManager::defaultDownloadFolder() + "/game_7_Game.exe").size(),
                10000);
            QVERIFY(job->isTransferring());
            job->cancel();
        } else if (stage == "halfway") {
            // Game.exe and data/base.pak are in place: 280000 of 490500.
            files->setBehaviour("games/7/data/maps/Harbour Town.map", {Mode::Normal, 0});
            job = updater->install(7, installDir(7), QString());
            QTRY_VERIFY(job && fileRequests(7, "data/maps/Harbour Town.map") == 1);
            QTRY_VERIFY(job->progress() > 0.5);
            QTRY_VERIFY(QFileInfo::exists(installDir(7) + "/data/base.pak"));
            QVERIFY(!installedHere(7));
            job->cancel();
        } else {
            job = updater->install(7, installDir(7), QString());
            // Right after a file arrived, while it is checked and moved.
            connect(job.data(), &GameInstallJob::stateChanged, this, [&job] {
                if (job && job->stage() == GameInstallJob::Stage::Downloading &&
                    !job->isTransferring() && job->bytesReceived() > 0)
                    QMetaObject::invokeMethod(job.data(), &GameInstallJob::cancel,
                                              Qt::QueuedConnection);
            });
            QTRY_VERIFY(!job || job->stage() == GameInstallJob::Stage::Stopped);
        }
        QTRY_VERIFY(!QFileInfo::exists(installDir(7)));
        QVERIFY(!installedHere(7));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        const int requests = settledFileRequests();
        QTest::qWait(200);
        QCOMPARE(allFileRequests(), requests);
        QVERIFY(!QFileInfo::exists(installDir(7)));
        QVERIFY(!events.contains("installComplete:7"));

        // Started again, it installs.
        files->clearBehaviours();
        QVERIFY(updater->install(7, installDir(7), QString()));
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(installedHere(7));
    }

    // A cancelled first installation leaves none of the folders it made:
    // neither an empty games folder nor an empty download folder in the
    // user's Downloads. A finished one keeps its games folder.
    void cancelledFirstInstallRemovesTheFoldersItMade()
    {
        host(7, "1.0.0", fiveFiles());
        const QString gamesFolder = gamesRoot->filePath("Games");
        const QString folder = gamesFolder + "/game_7";
        const QString downloads = DownloadManager::defaultDownloadFolder();
        QVERIFY(!QFileInfo::exists(downloads));
        files->setBehaviour("games/7/Game.exe", {Mode::Normal, 10000});
        QPointer<GameInstallJob> job = updater->install(7, folder, QString());
        QVERIFY(job);
        QVERIFY(QFileInfo(gamesFolder).isDir());
        QTRY_COMPARE(QFileInfo(downloads + "/game_7_Game.exe").size(), 10000);
        job->cancel();
        QTRY_VERIFY(!QFileInfo::exists(downloads));
        QVERIFY(!QFileInfo::exists(gamesFolder));
        QVERIFY(QFileInfo(gamesRoot->path()).isDir());

        files->clearBehaviours();
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(readInstallMarker(folder, 7));
        QTRY_VERIFY(!QFileInfo::exists(downloads));
        // The games folder is the user's now: emptied, it stays.
        QVERIFY(QDir(folder).removeRecursively());
        host(8, "1.0.0", {{"Game.exe", 100}});
        files->setBehaviour("games/8/Game.exe", {Mode::Normal, 0});
        QPointer<GameInstallJob> other = updater->install(8, gamesFolder + "/game_8", QString());
        QVERIFY(other);
        QTRY_COMPARE(fileRequests(8, "Game.exe"), 1);
        other->cancel();
        QTRY_VERIFY(!QFileInfo::exists(downloads));
        QVERIFY(QFileInfo(gamesFolder).isDir());

        // A folder that was there before is never removed, empty or not.
        QVERIFY(QDir().mkpath(downloads));
        files->clearBehaviours();
        QVERIFY(updater->install(8, gamesFolder + "/game_8", QString()));
        QVERIFY(waitFor("installComplete:8"));
        QTest::qWait(300);
        QVERIFY(QFileInfo(downloads).isDir());
    }

    // A sign-out stops the account's work at any stage: nothing goes on,
    // nothing reaches the server, and a first installation leaves nothing
    // behind, also when its files were all in place or its marker was being
    // written. After the next sign-in it installs from the start.
    void signOutStopsAFirstInstall_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("check") << "check";
        QTest::newRow("download") << "download";
        QTest::newRow("files in place") << "placed";
        QTest::newRow("before the marker") << "installing";
        QTest::newRow("marker being written") << "marker";
    }
    void signOutStopsAFirstInstall()
    {
        QFETCH(QString, stage);
        // In a games folder that the installation makes.
        const QString gamesFolder = gamesRoot->filePath("Games");
        const QString folder = gamesFolder + "/game_7";
        Config::instance().setGameInstallDir(7, folder);
        host(7, "1.0.0", fiveFiles());
        dev->server().area<GamesArea>()->addGame({{"id", 7}, {"title", "Seven"}});
        GamesService games;
        updater->setGamesService(&games);
        const int user = SessionManager::instance().userId();
        QSignalSpy cancelled(updater.get(), &GameUpdater::downloadCancelled);
        PoolHold hold(updater->pool());
        const auto signOut = [this] {
            dev->signOut();
            updater->onSignedOut();
        };

        QPointer<GameInstallJob> job;
        if (stage == "check") {
            holdManifest();
            job = updater->install(7, folder, QString());
            QTRY_COMPARE(dev->server().heldCount(), 1);
            signOut();
            releaseManifest();
        } else if (stage == "download") {
            files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
            job = updater->install(7, folder, QString());
            QTRY_COMPARE(
                QFileInfo(DownloadManager::defaultDownloadFolder() + "/game_7_data_base.pak")
                    .size(),
                100000);
            QTRY_VERIFY(QFileInfo::exists(folder + "/Game.exe"));
            signOut();
        } else if (stage == "placed") {
            // The steps one at a time, as a view takes them.
            updater->checkForUpdate(7, QString());
            QVERIFY(waitFor("updateAvailable:7"));
            updater->downloadUpdate(7);
            QVERIFY(waitFor("downloadComplete:7"));
            job = updater->job(7);
            QCOMPARE(job->stage(), GameInstallJob::Stage::Downloaded);
            signOut();
        } else {
            job = updater->install(7, folder, QString());
            const bool writing = stage == "marker";
            connect(job.data(), &GameInstallJob::stateChanged, this, [&, writing] {
                if (!job || job->stage() != GameInstallJob::Stage::Installing || hold.taken())
                    return;
                if (!writing) {
                    signOut();
                    return;
                }
                // The marker write queues behind these; the sign-out comes
                // while it waits.
                hold.take();
                QMetaObject::invokeMethod(this, signOut, Qt::QueuedConnection);
            });
            QTRY_COMPARE(updater->job(7), nullptr);
            if (writing) {
                QVERIFY(job);
                hold.release();
            }
        }
        QCOMPARE(updater->job(7), nullptr);
        QCOMPARE(cancelled.count(), 1);
        QTRY_VERIFY(!job);
        QTRY_VERIFY(!QFileInfo::exists(folder));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        // Nor any folder it made for it, as after a cancel.
        QTRY_VERIFY(!QFileInfo::exists(DownloadManager::defaultDownloadFolder()));
        QTRY_VERIFY(!QFileInfo::exists(gamesFolder));
        const int requests = settledFileRequests();
        QTest::qWait(200);
        QCOMPARE(allFileRequests(), requests);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!installedHere(7));
        QVERIFY(!events.contains("installComplete:7"));
        QVERIFY(dev->server().requestsTo("PUT", "/api/games/7/install").isEmpty());

        dev->signIn(user);
        files->clearBehaviours();
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(installedHere(7));
        QTRY_COMPARE(dev->server()
                         .area<GamesArea>()
                         ->installStatus(user, 7)
                         .value("installed_version")
                         .toString(),
                     "1.0.0");
    }

    // An update stopped by a sign-out keeps what it put in place, as a
    // cancelled one does: the game stays installed at its old version.
    void signOutLeavesAnInstalledGameInstalled()
    {
        host(7, "1.0.0", fiveFiles());
        install(7);
        files->addFile("games/7/Game.exe", bytesFor("Game.exe v2", 31000));
        files->addFile("games/7/data/base.pak", bytesFor("base.pak v2", 250000));
        files->setGameManifest(7, files->manifestForHostedGame(7, "1.1.0",
                                                               {"Game.exe", "data/base.pak",
                                                                "data/maps/Harbour Town.map",
                                                                "data/sounds.pak", "readme.txt"}));
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        QSignalSpy cancelled(updater.get(), &GameUpdater::downloadCancelled);
        QPointer<GameInstallJob> job = updater->install(7, installDir(7), "1.0.0");
        QVERIFY(job);
        QTRY_COMPARE(
            QFileInfo(DownloadManager::defaultDownloadFolder() + "/game_7_data_base.pak").size(),
            100000);
        // The first file's digest and its move run on other threads: the
        // second file arriving says nothing of the first being in place.
        QTRY_COMPARE(readFile(installDir(7) + "/Game.exe"), bytesFor("Game.exe v2", 31000));
        dev->signOut();
        updater->onSignedOut();
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(updater->job(7), nullptr);
        QTRY_VERIFY(!job);
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
        QTRY_VERIFY(!QFileInfo::exists(DownloadManager::defaultDownloadFolder()));
        QCOMPARE(readFile(installDir(7) + "/Game.exe"), bytesFor("Game.exe v2", 31000));
        QCOMPARE(readFile(installDir(7) + "/data/base.pak"), bytesFor("data/base.pak", 250000));
        QString version;
        QVERIFY(readInstallMarker(installDir(7), 7, &version));
        QCOMPARE(version, "1.0.0");
        QVERIFY(installedHere(7));
    }

    // A folder being uninstalled, or whose uninstall did not finish, takes
    // no install, update or check until the uninstall is finished; nor is a
    // folder deleted while a job works on it.
    void noFilesGoIntoAFolderBeingUninstalled()
    {
        host(7, "1.0.0", fiveFiles());
        GamesService games;
        updater->setGamesService(&games);
        install(7);
        const QString folder = installDir(7);

        // Held before its second step, with the mark written.
        StepHold hold(2);
        games.setUninstallHook([&](int, const QString &path) { hold.step(path); });
        QCOMPARE(games.uninstallGame(7), QString());
        QVERIFY(hold.waitHeld());
        QCOMPARE(updater->verify(7), nullptr);
        QCOMPARE(updater->startRefusal(7), QStringLiteral("The game is being uninstalled."));
        QCOMPARE(updater->install(7, folder, "1.0.0"), nullptr);
        updater->installGame(7);
        QVERIFY(waitFor("error:7:The game is being uninstalled."));
        games.stopUninstalls();
        hold.release();
        QTRY_VERIFY(!games.isUninstalling(7));

        events.clear();
        const int requests = allFileRequests();
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCOMPARE(attempt == 0 ? updater->verify(7) : updater->install(7, folder, QString()),
                     nullptr);
            QCOMPARE(updater->startRefusal(7),
                     QStringLiteral("The uninstall of this game did not finish. Finish it before "
                                    "the game is installed again."));
        }
        QCOMPARE(dev->server().requestsTo("GET", "/api/games/7/manifest").size(), 1);
        QCOMPARE(allFileRequests(), requests);
        QVERIFY(readUnfinishedUninstall(folder, 7));

        // Finished, the game installs again; while that runs, its folder is
        // not deleted.
        games.setUninstallHook({});
        QSignalSpy ended(&games, &GamesService::uninstallEnded);
        QCOMPARE(games.uninstallGame(7), QString());
        QVERIFY(ended.wait());
        QVERIFY(!QFileInfo::exists(folder));
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        QVERIFY(updater->install(7, folder, QString()));
        QTRY_COMPARE(updater->operationStage(7), QStringLiteral("downloading"));
        QCOMPARE(games.uninstallGame(7),
                 QStringLiteral("The game's files are being installed, updated or checked. Cancel "
                                "that or wait until it has finished, then uninstall the game."));
        updater->cancelDownload(7);
        files->clearBehaviours();
        updater->setGamesService(nullptr);
    }

    // A failed first installation is not an installation: its folder
    // stays marked as pending and the chosen folder is not stored. The next
    // try fetches only what is missing.
    void failedInstallStaysUninstalledUntilTriedAgain()
    {
        host(7, "1.0.0", fiveFiles());
        Config::instance().setGameInstallDir(7, QString());
        const QString folder = gamesRoot->filePath("elsewhere/game_7");
        files->setBehaviour("games/7/data/base.pak", {Mode::WrongBytes, -1});
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("error:7"));
        QCOMPARE(readFile(folder + "/Game.exe"), bytesFor("Game.exe", 30000));
        QVERIFY(QFileInfo::exists(folder + "/" + installPendingFileName()));
        QVERIFY(!Config::instance().hasGameInstallDir(7));
        Config::instance().setGameInstallDir(7, folder);
        QVERIFY(!installedHere(7));
        Config::instance().setGameInstallDir(7, QString());

        files->clearBehaviours();
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(fileRequests(7, "Game.exe"), 1);
        QVERIFY(!QFileInfo::exists(folder + "/" + installPendingFileName()));
        QCOMPARE(Config::instance().gameInstallDir(7), folder);
        QVERIFY(installedHere(7));
    }

    // An install, update or verification that cannot fit (what it still
    // has to fetch, and the reserve kept for the rest of the system, beside
    // what the downloads running now still need) is refused before anything
    // is fetched or marked, saying what it needs and what is free there.
    // One that fits goes through, and so does one on a disk that cannot
    // tell its free space; a refused one goes through once there is room.
    void gameThatCannotFitIsRefusedBeforeAnyFetch_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint64>("shortBy");   // what the disk lacks; < 0: room to spare
        QTest::addColumn<qint64>("elsewhere"); // another download's claim on the disk
        QTest::addColumn<bool>("unknown");     // the disk cannot tell its free space
        QTest::newRow("install that fits") << "install" << -1LL << 0LL << false;
        QTest::newRow("install a byte short") << "install" << 1LL << 0LL << false;
        // Alone it would fit.
        QTest::newRow("install beside another download") << "install" << 1000LL << 5000LL << false;
        QTest::newRow("install, free space unknown") << "install" << 1LL << 0LL << true;
        QTest::newRow("update a byte short") << "update" << 1LL << 0LL << false;
        QTest::newRow("verify a byte short") << "verify" << 1LL << 0LL << false;
    }
    void gameThatCannotFitIsRefusedBeforeAnyFetch()
    {
        QFETCH(QString, what);
        QFETCH(qint64, shortBy);
        QFETCH(qint64, elsewhere);
        QFETCH(bool, unknown);
        // One disk for every folder, with as much free as the row says.
        std::atomic<qint64> free{std::numeric_limits<qint64>::max() / 4};
        std::atomic<bool> mute{false};
        DiskClaim::setFreeSpaceLook([&](const QString &, quint64 *disk, qint64 *bytes) {
            *disk = 1;
            *bytes = free;
            return !mute;
        });
        const auto restore = qScopeGuard([] { DiskClaim::setFreeSpaceLook({}); });
        const QString dir = installDir(7);
        const HostedFiles second{{"Game.exe", 31000},
                                 {"data/base.pak", 250000},
                                 {"data/maps/Harbour Town.map", 120000},
                                 {"data/sounds.pak", 91000},
                                 {"readme.txt", 500}};
        qint64 toFetch = 0;
        // What the disk holds more at the peak: all of it, but for an
        // update, whose files go one at a time where the disk is tight.
        qint64 needed = 0;
        if (what == "install") {
            host(7, "1.0.0", fiveFiles());
            for (const auto &[path, size] : fiveFiles())
                toFetch += size;
        } else {
            host(7, "1.0.0", fiveFiles());
            install(7);
            if (what == "update") {
                // Two files change.
                files->addFile("games/7/Game.exe", bytesFor("Game.exe 2", 31000));
                files->addFile("games/7/data/sounds.pak", bytesFor("sounds 2", 91000));
                files->setGameManifest(
                    7, files->manifestForHostedGame(7, "2.0.0",
                                                    {"Game.exe", "data/base.pak",
                                                     "data/maps/Harbour Town.map",
                                                     "data/sounds.pak", "readme.txt"}));
                toFetch = 31000 + 91000;
                // Each 1,000 larger than the file it replaces, one at a time
                // beside the larger of those.
                needed = 1000 + 1000 + 90000;
            } else {
                writeFile(dir + "/data/base.pak", "damaged");
                QVERIFY(QFile::remove(dir + "/readme.txt"));
                toFetch = 250000 + 500;
            }
        }
        if (needed == 0)
            needed = toFetch;
        std::shared_ptr<DiskClaim> other;
        if (elsewhere > 0) {
            other = DiskClaim::make("/another/download", elsewhere);
            QVERIFY(other);
        }
        free = DiskClaim::kReserve + elsewhere + needed - shortBy;
        mute = unknown;
        dev->server().clearRequests();
        events.clear();
        const QString marked = dir + "/" + installPendingFileName();

        if (what == "verify")
            QVERIFY(updater->verify(7));
        else
            QVERIFY(updater->install(7, dir, what == "update" ? "1.0.0" : QString()));
        if (shortBy < 0 || unknown) {
            QVERIFY(waitFor("installComplete:7"));
            QVERIFY(readInstallMarker(dir, 7));
            return;
        }
        QVERIFY(waitFor("error:7"));
        const QLocale locale;
        const auto size = [&](qint64 bytes) {
            return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
        };
        // Each of these files is new or larger than the file it replaces:
        // the disk holds all of their size more (of an update's, what one
        // at a time needs).
        const QString expected =
            noRoomText(what, dir, needed, shortBy) +
            (elsewhere > 0 ? QStringLiteral(" %1 more is set aside there for the downloads "
                                            "running now.")
                                 .arg(size(elsewhere))
                           : QString());
        QCOMPARE(events.last(), "error:7:" + expected);
        QCOMPARE(events.filter("error:").size(), 1);
        QCOMPARE(allFileRequests(), 0);
        QCOMPARE(downloadFolderEntries(), QStringList());
        QVERIFY(!QFileInfo::exists(marked));
        QCOMPARE(DiskClaim::totalOutstanding(), elsewhere);
        if (what == "install") {
            QVERIFY(!QFileInfo::exists(dir));
        } else {
            QString version;
            QVERIFY(readInstallMarker(dir, 7, &version));
            QCOMPARE(version, "1.0.0");
            QCOMPARE(readFile(dir + "/Game.exe"), bytesFor("Game.exe", 30000));
        }

        // With room, the same start goes through.
        free = free + shortBy;
        events.clear();
        if (what == "verify")
            QVERIFY(updater->verify(7));
        else
            QVERIFY(updater->install(7, dir, what == "update" ? "1.0.0" : QString()));
        QVERIFY(waitFor("installComplete:7"));
        if (what == "update")
            QCOMPARE(readFile(dir + "/Game.exe"), bytesFor("Game.exe 2", 31000));
        else
            QCOMPARE(readFile(dir + "/data/base.pak"), bytesFor("data/base.pak", 250000));
        other.reset();
        QTRY_COMPARE(DiskClaim::totalOutstanding(), 0);
    }

    // A verification replaces damaged files of the game's own: the disk
    // holds more only by the files in flight at once, each beside the
    // damaged one it replaces, not by every file it fetches. It goes
    // through where that fits, though all of the files would not, with
    // fewer files at once where the disk holds no more; where even one at a
    // time does not fit, it is refused, saying what the disk lacks.
    void verifyClaimsWhatTheDiskHoldsMore_data()
    {
        QTest::addColumn<int>("room");       // files at once the disk holds beside the reserve
        QTest::addColumn<qint64>("shortBy"); // what the disk lacks; 0: it fits just so
        QTest::newRow("fits by what it holds more") << GameFileChain::maxFilesInCheck() << 0LL;
        QTest::newRow("fits one file at a time") << 1 << 0LL;
        QTest::newRow("57 kB short of one at a time") << 1 << 57000LL;
    }
    void verifyClaimsWhatTheDiskHoldsMore()
    {
        QFETCH(int, room);
        QFETCH(qint64, shortBy);
        constexpr int kEach = 20000;
        const int atOnce = GameFileChain::maxFilesInCheck();
        HostedFiles list;
        for (int i = 0; i < atOnce + 4; ++i)
            list.append({QStringLiteral("data/part%1.pak").arg(i), kEach});
        host(7, "1.0.0", list);
        install(7);
        const QString dir = installDir(7);
        // Every file damaged, none of another size.
        for (const auto &[path, size] : std::as_const(list))
            writeFile(dir + "/" + path, bytesFor("damaged " + path, size));
        const qint64 toFetch = qint64(kEach) * list.size();
        const qint64 growth = qint64(kEach) * room;
        QVERIFY(growth < toFetch);

        std::atomic<qint64> free{DiskClaim::kReserve + growth - shortBy};
        DiskClaim::setFreeSpaceLook([&](const QString &, quint64 *disk, qint64 *bytes) {
            *disk = 1;
            *bytes = free;
            return true;
        });
        const auto restore = qScopeGuard([] { DiskClaim::setFreeSpaceLook({}); });
        dev->server().clearRequests();
        QVERIFY(updater->verify(7));
        if (shortBy == 0) {
            QVERIFY(waitFor("installComplete:7"));
            for (const auto &[path, size] : std::as_const(list))
                QCOMPARE(readFile(dir + "/" + path), bytesFor(path, size));
            QTRY_COMPARE(DiskClaim::totalOutstanding(), 0);
            return;
        }
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(), "error:7:" + noRoomText("verify", dir, growth, shortBy));
        QCOMPARE(allFileRequests(), 0);
        QCOMPARE(DiskClaim::totalOutstanding(), 0);
    }

    // Where a disk holds the damaged files only some at a time beside its
    // reserve, only that many are in flight at once (arrived and waiting
    // for their moves), whether it is the game's disk that is tight (each
    // file stands beside the one it replaces until it takes its place) or
    // the download folder's, on a disk of its own (the files arrive there
    // whole): the next file is asked for only once one of them left. They
    // all go in, and the claims end with them.
    void tightDiskTakesFewerFilesAtOnce_data()
    {
        QTest::addColumn<qint64>("gameRoom");  // beside the reserve
        QTest::addColumn<qint64>("partsRoom"); // < 0: the files arrive on the game's disk
        QTest::addColumn<int>("atOnce");
        constexpr qint64 lots = qint64(1) << 40;
        QTest::newRow("one disk, room for one file") << 30000LL << -1LL << 1;
        QTest::newRow("one disk, room for two files") << 50000LL << -1LL << 2;
        QTest::newRow("download folder's disk with room for one file") << lots << 30000LL << 1;
        QTest::newRow("game's disk with room for one file, downloads elsewhere")
            << 30000LL << lots << 1;
    }
    void tightDiskTakesFewerFilesAtOnce()
    {
        QFETCH(qint64, gameRoom);
        QFETCH(qint64, partsRoom);
        QFETCH(int, atOnce);
        constexpr int kEach = 20000;
        HostedFiles list;
        for (int i = 0; i < GameFileChain::maxFilesInCheck() + 2; ++i)
            list.append({QStringLiteral("data/part%1.pak").arg(i), kEach});
        host(7, "1.0.0", list);
        install(7);
        const QString dir = installDir(7);
        for (const auto &[path, size] : std::as_const(list))
            writeFile(dir + "/" + path, bytesFor("damaged " + path, size));
        const QString games = gamesRoot->path();
        DiskClaim::setFreeSpaceLook([&](const QString &folder, quint64 *disk, qint64 *bytes) {
            const bool game = partsRoom < 0 || folder.startsWith(games);
            *disk = game ? 1 : 2;
            *bytes = DiskClaim::kReserve + (game ? gameRoom : partsRoom);
            return true;
        });
        const auto restore = qScopeGuard([] { DiskClaim::setFreeSpaceLook({}); });
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        // The arrived files wait for their moves: every thread of the pool
        // is taken.
        PoolHold hold(updater->pool());
        hold.take();
        dev->server().clearRequests();
        updater->downloadUpdate(7);
        const QDir downloads(DownloadManager::defaultDownloadFolder());
        const auto arrived = [&] {
            return downloads.entryList({"game_7_*.checking"}, QDir::Files).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived() >= atOnce, 30000);
        // Nothing more is asked for while they wait.
        QTest::qWait(300);
        QCOMPARE(arrived(), atOnce);
        QCOMPARE(allFileRequests(), atOnce);
        QVERIFY(!events.join('\n').contains("error:"));
        hold.release();
        QVERIFY(waitFor("downloadComplete:7", 30000));
        updater->installGame(7);
        QVERIFY(waitFor("installComplete:7"));
        for (const auto &[path, size] : std::as_const(list))
            QCOMPARE(readFile(dir + "/" + path), bytesFor(path, size));
        QCOMPARE(allFileRequests(), int(list.size()));
        QTRY_COMPARE(DiskClaim::totalOutstanding(), 0);
    }

    // A first installation into a folder the user chose, or into the
    // game's default folder in a games folder that the user changed in the
    // settings meanwhile, cut off halfway (the launcher gone without a
    // word, as at a kill): the next start finds its files in that folder,
    // "Install not finished", to continue or to remove. The folder is
    // stored as the game's only once the installation is whole.
    void unfinishedInstallInAChosenFolderIsFoundAgain_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("gamesFolderChanged");
        QTest::newRow("continued") << false << false;
        QTest::newRow("removed") << true << false;
        QTest::newRow("games folder changed, continued") << false << true;
        QTest::newRow("games folder changed, removed") << true << true;
    }
    void unfinishedInstallInAChosenFolderIsFoundAgain()
    {
        QFETCH(bool, remove);
        QFETCH(bool, gamesFolderChanged);
        host(7, "1.0.0", fiveFiles());
        Config::instance().setGameInstallDir(7, QString());
        const QString gamesFolder = Config::instance().installPath();
        const auto restoreGamesFolder =
            qScopeGuard([gamesFolder] { Config::instance().setInstallPath(gamesFolder); });
        QString folder = gamesRoot->filePath("elsewhere/game_7");
        if (gamesFolderChanged) {
            Config::instance().setInstallPath(gamesRoot->filePath("Before"));
            folder = Config::instance().gameInstallDir(7);
            QCOMPARE(folder, gamesRoot->filePath("Before/game_7"));
        }
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        QVERIFY(updater->install(7, folder, QString()));
        QTRY_COMPARE(readFile(folder + "/Game.exe"), bytesFor("Game.exe", 30000));
        updater.reset();
        files->clearBehaviours();
        QVERIFY(!Config::instance().hasGameInstallDir(7));
        if (gamesFolderChanged) {
            Config::instance().setInstallPath(gamesRoot->filePath("After"));
            QCOMPARE(Config::instance().gameInstallDir(7), gamesRoot->filePath("After/game_7"));
        }

        // What the next start reads: the settings from their file.
        QVERIFY(Config::instance().load(QString()));
        GamesService games;
        QVariantMap local = games.localInstall(7);
        QCOMPARE(local.value("state").toString(), QStringLiteral("installUnfinished"));
        QCOMPARE(local.value("path").toString(), folder);
        QCOMPARE(games.installStatesAmong({7}),
                 QVariantMap({{"7", QStringLiteral("installUnfinished")}}));
        QVERIFY(!games.launchGame(7, "Game.exe").isEmpty());

        if (remove) {
            QSignalSpy ended(&games, &GamesService::uninstallEnded);
            QCOMPARE(games.uninstallGame(7), QString());
            QVERIFY(ended.wait());
            QCOMPARE(ended.first().at(1).toString(), QStringLiteral("removed"));
            QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(Config::instance().unfinishedInstallDir(7).isEmpty());
            local = games.localInstall(7);
            QCOMPARE(local.value("state").toString(), QString());
            QCOMPARE(local.value("path").toString(), Config::instance().gameInstallDir(7));
            return;
        }
        initUpdater();
        QVERIFY(updater->install(7, local.value("path").toString(), QString()));
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(fileRequests(7, "Game.exe"), 1);
        QCOMPARE(Config::instance().gameInstallDir(7), folder);
        QVERIFY(Config::instance().unfinishedInstallDir(7).isEmpty());
        QCOMPARE(games.localInstall(7).value("state").toString(), QStringLiteral("installed"));
    }

    // A cancelled first installation into a chosen folder takes its files
    // and leaves no note of the folder behind.
    void cancelledInstallInAChosenFolderLeavesNoNote()
    {
        host(7, "1.0.0", fiveFiles());
        Config::instance().setGameInstallDir(7, QString());
        const QString folder = gamesRoot->filePath("elsewhere/game_7");
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        QVERIFY(updater->install(7, folder, QString()));
        QTRY_COMPARE(readFile(folder + "/Game.exe"), bytesFor("Game.exe", 30000));
        QCOMPARE(Config::instance().unfinishedInstallDir(7), folder);
        updater->cancelDownload(7);
        files->clearBehaviours();
        QTRY_VERIFY(!QFileInfo::exists(folder));
        QTRY_VERIFY(Config::instance().unfinishedInstallDir(7).isEmpty());
        GamesService games;
        QCOMPARE(games.localInstall(7).value("state").toString(), QString());
    }

    // A disk that fills up during a first installation: whatever could not
    // be written (a game file, the marker, the folder in the settings), the
    // game is not installed, the pending mark stays, the settings on disk do
    // not name the folder and the error says why. With room again, another
    // try finishes it.
    void fullDiskFailsTheInstallUntilThereIsRoom_data()
    {
        QTest::addColumn<QString>("cut");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("error");
        // The game files hold at most 60 bytes, the marker about 120, the
        // settings several hundred; the third file is 400 bytes in the
        // first row.
        // A file-size limit of the session is said as such, never as a full
        // disk: free space would not help.
        QTest::newRow("game file") << "game file" << 200
                                   << "game_7_readme.txt is larger than this session may write a "
                                      "file (its file-size limit, as \"ulimit -f\" sets it). "
                                      "Start the launcher without that limit and try again.";
        QTest::newRow("marker") << "marker" << 100
                                << "The game's files are in place, but %1 could not be marked "
                                   "as installed: the file is larger than this session may "
                                   "write. Start the launcher without that limit and try again.";
        QTest::newRow("settings") << "settings" << 300
                                  << "The game's folder could not be stored in the launcher's "
                                     "settings (the file is larger than this session may "
                                     "write). Try again.";
    }
    void fullDiskFailsTheInstallUntilThereIsRoom()
    {
        QFETCH(QString, cut);
        QFETCH(int, limit);
        QFETCH(QString, error);
        const QList<QPair<QString, int>> gameFiles{
            {"Game.exe", 60}, {"data/base.pak", 40}, {"readme.txt", cut == "game file" ? 400 : 20}};
        host(7, "1.0.0", gameFiles);
        Config::instance().setGameInstallDir(7, QString());
        // What earlier steps changed is on disk before the disk fills.
        QVERIFY(Config::instance().finishSaving(20000));
        const QString folder = gamesRoot->filePath("elsewhere/game_7");
        {
            FileSizeLimit full(limit);
            QVERIFY(full.isActive());
            QVERIFY(updater->install(7, folder, QString()));
            QVERIFY(waitFor("error:7"));
            // Read while the limit holds: settings are saved beside the
            // window, and a save after it would write what is kept.
            QFile settings(Config::configFilePath());
            QVERIFY(!settings.open(QIODevice::ReadOnly) ||
                    !settings.readAll().contains("elsewhere"));
        }
        QCOMPARE(events.size(), cut == "game file" ? 2 : 3);
        const QString shown = events.last().mid(QStringLiteral("error:7:").size());
        // The game file is cut where it is downloaded to.
        const QString where =
            cut == "game file" ? DownloadManager::defaultDownloadFolder() : folder;
        QCOMPARE(shown, error.contains("%1") ? error.arg(QDir::toNativeSeparators(where)) : error);
        QVERIFY(!events.contains("installComplete:7"));
        QVERIFY(QFileInfo::exists(folder + "/" + installPendingFileName()));
        QVERIFY(!readInstallMarker(folder, 7));
        if (Config::instance().hasGameInstallDir(7))
            QVERIFY(!installedHere(7));

        // Retry, with room again.
        events.clear();
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor(cut == "game file" ? "installComplete:7" : "noUpdateAvailable:7"));
        QVERIFY(!events.join('\n').contains("error:7"));
        for (const auto &[path, size] : gameFiles)
            QCOMPARE(readFile(folder + "/" + path), bytesFor(path, size));
        QVERIFY(readInstallMarker(folder, 7));
        QVERIFY(!QFileInfo::exists(folder + "/" + installPendingFileName()));
        QVERIFY(!Config::instance().hasUnsavedChanges());
        QCOMPARE(Config::instance().gameInstallDir(7), folder);
        QVERIFY(installedHere(7));
    }

    // A downloaded file that could not be moved into place (the install
    // folder's disk is full) is not kept in the download folder: neither the
    // failed try nor the retry that installs the game leaves anything there.
    void failedPlacementLeavesNoStagedFile()
    {
        // Only a copy across file systems writes as it places; a rename
        // cannot be cut short.
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            QSKIP("no tmpfs at /dev/shm");
        QTemporaryDir shm(QStringLiteral("/dev/shm/quarns-test-XXXXXX"));
        QVERIFY(shm.isValid());
        if (deviceOf(shm.path()) == deviceOf(QDir::homePath()))
            QSKIP("the download folder lies on the same file system");
        const QString folder = shm.filePath("game_7");
        Config::instance().setGameInstallDir(7, folder);
        const QList<QPair<QString, int>> gameFiles{{"Game.exe", 30000}, {"readme.txt", 500}};
        host(7, "1.0.0", gameFiles);
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));

        // The files wait to be placed until the disk is full (the second
        // arrives while the first waits).
        PoolHold hold(updater->pool());
        hold.take();
        updater->downloadUpdate(7);
        const QRegularExpression staged(QStringLiteral("^game_7_\\d+_\\d+\\.checking$"));
        QTRY_COMPARE(downloadFolderEntries().filter(staged).size(), 2);
        {
            FileSizeLimit full(10000);
            QVERIFY(full.isActive());
            hold.release();
            QVERIFY(waitFor("error:7"));
        }
        QCOMPARE(events.last(), "error:7:Game.exe is larger than this session may write a file "
                                "(its file-size limit, as \"ulimit -f\" sets it). Start the "
                                "launcher without that limit and try again.");
        QTRY_COMPARE(downloadFolderEntries(), QStringList());

        // With room again the same update installs, and leaves nothing.
        events.clear();
        updater->downloadUpdate(7);
        QVERIFY(waitFor("downloadComplete:7"));
        updater->installGame(7);
        QVERIFY(waitFor("installComplete:7"));
        for (const auto &[path, size] : gameFiles)
            QCOMPARE(readFile(folder + "/" + path), bytesFor(path, size));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
    }

    // Killed between the marker and the settings: the game is whole in a
    // folder the launcher forgot. Installing into that folder again finds
    // nothing to fetch and records the folder.
    void wholeGameInAForgottenFolderIsRecorded()
    {
        host(7, "1.0.0", fiveFiles());
        const QString folder = gamesRoot->filePath("elsewhere/game_7");
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("installComplete:7"));
        Config::instance().setGameInstallDir(7, QString());
        events.clear();

        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("noUpdateAvailable:7"));
        QCOMPARE(allFileRequests(), 5);
        QCOMPARE(Config::instance().gameInstallDir(7), folder);
        QVERIFY(installedHere(7));
    }

    // A game the server lists without files: a text that says so, no
    // folder made, nothing stored; a later try works.
    void gameWithoutFilesSavesNothing()
    {
        Config::instance().setGameInstallDir(7, QString());
        const QString folder = gamesRoot->filePath("chosen/game_7");
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events, QStringList{"error:7:" + kNoFiles});
        QCOMPARE(updater->job(7), nullptr);
        QVERIFY(!Config::instance().hasGameInstallDir(7));
        QVERIFY(!QFileInfo::exists(folder));

        host(7, "1.0.0", {{"a.bin", 10}});
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(Config::instance().gameInstallDir(7), folder);
    }

    // A chosen folder that holds files of the user's: no installation
    // starts there, nothing is fetched, no mark or note is left, and the
    // user's files stay as they were. Nor into a folder inside another
    // game's installation.
    void installNeverGoesAmongTheUsersFiles()
    {
        host(7, "1.0.0", fiveFiles());
        Config::instance().setGameInstallDir(7, QString());
        const QString folder = gamesRoot->filePath("mine/game_7");
        writeFile(folder + "/saves/slot1.sav", "mine");
        writeFile(folder + "/readme.txt", "mine");
        const QString refusal =
            QStringLiteral("%1 already holds files that are not this game's. Choose an empty "
                           "folder or a new one, so that none of your files is replaced, or "
                           "deleted with the game later.")
                .arg(folder);
        QCOMPARE(updater->install(7, folder, QString()), nullptr);
        QCOMPARE(events, QStringList{"error:7:" + refusal});
        QCOMPARE(updater->startRefusal(7), refusal);

        const QString inner = installDir(8) + "/game_7";
        QVERIFY(QDir().mkpath(installDir(8)));
        QVERIFY(writeInstallMarker(installDir(8), 8, "1.0"));
        events.clear();
        QCOMPARE(updater->install(7, inner, QString()), nullptr);
        QCOMPARE(events, QStringList{QStringLiteral("error:7:%1 lies inside the folder of another "
                                                    "game (%2). Choose a folder outside it.")
                                         .arg(inner, installDir(8))});
        QTest::qWait(50);
        QCOMPARE(dev->server().requestsTo("GET", "/api/games/7/manifest").size(), 0);
        QCOMPARE(allFileRequests(), 0);
        QCOMPARE(readFile(folder + "/readme.txt"), QByteArray("mine"));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"readme.txt", "saves"}));
        QVERIFY(!QFileInfo::exists(inner));
        QCOMPARE(Config::instance().unfinishedInstallDir(7), QString());
    }

    // The game's own folder, filled by someone else (the user's photos
    // among some of the game's files): it reads as installed without a
    // marker, and "Verify files" puts the game into it among the user's
    // files, once the player let the damaged file go. Its marker says so and names the game's
    // files, so the uninstall takes only those and says what stayed; the folder then reads as not
    // installed.
    void verifiedLegacyFolderKeepsTheUsersFiles()
    {
        host(7, "1.0.0", fiveFiles());
        const QString folder = installDir(7);
        writeFile(folder + "/photos/holiday.jpg", "mine");
        writeFile(folder + "/Game.exe", bytesFor("Game.exe", 30000));
        writeFile(folder + "/readme.txt", "damaged");
        GamesService games;
        updater->setGamesService(&games);
        QCOMPARE(games.localInstall(7).value("legacy").toBool(), true);

        // Its damaged readme may be the player's: the player lets it go.
        QPointer<GameInstallJob> job = updater->verify(7);
        QVERIFY(job);
        QTRY_VERIFY(job && job->isAsking());
        QCOMPARE(job->playersFiles(), QStringList{"readme.txt"});
        job->replacePlayersFiles();
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(allFileRequests(), 4);
        const InstallMarkerContent marker = readInstallMarkerContent(folder);
        QCOMPARE(marker.gameId, 7);
        QVERIFY(marker.filesOnly);
        QStringList listed;
        for (const auto &[path, size] : fiveFiles())
            listed << path;
        QCOMPARE(readInstalledFiles(folder), listed);
        QCOMPARE(games.localInstall(7).value("state").toString(), QStringLiteral("installed"));

        QSignalSpy ended(&games, &GamesService::uninstallEnded);
        QCOMPARE(games.uninstallGame(7), QString());
        QVERIFY(ended.wait());
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("removed"));
        QCOMPARE(ended.first().at(2).toString(),
                 QStringLiteral("What is not the game's stayed in %1: photos.").arg(folder));
        QCOMPARE(readFile(folder + "/photos/holiday.jpg"), QByteArray("mine"));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"photos"});
        QCOMPARE(games.localInstall(7).value("installed").toBool(), false);
        QCOMPARE(games.localInstall(7).value("state").toString(), QString());
        updater->setGamesService(nullptr);
    }

    // No room for even the mark of a first installation: nothing is
    // fetched or placed, the folders the installation made go again, the
    // game reads as not installed, and the text says why. With room, it
    // installs.
    void noRoomForTheMarkPlacesNothing()
    {
        host(7, "1.0.0", fiveFiles());
        Config::instance().setGameInstallDir(7, QString());
        const QString folder = gamesRoot->filePath("elsewhere/game_7");
        {
            FileSizeLimit full(8);
            QVERIFY(full.isActive());
            QVERIFY(updater->install(7, folder, QString()));
            QVERIFY(waitFor("error:7"));
        }
        QCOMPARE(events.last(),
                 QStringLiteral("error:7:%1 could not be marked for the game's files: %2. Nothing "
                                "was placed. Start the launcher without that limit and try again.")
                     .arg(folder, systemErrorText(EFBIG)));
        QCOMPARE(allFileRequests(), 0);
        QTRY_VERIFY(!QFileInfo::exists(gamesRoot->filePath("elsewhere")));
        QCOMPARE(GameFolder(7, folder).state(), GameFolder::State::NotInstalled);

        events.clear();
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("installComplete:7"));
        QVERIFY(readInstallMarker(folder, 7));
    }

    // The folder is emptied under a running installation (by anyone but
    // this launcher): the marker is not written into what is left, and the
    // game does not count as installed.
    void markerOnlyWhileTheInstallsMarkStands()
    {
        host(7, "1.0.0", fiveFiles());
        const QString folder = installDir(7);
        updater->setFolderSync([folder](const QString &, FileWriteError *) {
            QDir(folder).removeRecursively();
            QDir().mkpath(folder + "/data");
            return true;
        });
        QVERIFY(updater->install(7, folder, QString()));
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(),
                 QStringLiteral("error:7:%1 was emptied or changed by someone else while the "
                                "game's files went in, so the game is not marked as installed "
                                "there. Install it again.")
                     .arg(folder));
        QVERIFY(!QFileInfo::exists(folder + "/" + installMarkerFileName()));
        QCOMPARE(GameFolder(7, folder).hasMarker(), false);
        QVERIFY(!events.contains("installComplete:7"));
    }

    // Two launchers of one user (two login sessions on one home folder,
    // each a process of its own): while one installs, runs or verifies a
    // game, the other neither removes its files, installs, verifies, starts
    // nor uninstalls it, and says why; the first one's work ends whole.
    // Once it is done, the second may.
    void twoLaunchersNeverWorkOnOneGameAtOnce()
    {
        const QString program = TestEnvironment::builtProgram("tests/updates/games_driver");
        QVERIFY2(QFile::exists(program), "games_driver is built with this test");
        files->addFile("games/7/Game.exe", "#!/bin/sh\nexec sleep 300\n");
        files->addFile("games/7/data/base.pak", bytesFor("data/base.pak", 200000));
        files->setGameManifest(
            7, files->manifestForHostedGame(7, "1.0.0", {"Game.exe", "data/base.pak"}));
        dev->server().accounts().addUser("two@sessions.test", "pw-sessions-1", "Two");
        QTemporaryDir home(TestEnvironment::root() + "/homeXXXXXX");
        const QString games = home.path() + "/Games";
        LineProcess first(home.path(), dev->server());
        LineProcess second(home.path(), dev->server());
        for (LineProcess *launcher : {&first, &second}) {
            QVERIFY(launcher->start(program));
            launcher->command("games " + games);
            QVERIFY(!launcher->waitFor("games").isEmpty());
            launcher->command("login two@sessions.test pw-sessions-1");
            QCOMPARE(launcher->waitFor("login").value("ok").toBool(), true);
        }
        const auto ask = [](LineProcess &launcher, const QString &command) {
            launcher.command(command);
            return launcher.waitFor(command.section(' ', 0, 0));
        };
        EndsWithTheTest game;

        // An installation under way in the first session.
        files->setStalled(true);
        QCOMPARE(ask(first, "install 7").value("started").toBool(), true);
        const QString installing = "The game is being installed by the launcher in another "
                                   "session. Wait until it has finished there.";
        QCOMPARE(ask(second, "uninstall 7").value("refusal").toString(), installing);
        QCOMPARE(ask(second, "install 7").value("refusal").toString(), installing);
        QCOMPARE(ask(second, "verify 7").value("refusal").toString(), installing);
        files->setStalled(false);
        QVERIFY(!first.waitFor("installed", {{"game", 7}}).isEmpty());
        QCOMPARE(ask(first, "state 7").value("state").toString(), QStringLiteral("installed"));
        QVERIFY(QFileInfo::exists(games + "/game_7/Game.exe"));

        // The game runs, started in the first session.
        QCOMPARE(ask(first, "launch 7 Game.exe").value("error").toString(), QString());
        const QJsonObject running = ask(first, "state 7");
        QVERIFY(running.value("running").toBool());
        game.pid = qint64(running.value("pid").toDouble());
        game.startTime = WatchedProcess::startTimeOf(game.pid);
        QCOMPARE(ask(second, "uninstall 7").value("refusal").toString(),
                 QStringLiteral("The game is running. Close it before uninstalling it."));
        QCOMPARE(ask(second, "verify 7").value("refusal").toString(),
                 QStringLiteral("The game is running. Close it before its files are verified."));
        QCOMPARE(ask(second, "launch 7 Game.exe").value("error").toString(),
                 QStringLiteral("The game is already running."));
        QCOMPARE(ask(first, "stop 7").value("ok").toBool(), true);
        QTRY_VERIFY(!ask(second, "state 7").value("running").toBool());

        // A verification under way in the first session.
        writeFile(games + "/game_7/data/base.pak", "damaged");
        files->setStalled(true);
        QCOMPARE(ask(first, "verify 7").value("started").toBool(), true);
        QCOMPARE(ask(second, "uninstall 7").value("refusal").toString(),
                 QStringLiteral("The game's files are being verified by the launcher in another "
                                "session. Wait until it has finished there."));
        files->setStalled(false);
        QVERIFY(!first.waitFor("installed", {{"game", 7}}).isEmpty());
        QCOMPARE(readFile(games + "/game_7/data/base.pak"), bytesFor("data/base.pak", 200000));

        // Done there: the second may uninstall it.
        QCOMPARE(ask(second, "uninstall 7").value("refusal").toString(), QString());
        QCOMPARE(second.waitFor("uninstallEnded").value("outcome").toString(),
                 QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(games + "/game_7"));
        QCOMPARE(ask(first, "state 7").value("state").toString(), QString());
    }

    // While the launcher runs the game, its files are left alone: no second
    // copy, no verification or update, no uninstall.
    void runningGameIsLeftAlone()
    {
        host(7, "1.0.0", fiveFiles());
        GamesService games;
        games.setRunningGamePollInterval(50);
        updater->setGamesService(&games);
        QVERIFY(updater->install(7, installDir(7), QString()));
        QVERIFY(waitFor("installComplete:7"));
        events.clear();
        // The game also ends once the test is over (its folder removed) or
        // the test process is gone: started detached with the test's output,
        // one left behind by a failed check would hold the suite.
        const QString script = QStringLiteral("#!/bin/sh\nwhile [ ! -e stop ] && [ -d '%1' ] && "
                                              "kill -0 %2 2>/dev/null; do sleep 0.05; done\n")
                                   .arg(installDir(7))
                                   .arg(QCoreApplication::applicationPid());
        writeFile(installDir(7) + "/Game.exe", script.toUtf8());
        QCOMPARE(games.launchGame(7, "Game.exe"), QString());
        QCOMPARE(games.runningGameId(), 7);

        QCOMPARE(games.launchGame(7, "Game.exe"), "The game is already running.");
        QCOMPARE(updater->verify(7), nullptr);
        QCOMPARE(events, QStringList{"error:7:The game is running. Close it before its files "
                                     "are verified."});
        QCOMPARE(updater->install(7, installDir(7), "0.9"), nullptr);
        QCOMPARE(events.last(), "error:7:The game is running. Close it before it is updated.");
        QCOMPARE(games.uninstallGame(7), "The game is running. Close it before uninstalling it.");
        QCOMPARE(readFile(installDir(7) + "/Game.exe"), script.toUtf8());
        QCOMPARE(dev->server().requestsTo("GET", "/api/games/7/manifest").size(), 1);

        // Once it ended, a verification puts the listed start file back.
        writeFile(installDir(7) + "/stop", "");
        QTRY_COMPARE(games.runningGameId(), 0);
        events.clear();
        QVERIFY(updater->verify(7));
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(readFile(installDir(7) + "/Game.exe"), bytesFor("Game.exe", 30000));
    }

    // The common job shape of an install job at each way it ends: the
    // status, the one end signal and the failure text, alongside the job's
    // own stage and signals.
    void jobStatusAtEachOutcome_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<Job::Status>("status");
        QTest::addColumn<QString>("failure");
        QTest::newRow("installed") << "installed" << Job::Status::Succeeded << QString();
        QTest::newRow("up to date") << "up to date" << Job::Status::Succeeded << QString();
        QTest::newRow("no files on the server")
            << "check failed" << Job::Status::Failed << kNoFiles;
        QTest::newRow("damaged download")
            << "download failed" << Job::Status::Failed
            << "Downloaded file failed integrity check: data/base.pak";
        QTest::newRow("cancelled in the check")
            << "cancelled in the check" << Job::Status::Cancelled << QString();
        QTest::newRow("cancelled while paused")
            << "cancelled while paused" << Job::Status::Cancelled << QString();
        QTest::newRow("signed out") << "signed out" << Job::Status::Cancelled << QString();
    }
    void jobStatusAtEachOutcome()
    {
        QFETCH(QString, outcome);
        QFETCH(Job::Status, status);
        QFETCH(QString, failure);
        if (outcome != "check failed") // without a manifest the server answers 404
            host(7, "1.0.0", fiveFiles());
        if (outcome == "up to date")
            install(7);
        if (outcome == "download failed")
            files->setBehaviour("games/7/data/base.pak", {Mode::WrongBytes, -1});
        if (outcome == "cancelled in the check")
            holdManifest();
        if (outcome == "cancelled while paused" || outcome == "signed out")
            files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 10000});

        QPointer<GameInstallJob> job = updater->install(
            7, installDir(7), outcome == "up to date" ? QStringLiteral("1.0.0") : QString());
        QVERIFY(job);
        QCOMPARE(job->status(), Job::Status::Running);
        QList<Job::Status> seen;
        connect(job.data(), &Job::statusChanged, this, [&] {
            if (job)
                seen.append(job->status());
        });
        // The updater lets an ended job go: what it says is taken as it ends.
        struct End {
            Job::Status outcome = Job::Status::Idle;
            Job::Status status = Job::Status::Idle;
            bool running = false;
            QString failure;
            QString error;
            qint64 done = 0;
            qint64 total = 0;
        };
        QList<End> ends;
        connect(job.data(), &Job::ended, this, [&](Job::Status outcome) {
            ends.append({outcome, job->status(), job->isRunning(), job->failureText(),
                         job->errorText(), job->doneAmount(), job->totalAmount()});
        });

        if (outcome == "cancelled in the check") {
            QTRY_COMPARE(dev->server().heldCount(), 1);
            job->cancel();
            releaseManifest();
        } else if (outcome == "cancelled while paused" || outcome == "signed out") {
            QTRY_VERIFY(job->isTransferring() && job->bytesReceived() > 30000);
            QCOMPARE(job->totalAmount(), job->bytesTotal());
            QCOMPARE(job->doneAmount(), job->bytesReceived());
            job->pause();
            QTRY_COMPARE(job->status(), Job::Status::Paused);
            QVERIFY(job->isRunning());
            if (outcome == "signed out") {
                updater->onSignedOut();
            } else {
                job->resume();
                QTRY_COMPARE(job->status(), Job::Status::Running);
                job->pause();
                QTRY_COMPARE(job->status(), Job::Status::Paused);
                job->cancel();
            }
        }
        QTRY_COMPARE(ends.size(), 1);
        const End end = ends.first();
        QCOMPARE(end.outcome, status);
        QCOMPARE(end.status, status);
        QVERIFY(!end.running);
        QCOMPARE(end.failure, failure);
        if (status == Job::Status::Failed)
            QCOMPARE(end.error, failure);
        if (outcome == "installed")
            QVERIFY(end.total > 0 && end.done == end.total);
        QCOMPARE(seen.last(), status);
        QCOMPARE(seen.count(status), 1);
        // One end, and nothing after it.
        QTest::qWait(50);
        QCOMPARE(ends.size(), 1);
    }

    // A job taken one step at a time stays running while it waits for the
    // next step, and a download after a failure is a new run.
    void stepByStepJobRunsUntilInstalled()
    {
        host(7, "1.0.0", fiveFiles());
        files->setBehaviour("games/7/data/base.pak", {Mode::WrongBytes, -1});
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        QPointer<GameInstallJob> job = updater->job(7);
        QVERIFY(job);
        QCOMPARE(job->status(), Job::Status::Running);
        QSignalSpy ended(job.data(), &Job::ended);
        updater->downloadUpdate(7);
        QVERIFY(waitFor("error:7"));
        QCOMPARE(job->status(), Job::Status::Failed);
        QCOMPARE(ended.count(), 1);

        files->clearBehaviours();
        updater->downloadUpdate(7);
        QCOMPARE(job->status(), Job::Status::Running);
        QVERIFY(job->failureText().isEmpty());
        QVERIFY(waitFor("downloadComplete:7"));
        QCOMPARE(job->status(), Job::Status::Running);
        updater->installGame(7);
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(ended.count(), 2);
        QCOMPARE(ended.at(1).at(0).value<Job::Status>(), Job::Status::Succeeded);
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.0.1"
                               << "1.0.0" << true;
        QTest::newRow("same") << "1.0.0"
                              << "1.0.0" << false;
        QTest::newRow("older") << "1.0.0"
                               << "1.2" << false;
        QTest::newRow("numeric not textual") << "1.10"
                                             << "1.9" << true;
        QTest::newRow("trailing zero") << "1.0"
                                       << "1.0.0" << false;
        QTest::newRow("over empty") << "0.1"
                                    << "" << true;
        QTest::newRow("empty") << ""
                               << "0.1" << false;
        QTest::newRow("not a number") << "beta"
                                      << "1.0" << false;
    }
    void versionComparison()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(GameUpdater::versionIsNewer(candidate, current), newer);
    }
};

QUARNS_TEST_MAIN(TestGameUpdater)
#include "tst_gameupdater.moc"
