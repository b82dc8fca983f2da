#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "platform/FileLock.h"
#include "platform/ProcessWatch.h"
#include "services/RunningGames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>

// The record of running games that the launchers of one user share: merged
// in turn, never written through a link.
class TestRunningGames : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_games;

    QString gameDir(int id) const { return m_games + QStringLiteral("/game_%1").arg(id); }

    static void writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), data.size());
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A start file that runs until the test's folder or the test is gone.
    void writeGame(int id)
    {
        const QByteArray script = "#!/bin/sh\nwhile [ -d '" + m_root->path().toUtf8() +
                                  "' ] && kill -0 " +
                                  QByteArray::number(QCoreApplication::applicationPid()) +
                                  " 2>/dev/null; do sleep 0.05; done\n";
        writeFile(gameDir(id) + "/Game.exe", script);
        QFile::setPermissions(gameDir(id) + "/Game.exe",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static QList<int> sorted(QList<int> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    static QList<int> recordedGames()
    {
        QList<int> ids;
        const QJsonArray games = QJsonDocument::fromJson(readFile(RunningGames::recordPath()))
                                     .object()
                                     .value("games")
                                     .toArray();
        for (const QJsonValue &game : games)
            ids.append(game.toObject().value("game_id").toInt());
        return sorted(ids);
    }

private Q_SLOTS:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/gamesXXXXXX");
        m_games = m_root->path() + "/Games";
        QDir().mkpath(m_games);
        Config::instance().setInstallPath(m_games);
        QDir().mkpath(QFileInfo(RunningGames::recordPath()).absolutePath());
        QFile::remove(RunningGames::recordPath());
        QFile::remove(RunningGames::recordLockPath());
    }

    void cleanup() { m_root.reset(); }

    // Two launchers start games at the same moment. The second one waits
    // while the first merges the record (it holds the lock), then reads
    // what the first wrote and adds its own game: neither game is lost.
    void twoLaunchersMergeInTurn()
    {
        writeGame(7);
        writeGame(8);
        QProcess otherGame;
        otherGame.start(gameDir(7) + "/Game.exe", {});
        QVERIFY(otherGame.waitForStarted());
        const qint64 otherPid = otherGame.processId();

        FileLock otherLauncher(RunningGames::recordLockPath());
        QVERIFY(otherLauncher.lock(0));

        QString launched = QStringLiteral("not started");
        std::unique_ptr<QThread> launcher(QThread::create([&launched] {
            RunningGames games;
            games.setRecordLockWait(60000);
            launched = games.launch(8, QStringLiteral("Game.exe"));
        }));
        launcher->start();
        // Not its own list over the other's: it waits.
        QVERIFY(!launcher->wait(300));

        const QJsonObject otherEntry{
            {"game_id", 7},
            {"pid", otherPid},
            {"start_time", QString::number(WatchedProcess::startTimeOf(otherPid))},
            {"boot_id", QString::fromLatin1(WatchedProcess::bootId())},
            {"start_file", "Game.exe"}};
        writeFile(RunningGames::recordPath(),
                  QJsonDocument(QJsonObject{{"games", QJsonArray{otherEntry}}}).toJson());
        otherLauncher.unlock();
        QVERIFY(launcher->wait(20000));
        QCOMPARE(launched, QString());
        QCOMPARE(recordedGames(), (QList<int>{7, 8}));

        // The next launcher takes both back.
        RunningGames next;
        QCOMPARE(sorted(next.gameIds()), (QList<int>{7, 8}));
        QCOMPARE(next.processId(7), otherPid);
        QVERIFY(next.stop(7));
        QVERIFY(next.stop(8));
        QVERIFY(otherGame.waitForFinished(10000));
        QVERIFY(!QFile::exists(RunningGames::recordPath()));
    }

    // A link planted at the record (or at its lock) leads the launcher's
    // write nowhere: the link is replaced by the record, and the file it
    // named keeps its bytes and its mode.
    void linkAtTheRecordIsReplaced()
    {
        writeGame(7);
        const QString victim = m_root->path() + "/victim.txt";
        writeFile(victim, "precious\n");
        QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0644) == 0);
        QVERIFY(QFile::link(victim, RunningGames::recordPath()));
        QVERIFY(QFile::link(victim, RunningGames::recordLockPath()));

        LogCapture log;
        RunningGames games;
        QVERIFY(log.contains("The record of running games is a link - ignored"));
        QCOMPARE(games.launch(7, QStringLiteral("Game.exe")), QString());
        const QFileInfo record(RunningGames::recordPath());
        QVERIFY(!record.isSymLink());
        QVERIFY(record.isFile());
        QCOMPARE(recordedGames(), QList<int>{7});
        QCOMPARE(readFile(victim), "precious\n");
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(victim).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));

        QVERIFY(games.stop(7));
        QVERIFY(!QFileInfo::exists(RunningGames::recordPath()));
        QCOMPARE(readFile(victim), "precious\n");
    }
};

QUARNS_TEST_MAIN(TestRunningGames)
#include "tst_runninggames.moc"
