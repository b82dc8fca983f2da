#include "DevServerFixture.h"
#include "GameFiles.h"
#include "GamesFolder.h"
#include "PrivateMount.h"
#include "StepHold.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "UninstallToEnd.h"

#include "core/Config.h"
#include "services/GameFilesRemoval.h"
#include "services/GameFolder.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"

#include <QDir>
#include <QSignalSpy>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Swaps two folders (one rename that exchanges them, as a file manager's
// swap or an attacker does it) again and again on a thread of its own, a
// swap each pause, until it goes.
class FolderSwapper {
public:
    FolderSwapper(const QString &a, const QString &b, std::chrono::microseconds pause)
        : m_a(QFile::encodeName(a))
        , m_b(QFile::encodeName(b))
    {
        m_thread = std::thread([this, pause] {
            while (!m_stop.load()) {
                if (swap(m_a, m_b)) {
                    ++m_swaps;
                    m_swaps.notify_all();
                }
                std::this_thread::sleep_for(pause);
            }
        });
    }
    ~FolderSwapper()
    {
        m_stop = true;
        m_thread.join();
    }
    int swaps() const { return m_swaps.load(); }
    // Waits until another swap than the ones counted in since has been made.
    void waitForSwapAfter(int since) const
    {
        for (int seen = m_swaps.load(); seen <= since; seen = m_swaps.load())
            m_swaps.wait(seen);
    }

    static bool swap(const QByteArray &a, const QByteArray &b)
    {
        return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0;
    }

private:
    QByteArray m_a;
    QByteArray m_b;
    std::atomic_bool m_stop{false};
    std::atomic_int m_swaps{0};
    std::thread m_thread;
};

// The player's photos: name and content of each.
QString photo(int i)
{
    return QStringLiteral("photo%1.jpg").arg(i);
}
QByteArray photoBytes(int i)
{
    return "mine " + QByteArray::number(i);
}

} // namespace

Q_DECLARE_METATYPE(GameFolder::Removal)

// An uninstall judges the game's folder by what it reads through the folder
// it opened, and deletes only there: a folder put in its place meanwhile is
// refused and named, a mount made while it runs is left as it is, and what
// it follows (a file list, a link on the way) never leads it out.
class TestUninstallFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<GamesFolder> m_folder;

    QString gameDir(int id) const { return m_folder->gameDir(id); }

private Q_SLOTS:
    void init()
    {
        m_dev = std::make_unique<DevServerFixture>();
        QVERIFY(m_dev->isRunning());
        m_dev->signInNewUser();
        m_folder = std::make_unique<GamesFolder>();
    }
    void cleanup()
    {
        m_dev.reset();
        m_folder.reset();
    }

    // The game's folder and a folder of the player's swap places again and
    // again while the uninstall (or the removal of what an unfinished
    // installation left, or the finish of an uninstall that stopped) is
    // asked for and runs. Round after round, every one of the player's
    // files stays, and each round ends true: the game's files gone
    // ("removed"), or nothing deleted and the folder named.
    void swappedFolderIsNeverDeleted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("uninstall") << "uninstall";
        QTest::newRow("remove files") << "remove files";
        QTest::newRow("finish uninstall") << "finish uninstall";
    }
    void swappedFolderIsNeverDeleted()
    {
        QFETCH(QString, kind);
        const QString game = gameDir(1);
        const QString mine = m_folder->root() + "/Mine";
        QDir().mkpath(game);
        QDir().mkpath(mine);
        if (!FolderSwapper::swap(QFile::encodeName(game), QFile::encodeName(mine)))
            QSKIP("the file system cannot exchange two folders in one rename here");
        QDir(game).removeRecursively();
        QDir(mine).removeRecursively();

        constexpr int kRounds = 100;
        constexpr int kPhotos = 20;
        constexpr int kGameFiles = 6; // Game.exe and five data files
        GamesService service;
        FolderSwapper *swapper = nullptr;
        int roundStart = 0;
        // The job's first step waits for a swap made after the uninstall
        // was asked for: every round races.
        bool first = true;
        service.setUninstallHook([&](int, const QString &) {
            if (std::exchange(first, false) && swapper)
                swapper->waitForSwapAfter(roundStart);
        });
        int removed = 0;
        int refused = 0;
        for (int i = 0; i < kPhotos; ++i)
            writeFile(mine + "/" + photo(i), photoBytes(i));
        for (int round = 0; round < kRounds; ++round) {
            // Made anew once a round removed it; a refused one stands as it
            // was.
            if (!QFileInfo::exists(game + "/Game.exe")) {
                QDir(game).removeRecursively();
                makeGame(game, 1, kGameFiles - 1);
                if (kind == "remove files") {
                    QFile::remove(game + "/.quarns-game.json");
                    QVERIFY(writeInstallPending(game, 1));
                } else if (kind == "finish uninstall") {
                    QVERIFY(writeUninstallPending(game, 1, true));
                }
            }

            UninstallEnd end;
            {
                FolderSwapper swapping(game, mine,
                                       std::chrono::microseconds(50 + (round % 10) * 50));
                swapper = &swapping;
                first = true;
                roundStart = swapping.swaps();
                end = uninstallToEnd(service, 1);
                swapper = nullptr;
            }

            int photos = 0;
            for (int i = 0; i < kPhotos; ++i) {
                if (readFile(game + "/" + photo(i)) == photoBytes(i) ||
                    readFile(mine + "/" + photo(i)) == photoBytes(i))
                    ++photos;
            }
            const QString told = end.refusal.isEmpty() ? end.message : end.refusal;
            QVERIFY2(photos == kPhotos,
                     qPrintable(QStringLiteral("round %1: %2 of the player's %3 files deleted; "
                                               "outcome %4 (%5)")
                                    .arg(round)
                                    .arg(kPhotos - photos)
                                    .arg(kPhotos)
                                    .arg(end.refusal.isEmpty() ? end.outcome : "refusal", told)));
            int gameFiles = 0;
            for (const QString &folder : {game, mine}) {
                gameFiles += QFileInfo::exists(folder + "/Game.exe") ? 1 : 0;
                for (const QString &entry : entriesOf(folder + "/data"))
                    gameFiles += entry.endsWith(".dat") ? 1 : 0;
            }
            if (end.refusal.isEmpty() && end.outcome == "removed") {
                QVERIFY2(gameFiles == 0, qPrintable(QStringLiteral("round %1: removed, but %2 of "
                                                                   "the game's files stayed")
                                                        .arg(round)
                                                        .arg(gameFiles)));
                ++removed;
            } else {
                QVERIFY2(
                    end.refusal.isEmpty() ? end.outcome == "refused" : true,
                    qPrintable(
                        QStringLiteral("round %1: %2 (%3)").arg(round).arg(end.outcome, told)));
                QVERIFY2(told.contains(QDir::toNativeSeparators(game)),
                         qPrintable(QStringLiteral("round %1: the folder is not named: %2")
                                        .arg(round)
                                        .arg(told)));
                QVERIFY2(gameFiles == kGameFiles,
                         qPrintable(QStringLiteral("round %1: refused, but only %2 of the game's "
                                                   "files stayed")
                                        .arg(round)
                                        .arg(gameFiles)));
                ++refused;
            }
            QVERIFY(!service.isUninstalling(1));
            // Each folder back in its place for the next round.
            if (QFileInfo::exists(game + "/" + photo(0)))
                QVERIFY(FolderSwapper::swap(QFile::encodeName(game), QFile::encodeName(mine)));
        }
        qInfo("%d rounds removed, %d refused", removed, refused);
    }

    // The removal the player was asked about is the one carried out: a
    // folder that reads as another kind when the uninstall opens it (a link
    // where a folder was, a folder where a link was, a folder shared with
    // the player's files where the game's own was, or the other way round)
    // is refused and named, and nothing is written or deleted.
    void otherRemovalThanAskedIsRefused_data()
    {
        QTest::addColumn<GameFolder::Removal>("asked");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("shared");
        QTest::newRow("folder asked, a link there")
            << GameFolder::Removal::WholeFolder << true << false;
        QTest::newRow("link asked, a folder there") << GameFolder::Removal::Link << false << false;
        QTest::newRow("whole folder asked, a shared one there")
            << GameFolder::Removal::WholeFolder << false << true;
        QTest::newRow("shared folder asked, a whole one there")
            << GameFolder::Removal::ListedFiles << false << false;
    }
    void otherRemovalThanAskedIsRefused()
    {
        QFETCH(GameFolder::Removal, asked);
        QFETCH(bool, link);
        QFETCH(bool, shared);
        const QString folder = gameDir(7);
        const QString real = link ? m_folder->root() + "/Elsewhere/game_7" : folder;
        makeGame(real, 7, 3);
        QVERIFY(writeInstalledFiles(real, {"Game.exe"}));
        QVERIFY(writeInstallMarker(real, 7, "1.0", nullptr, shared));
        if (link)
            QVERIFY(QFile::link(real, folder));
        const QStringList before = entriesOf(real);

        GameFilesRemovalOptions options;
        options.expected = asked;
        const GameFilesRemoval removal = removeGameFiles(folder, 7, options);
        QCOMPARE(removal.outcome, GameFilesRemoval::Outcome::Refused);
        QCOMPARE(removalFailureText(removal, folder),
                 QStringLiteral("%1 changed while the uninstall was starting, so nothing was "
                                "deleted. Check the folder, then uninstall again.")
                     .arg(folder));
        QCOMPARE(entriesOf(real), before);
        QCOMPARE(QFileInfo(folder).isSymLink(), link);
    }

    // The uninstall's mark makes a folder the game's: it is written only
    // into a folder that is the game's already, never into the player's
    // folder or another game's that stands where the game's was.
    void markOnlyInTheGamesFolder_data()
    {
        QTest::addColumn<int>("markerOf");
        QTest::addColumn<bool>("marked");
        QTest::newRow("the game's") << 7 << true;
        QTest::newRow("the player's") << 0 << false;
        QTest::newRow("another game's") << 8 << false;
    }
    void markOnlyInTheGamesFolder()
    {
        QFETCH(int, markerOf);
        QFETCH(bool, marked);
        const QString folder = gameDir(7);
        writeFile(folder + "/" + photo(0), photoBytes(0));
        if (markerOf != 0)
            QVERIFY(writeInstallMarker(folder, markerOf, "1.0"));
        const QStringList before = entriesOf(folder);

        const int fd = ::open(QFile::encodeName(folder).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        QVERIFY(fd >= 0);
        GameFolder game = GameFolder::readIn(7, folder, fd);
        FileWriteError error;
        const bool done = game.markUninstall(fd, true, &error);
        ::close(fd);
        QCOMPARE(done, marked);
        QCOMPARE(QFileInfo::exists(folder + "/" + installPendingFileName()), marked);
        if (!marked)
            QCOMPARE(entriesOf(folder), before);
        QCOMPARE(readFile(folder + "/" + photo(0)), photoBytes(0));
    }

    // Where the kernel tells no mount ids (before Linux 5.8) the walk knows
    // the mounts from the mount table: a folder of the player's bound into
    // the game's folder while the uninstall runs keeps every file, as it
    // does where each folder's mount is asked for.
    void mountMadeDuringTheWalkStays_data()
    {
        QTest::addColumn<bool>("tableOnly");
        QTest::newRow("mount ids") << false;
        QTest::newRow("mount table only") << true;
    }
    void mountMadeDuringTheWalkStays()
    {
        QFETCH(bool, tableOnly);
        const QString folder = gameDir(7);
        const QString documents = m_folder->root() + "/home/Documents";
        for (int i = 0; i < 5; ++i)
            writeFile(documents + QStringLiteral("/letter%1.odt").arg(i), "mine");
        constexpr int kFolders = 8;
        writeFile(folder + "/Game.exe", "game");
        for (int n = 0; n < kFolders; ++n) {
            writeFile(folder + QStringLiteral("/d%1/file.dat").arg(n), "game");
            writeFile(folder + QStringLiteral("/d%1/mods/under.dat").arg(n), "game");
        }
        QVERIFY(writeInstallMarker(folder, 7, "1.0"));

        const int code = exitCodeOfForkedJob([&] {
            if (!enterPrivateMounts())
                return kNoPrivateMount;
            int bound = 0;
            bool mounting = true;
            GameFilesRemovalOptions options;
            options.mountsFromTable = tableOnly;
            // Once the walk runs (the first entry goes), the player's
            // Documents are bound at every "mods" folder it has not come to.
            options.beforeEach = [&](const QString &path) {
                if (!mounting || path.endsWith(installPendingFileName()))
                    return;
                mounting = false;
                for (int n = 0; n < kFolders; ++n) {
                    const QString sub = folder + QStringLiteral("/d%1").arg(n);
                    if (path.startsWith(sub + "/"))
                        continue;
                    if (!bindMount(documents, sub + "/mods"))
                        ::_exit(kNoPrivateMount);
                    ++bound;
                }
            };
            const GameFilesRemoval removal = removeGameFiles(folder, 7, options);
            for (int i = 0; i < 5; ++i) {
                QFile letter(documents + QStringLiteral("/letter%1.odt").arg(i));
                if (!letter.open(QIODevice::ReadOnly) || letter.readAll() != "mine")
                    return 1;
            }
            if (removal.outcome != GameFilesRemoval::Outcome::Removed)
                return 2;
            if (bound < kFolders - 1 || removal.mounts.size() != bound)
                return 3;
            return QFileInfo::exists(folder + "/Game.exe") ? 4 : 0;
        });
        if (code == kNoPrivateMount)
            QSKIP("no private mount namespace with bind mounts here");
        QCOMPARE(code, 0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(readFile(documents + QStringLiteral("/letter%1.odt").arg(i)),
                     QByteArray("mine"));
    }

    // The game's folder moved away while the walk runs (renamed by the
    // player), and the mount table changed after (a drive plugged in): the
    // walk goes on in the folder it opened, and a folder bound inside it
    // keeps its files also where the mounts are known by the table alone,
    // which now names them at the folder's new place.
    void mountInFolderMovedDuringTheWalkStays_data()
    {
        QTest::addColumn<bool>("tableOnly");
        QTest::newRow("mount ids") << false;
        QTest::newRow("mount table only") << true;
    }
    void mountInFolderMovedDuringTheWalkStays()
    {
        QFETCH(bool, tableOnly);
        const QString folder = gameDir(7);
        const QString moved = m_folder->root() + "/Moved";
        const QString documents = m_folder->root() + "/home/Documents";
        const QString drive = m_folder->root() + "/media/drive";
        constexpr int kFolders = 8;
        writeFile(documents + "/letter.odt", "mine");
        writeFile(folder + "/Game.exe", "game");
        for (int n = 0; n < kFolders; ++n) {
            writeFile(folder + QStringLiteral("/d%1/file.dat").arg(n), "game");
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/d%1/mods").arg(n)));
        }
        QVERIFY(writeInstallMarker(folder, 7, "1.0"));
        QVERIFY(QDir().mkpath(drive));

        const int code = exitCodeOfForkedJob([&] {
            if (!enterPrivateMounts())
                return kNoPrivateMount;
            QStringList bound;
            for (int n = 0; n < kFolders; ++n) {
                bound.append(QStringLiteral("d%1/mods").arg(n));
                if (!bindMount(documents, folder + "/" + bound.last()))
                    return kNoPrivateMount;
            }
            bool moving = true;
            GameFilesRemovalOptions options;
            options.mountsFromTable = tableOnly;
            // Once the walk runs (the first entry goes), the folder moves
            // and the table changes.
            options.beforeEach = [&](const QString &path) {
                if (moving && !path.endsWith(installPendingFileName())) {
                    moving = false;
                    if (::rename(QFile::encodeName(folder).constData(),
                                 QFile::encodeName(moved).constData()) != 0)
                        ::_exit(5);
                    if (!bindMount(documents, drive))
                        ::_exit(kNoPrivateMount);
                }
            };
            const GameFilesRemoval removal = removeGameFiles(folder, 7, options);
            QFile letter(documents + "/letter.odt");
            if (!letter.open(QIODevice::ReadOnly) || letter.readAll() != "mine")
                return 1;
            if (removal.mounts != bound)
                return 2;
            return QFileInfo::exists(moved + "/Game.exe") ? 3 : 0;
        });
        if (code == kNoPrivateMount)
            QSKIP("no private mount namespace with bind mounts here");
        QCOMPARE(code, 0);
        QCOMPARE(readFile(documents + "/letter.odt"), QByteArray("mine"));
    }

    // A ".." in a file list names a real folder (the one above), which no
    // O_NOFOLLOW stops: such a path is refused as the list is read, so the
    // uninstall of a folder shared with the player's files never reaches
    // beside it.
    void listLeadingOutIsRefused()
    {
        const QString folder = gameDir(7);
        const QString beside = m_folder->games() + "/x";
        writeFile(beside, "mine");
        writeFile(m_folder->games() + "/y/z", "mine");
        writeFile(folder + "/Game.exe", "game");
        writeFile(folder + "/data/base.pak", "game");
        writeFile(folder + "/readme.txt", "mine");
        writeFile(folder + "/.quarns-game.files",
                  "Game.exe\n../x\ndata/../../y/z\n./readme.txt\ndata/./base.pak\n..\n"
                  "data/base.pak\n");
        QVERIFY(writeInstallMarker(folder, 7, "1.0", nullptr, true));
        QCOMPARE(readInstalledFiles(folder), QStringList({"Game.exe", "data/base.pak"}));

        GamesService service;
        const UninstallEnd end = uninstallToEnd(service, 7);
        QCOMPARE(end.outcome, QStringLiteral("removed"));
        QCOMPARE(readFile(beside), QByteArray("mine"));
        QCOMPARE(readFile(m_folder->games() + "/y/z"), QByteArray("mine"));
        QCOMPARE(entriesOf(folder), QStringList{"readme.txt"});
    }

    // A listed file whose folder is a link (to the player's Documents, at
    // the top or further down) is not reached through it: the files where
    // the link leads stay, and the link stays as what is not the game's.
    void listedFileBehindALinkStays()
    {
        const QString folder = gameDir(7);
        const QString documents = m_folder->root() + "/home/Documents";
        const QString music = m_folder->root() + "/home/Music";
        writeFile(documents + "/base.pak", "mine");
        writeFile(music + "/song.ogg", "mine");
        writeFile(folder + "/Game.exe", "game");
        writeFile(folder + "/mods/own.pak", "game");
        QVERIFY(QFile::link(documents, folder + "/data"));
        QVERIFY(QFile::link(music, folder + "/mods/music"));
        QVERIFY(writeInstalledFiles(
            folder, {"Game.exe", "data/base.pak", "mods/own.pak", "mods/music/song.ogg"}));
        QVERIFY(writeInstallMarker(folder, 7, "1.0", nullptr, true));

        GamesService service;
        const UninstallEnd end = uninstallToEnd(service, 7);
        QCOMPARE(end.outcome, QStringLiteral("removed"));
        QCOMPARE(readFile(documents + "/base.pak"), QByteArray("mine"));
        QCOMPARE(readFile(music + "/song.ogg"), QByteArray("mine"));
        QCOMPARE(entriesOf(folder), QStringList({"data", "mods", "mods/music"}));
        QVERIFY(QFileInfo(folder + "/data").isSymLink());
    }

    // The question before an uninstall names the player's files that would
    // go with the game; what is mounted inside the folder stays, so it is
    // not looked into and none of its files is named, also where the games
    // folder is reached through a link (the table names real paths).
    void questionDoesNotLookIntoAMount_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("games folder") << false;
        QTest::newRow("games folder through a link") << true;
    }
    void questionDoesNotLookIntoAMount()
    {
        QFETCH(bool, throughLink);
        const QString folder = gameDir(7);
        const QString linked = m_folder->root() + "/LinkedGames";
        QVERIFY(QFile::link(m_folder->games(), linked));
        const QString asked = throughLink ? linked + "/" + QFileInfo(folder).fileName() : folder;
        const QString documents = m_folder->root() + "/home/Documents";
        writeFile(documents + "/letter.odt", "mine");
        writeFile(documents + "/sub/notes.txt", "mine");
        makeGame(folder, 7, 2);
        QVERIFY(writeInstalledFiles(folder,
                                    {"Game.exe", "data/part0/file0.dat", "data/part1/file1.dat"}));
        writeFile(folder + "/saves/slot1.sav", "mine");
        QDir().mkpath(folder + "/mods");
        const QString expected =
            QStringLiteral("These files are not the game's and are deleted with it: "
                           "saves/slot1.sav.");

        const int code = exitCodeOfForkedJob([&] {
            if (!enterPrivateMounts() || !bindMount(documents, folder + "/mods"))
                return kNoPrivateMount;
            qsizetype count = 0;
            const QStringList named = GameFolder(7, asked).filesNotTheGames(&count);
            if (named != QStringList{"saves/slot1.sav"} || count != 1)
                return 1;
            return GamesService().uninstallNotice(7) == expected ? 0 : 2;
        });
        if (code == kNoPrivateMount)
            QSKIP("no private mount namespace with bind mounts here");
        QCOMPARE(code, 0);
    }

    // "Remove files" of a game that was never installed, cut off midway,
    // says so: "removeFilesUnfinished", not an uninstall of the game; it
    // cannot be played or installed over, and finishing it tells the server
    // nothing.
    void cutRemovalOfLeftoversSaysSo()
    {
        const QString folder = gameDir(7);
        makeGame(folder, 7, 40);
        QFile::remove(folder + "/.quarns-game.json");
        QVERIFY(writeInstallPending(folder, 7));
        StepHold hold(3);
        GamesService service;
        service.setUninstallHook([&](int, const QString &path) { hold.step(path); });
        QSignalSpy ended(&service, &GamesService::uninstallEnded);
        QCOMPARE(service.localInstall(7).value("state").toString(),
                 QStringLiteral("installUnfinished"));
        QCOMPARE(service.uninstallGame(7), QString());
        QVERIFY(hold.waitHeld());
        service.stopUninstalls();
        hold.release();
        QVERIFY(ended.wait());
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("stopped"));

        const QVariantMap read = service.localInstall(7);
        QCOMPARE(read.value("state").toString(), QStringLiteral("removeFilesUnfinished"));
        QCOMPARE(read.value("removeFilesUnfinished").toBool(), true);
        QCOMPARE(read.value("installed").toBool(), false);
        QCOMPARE(service.installStatesAmong({7}),
                 QVariantMap({{"7", QStringLiteral("removeFilesUnfinished")}}));
        QCOMPARE(service.launchGame(7, "Game.exe"),
                 QStringLiteral("Removing the files of this game's unfinished installation did "
                                "not finish. Remove them, then install the game."));
        QCOMPARE(service.installFolderRefusal(7, folder),
                 QStringLiteral("Removing the files of this game's unfinished installation did "
                                "not finish. Remove them before the game is installed again."));

        // An installed game's uninstall cut off is one still.
        const QString other = gameDir(8);
        makeGame(other, 8, 2);
        QVERIFY(writeUninstallPending(other, 8, true));
        QCOMPARE(service.localInstall(8).value("state").toString(),
                 QStringLiteral("uninstallUnfinished"));
        QCOMPARE(service.localInstall(8).value("removeFilesUnfinished").toBool(), false);

        hold.holdAt(0);
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder));
        QTest::qWait(50);
        QVERIFY(
            m_dev->server().requestsTo("PUT", QStringLiteral("/api/games/7/install")).isEmpty());
    }

    // The question before the uninstall of a folder an earlier launcher
    // made (a marker, no list of the game's files) says that the whole
    // folder goes, with whatever of the player's is in it.
    void olderLaunchersFolderGoesWhole()
    {
        const QString folder = gameDir(7);
        makeGame(folder, 7, 3);
        writeFile(folder + "/saves/slot1.sav", "mine");
        GamesService service;
        const QString whole =
            QStringLiteral("An earlier version of the launcher installed the game here without a "
                           "list of its files, so the whole folder is deleted, with anything of "
                           "yours in it.");
        QCOMPARE(service.uninstallNotice(7), whole);
        // Cut off, its finish says the same.
        QVERIFY(writeUninstallPending(folder, 7, true));
        QCOMPARE(service.uninstallNotice(7), whole);
        // What an unfinished first installation left, and a folder shared
        // with the player's files, say nothing of it.
        QFile::remove(folder + "/.quarns-game.json");
        QVERIFY(QFile::remove(folder + "/.quarns-game.installing"));
        QVERIFY(writeInstallPending(folder, 7));
        QCOMPARE(service.uninstallNotice(7), QString());
        QVERIFY(QFile::remove(folder + "/.quarns-game.installing"));
        QVERIFY(writeInstalledFiles(folder, {"Game.exe"}));
        QVERIFY(writeInstallMarker(folder, 7, "1.0", nullptr, true));
        QCOMPARE(service.uninstallNotice(7), QString());
    }
};

QUARNS_TEST_MAIN(TestUninstallFolder)
#include "tst_uninstallfolder.moc"
