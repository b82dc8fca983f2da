#include "DevServerFixture.h"
#include "LineProcess.h"
#include "PrivateMount.h"
#include "TestEnvironment.h"

#include "devserver/FilesArea.h"
#include "updates/DiskClaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

// What two launchers of one user share, each a process of its own in a
// login session of its own (one home and XDG folders, each its own runtime
// folder): one set of settings, which neither writes over the other's, and
// the disk, whose reserve they keep together.
class TestSharedByLaunchers : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> m_dev;
    FilesArea *m_files = nullptr;
    std::unique_ptr<QTemporaryDir> m_home;

    static QString driver() { return TestEnvironment::builtProgram("tests/updates/games_driver"); }
    static QString onSmallDisk()
    {
        return TestEnvironment::builtProgram("tests/updates/on_small_disk");
    }

    QString settingsFile() const
    {
        return m_home->path() + "/xdg_config_home/VazazaDadud/RerideDudaRuvedidi/"
                                "launcher_config.json";
    }

    // A game of two files of size bytes each.
    void host(int gameId, int size)
    {
        QStringList paths;
        for (const QString &path : {QStringLiteral("Game.exe"), QStringLiteral("data/base.pak")}) {
            m_files->addFile(QStringLiteral("games/%1/%2").arg(gameId).arg(path),
                             QByteArray(size, char('a' + gameId)));
            paths.append(path);
        }
        m_files->setGameManifest(gameId, m_files->manifestForHostedGame(gameId, "1.0.0", paths));
    }

    int fileRequests(int gameId) const
    {
        int n = 0;
        for (const DevRequest &request : m_dev->server().requests())
            n += request.path.startsWith(QStringLiteral("/files/games/%1/").arg(gameId)) ? 1 : 0;
        return n;
    }

    // Starts a launcher (through wrapper, when given) with a runtime folder
    // of its own, its games folder set and signed in.
    bool start(LineProcess &launcher, const QString &session, const QString &games,
               const QStringList &wrapper = {})
    {
        const QString runtime = m_home->path() + "/run-" + session;
        if (!QDir().mkpath(runtime) ||
            !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        launcher.setVariable("XDG_RUNTIME_DIR", runtime);
        const bool started =
            wrapper.isEmpty()
                ? launcher.start(driver())
                : launcher.start(onSmallDisk(),
                                 wrapper + QStringList{QFileInfo(driver()).absoluteFilePath()});
        if (!started)
            return false;
        launcher.command("games " + games);
        if (launcher.waitFor("games").isEmpty())
            return false;
        launcher.command("login two@sessions.test pw-sessions-1");
        return launcher.waitFor("login").value("ok").toBool();
    }

    static QJsonObject ask(LineProcess &launcher, const QString &command)
    {
        launcher.command(command);
        return launcher.waitFor(command.section(' ', 0, 0));
    }

    // Asks until the launcher's answer has the field as expected (what the
    // other launcher wrote is read in when the file changes on disk).
    static bool answers(LineProcess &launcher, const QString &command, const QString &field,
                        const QJsonValue &expected)
    {
        return QTest::qWaitFor([&] { return ask(launcher, command).value(field) == expected; },
                               10000);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY2(QFile::exists(driver()), "games_driver is built with this test");
        m_dev = std::make_unique<DevServerFixture>();
        QVERIFY(m_dev->isRunning());
        m_files = m_dev->server().area<FilesArea>();
        m_dev->server().accounts().addUser("two@sessions.test", "pw-sessions-1", "Two");
        m_home = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/homeXXXXXX");
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        m_home.reset();
        m_dev.reset();
    }

    // Both launchers came up with the settings as they were; each then
    // changes a setting of its own: both stand, in the file and in each
    // launcher, after both saved. The game installed into a folder the user
    // chose is not lost to "Not installed" while its files stay.
    void settingsOfBothStand_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("a game's folder each") << "folder";
        QTest::newRow("a language and a game's folder") << "language";
    }
    void settingsOfBothStand()
    {
        QFETCH(QString, first);
        host(1, 20000);
        host(2, 20000);
        const QString games = m_home->path() + "/Games";
        const QString chosen = m_home->path() + "/Chosen/game_2";
        LineProcess a(m_home->path(), m_dev->server());
        LineProcess b(m_home->path(), m_dev->server());
        QVERIFY(start(a, "a", games));
        QVERIFY(start(b, "b", games));

        if (first == "folder") {
            QCOMPARE(ask(a, "folder 2 " + chosen).value("folder").toString(), chosen);
            QCOMPARE(ask(a, "install 2").value("started").toBool(), true);
            QVERIFY(!a.waitFor("installed", {{"game", 2}}).isEmpty());
        } else {
            QCOMPARE(ask(a, "language de").value("language").toString(), "de");
        }
        QCOMPARE(ask(b, "install 1").value("started").toBool(), true);
        QVERIFY(!b.waitFor("installed", {{"game", 1}}).isEmpty());

        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject folders = saved.value("game_install_paths").toObject();
        QCOMPARE(folders.value("1").toString(), games + "/game_1");
        if (first == "folder") {
            QCOMPARE(folders.value("2").toString(), chosen);
            QVERIFY(QFile::exists(chosen + "/data/base.pak"));
            for (LineProcess *launcher : {&a, &b})
                QVERIFY(answers(*launcher, "state 2", "state", "installed"));
        } else {
            QCOMPARE(saved.value("ui_language").toString(), "de");
            QVERIFY(answers(b, "settings", "language", "de"));
        }
        QVERIFY(answers(a, "state 1", "state", "installed"));
        QVERIFY(answers(b, "state 1", "state", "installed"));
    }

    // The first launcher's disk holds each sync of the settings 3 s (busy
    // with an install, a USB drive, a home on the network) while the second
    // sets another game's folder: both launchers answer at once while the
    // saves wait, and both changes stand in the file, in both launchers and
    // in a launcher started after.
    void aSlowDiskLosesNoChangeAndStopsNoWindow()
    {
        const QString games = m_home->path() + "/Games";
        const QString one = m_home->path() + "/One/game_1";
        const QString two = m_home->path() + "/Two/game_2";
        LineProcess a(m_home->path(), m_dev->server());
        LineProcess b(m_home->path(), m_dev->server());
        QVERIFY(start(a, "a", games));
        QVERIFY(start(b, "b", games));
        QVERIFY(answers(a, "settings", "pending", false));
        QVERIFY(answers(b, "settings", "pending", false));
        const int savesOfA = ask(a, "settings").value("saves").toInt();
        const int savesOfB = ask(b, "settings").value("saves").toInt();
        QVERIFY(!ask(a, "slowdisk 3000").isEmpty());

        QCOMPARE(ask(a, "folder 1 " + one).value("folder").toString(), one);
        QCOMPARE(ask(b, "folder 2 " + two).value("folder").toString(), two);
        // Both answer while their saves wait for the disk and the lock.
        QVERIFY(!ask(a, "ping").isEmpty());
        QVERIFY(!a.saw("saved", {{"n", savesOfA + 1}}));
        QVERIFY(!ask(b, "ping").isEmpty());
        QVERIFY(!b.saw("saved", {{"n", savesOfB + 1}}));

        const QJsonObject both{{"1", one}, {"2", two}};
        QVERIFY(answers(a, "settings", "folders", both));
        QVERIFY(answers(b, "settings", "folders", both));
        QVERIFY(answers(a, "settings", "pending", false));
        QVERIFY(answers(b, "settings", "pending", false));
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(
            QJsonDocument::fromJson(file.readAll()).object().value("game_install_paths").toObject(),
            both);
        QVERIFY(!a.log().contains("without waiting"));
        QVERIFY(!b.log().contains("without waiting"));

        LineProcess later(m_home->path(), m_dev->server());
        QVERIFY(start(later, "later", games));
        QCOMPARE(ask(later, "settings").value("folders").toObject(), both);
    }

    // The settings' lock file cannot be used (a link that leads nowhere, a
    // folder in its place): of 200 rapid changes in each launcher, none is
    // lost, and each launcher says so once.
    void anUnusableLockLosesNoChange_data()
    {
        QTest::addColumn<QString>("lockFile");
        QTest::newRow("a link that leads nowhere") << "link";
        QTest::newRow("a folder") << "folder";
    }
    void anUnusableLockLosesNoChange()
    {
        QFETCH(QString, lockFile);
        constexpr int kEach = 200;
        const QString lock = settingsFile() + ".lock";
        QVERIFY(QDir().mkpath(QFileInfo(lock).absolutePath()));
        if (lockFile == "link")
            QVERIFY(QFile::link(m_home->path() + "/nowhere/lock", lock));
        else
            QVERIFY(QDir().mkpath(lock));
        const QString games = m_home->path() + "/Games";
        LineProcess a(m_home->path(), m_dev->server());
        LineProcess b(m_home->path(), m_dev->server());
        QVERIFY(start(a, "a", games));
        QVERIFY(start(b, "b", games));

        a.command(QStringLiteral("folders 1 %1 /mine").arg(kEach));
        b.command(QStringLiteral("folders %1 %2 /theirs").arg(kEach + 1).arg(2 * kEach));
        QVERIFY(!a.waitFor("folders").isEmpty());
        QVERIFY(!b.waitFor("folders").isEmpty());
        QJsonObject all;
        for (int id = 1; id <= 2 * kEach; ++id)
            all.insert(QString::number(id),
                       QStringLiteral("%1/game_%2").arg(id <= kEach ? "/mine" : "/theirs").arg(id));
        QVERIFY(answers(a, "settings", "pending", false));
        QVERIFY(answers(b, "settings", "pending", false));
        QVERIFY(answers(a, "settings", "folders", all));
        QVERIFY(answers(b, "settings", "folders", all));
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(
            QJsonDocument::fromJson(file.readAll()).object().value("game_install_paths").toObject(),
            all);
        for (LineProcess *launcher : {&a, &b})
            QCOMPARE(launcher->log().count("The lock file " + lock.toUtf8() + " cannot be used"),
                     1);
        QCOMPARE(QFileInfo(lock).isSymLink(), lockFile == "link");
    }

    // Two installations on one small disk, one in each launcher, that do
    // not fit together: the second is refused before its first byte, as it
    // would be in one launcher, since the first one's claim is seen. Once
    // the first launcher is gone (killed: it says nothing), its claim is
    // gone too, and the second goes through.
    void installsOfBothKeepTheDisksReserve()
    {
        constexpr qint64 kMiB = 1024 * 1024;
        QVERIFY2(QFile::exists(onSmallDisk()), "on_small_disk is built with this test");
        const QString disk = m_home->path() + "/Disk";
        QVERIFY(QDir().mkpath(disk));
        const QStringList mount{"mount", disk, QString::number(DiskClaim::kReserve + 3 * kMiB)};
        {
            QProcess probe;
            probe.start(onSmallDisk(), mount + QStringList{"/bin/true"});
            QVERIFY(probe.waitForFinished(10000));
            if (probe.exitCode() == kNoPrivateMount)
                QSKIP("no file system of its own can be mounted here");
            QCOMPARE(probe.exitCode(), 0);
        }
        // Each game takes 2 MiB of the 3 MiB beyond the reserve.
        host(1, int(kMiB));
        host(2, int(kMiB));
        LineProcess a(m_home->path(), m_dev->server());
        LineProcess b(m_home->path(), m_dev->server());
        QVERIFY(start(a, "a", disk, mount));
        QVERIFY(start(b, "b", disk, {"join", QString::number(a.processId())}));

        m_files->setStalled(true);
        QCOMPARE(ask(a, "install 1").value("started").toBool(), true);
        // Claimed before its first file is asked for.
        QTRY_VERIFY(fileRequests(1) > 0);
        QCOMPARE(ask(b, "install 2").value("started").toBool(), true);
        const QJsonObject refused = b.waitFor("error", {{"game", 2}});
        QVERIFY2(refused.value("text").toString().startsWith("There is not enough disk space in " +
                                                             disk +
                                                             "/game_2 to install this "
                                                             "game: its files take 2.1 MB"),
                 qPrintable(refused.value("text").toString()));
        QVERIFY(refused.value("text").toString().endsWith(
            "2.1 MB more is set aside there for the downloads running now."));
        QCOMPARE(fileRequests(2), 0);
        QCOMPARE(ask(b, "state 2").value("state").toString(), QString());

        // A crash of the first launcher takes its claim along.
        QVERIFY(::kill(pid_t(a.processId()), SIGKILL) == 0);
        QVERIFY(a.waitForExit());
        m_files->setStalled(false);
        QCOMPARE(ask(b, "install 2").value("started").toBool(), true);
        QVERIFY(!b.waitFor("installed", {{"game", 2}}).isEmpty());
        QCOMPARE(ask(b, "state 2").value("state").toString(), "installed");
    }
};

QUARNS_TEST_MAIN(TestSharedByLaunchers)
#include "tst_sharedbylaunchers.moc"
