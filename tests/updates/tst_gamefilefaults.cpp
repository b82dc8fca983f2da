#include "AsUnprivileged.h"
#include "GameUpdaterRig.h"
#include "PrivateMount.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/SystemErrorText.h"
#include "devserver/FilesArea.h"
#include "services/InstallMarker.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadThreads.h"
#include "updates/GameFilePlacement.h"
#include "updates/GameInstallCommit.h"
#include "updates/GameUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

using Mode = FilesArea::Mode;

namespace {

QStringList downloadFolderEntries()
{
    return QDir(DownloadManager::defaultDownloadFolder()).entryList(QDir::Files | QDir::Hidden);
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// Sets or clears a folder's immutable attribute, which keeps even root from
// changing what is in it (the permission that a folder's mode gives an
// unprivileged user). False where the file system or this process may not
// set it.
bool setImmutable(const QString &folder, bool on)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The player's words for a missing permission, as an uninstall says them.
const QString kNoPermission = QStringLiteral("no permission - it or the folder it is in is "
                                             "read-only, protected or belongs to another user");

// A game folder whose folder of the files cannot be written, checked in a
// forked child (as another user, or on a read-only disk): what
// unwritableFolderOf finds and what placing a file there says. cause: the
// expected cause; made: whether the folder's data/ is there. 0 when all
// is as expected, else the number of the check that failed.
int checkUnwritableFolder(const QString &folder, const QString &download, const QString &cause,
                          bool made)
{
    const QString unwritable = made ? folder + "/data" : folder;
    const PlacementError found =
        unwritableFolderOf(folder, {"Game.exe", "data/base.pak", "data/maps/Harbour Town.map"});
    if (found.path != unwritable)
        return 1;
    if (unwritableFolderText(found) != "The folder " + unwritable + " cannot be written (" + cause +
                                           "), so the game's files cannot go into it. Once "
                                           "that is fixed, try again.")
        return 2;
    // A list whose files go elsewhere meets nothing it cannot write.
    if (made && unwritableFolderOf(folder, {"Game.exe", "readme.txt", "other/a.pak"}).isSet())
        return 3;
    const QString hash(64, QLatin1Char('a'));
    const std::atomic_bool cancelled{false};
    GameFilePlace place;
    PlacementError error;
    Placement result = placeDownloadedFile(download, folder, "data/base.pak", hash, cancelled,
                                           &place, hash, &error);
    const Placement expected = made ? Placement::MoveFailed : Placement::NoFolder;
    if (result != expected)
        return 4;
    const QString text = placementFailureText(result, "data/base.pak", folder, place, error);
    if (made ? text != "The game file " + folder + "/data/base.pak could not be written (" + cause +
                           "). Once that is fixed, try again."
             : text != "The folder " + folder + "/data for data/base.pak could not be created (" +
                           cause + "). Once that is fixed, try again.")
        return 5;
    if (!made)
        return 0;
    error = {};
    result = placeDownloadedFile(download, folder, "data/maps/Harbour Town.map", hash, cancelled,
                                 &place, hash, &error);
    if (result != Placement::NoFolder || error.path != folder + "/data/maps")
        return 6;
    if (placementFailureText(result, "data/maps/Harbour Town.map", folder, place, error) !=
        "The folder " + folder +
            "/data/maps for data/maps/Harbour Town.map could not be "
            "created (" +
            cause + "). Once that is fixed, try again.")
        return 7;
    return QFileInfo::exists(download) ? 0 : 8;
}

} // namespace

// What a game's download meets on the disk and from its host, against the
// devserver: whatever stands at a file's place, an answer that breaks off or
// belongs to another file, and a failure that comes while earlier files are
// still being checked.
class TestGameFileFaults : public QObject, private GameUpdaterRig {
    Q_OBJECT

    // The five files of game 7 downloading, paused once base.pak's first
    // 100,000 bytes are on disk (its host stalls there).
    bool pauseInsideBase()
    {
        host(7, "1.0.0", fiveFiles());
        files->setBehaviour("games/7/data/base.pak", {Mode::Normal, 100000});
        updater->checkForUpdate(7, QString());
        if (!waitFor("updateAvailable:7"))
            return false;
        updater->downloadUpdate(7);
        const QString part = DownloadManager::defaultDownloadFolder() + "/game_7_data_base.pak";
        if (!QTest::qWaitFor([&] { return QFileInfo(part).size() == 100000; }, 10000))
            return false;
        updater->pauseDownload(7);
        return updater->isPaused(7);
    }

    QString errorText(const QString &text) const { return "error:7:" + text; }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startServer({7}));
        startUpdater(this);
    }
    void cleanup() { stop(); }

    // "Verify files" mends what stands in a game file's place: a link
    // (wherever it leads, or nowhere) is replaced by the verified file and
    // never followed or written through. A folder in the way, or a link or
    // a file where a folder of the path belongs, is named in the launcher's
    // words with what to do, before anything is fetched; nothing blames
    // the server's file list. A link on the way that stays inside the
    // folder is read and written through: the files behind it are mended
    // where they are, and the link stays.
    void verifyMendsWhatStandsInAFilesPlace_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("otherDisk");
        QTest::addColumn<QString>("error"); // %1: the install folder; empty: mended
        QTest::newRow("link to a file outside") << "outside file link" << false << QString();
        QTest::newRow("link to a file outside, across file systems")
            << "outside file link" << true << QString();
        QTest::newRow("link to another game file") << "inside file link" << false << QString();
        QTest::newRow("dangling link") << "dangling link" << false << QString();
        QTest::newRow("link to a folder outside") << "outside folder link" << false << QString();
        QTest::newRow("folder in the way")
            << "folder" << false
            << "The game file data/base.pak cannot be written: a folder is in the way at "
               "%1/data/base.pak. Move that folder elsewhere or delete it, then try again.";
        QTest::newRow("link on the way, leading out")
            << "outside folder on the way" << false
            << "The game file data/base.pak cannot be written: %1/data is a link, and the "
               "launcher writes no game file through a link. Put a real folder in its place, "
               "then try again.";
        QTest::newRow("link on the way, inside, intact")
            << "inside folder on the way" << false << QString();
        QTest::newRow("link on the way, inside, a file damaged")
            << "inside folder on the way, damaged" << false << QString();
        QTest::newRow("file on the way")
            << "file on the way" << false
            << "The game file data/base.pak cannot be written: %1/data is a file where the game "
               "needs a folder. Move that file elsewhere or delete it, then try again.";
    }
    void verifyMendsWhatStandsInAFilesPlace()
    {
        QFETCH(QString, what);
        QFETCH(bool, otherDisk);
        QFETCH(QString, error);
        std::unique_ptr<QTemporaryDir> shm;
        if (otherDisk) {
            if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
                QSKIP("no tmpfs at /dev/shm");
            shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/quarns-test-XXXXXX"));
            QVERIFY(shm->isValid());
            Config::instance().setGameInstallDir(7, shm->filePath("game_7"));
        }
        const QString dir = otherDisk ? shm->filePath("game_7") : installDir(7);
        host(7, "1.0.0", fiveFiles());
        install(7);
        QTemporaryDir outside;
        const QString precious = outside.filePath("precious.bin");
        writeFile(precious, "the user's own file");
        const QString base = dir + "/data/base.pak";
        QString mended = "Game.exe";
        if (what == "outside file link") {
            QVERIFY(QFile::remove(dir + "/Game.exe"));
            QVERIFY(QFile::link(precious, dir + "/Game.exe"));
        } else if (what == "inside file link") {
            QVERIFY(QFile::remove(base));
            QVERIFY(QFile::link(dir + "/readme.txt", base));
            mended = "data/base.pak";
        } else if (what == "dangling link") {
            QVERIFY(QFile::remove(dir + "/Game.exe"));
            QVERIFY(QFile::link(outside.filePath("gone.bin"), dir + "/Game.exe"));
        } else if (what == "outside folder link") {
            QVERIFY(QFile::remove(base));
            QVERIFY(QFile::link(outside.path(), base));
            mended = "data/base.pak";
        } else if (what == "folder") {
            QVERIFY(QFile::remove(base));
            writeFile(base + "/inside.txt", "kept");
        } else if (what == "outside folder on the way") {
            QVERIFY(QDir(dir + "/data").removeRecursively());
            QVERIFY(QFile::link(outside.path(), dir + "/data"));
        } else if (what.startsWith("inside folder on the way")) {
            QVERIFY(QFile::rename(dir + "/data", dir + "/realdata"));
            QVERIFY(QFile::link(dir + "/realdata", dir + "/data"));
            mended.clear();
            if (what.endsWith("damaged")) {
                writeFile(dir + "/realdata/base.pak", "damaged");
                mended = "data/base.pak";
            }
        } else if (what == "file on the way") {
            QVERIFY(QDir(dir + "/data").removeRecursively());
            writeFile(dir + "/data", "a file");
        }
        const QByteArray realdataBase = readFile(dir + "/realdata/base.pak");
        dev->server().clearRequests();

        QVERIFY(updater->verify(7));
        // A folder found whole is up to date; one that was mended installed.
        QVERIFY(waitFor(!error.isEmpty()   ? "error:7"
                        : mended.isEmpty() ? "noUpdateAvailable:7"
                                           : "installComplete:7"));
        QCOMPARE(readFile(precious), QByteArray("the user's own file"));
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"precious.bin"});
        if (!error.isEmpty()) {
            QCOMPARE(events.last(), errorText(error.arg(QDir::toNativeSeparators(dir))));
            // Said before anything was fetched for it.
            QCOMPARE(allFileRequests(), 0);
            if (what == "folder")
                QCOMPARE(readFile(base + "/inside.txt"), QByteArray("kept"));
            if (what.startsWith("inside folder"))
                QCOMPARE(readFile(dir + "/realdata/base.pak"), realdataBase);
            QTRY_COMPARE(downloadFolderEntries(), QStringList());
            return;
        }
        if (mended.isEmpty()) {
            // Read through the link that stays inside: nothing to fetch.
            QCOMPARE(allFileRequests(), 0);
            QVERIFY(isLink(dir + "/data"));
        } else {
            QCOMPARE(allFileRequests(), 1);
            QCOMPARE(fileRequests(7, mended), 1);
            QVERIFY(!isLink(dir + "/" + mended));
            QVERIFY(QFileInfo(dir + "/" + mended).isFile());
        }
        if (what.startsWith("inside folder")) {
            QVERIFY(isLink(dir + "/data"));
            QCOMPARE(readFile(dir + "/realdata/base.pak"), bytesFor("data/base.pak", 250000));
        }
        for (const auto &[path, size] : fiveFiles())
            QCOMPARE(readFile(dir + "/" + path), bytesFor(path, size));
        QVERIFY(readInstallMarker(dir, 7));
        QCOMPARE(downloadFolderEntries(), QStringList());

        // Verified again, the folder is whole.
        events.clear();
        dev->server().clearRequests();
        QVERIFY(updater->verify(7));
        QVERIFY(waitFor("noUpdateAvailable:7"));
        QCOMPARE(allFileRequests(), 0);
    }

    // What appears in a file's place after the check (here while its
    // download is paused) is looked at again right before the move: the
    // file is not moved into a folder or through a link that leads out, and
    // the player hears why; a link that stays inside is written through.
    void somethingInTheWayAtTheMoveIsNamed_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error"); // %1: the install folder
        QTest::newRow("folder")
            << "folder"
            << "The game file data/base.pak cannot be written: a folder is in the way at "
               "%1/data/base.pak. Move that folder elsewhere or delete it, then try again.";
        QTest::newRow("link on the way")
            << "link on the way"
            << "The game file data/base.pak cannot be written: %1/data is a link, and the "
               "launcher writes no game file through a link. Put a real folder in its place, "
               "then try again.";
        QTest::newRow("link at the place") << "link" << QString();
        QTest::newRow("link on the way, inside") << "inside link on the way" << QString();
    }
    void somethingInTheWayAtTheMoveIsNamed()
    {
        QFETCH(QString, what);
        QFETCH(QString, error);
        QVERIFY(pauseInsideBase());
        QTemporaryDir outside;
        const QString dir = installDir(7);
        QTRY_VERIFY(QFileInfo::exists(dir + "/Game.exe"));
        if (what == "folder") {
            writeFile(dir + "/data/base.pak/inside.txt", "kept");
        } else if (what == "link on the way") {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(!QFileInfo::exists(dir + "/data"));
            QVERIFY(QFile::link(outside.path(), dir + "/data"));
        } else if (what == "inside link on the way") {
            QVERIFY(QDir().mkpath(dir + "/realdata"));
            QVERIFY(!QFileInfo::exists(dir + "/data"));
            QVERIFY(QFile::link(dir + "/realdata", dir + "/data"));
        } else {
            QVERIFY(QDir().mkpath(dir + "/data"));
            writeFile(outside.filePath("precious.bin"), "the user's own file");
            QVERIFY(QFile::link(outside.filePath("precious.bin"), dir + "/data/base.pak"));
        }
        files->clearBehaviours();
        updater->resumeDownload(7);
        if (error.isEmpty()) {
            QVERIFY(waitFor("downloadComplete:7"));
            QVERIFY(!isLink(dir + "/data/base.pak"));
            QCOMPARE(readFile(dir + "/data/base.pak"), bytesFor("data/base.pak", 250000));
            if (what == "link") {
                QCOMPARE(readFile(outside.filePath("precious.bin")),
                         QByteArray("the user's own file"));
            } else {
                // Written through the link that stays inside.
                QVERIFY(isLink(dir + "/data"));
                QCOMPARE(readFile(dir + "/realdata/base.pak"), bytesFor("data/base.pak", 250000));
            }
            return;
        }
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(), errorText(error.arg(QDir::toNativeSeparators(dir))));
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        if (what == "folder")
            QCOMPARE(readFile(dir + "/data/base.pak/inside.txt"), QByteArray("kept"));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
    }

    // A game folder, or a folder of it, that cannot be written: "Verify
    // files" says so in the player's words, naming the folder, before
    // anything is fetched. Root may write wherever the mode forbids it, so
    // the folder is made immutable, which holds for root too.
    void unwritableGameFolderIsSaidBeforeTheWait_data()
    {
        QTest::addColumn<QString>("locked"); // inside the game's folder
        QTest::addColumn<QString>("damaged");
        QTest::newRow("the game's folder") << QString() << "Game.exe";
        QTest::newRow("a folder of it") << "data"
                                        << "data/base.pak";
    }
    void unwritableGameFolderIsSaidBeforeTheWait()
    {
        QFETCH(QString, locked);
        QFETCH(QString, damaged);
        host(7, "1.0.0", fiveFiles());
        install(7);
        const QString dir = installDir(7);
        const QString folder = locked.isEmpty() ? dir : dir + "/" + locked;
        writeFile(dir + "/" + damaged, "damaged");
        if (!setImmutable(folder, true))
            QSKIP("no folder can be made immutable here");
        const auto unlock = qScopeGuard([folder] { setImmutable(folder, false); });
        dev->server().clearRequests();
        QVERIFY(updater->verify(7));
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(),
                 errorText("The folder " + QDir::toNativeSeparators(folder) +
                           " cannot be written (" + kNoPermission +
                           "), so the game's files cannot go into it. Once that is fixed, try "
                           "again."));
        QCOMPARE(allFileRequests(), 0);
        QCOMPARE(readFile(dir + "/" + damaged), QByteArray("damaged"));
        QVERIFY(readInstallMarker(dir, 7));

        // Writable again, the same verification mends the file.
        QVERIFY(setImmutable(folder, false));
        events.clear();
        QVERIFY(updater->verify(7));
        QVERIFY(waitFor("installComplete:7"));
        QCOMPARE(readFile(dir + "/" + damaged),
                 bytesFor(damaged, damaged == "Game.exe" ? 30000 : 250000));
    }

    // A folder of the game that became unwritable while its file was on the
    // way: the move names the file and the cause.
    void unwritableFolderAtTheMoveIsNamed()
    {
        QVERIFY(pauseInsideBase());
        const QString dir = installDir(7);
        QTRY_VERIFY(QFileInfo::exists(dir + "/Game.exe"));
        QVERIFY(QDir().mkpath(dir + "/data"));
        if (!setImmutable(dir + "/data", true))
            QSKIP("no folder can be made immutable here");
        const auto unlock = qScopeGuard([dir] { setImmutable(dir + "/data", false); });
        files->clearBehaviours();
        updater->resumeDownload(7);
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(),
                 errorText("The game file " + QDir::toNativeSeparators(dir + "/data/base.pak") +
                           " could not be written (" + kNoPermission +
                           "). Once that is fixed, try again."));
        QVERIFY(!QFileInfo::exists(dir + "/data/base.pak"));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
    }

    // The same, as an unprivileged user meets it (a folder of the game
    // read-only by its mode) and on a read-only disk, which is said as
    // such: the folder found before the wait, the file or folder that
    // could not be written at the move.
    void unwritableFolderNamesTheCause()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the check as another user");
        const int asNobody = runAsNobody([] {
            const QString home = qEnvironmentVariable("HOME");
            const QString folder = home + "/game_7";
            const QString download = home + "/download.part";
            for (const QString &path :
                 {folder + "/Game.exe", folder + "/data/readme.txt", download}) {
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                    return 20;
            }
            if (::chmod(QFile::encodeName(folder + "/data").constData(), 0555) != 0)
                return 21;
            return checkUnwritableFolder(folder, download, kNoPermission, true);
        });
        if (asNobody < 0)
            QSKIP("no unprivileged user to try it as");
        QCOMPARE(asNobody, 0);

        QTemporaryDir disk;
        QVERIFY(disk.isValid());
        const QString folder = disk.filePath("game_7");
        QVERIFY(QDir().mkpath(folder));
        QTemporaryDir elsewhere;
        const QString download = elsewhere.filePath("download.part");
        writeFile(download, "x");
        const int readOnly = runWithReadOnlyFolder(folder, [folder, download] {
            return checkUnwritableFolder(folder, download, "the disk is read-only", false);
        });
        if (readOnly == kNoPrivateMount)
            QSKIP("no read-only file system can be mounted here");
        QCOMPARE(readOnly, 0);
    }

    // A resumed game file ends only as its host's answers announced it: an
    // answer without the rest (an empty whole file too), or one that closes
    // before the file's end, broke off and is said so (never "damaged",
    // never in place); the rest of a file of another size is not appended,
    // the file is fetched anew.
    void resumedFileEndsOnlyAsAnnounced_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rangeStatus");
        QTest::addColumn<qint64>("rangeBytes");
        QTest::addColumn<QString>("error"); // empty: the file lands
        QTest::newRow("204") << int(Mode::NoBodyToRange) << 204 << -1LL
                             << "The server broke off the download: it answered HTTP 204 without "
                                "the rest of the file.";
        QTest::newRow("304") << int(Mode::NoBodyToRange) << 304 << -1LL
                             << "The server broke off the download: it answered HTTP 304 without "
                                "the rest of the file.";
        QTest::newRow("206 without a length, closed early")
            << int(Mode::UnsizedRange) << 0 << 5000LL
            << "The connection ended before the whole file arrived.";
        QTest::newRow("206 without a length, whole rest")
            << int(Mode::UnsizedRange) << 0 << -1LL << QString();
        QTest::newRow("206 of another size") << int(Mode::OtherTotal) << 0 << -1LL << QString();
        QTest::newRow("200 with a length of 0")
            << int(Mode::EmptyWholeToRange) << 200 << -1LL
            << "The server broke off the download: it answered HTTP 200 without the rest of the "
               "file.";
        QTest::newRow("203 without a length, closed early")
            << int(Mode::UnsizedWholeToRange) << 203 << 5000LL
            << "The connection ended before the whole file arrived.";
        QTest::newRow("200 without a length, whole file")
            << int(Mode::UnsizedWholeToRange) << 200 << -1LL << QString();
    }
    void resumedFileEndsOnlyAsAnnounced()
    {
        QFETCH(int, mode);
        QFETCH(int, rangeStatus);
        QFETCH(qint64, rangeBytes);
        QFETCH(QString, error);
        QVERIFY(pauseInsideBase());
        FilesArea::Behaviour behaviour;
        behaviour.mode = Mode(mode);
        behaviour.rangeStatus = rangeStatus;
        behaviour.rangeBytes = rangeBytes;
        files->setBehaviour("games/7/data/base.pak", behaviour);
        updater->resumeDownload(7);
        const QString base = installDir(7) + "/data/base.pak";
        if (error.isEmpty()) {
            QVERIFY(waitFor("downloadComplete:7"));
            QCOMPARE(readFile(base), bytesFor("data/base.pak", 250000));
            for (const QString &e : std::as_const(events))
                QVERIFY2(!e.startsWith("error:"), qPrintable(e));
            return;
        }
        QVERIFY(waitFor("error:7"));
        QCOMPARE(events.last(), errorText(error));
        QVERIFY(!QFileInfo::exists(base));
        QVERIFY(!updater->isBusy(7));
        QCOMPARE(fileRequests(7, "data/sounds.pak"), 0);
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
    }

    // A failure is told only once the files ahead of the failed one
    // landed: while an earlier file waits for its move (every thread of the
    // pool is taken), a later file fails, and the player hears of it only
    // after the earlier file is in the folder. Of two failures the earlier
    // file's is told.
    void failureIsToldAfterTheFilesAheadLanded_data()
    {
        QTest::addColumn<QString>("later");
        QTest::addColumn<bool>("earlierDamaged");
        QTest::addColumn<QString>("error");
        QTest::newRow("later file missing")
            << "missing" << false << "The server could not deliver the file (HTTP 404).";
        QTest::newRow("later file cut off")
            << "cut" << false << "The connection ended before the whole file arrived.";
        QTest::newRow("earlier file damaged, later missing")
            << "missing" << true << "Downloaded file failed integrity check: a.pak";
    }
    void failureIsToldAfterTheFilesAheadLanded()
    {
        QFETCH(QString, later);
        QFETCH(bool, earlierDamaged);
        QFETCH(QString, error);
        host(7, "1.0.0", {{"a.pak", 200000}, {"b.pak", 100000}, {"c.pak", 500}});
        if (later == "missing")
            files->removeFile("games/7/b.pak");
        else
            files->setBehaviour("games/7/b.pak", {Mode::DropMidFile, -1});
        if (earlierDamaged)
            files->setBehaviour("games/7/a.pak", {Mode::WrongBytes, -1});
        const QString a = installDir(7) + "/a.pak";
        // What the folder held when the failure was told.
        bool told = false;
        bool aThere = false;
        QByteArray aBytes;
        connect(updater.get(), &GameUpdater::error, this, [&](int, const QString &) {
            told = true;
            aThere = QFileInfo::exists(a);
            aBytes = readFile(a);
        });
        updater->checkForUpdate(7, QString());
        QVERIFY(waitFor("updateAvailable:7"));
        PoolHold hold(updater->pool());
        hold.take();
        updater->downloadUpdate(7);

        // a.pak arrived and waits for its move; b.pak's transfer failed and
        // its file is gone: only a.pak's file in check is left.
        QTRY_COMPARE_WITH_TIMEOUT(fileRequests(7, "b.pak"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(DownloadThreads::runningTransfers(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(downloadFolderEntries().size(), 1, 10000);
        QVERIFY2(downloadFolderEntries().first().endsWith(".checking"),
                 qPrintable(downloadFolderEntries().join(", ")));
        QTest::qWait(200);
        QVERIFY(!told);
        QVERIFY(!QFileInfo::exists(a));
        QVERIFY(updater->isBusy(7));

        hold.release();
        QVERIFY(waitFor("error:7"));
        QVERIFY(told);
        QCOMPARE(events.last(), errorText(error));
        if (earlierDamaged) {
            QVERIFY(!aThere);
            QVERIFY(!QFileInfo::exists(a));
        } else {
            QVERIFY(aThere);
            QCOMPARE(aBytes, bytesFor("a.pak", 200000));
        }
        QCOMPARE(events.filter("error:").size(), 1);
        QCOMPARE(fileRequests(7, "c.pak"), 0);
        QVERIFY(!QFileInfo::exists(installDir(7) + "/b.pak"));
        QTRY_COMPARE(downloadFolderEntries(), QStringList());
    }

    // A games folder on a read-only disk is said as read-only, whether it
    // is there already or would have to be made there: no permission would
    // send the player to the wrong place. A folder this user may not write
    // to is said as that.
    void unwritableGamesFolderIsSaidSo()
    {
        QTemporaryDir disk;
        QVERIFY(disk.isValid());
        const QString folder = disk.path();
        const int code = runWithReadOnlyFolder(folder, [folder] {
            if (GameUpdater::prepareGamesFolder(folder) !=
                "The games folder is on a read-only disk: " + folder)
                return 1;
            if (GameUpdater::prepareGamesFolder(folder + "/Games") !=
                "The games folder could not be created: " + folder +
                    "/Games is on a read-only disk.")
                return 2;
            return 0;
        });
        if (code == kNoPrivateMount)
            QSKIP("no read-only file system can be mounted here");
        QCOMPARE(code, 0);
        QCOMPARE(GameUpdater::prepareGamesFolder(folder + "/Games"), QString());
        QCOMPARE(QDir(folder + "/Games")
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
        const int asNobody = runAsNobody([folder] {
            return GameUpdater::prepareGamesFolder(folder) ==
                           "No permission to write into the games folder: " + folder
                       ? 0
                       : 1;
        });
        if (asNobody < 0)
            QSKIP("no unprivileged user to try it as");
        QCOMPARE(asNobody, 0);
    }

    // What the player reads when the files cannot be brought to the disk or
    // the marker cannot be written: a full disk (or quota) asks for space,
    // the session's file-size limit names that limit, never a full disk.
    void commitFailureTexts_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text"); // %1: the folder, %2: the reason
        const int sync = int(GameInstallCommit::Failure::Sync);
        const int marker = int(GameInstallCommit::Failure::Marker);
        QTest::newRow("sync, full disk") << sync << ENOSPC
                                         << "There is not enough disk space in %1 to write the "
                                            "game's files to the disk. Free some space and try "
                                            "again.";
        QTest::newRow("sync, file-size limit")
            << sync << EFBIG
            << "The game's files in %1 could not be written to the disk (%2). Check the disk and "
               "try again.";
        QTest::newRow("marker, quota") << marker << EDQUOT
                                       << "There is not enough disk space in %1 to mark the game "
                                          "as installed. Free some space and try again.";
        QTest::newRow("marker, file-size limit")
            << marker << EFBIG
            << "The game's files are in place, but %1 could not be marked as installed: %2. "
               "Start the launcher without that limit and try again.";
        QTest::newRow("marker, no permission")
            << marker << EACCES
            << "The game's files are in place, but %1 could not be marked as installed. Check "
               "that you may write there and try again.";
    }
    void commitFailureTexts()
    {
        QFETCH(int, failure);
        QFETCH(int, code);
        QFETCH(QString, text);
        GameInstallCommit commit;
        commit.failure = GameInstallCommit::Failure(failure);
        commit.error = {code, qt_error_string(code)};
        const QString folder = "/games/game_7";
        QString expected = text;
        if (expected.contains("%2"))
            expected = expected.arg(folder, systemErrorText(code));
        else
            expected = expected.arg(folder);
        QCOMPARE(commitFailureText(commit, 7, folder), expected);
    }
};

QUARNS_TEST_MAIN(TestGameFileFaults)
#include "tst_gamefilefaults.moc"
