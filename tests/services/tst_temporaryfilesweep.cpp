#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/Config.h"
#include "platform/AtomicFile.h"
#include "platform/AutostartEntry.h"
#include "platform/ProcessWatch.h"
#include "services/TemporaryFileSweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

QStringList entriesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A process id that no process has any more.
qint64 endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

QString temporaryName(const QString &target, qint64 pid, quint64 startTime,
                      const QString &letters = QStringLiteral("aB3dE9"))
{
    return QStringLiteral("%1.quarns-tmp-%2-%3-%4")
        .arg(target)
        .arg(pid)
        .arg(startTime)
        .arg(letters);
}

// Leaves a temporary file behind the way a killed launcher does: the
// process dies between writing and the final rename.
QString killedWrite(const QString &target, const QByteArray &bytes)
{
    const pid_t child = ::fork();
    if (child == 0) {
        AtomicFileWriter writer(target);
        if (writer.open() && writer.write(bytes))
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status))
        return {};
    const QString folder = QFileInfo(target).absolutePath();
    for (const QString &name : entriesOf(folder)) {
        qint64 pid = 0;
        if (isWriteTemporaryName(name, &pid) && pid == child)
            return folder + QLatin1Char('/') + name;
    }
    return {};
}

} // namespace

// The temporary files that writes of a killed launcher leave behind are
// removed at the next start, in the folders the launcher writes, and nothing
// else is: not a user's file, not a write still under way.
class TestTemporaryFileSweep : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    QString path(const QString &name) const { return m_folder->filePath(name); }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
    }
    void cleanup() { m_folder.reset(); }

    void temporaryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("the writer's")
            << "launcher_config.json.quarns-tmp-4242-99-aZ09bY" << true << qint64(4242);
        QTest::newRow("without a start time")
            << "Game.exe.quarns-tmp-7-0-abcdef" << true << qint64(7);
        QTest::newRow("a user's backup") << "Game.exe.backup" << false << qint64(0);
        QTest::newRow("the old writer's shape")
            << "launcher_config.json.aZ09bY" << false << qint64(0);
        QTest::newRow("no name before the mark") << ".quarns-tmp-7-1-abcdef" << false << qint64(0);
        QTest::newRow("five letters") << "a.quarns-tmp-7-1-abcde" << false << qint64(0);
        QTest::newRow("something after") << "a.quarns-tmp-7-1-abcdef.txt" << false << qint64(0);
        QTest::newRow("no process") << "a.quarns-tmp-x-1-abcdef" << false << qint64(0);
        QTest::newRow("process 0") << "a.quarns-tmp-0-1-abcdef" << false << qint64(0);
        QTest::newRow("not letters") << "a.quarns-tmp-7-1-abc_ef" << false << qint64(0);
    }
    void temporaryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        QFETCH(qint64, pid);
        qint64 writer = 0;
        QCOMPARE(isWriteTemporaryName(name, &writer), ours);
        QCOMPARE(writer, pid);
    }

    // The writer's temporary file names this process; a name too long to
    // take the mark is shortened, and the write still goes through.
    void writerMarksItsTemporaryFile()
    {
        const QString target = path("settings.json");
        {
            AtomicFileWriter writer(target);
            QVERIFY(writer.open());
            const QStringList names = entriesOf(m_folder->path());
            QCOMPARE(names.size(), 1);
            qint64 pid = 0;
            quint64 startTime = 0;
            QVERIFY2(isWriteTemporaryName(names.first(), &pid, &startTime),
                     qPrintable(names.first()));
            QVERIFY(names.first().startsWith("settings.json."));
            QCOMPARE(pid, qint64(::getpid()));
            QCOMPARE(startTime, WatchedProcess::startTimeOf(::getpid()));
        }
        QVERIFY(entriesOf(m_folder->path()).isEmpty());

        // 250 bytes of name, the last letters two bytes each.
        const QString longName = QString(240, QLatin1Char('n')) + QString(5, QChar(0xe4));
        QCOMPARE(QFile::encodeName(longName).size(), 250);
        AtomicFileWriter writer(path(longName));
        QVERIFY(writer.open());
        const QStringList names = entriesOf(m_folder->path());
        QCOMPARE(names.size(), 1);
        QVERIFY(QFile::encodeName(names.first()).size() <= 255);
        QVERIFY(isWriteTemporaryName(names.first()));
        QVERIFY(writer.write("whole"));
        QVERIFY(writer.commit());
        QCOMPARE(readFile(path(longName)), QByteArray("whole"));
        QCOMPARE(entriesOf(m_folder->path()), QStringList{longName});
    }

    // Only the writer's files of processes that are gone go: a write still
    // under way (this process, or another that runs) stays, a process id
    // that another program has taken since does not keep a file, and a
    // user's files, links and folders stay whatever their names.
    void onlyAbandonedTemporariesGo()
    {
        QProcess other;
        other.start("sleep", {"30"});
        QVERIFY(other.waitForStarted());
        const quint64 otherStart = WatchedProcess::startTimeOf(other.processId());
        const qint64 self = ::getpid();
        const quint64 selfStart = WatchedProcess::startTimeOf(self);
        const qint64 ended = endedProcessId();

        const QString abandoned = temporaryName("a.json", ended, 12345);
        const QString abandonedNoStart = temporaryName("b.json", ended, 0);
        const QString reusedId = temporaryName("c.json", other.processId(), otherStart + 1);
        const QString ownWrite = temporaryName("d.json", self, selfStart);
        const QString otherWrite = temporaryName("e.json", other.processId(), otherStart);
        const QStringList users{"a.json", "Game.exe.backup", "notes.aZ09bY",
                                "f.quarns-tmp-1-2-abcdef.txt"};
        writeFile(path(abandoned), QByteArray(1000, 'x'));
        writeFile(path(abandonedNoStart), QByteArray(24, 'x'));
        writeFile(path(reusedId), QByteArray(100, 'x'));
        writeFile(path(ownWrite), "mine");
        writeFile(path(otherWrite), "theirs");
        for (const QString &name : users)
            writeFile(path(name), "user");
        // A folder and a link with the writer's names, and a link to a folder
        // outside that holds an abandoned file.
        QVERIFY(QDir().mkpath(path(temporaryName("folder", ended, 1))));
        QVERIFY(QFile::link(path("a.json"), path(temporaryName("link", ended, 1))));
        QTemporaryDir outside;
        const QString outsideFile = outside.filePath(temporaryName("x", ended, 1));
        writeFile(outsideFile, "outside");
        QVERIFY(QFile::link(outside.path(), path("elsewhere")));
        // Below, only for a recursive sweep.
        const QString nested = "game/data/" + temporaryName("pak0", ended, 1);
        writeFile(path(nested), QByteArray(10, 'x'));

        TemporarySweep shallow = removeAbandonedWriteTemporaries(m_folder->path(), false);
        QCOMPARE(shallow.removed, 3);
        QCOMPARE(shallow.bytes, qint64(1124));
        QCOMPARE(shallow.failed, 0);
        QStringList left = users;
        left << ownWrite << otherWrite << temporaryName("folder", ended, 1)
             << temporaryName("link", ended, 1) << "elsewhere"
             << "game";
        left.sort();
        QCOMPARE(entriesOf(m_folder->path()), left);
        QVERIFY(QFile::exists(path(nested)));
        QVERIFY(QFile::exists(outsideFile));

        TemporarySweep deep = removeAbandonedWriteTemporaries(m_folder->path(), true);
        QCOMPARE(deep.removed, 1);
        QVERIFY(!QFile::exists(path(nested)));
        QVERIFY(QFile::exists(outsideFile));
        QCOMPARE(entriesOf(m_folder->path()), left);

        // Once the other process has ended, its file goes too.
        other.kill();
        QVERIFY(other.waitForFinished());
        QCOMPARE(removeAbandonedWriteTemporaries(m_folder->path(), false).removed, 1);
        QVERIFY(!QFile::exists(path(otherWrite)));
        QVERIFY(QFile::exists(path(ownWrite)));
    }

    // A write cut off by a kill leaves its temporary file, which the next
    // start removes; the old file stays as it was.
    void killedWriteIsClearedAway()
    {
        const QString target = path("game_7/bin/pak0.dat");
        writeFile(target, "as it was");
        const QString left = killedWrite(target, QByteArray(4096, 'n'));
        QVERIFY(!left.isEmpty());
        QCOMPARE(QFileInfo(left).size(), 4096);
        QCOMPARE(readFile(target), QByteArray("as it was"));

        TemporaryFileSweep::Plan plan;
        plan.gamesRoot = m_folder->path();
        const TemporaryFileSweep::Result result = TemporaryFileSweep::sweep(plan);
        QCOMPARE(result.removed, 1);
        QCOMPARE(result.bytes, qint64(4096));
        QVERIFY(!QFile::exists(left));
        QCOMPARE(readFile(target), QByteArray("as it was"));
    }

    // The launcher's folders: its configuration folder with what lies below
    // it, beside the autostart entry, every game folder in the games root
    // and each folder chosen for a game, walked off the GUI thread. Nothing
    // else: not the games root's own files, not a linked game folder, not a
    // chosen folder that is no game's folder (the home folder).
    void launcherFoldersAreSwept()
    {
        const qint64 ended = endedProcessId();
        const QString root = path("Games");
        const QString chosen = path("elsewhere/game_8");
        const QString configFolder =
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const QString autostartFolder = QFileInfo(AutostartEntry::filePath()).absolutePath();
        Config &config = Config::instance();
        config.setInstallPath(root);
        config.setGameInstallDir(8, chosen);
        config.setGameInstallDir(9, QDir::homePath());

        const QStringList removed{
            configFolder + "/" + temporaryName("launcher_config.json", ended, 1),
            configFolder + "/messenger/5/chats/" + temporaryName("9.bin", ended, 1),
            autostartFolder + "/" + temporaryName("RerideDudaRuvedidi.desktop", ended, 1),
            root + "/game_7/bin/" + temporaryName("Game.exe", ended, 1),
            chosen + "/" + temporaryName(".quarns-game.json", ended, 1),
        };
        QTemporaryDir linked;
        const QStringList kept{
            root + "/" + temporaryName("loose", ended, 1),
            root + "/notgame_7/" + temporaryName("x", ended, 1),
            linked.filePath(temporaryName("y", ended, 1)),
            QDir::homePath() + "/" + temporaryName("z", ended, 1),
        };
        for (const QString &file : removed + kept)
            writeFile(file, "x");
        QVERIFY(QFile::link(linked.path(), root + "/game_10"));

        const TemporaryFileSweep::Plan plan = TemporaryFileSweep::launcherPlan();
        LogCapture log;
        TemporaryFileSweep sweep;
        QSignalSpy finished(&sweep, &Job::ended);
        QVERIFY(sweep.start(plan));
        QVERIFY(sweep.isRunning());
        QVERIFY(!sweep.start(plan));
        QVERIFY(finished.wait());
        QCOMPARE(finished.first().first().value<Job::Status>(), Job::Status::Succeeded);
        QCOMPARE(sweep.result().removed, removed.size());
        for (const QString &file : removed)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        for (const QString &file : kept) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QFile::remove(file);
        }
        QVERIFY(log.contains("Removed 1 temporary files (1 bytes) of interrupted writes in " +
                             QFileInfo(root + "/game_7").canonicalFilePath()));

        config.setGameInstallDir(8, QString());
        config.setGameInstallDir(9, QString());
        config.setInstallPath(QString());
    }

    // Stopping the launcher stops the walk: the destructor waits for it.
    void cancelEndsTheWalk()
    {
        for (int i = 0; i < 200; ++i)
            QVERIFY(QDir().mkpath(path(QStringLiteral("game_1/%1/a/b").arg(i))));
        TemporaryFileSweep::Plan plan;
        plan.gamesRoot = m_folder->path();
        TemporaryFileSweep sweep;
        QSignalSpy ended(&sweep, &Job::ended);
        QVERIFY(sweep.start(plan));
        sweep.cancel();
        QVERIFY(ended.wait());
        QVERIFY(sweep.hasEnded());
        QVERIFY(sweep.start(plan)); // a new run after the end
    }
};

QUARNS_TEST_MAIN(TestTemporaryFileSweep)
#include "tst_temporaryfilesweep.moc"
