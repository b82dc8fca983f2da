#include "AsUnprivileged.h"
#include "DevServerFixture.h"
#include "FileSizeLimit.h"
#include "GameFiles.h"
#include "GamesFolder.h"
#include "LogCapture.h"
#include "PrivateMount.h"
#include "StepHold.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "UninstallToEnd.h"

#include "core/Config.h"
#include "services/GameFilesRemoval.h"
#include "services/GamesService.h"
#include "services/GameUninstallJob.h"
#include "services/InstallMarker.h"
#include "services/InstallSafety.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

// Runs removeGameFiles in a child process and ends it with SIGKILL right
// before the step for which stopHere is true (the step's path and its
// number, from 1): what a kill of the launcher leaves at that moment. True
// when the child reached that step.
bool killedBefore(const QString &folder, int gameId,
                  const std::function<bool(const QString &path, int step)> &stopHere)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::close(fds[0]);
        int step = 0;
        GameFilesRemovalOptions options;
        options.beforeEach = [&](const QString &path) {
            if (!stopHere(path, ++step))
                return;
            const char reached = 'x';
            (void)::write(fds[1], &reached, 1);
            for (;;)
                ::pause();
        };
        removeGameFiles(folder, gameId, options);
        const char done = 'e';
        (void)::write(fds[1], &done, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    char got = 0;
    pollfd readable{fds[0], POLLIN, 0};
    if (::poll(&readable, 1, 30000) == 1)
        (void)::read(fds[0], &got, 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(fds[0]);
    return got == 'x';
}

} // namespace

// The uninstall of a game: its files go on a thread of their own, marked
// first, so that an uninstall cut off at any moment (the launcher killed,
// signed out, a file that cannot be deleted) reads as one to finish, never
// as an installed game; finishing it deletes the rest.
class TestGameUninstall : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<GamesFolder> m_folder;
    QString m_games;

    QString gameDir(int id) const { return m_folder->gameDir(id); }

    // The reports of the game's installation the server received.
    QList<QJsonObject> installReports(int gameId) const
    {
        QList<QJsonObject> reports;
        for (const DevRequest &request :
             m_dev->server().requestsTo("PUT", QStringLiteral("/api/games/%1/install").arg(gameId)))
            reports.append(QJsonDocument::fromJson(request.body).object());
        return reports;
    }
    static QJsonObject removedReport()
    {
        return {{"installed_version", QJsonValue(QJsonValue::Null)}};
    }

private Q_SLOTS:
    void init()
    {
        m_dev = std::make_unique<DevServerFixture>();
        QVERIFY(m_dev->isRunning());
        m_dev->signInNewUser();
        m_folder = std::make_unique<GamesFolder>();
        m_games = m_folder->games();
    }
    void cleanup()
    {
        m_dev.reset();
        m_folder.reset();
    }

    // The steps in their order: the mark before anything goes, every entry
    // (a link inside as a link: what it leads to stays), then the marker,
    // the mark last, and the folder.
    void stepsInOrder()
    {
        const QString folder = gameDir(7);
        const QString outside = m_folder->root() + "/Keep";
        writeFile(outside + "/precious.txt", "keep");
        writeFile(folder + "/bin/Game.exe", "x");
        writeFile(folder + "/saves/slot1", "x");
        QVERIFY(QFile::link(outside, folder + "/bin/outside"));
        QVERIFY(writeInstallMarker(folder, 7, "1.0"));

        QStringList steps;
        GameFilesRemovalOptions options;
        options.beforeEach = [&](const QString &path) {
            steps.append(path.mid(folder.size()));
            if (steps.size() == 2) {
                // The mark is on the disk before the first entry goes.
                bool installed = false;
                QVERIFY(readUnfinishedUninstall(folder, 7, &installed));
                QVERIFY(installed);
                QVERIFY(readInstallMarker(folder, 7));
            }
        };
        const GameFilesRemoval removal = removeGameFiles(folder, 7, options);
        QCOMPARE(removal.outcome, GameFilesRemoval::Outcome::Removed);
        QCOMPARE(steps.first(), "/.quarns-game.installing");
        QCOMPARE(steps.mid(steps.size() - 3),
                 QStringList({"/.quarns-game.json", "/.quarns-game.installing", ""}));
        QStringList entries = steps.mid(1, steps.size() - 4);
        entries.sort();
        QCOMPARE(entries,
                 QStringList({"/bin", "/bin/Game.exe", "/bin/outside", "/saves", "/saves/slot1"}));
        // A folder goes after what is in it.
        QVERIFY(steps.indexOf("/bin/Game.exe") < steps.indexOf("/bin"));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(readFile(outside + "/precious.txt"), QByteArray("keep"));
        QCOMPARE(removal.removed, qint64(7));
    }

    // The launcher killed at each step of an uninstall: the next start reads
    // the folder as an uninstall to finish (never as installed, never as a
    // folder no uninstall may touch), and finishing it removes the rest and
    // tells the server once.
    void killedAtEveryStep_data()
    {
        QTest::addColumn<QString>("step");
        // What the next start reads: "installed", "uninstallUnfinished" or
        // "" (nothing left to finish).
        QTest::addColumn<QString>("state");
        QTest::newRow("before the mark") << "mark"
                                         << "installed";
        QTest::newRow("before the first file") << "entry 1"
                                               << "uninstallUnfinished";
        QTest::newRow("halfway") << "entry 60"
                                 << "uninstallUnfinished";
        QTest::newRow("before the marker goes") << "marker"
                                                << "uninstallUnfinished";
        QTest::newRow("before the mark goes") << "last mark"
                                              << "uninstallUnfinished";
        QTest::newRow("before the folder goes") << "folder"
                                                << "";
    }
    void killedAtEveryStep()
    {
        QFETCH(QString, step);
        QFETCH(QString, state);
        const QString folder = gameDir(7);
        makeGame(folder, 7, 120);
        const QString mark = folder + "/.quarns-game.installing";
        int marks = 0;
        const bool reached = killedBefore(folder, 7, [&](const QString &path, int number) {
            if (path == mark)
                ++marks;
            if (step == "mark")
                return number == 1;
            if (step.startsWith("entry "))
                return number == 1 + step.mid(6).toInt();
            if (step == "marker")
                return path == folder + "/.quarns-game.json";
            if (step == "last mark")
                return path == mark && marks == 2;
            return path == folder;
        });
        QVERIFY(reached);

        const QVariantMap read = GamesService().localInstall(7);
        QCOMPARE(read.value("state").toString(), state);
        QCOMPARE(read.value("installed").toBool(), state == "installed");
        if (state == "")
            QCOMPARE(entriesOf(folder), QStringList());
        if (state != "uninstallUnfinished")
            return;
        QVERIFY(isOwnGameFolder(folder, 7));
        GamesService service;
        QVERIFY(service.launchGame(7, "Game.exe")
                    .startsWith("The uninstall of this game did "
                                "not finish"));
        const UninstallEnd end = uninstallToEnd(service, 7);
        QCOMPARE(end.refusal, QString());
        QCOMPARE(end.outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder));
        QTRY_COMPARE(installReports(7), QList<QJsonObject>{removedReport()});
        QCOMPARE(GamesService().localInstall(7).value("state").toString(), QString());
    }

    // An uninstall stopped midway (as a sign-out stops it): the running
    // deletion is held between two files, the window goes on meanwhile, the
    // server hears nothing yet, and the marker goes last. Stopped there, a
    // new start reads an uninstall to finish, which cannot be played or
    // installed over; finishing it deletes the rest and tells the server.
    void stoppedMidwayCanBeFinished()
    {
        const QString folder = gameDir(7);
        makeGame(folder, 7, 2000);
        Config::instance().setGameInstallDir(7, folder);
        StepHold hold(1000);
        std::atomic<Qt::HANDLE> worker{nullptr};
        GamesService service;
        service.setUninstallHook([&](int gameId, const QString &path) {
            worker = QThread::currentThreadId();
            if (gameId == 7)
                hold.step(path);
        });
        QSignalSpy changed(&service, &GamesService::uninstallsChanged);
        QSignalSpy ended(&service, &GamesService::uninstallEnded);
        QCOMPARE(service.uninstallGame(7), QString());
        QCOMPARE(changed.count(), 1);
        QVERIFY(service.isUninstalling(7));
        QCOMPARE(service.uninstallingGameIds(), QList<int>{7});
        QVERIFY(service.uninstallJob(7));
        QCOMPARE(service.localInstall(7).value("state").toString(), QStringLiteral("uninstalling"));
        QCOMPARE(service.installStatesAmong({6, 7}),
                 QVariantMap({{"7", QStringLiteral("uninstalling")}}));

        QVERIFY(hold.waitHeld());
        // The deletion runs on a thread of its own: this one goes on.
        QVERIFY(worker.load() != QThread::currentThreadId());
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(1);
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(hold.isHeld());
        QCOMPARE(ended.count(), 0);
        QCOMPARE(service.uninstallGame(7),
                 QStringLiteral("The game is already being uninstalled."));
        QCOMPARE(service.launchGame(7, "Game.exe"),
                 QStringLiteral("The game is being uninstalled."));
        QVERIFY(readInstallMarker(folder, 7));
        QVERIFY(readUnfinishedUninstall(folder, 7));
        QVERIFY(QFileInfo::exists(folder + "/Game.exe") ||
                entriesOf(folder).size() < 2000); // some went already
        QCOMPARE(installReports(7), QList<QJsonObject>());

        service.stopUninstalls();
        hold.release();
        QVERIFY(ended.wait());
        QCOMPARE(ended.first().at(0).toInt(), 7);
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("stopped"));
        QVERIFY(!service.isUninstalling(7));
        const QStringList left = entriesOf(folder);
        QVERIFY(left.size() > 100);
        QVERIFY(left.contains(".quarns-game.json"));
        QVERIFY(left.contains(".quarns-game.installing"));
        // The folder's setting stays, so the next start finds it.
        QCOMPARE(Config::instance().gameInstallDir(7), folder);
        QCOMPARE(installReports(7), QList<QJsonObject>());

        GamesService next;
        const QVariantMap read = next.localInstall(7);
        QCOMPARE(read.value("state").toString(), QStringLiteral("uninstallUnfinished"));
        QCOMPARE(read.value("installed").toBool(), false);
        QCOMPARE(next.installedAmong({7}), QList<int>());
        QCOMPARE(next.installStatesAmong({7}),
                 QVariantMap({{"7", QStringLiteral("uninstallUnfinished")}}));
        QVERIFY(next.launchGame(7, "Game.exe")
                    .startsWith("The uninstall of this game did not "
                                "finish"));
        QCOMPARE(next.runningGameId(), 0);

        LogCapture log;
        const UninstallEnd end = uninstallToEnd(next, 7);
        QCOMPARE(end.outcome, QStringLiteral("removed"));
        QCOMPARE(end.message, QString());
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(log.contains("Removed installed game files: " + folder));
        QVERIFY(!Config::instance().hasGameInstallDir(7));
        QTRY_COMPARE(installReports(7), QList<QJsonObject>{removedReport()});
        QCOMPARE(next.localInstall(7).value("state").toString(), QString());
    }

    // A file that cannot be deleted (a folder of the game made read-only,
    // as an unprivileged user meets it): the text names the file and the
    // cause, the rest is deleted, and the mark stays. Once the cause is
    // gone, finishing the uninstall deletes the rest.
    void unwritableFolderNamesTheCause()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the check as another user");
        const int result = runAsNobody([] {
            const QString folder = qEnvironmentVariable("HOME") + "/Games/game_7";
            QDir().mkpath(folder + "/data");
            for (const char *name : {"/Game.exe", "/data/base.pak", "/data/maps.pak"}) {
                QFile file(folder + name);
                if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
                    return 1;
            }
            if (!writeInstallMarker(folder, 7, "1.4.2"))
                return 2;
            if (::chmod(QFile::encodeName(folder + "/data").constData(), 0555) != 0)
                return 3;
            GameFilesRemoval removal = removeGameFiles(folder, 7);
            if (removal.outcome != GameFilesRemoval::Outcome::Failed || removal.failed != 2)
                return 4;
            const QString text = removalFailureText(removal, folder);
            const QString expected = QStringLiteral(
                "Not every file could be deleted: %1/data/%2 (no permission - it or the folder it "
                "is in is read-only, protected or belongs to another user). Once that is fixed, "
                "finish the uninstall.");
            if (text != expected.arg(folder, "base.pak") &&
                text != expected.arg(folder, "maps.pak"))
                return 5;
            if (QFileInfo::exists(folder + "/Game.exe") || !readInstallMarker(folder, 7) ||
                !readUnfinishedUninstall(folder, 7))
                return 6;
            if (::chmod(QFile::encodeName(folder + "/data").constData(), 0755) != 0)
                return 7;
            removal = removeGameFiles(folder, 7);
            if (removal.outcome != GameFilesRemoval::Outcome::Removed || QFileInfo::exists(folder))
                return 8;
            return 0;
        });
        if (result < 0)
            QSKIP("no unprivileged user to run as");
        QCOMPARE(result, 0);
    }

    // The same through the service, with a file the system refuses to
    // delete even for root (immutable): the job fails with the cause, the
    // game reads as an uninstall to finish, and the server hears nothing
    // until the folder is gone.
    void failedUninstallStaysToFinish()
    {
        const QString folder = gameDir(7);
        const QString stuck = folder + "/data/stuck.dat";
        writeFile(folder + "/a/b.dat", "x");
        writeFile(stuck, "x");
        QVERIFY(writeInstallMarker(folder, 7, "1.0"));
        const int fd = ::open(QFile::encodeName(stuck).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        int flags = 0;
        const bool canLock = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                             (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (!canLock) {
            ::close(fd);
            QSKIP("the file system cannot make a file immutable here");
        }
        GamesService service;
        LogCapture log;
        const UninstallEnd end = uninstallToEnd(service, 7);
        QCOMPARE(end.outcome, QStringLiteral("failed"));
        QCOMPARE(end.message,
                 QStringLiteral("Not every file could be deleted: %1 (no permission - it or the "
                                "folder it is in is read-only, protected or belongs to another "
                                "user). Once that is fixed, finish the uninstall.")
                     .arg(stuck));
        QVERIFY(log.contains(QStringLiteral("Failed to remove installed game files: %1 (1 left; "
                                            "%2: Operation not permitted)")
                                 .arg(folder, stuck)));
        QVERIFY(!QFileInfo::exists(folder + "/a"));
        QCOMPARE(service.localInstall(7).value("state").toString(),
                 QStringLiteral("uninstallUnfinished"));
        QTest::qWait(50);
        QCOMPARE(installReports(7), QList<QJsonObject>());

        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        ::close(fd);
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder));
        QTRY_COMPARE(installReports(7), QList<QJsonObject>{removedReport()});
    }

    // A game folder that is a link: only the link goes, and the text says
    // where the files still are.
    void folderThatIsALink()
    {
        const QString real = m_folder->root() + "/Elsewhere/Real";
        writeFile(real + "/data.pak", "x");
        QVERIFY(writeInstallMarker(real, 7, "1.0"));
        QVERIFY(QFile::link(real, gameDir(7)));
        GamesService service;
        const UninstallEnd end = uninstallToEnd(service, 7);
        QCOMPARE(end.outcome, QStringLiteral("link"));
        QCOMPARE(end.message, QStringLiteral("Only the link %1 was removed. The game's files in "
                                             "%2, where it led, were not deleted.")
                                  .arg(gameDir(7), real));
        QVERIFY(!QFileInfo(gameDir(7)).isSymLink());
        QCOMPARE(readFile(real + "/data.pak"), QByteArray("x"));
        QVERIFY(readInstallMarker(real, 7));
        QVERIFY(!hasInstallPending(real));
        QTRY_COMPARE(installReports(7), QList<QJsonObject>{removedReport()});
    }

    // Past the session's file-size limit (as on a full disk) the mark cannot
    // be written; the marker itself becomes the mark (a rename writes
    // nothing), so even there a cut uninstall reads as one to finish.
    void fullDiskMarksWithTheMarker()
    {
        const QString folder = gameDir(7);
        makeGame(folder, 7, 20);
        const QString mark = folder + "/.quarns-game.installing";
        const int code = runUnderFileSizeLimit(8, [&] {
            GameFilesRemovalOptions options;
            // Ends the process before the first game file goes.
            options.beforeEach = [&](const QString &path) {
                if (path != mark)
                    ::_exit(hasInstallPending(folder) ? 3 : 4);
            };
            removeGameFiles(folder, 7, options);
            return 5;
        });
        QCOMPARE(code, 3);
        QVERIFY(!QFileInfo::exists(folder + "/.quarns-game.json"));
        bool installed = false;
        QVERIFY(readUnfinishedUninstall(folder, 7, &installed));
        QVERIFY(installed);
        GamesService service;
        QCOMPARE(service.localInstall(7).value("state").toString(),
                 QStringLiteral("uninstallUnfinished"));
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder));
        QTRY_COMPARE(installReports(7), QList<QJsonObject>{removedReport()});

        // An older launcher's mark of a first installation cannot stand in
        // for the mark: nothing goes, and the text says why.
        makeGame(folder, 7, 3);
        QFile::remove(folder + "/.quarns-game.json");
        writeFile(mark, "");
        const QStringList before = entriesOf(folder);
        const int refused = runUnderFileSizeLimit(8, [&] {
            const GameFilesRemoval removal = removeGameFiles(folder, 7);
            if (removal.outcome != GameFilesRemoval::Outcome::NotMarked)
                return 1;
            const QString expected =
                QStringLiteral("The game could not be uninstalled: %1 could not be marked for "
                               "removal (the file is larger than this session may write). Nothing "
                               "was deleted.")
                    .arg(folder);
            return removalFailureText(removal, folder) == expected ? 0 : 2;
        });
        QCOMPARE(refused, 0);
        QCOMPARE(entriesOf(folder), before);
    }

    // What a first installation left (its mark names the game): the page
    // says it did not finish, it cannot be played, and its files can be
    // removed, which the server need not hear of.
    void unfinishedInstallIsRemoved()
    {
        const QString folder = gameDir(7);
        writeFile(folder + "/Game.exe", "x");
        writeFile(folder + "/data/base.pak", "x");
        QVERIFY(writeInstallPending(folder, 7));
        GamesService service;
        QCOMPARE(service.localInstall(7).value("state").toString(),
                 QStringLiteral("installUnfinished"));
        QCOMPARE(service.launchGame(7, "Game.exe"),
                 QStringLiteral("The installation of this game did not finish. Install it before "
                                "you play."));
        QVERIFY(isOwnGameFolder(folder, 7));
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder));
        QTest::qWait(50);
        QCOMPARE(installReports(7), QList<QJsonObject>());

        // An older launcher's mark names no game: it counts in the game's
        // own folder only.
        writeFile(folder + "/Game.exe", "x");
        writeFile(folder + "/.quarns-game.installing", "");
        QCOMPARE(service.localInstall(7).value("state").toString(),
                 QStringLiteral("installUnfinished"));
        const QString chosen = m_games + "/Chosen";
        writeFile(chosen + "/Game.exe", "x");
        writeFile(chosen + "/.quarns-game.installing", "");
        QVERIFY(isOwnGameFolder(folder, 7));
        QVERIFY(!isOwnGameFolder(chosen, 7));
        QVERIFY(!isOwnGameFolder(folder, 8));
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
        QVERIFY(!QFileInfo::exists(folder));
        Config::instance().setGameInstallDir(7, chosen);
        QVERIFY(uninstallToEnd(service, 7).refusal.startsWith("The launcher cannot tell that"));
        QVERIFY(QFileInfo::exists(chosen + "/Game.exe"));
    }

    // A folder the game shares with the user's files (its marker says so):
    // the uninstall takes the files of the game's list and the folders that
    // end empty, and names what stayed; the user's files, a folder of theirs
    // among the game's and a folder at a listed file's place stay as they
    // are. Cut off and finished, it goes on the same way.
    void sharedFolderLosesOnlyTheGamesFiles()
    {
        const QString folder = gameDir(7);
        writeFile(folder + "/Game.exe", "game");
        writeFile(folder + "/data/base.pak", "game");
        writeFile(folder + "/data/maps/one.map", "game");
        writeFile(folder + "/data/mods/mine.pak", "mine");
        writeFile(folder + "/photos/holiday.jpg", "mine");
        writeFile(folder + "/readme.txt", "mine");
        QDir().mkpath(folder + "/docs/manual.pdf");
        writeFile(folder + "/docs/manual.pdf/notes.txt", "mine");
        QVERIFY(writeInstalledFiles(folder, {"Game.exe", "data/base.pak", "data/maps/one.map",
                                             "docs/manual.pdf", "gone/never.dat"}));
        QVERIFY(writeInstallMarker(folder, 7, "1.0", nullptr, true));

        // Cut off after the first file: the mark says what kind of removal
        // it is, so finishing it takes no more than the game's files.
        QVERIFY(killedBefore(folder, 7, [&](const QString &, int number) { return number == 3; }));
        QCOMPARE(GamesService().localInstall(7).value("state").toString(),
                 QStringLiteral("uninstallUnfinished"));

        GamesService service;
        const UninstallEnd end = uninstallToEnd(service, 7);
        QCOMPARE(end.refusal, QString());
        QCOMPARE(end.outcome, QStringLiteral("removed"));
        QCOMPARE(end.message, QStringLiteral("What is not the game's stayed in %1: data, docs, "
                                             "photos and 1 more.")
                                  .arg(folder));
        QCOMPARE(entriesOf(folder), QStringList({"data", "data/mods", "data/mods/mine.pak", "docs",
                                                 "docs/manual.pdf", "docs/manual.pdf/notes.txt",
                                                 "photos", "photos/holiday.jpg", "readme.txt"}));
        QCOMPARE(readFile(folder + "/readme.txt"), QByteArray("mine"));
        QTRY_COMPARE(installReports(7), QList<QJsonObject>{removedReport()});
    }

    // What is mounted inside a game's folder is never entered, whatever
    // the mount: the user's Documents bound at "mods" and Music at
    // "deep/a" (bind mounts of the same drive, an ordinary way to share a
    // mods or saves folder), a file bound in place of one of the game's, a
    // small drive of its own at "cache". The uninstall takes everything
    // else, names what it left, and the bound folders keep every file, also
    // where the game's list names a file inside one. Told by each folder's
    // mount, and by the mount table where the kernel has no mount ids.
    void mountsInsideAreLeftAsTheyAre_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("tableOnly");
        QTest::newRow("whole folder") << false << false;
        QTest::newRow("whole folder, mount table") << false << true;
        QTest::newRow("shared folder") << true << false;
        QTest::newRow("shared folder, mount table") << true << true;
    }
    void mountsInsideAreLeftAsTheyAre()
    {
        QFETCH(bool, shared);
        QFETCH(bool, tableOnly);
        const QString folder = gameDir(7);
        const QString documents = m_folder->root() + "/home/Documents";
        const QString music = m_folder->root() + "/home/Music";
        writeFile(documents + "/letter.odt", "mine");
        writeFile(documents + "/mod.pak", "mine");
        writeFile(documents + "/sub/deeper.txt", "mine");
        writeFile(documents + "/notes.txt", "mine");
        writeFile(music + "/song.ogg", "mine");
        writeFile(folder + "/Game.exe", "game");
        writeFile(folder + "/mods/mod.pak", "hidden by the mount");
        writeFile(folder + "/deep/a/track.dat", "hidden by the mount");
        writeFile(folder + "/deep/b.dat", "game");
        writeFile(folder + "/notes.txt", "game");
        QDir().mkpath(folder + "/cache");
        const QStringList listed{"Game.exe",        "deep/b.dat", "mods/mod.pak",
                                 "deep/a/song.ogg", "notes.txt",  "cache/shader.bin"};
        if (shared)
            QVERIFY(writeInstalledFiles(folder, listed));
        QVERIFY(writeInstallMarker(folder, 7, "1.0", nullptr, shared));

        const int code = exitCodeOfForkedJob([&] {
            if (!enterPrivateMounts() || !bindMount(documents, folder + "/mods") ||
                !bindMount(music, folder + "/deep/a") ||
                !bindMount(documents + "/notes.txt", folder + "/notes.txt") ||
                ::mount("quarns-test", QFile::encodeName(folder + "/cache").constData(), "tmpfs", 0,
                        "size=64k") != 0)
                return kNoPrivateMount;
            QFile cached(folder + "/cache/shader.bin");
            if (!cached.open(QIODevice::WriteOnly) || cached.write("drive") != 5)
                return kNoPrivateMount;
            cached.close();
            GameFilesRemovalOptions options;
            options.mountsFromTable = tableOnly;
            const GameFilesRemoval removal = removeGameFiles(folder, 7, options);
            if (removal.outcome != GameFilesRemoval::Outcome::Removed)
                return 1;
            if (removal.mounts != QStringList({"cache", "deep/a", "mods", "notes.txt"}))
                return 2;
            if (QFileInfo::exists(folder + "/Game.exe") ||
                QFileInfo::exists(folder + "/deep/b.dat"))
                return 3;
            if (!QFileInfo::exists(folder + "/cache/shader.bin"))
                return 4;
            if (readInstallMarker(folder, 7) || hasInstallPending(folder))
                return 5;
            const QString expected =
                QStringLiteral("Something is mounted there, so it was left as it is: cache, "
                               "deep/a, mods and 1 more.");
            if (removalStayedText(removal, folder) != expected)
                return 6;
            return 0;
        });
        if (code == kNoPrivateMount)
            QSKIP("no private mount namespace with bind mounts here");
        QCOMPARE(code, 0);
        for (const QString &mine :
             {documents + "/letter.odt", documents + "/mod.pak", documents + "/sub/deeper.txt",
              documents + "/notes.txt", music + "/song.ogg"})
            QCOMPARE(readFile(mine), QByteArray("mine"));
        // Under the mounts: what the game had there before they were made.
        QCOMPARE(readFile(folder + "/mods/mod.pak"), QByteArray("hidden by the mount"));
        QCOMPARE(readFile(folder + "/deep/a/track.dat"), QByteArray("hidden by the mount"));
    }

    // A folder that holds another game's marker or mark, inside the game's
    // folder (an installation put there, or one under way): the uninstall
    // stops there and names it, whatever else goes; a running game there
    // keeps its files.
    void otherGamesFolderInsideStays()
    {
        const QString folder = gameDir(7);
        const QString inner = folder + "/game_8";
        const QString busy = folder + "/tools/game_9";
        makeGame(folder, 7, 5);
        makeGame(inner, 8, 3);
        writeFile(busy + "/part.dat", "x");
        QVERIFY(writeInstallPending(busy, 9));
        GamesService service;
        const UninstallEnd end = uninstallToEnd(service, 7);
        QCOMPARE(end.outcome, QStringLiteral("removed"));
        QCOMPARE(end.message, QStringLiteral("Another game's folder was left as it is: game_8, "
                                             "tools/game_9."));
        QCOMPARE(entriesOf(folder).filter(QRegularExpression("^(Game.exe|data)")), QStringList());
        QVERIFY(readInstallMarker(inner, 8));
        QVERIFY(QFileInfo::exists(inner + "/Game.exe"));
        QCOMPARE(entriesOf(inner + "/data").size(), 6);
        QCOMPARE(readFile(busy + "/part.dat"), QByteArray("x"));
        QVERIFY(!readInstallMarker(folder, 7));
        QVERIFY(!hasInstallPending(folder));
        // What stayed is no installation of game 7.
        QCOMPARE(service.localInstall(7).value("state").toString(), QString());
        QCOMPARE(service.localInstall(7).value("installed").toBool(), false);
    }

    // The player's saves and mods in a folder the launcher made for the
    // game go with it, but the question before the uninstall names them
    // first: every file the game's list does not name, but nothing of a
    // mount's or another game's folder inside, which stay. A folder
    // without a list (an earlier launcher's) can name none: the question
    // says that all of it goes; a folder the game shares with the player's
    // files names nothing, as they stay.
    void playersFilesAreNamedBeforeTheyGo()
    {
        const QString folder = gameDir(7);
        makeGame(folder, 7, 3);
        GamesService service;
        QVERIFY(service.uninstallNotice(7).contains("the whole folder is deleted"));
        QStringList listed{"Game.exe"};
        for (int i = 0; i < 3; ++i)
            listed << QStringLiteral("data/part%1/file%2.dat").arg(i).arg(i);
        QVERIFY(writeInstalledFiles(folder, listed));
        QCOMPARE(service.uninstallNotice(7), QString());

        writeFile(folder + "/saves/slot1.sav", "mine");
        writeFile(folder + "/saves/slot2.sav", "mine");
        writeFile(folder + "/data/mods/mine.pak", "mine");
        writeFile(folder + "/Screenshots/one.png", "mine");
        makeGame(folder + "/game_8", 8, 2);
        QCOMPARE(service.uninstallNotice(7),
                 QStringLiteral("These files are not the game's and are deleted with it: "
                                "Screenshots/one.png, data/mods/mine.pak, saves/slot1.sav and 1 "
                                "more."));
        QVERIFY(writeInstallMarker(folder, 7, "1.4.2", nullptr, true));
        QCOMPARE(service.uninstallNotice(7), QString());
    }

    // Files another part works on (an install or a check) are not deleted
    // under it; nor is anything while the game runs.
    void busyFilesAreLeftAlone()
    {
        const QString folder = gameDir(7);
        makeGame(folder, 7, 3);
        GamesService service;
        bool busy = true;
        service.setFilesInUseCheck([&](int gameId) { return busy && gameId == 7; });
        QCOMPARE(service.uninstallGame(7),
                 QStringLiteral("The game's files are being installed, updated or checked. "
                                "Cancel that or wait until it has finished, then uninstall the "
                                "game."));
        QVERIFY(readInstallMarker(folder, 7));
        QVERIFY(!hasInstallPending(folder));
        busy = false;
        QCOMPARE(uninstallToEnd(service, 7).outcome, QStringLiteral("removed"));
    }

    // The game's folder is a link, the player's or the launcher's, wherever
    // it leads: the question names the link and where it leads, and the
    // uninstall removes the link as said, never anything where it leads.
    // The game then reads as not installed, and the server is told so where
    // it read as installed.
    void linkGoesWhereverItLeads_data()
    {
        QTest::addColumn<QString>("leadsTo");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("theGames");
        QTest::newRow("ordinary folder without marker") << "ordinary" << true << false;
        QTest::newRow("another game's folder") << "otherGame" << true << false;
        QTest::newRow("the player's Documents") << "documents" << true << false;
        QTest::newRow("the game's own folder") << "own" << true << true;
        QTest::newRow("nowhere") << "nowhere" << false << false;
    }
    void linkGoesWhereverItLeads()
    {
        QFETCH(QString, leadsTo);
        QFETCH(bool, installed);
        QFETCH(bool, theGames);
        const QString link = gameDir(7);
        QString real = m_folder->root() + "/Elsewhere/" + leadsTo;
        if (leadsTo == "documents") {
            real = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            QVERIFY(isProtectedFolder(real));
        }
        if (leadsTo != "nowhere") {
            writeFile(real + "/letter.odt", "mine");
            writeFile(real + "/data/Game.exe", "start");
        }
        if (leadsTo == "otherGame")
            QVERIFY(writeInstallMarker(real, 8, "2.0"));
        if (leadsTo == "own")
            QVERIFY(writeInstallMarker(real, 7, "1.0"));
        QVERIFY(QFile::link(real, link));
        const QStringList before = entriesOf(real);
        // Of the player's Documents only what the test put there goes.
        auto tidy = qScopeGuard([&] {
            if (leadsTo == "documents") {
                QFile::remove(real + "/letter.odt");
                QDir(real).remove("data/Game.exe");
                QDir(real).rmdir("data");
            }
        });

        GamesService service;
        // What the page shows and asks with.
        const QVariantMap shown = service.localInstall(7);
        QCOMPARE(shown.value("installed").toBool(), installed);
        QCOMPARE(shown.value("linkTarget").toString(), real);
        QCOMPARE(service.uninstallNotice(7), QString());
        QCOMPARE(GameFolder::of(7).removal(), GameFolder::Removal::Link);
        QCOMPARE(GameFolder::of(7).removalRefusal(), QString());

        QSignalSpy ended(&service, &GamesService::uninstallEnded);
        const QString asked = shown.value("state").toString();
        QCOMPARE(service.uninstallGame(7, asked.isEmpty() ? QStringLiteral("notInstalled") : asked,
                                       shown.value("version").toString()),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("link"));
        QCOMPARE(ended.first().at(2).toString(),
                 (theGames ? QStringLiteral("Only the link %1 was removed. The game's files in "
                                            "%2, where it led, were not deleted.")
                           : QStringLiteral("Only the link %1 was removed. Nothing in %2, where "
                                            "it led, was deleted."))
                     .arg(link, real));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
        QCOMPARE(entriesOf(real), before);
        if (leadsTo == "otherGame")
            QVERIFY(readInstallMarker(real, 8));
        if (leadsTo != "nowhere")
            QVERIFY(!hasInstallPending(real));
        QCOMPARE(service.localInstall(7).value("installed").toBool(), false);
        QCOMPARE(service.localInstall(7).value("state").toString(), QString());
        if (installed) {
            QTRY_COMPARE(installReports(7), QList<QJsonObject>{removedReport()});
        } else {
            QTest::qWait(100);
            QCOMPARE(installReports(7), QList<QJsonObject>());
        }
    }

    // What the uninstall would do is known before the question: where it
    // would delete nothing (a folder the launcher cannot tell is the game's,
    // a link whose own path it never removes), the refusal is the one the
    // uninstall gives, and the uninstall changes nothing; where it would go
    // ahead, there is none.
    void uninstallRefusalIsKnownBeforeTheQuestion_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("the game's own folder") << "own" << QString();
        QTest::newRow("a folder without the game's marker")
            << "unmarked"
            << "The launcher cannot tell that %1 contains only this game, so it does not "
               "delete it. Please remove the game files yourself.";
        QTest::newRow("another game's folder")
            << "otherGame"
            << "The launcher cannot tell that %1 contains only this game, so it does not "
               "delete it. Please remove the game files yourself.";
        QTest::newRow("a link") << "link" << QString();
        QTest::newRow("a link whose own path is the player's Desktop")
            << "desktop"
            << "This folder is not deleted automatically: %1. Please remove the game files "
               "yourself.";
    }
    void uninstallRefusalIsKnownBeforeTheQuestion()
    {
        QFETCH(QString, folder);
        QFETCH(QString, refusal);
        QString path = gameDir(7);
        const QString real = m_folder->root() + "/Elsewhere/game";
        const bool link = folder == "link" || folder == "desktop";
        const QString filled = link ? real : path;
        writeFile(filled + "/Game.exe", "start");
        writeFile(filled + "/data/levels.pak", "levels");
        if (folder == "own" || link)
            QVERIFY(writeInstallMarker(filled, 7, "1.0"));
        if (folder == "otherGame")
            QVERIFY(writeInstallMarker(filled, 8, "2.0"));
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QVERIFY(isProtectedFolder(desktop));
        const bool hadDesktop = QFileInfo(desktop).isDir();
        auto tidy = qScopeGuard([&] {
            if (folder == "desktop") {
                QFile::remove(desktop);
                if (hadDesktop)
                    QDir().mkpath(desktop);
                Config::instance().setGameInstallDir(7, QString());
            }
        });
        if (folder == "desktop") {
            // The player keeps the game on another drive and its folder on
            // the Desktop, as a link.
            QVERIFY(!hadDesktop || QDir().rmdir(desktop));
            path = desktop;
            Config::instance().setGameInstallDir(7, path);
        }
        if (link)
            QVERIFY(QFile::link(real, path));
        const QStringList before = entriesOf(filled);

        GamesService service;
        const QVariantMap shown = service.localInstall(7);
        QCOMPARE(shown.value("installed").toBool(), true);
        QCOMPARE(shown.value("path").toString(), path);
        QCOMPARE(service.uninstallRefusal(7), refusal.isEmpty() ? QString() : refusal.arg(path));
        if (!refusal.isEmpty()) {
            QCOMPARE(service.uninstallNotice(7), QString());
            QSignalSpy ended(&service, &GamesService::uninstallEnded);
            QCOMPARE(service.uninstallGame(7, shown.value("state").toString(),
                                           shown.value("version").toString()),
                     refusal.arg(path));
            QTest::qWait(100);
            QVERIFY(ended.isEmpty());
            QCOMPARE(entriesOf(filled), before);
            QCOMPARE(QFileInfo(path).isSymLink(), link);
            QCOMPARE(service.localInstall(7), shown);
        }
    }
};

QUARNS_TEST_MAIN(TestGameUninstall)
#include "tst_gameuninstall.moc"
