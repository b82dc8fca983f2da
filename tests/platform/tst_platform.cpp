/*
 * Tests the platform helpers against the real system, with actual locks, local sockets and started
 * programs. Results are looked at from outside: file modes through stat, the quit socket through a
 * plain QLocalSocket, and a started program through the file it leaves behind. Since such programs
 * run detached, the tests wait for that file with a time limit. The scripts write under a .part
 * name and rename at the end, so a file that exists under its final name is complete.
 */
#include "TestEnvironment.h"

#include "platform/DetachedProcess.h"
#include "platform/FileIdentity.h"
#include "platform/InstanceLock.h"
#include "platform/QuitRequestChannel.h"
#include "platform/RuntimeDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

class TestPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runtimeDirFollowsXdg()
    {
        QCOMPARE(runtimeDirectory(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    }

    void lockIsExclusive()
    {
        QCOMPARE(InstanceLock::acquire("k-exclusive"), InstanceLock::Result::Acquired);
        // The refusal also applies within one process: a second request for a held name fails,
        // though the holder is the caller itself. Nothing here lets go of the locks, so other
        // tests should use other names.
        QCOMPARE(InstanceLock::acquire("k-exclusive"), InstanceLock::Result::HeldElsewhere);
        QCOMPARE(InstanceLock::acquire("k-other"), InstanceLock::Result::Acquired);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(runtimeDirectory() + "/k-exclusive.lock"), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void handOverSocketLivesInRuntimeDir()
    {
        QCOMPARE(InstanceLock::handOverSocketPath("abc"), runtimeDirectory() + "/abc");
        QVERIFY(QuitRequestListener::socketPath() != InstanceLock::handOverSocketPath("abc"));
    }

    // Only the request line counts; other data never quits.
    void quitListener()
    {
        QuitRequestListener listener;
        QVERIFY(listener.listen());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(QuitRequestListener::socketPath()), &st), 0);
        // The group and other bits must be clear, so that other users cannot connect. The owner's
        // bits are left open here, unlike for the lock file above, whose mode must be exactly
        // 0600.
        QCOMPARE(st.st_mode & 077, 0u);

        QSignalSpy quit(&listener, &QuitRequestListener::quitRequested);
        QLocalSocket other;
        other.connectToServer(QuitRequestListener::socketPath());
        QVERIFY(other.waitForConnected(1000));
        // "quitting" begins with the request word, so a listener that compared just the start of a
        // line would count two. All three lines arrive in one write and have to be split by the
        // listener.
        other.write("show\nquitting\nquit\n");
        QTRY_COMPARE(quit.count(), 1);

        QVERIFY(sendQuitRequest());
        QTRY_COMPARE(quit.count(), 2);
    }

    // A second listener of the same user does not steal a live socket.
    void liveListenerIsKept()
    {
        QuitRequestListener first;
        QVERIFY(first.listen());
        // The first listener lives until the end of the function, so its socket still answers when
        // the second one tries.
        QuitRequestListener second;
        QVERIFY(!second.listen());
        QVERIFY(second.errorString().contains("already listens"));
    }

    // What runs is the file that was opened and checked: a program swapped
    // in under its name afterwards never runs.
    void startFromOpenFileRunsTheCheckedFile_data()
    {
        QTest::addColumn<QString>("swap");
        QTest::newRow("unchanged") << "";
        QTest::newRow("renamed over") << "rename";
        QTest::newRow("link put in its place") << "link";
        QTest::newRow("removed") << "remove";
    }
    void startFromOpenFileRunsTheCheckedFile()
    {
        QFETCH(QString, swap);
        QTemporaryDir dir;
        const QString path = dir.filePath("Setup");
        // The script writes its name and arguments to a file named after itself, so the file that
        // appears tells which of the two programs ran.
        const auto script = [&](const QString &who) {
            return QByteArray("#!/bin/sh\necho \"") + who.toUtf8() + " $*\" > '" +
                   QFile::encodeName(dir.filePath(who + ".part")) + "'\nmv '" +
                   QFile::encodeName(dir.filePath(who + ".part")) + "' '" +
                   QFile::encodeName(dir.filePath(who)) + "'\n";
        };
        // The file is closed when the lambda returns. That matters because Linux refuses to run a
        // program that is still open for writing.
        const auto write = [](const QString &file, const QByteArray &bytes) {
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() &&
                   f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner);
        };
        QVERIFY(write(path, script("checked")));
        // The descriptor stays tied to this file itself, not to its name. It still leads to the
        // first script after the name has been given to another file or removed.
        QFile checked(path);
        QVERIFY(checked.open(QIODevice::ReadOnly));
        QVERIFY(write(dir.filePath("other"), script("swapped")));
        // For "unchanged" the column is empty and no branch is taken. In the other rows the path
        // afterwards names the second script, or nothing.
        if (swap == "rename")
            QCOMPARE(::rename(QFile::encodeName(dir.filePath("other")).constData(),
                              QFile::encodeName(path).constData()),
                     0);
        else if (swap == "link")
            QVERIFY(QFile::remove(path) && QFile::link(dir.filePath("other"), path));
        else if (swap == "remove")
            QVERIFY(QFile::remove(path));

        QVERIFY(startDetachedFromFile(checked.handle(), path, {"/SILENT", "two words"}));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath("checked")), 10000);
        QFile out(dir.filePath("checked"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("checked /SILENT two words\n"));
        QVERIFY(!QFileInfo::exists(dir.filePath("swapped")));
    }

    void startFromABadDescriptorFails()
    {
        // The path names a program that would run, so the failure shows that the descriptor
        // decides and that there is no falling back to the name.
        QVERIFY(!startDetachedFromFile(-1, "/bin/true", {}));
        QTemporaryDir dir;
        QFile notRunnable(dir.filePath("data"));
        // Created without permission to execute and without a #! line. It is reopened for reading,
        // so the descriptor itself is valid and the refusal comes from the file.
        QVERIFY(notRunnable.open(QIODevice::WriteOnly));
        notRunnable.write("no program");
        notRunnable.close();
        QVERIFY(notRunnable.open(QIODevice::ReadOnly));
        QVERIFY(!startDetachedFromFile(notRunnable.handle(), notRunnable.fileName(), {}));
    }

    // A detached start reports the program's own process id (not that of
    // the process between), runs it in the working folder with the
    // arguments as they are, and gives the system's reason when the start
    // fails.
    void startDetachedReportsItsProgram()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath("program");
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The names are relative, so the file appears in whatever folder the program runs in. $$
        // is the shell's own process id, which is compared with the reported one.
        file.write("#!/bin/sh\necho \"$$ $(pwd) $*\" > started.part\nmv started.part started\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
        QVERIFY(QDir().mkpath(dir.filePath("work")));

        qint64 pid = 0;
        // Starts at -1 so that the 0 checked below must have been written by the call.
        int error = -1;
        QVERIFY(startDetachedProcess(program, {"one", "two words"}, dir.filePath("work"), &pid,
                                     &error));
        QCOMPARE(error, 0);
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath("work/started")), 10000);
        QFile out(dir.filePath("work/started"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The expected folder has its links resolved, to match the path that the script's pwd
        // prints.
        QCOMPARE(QString::fromUtf8(out.readAll()),
                 QStringLiteral("%1 %2 one two words\n")
                     .arg(pid)
                     .arg(QFileInfo(dir.filePath("work")).canonicalFilePath()));

        QVERIFY(!startDetachedProcess(program, {}, dir.filePath("missing"), &pid, &error));
        QCOMPARE(error, ENOENT);
        // Truncating keeps the permission to execute, so the start fails over the content:
        // ENOEXEC, not EACCES. It also means that the file is not handed to a shell instead, as
        // execvp would do.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("no program\n");
        file.close();
        QVERIFY(!startDetachedProcess(program, {}, QString(), &pid, &error));
        QCOMPARE(error, ENOEXEC);
        QVERIFY(!startDetachedProcess(dir.filePath("absent"), {}, QString(), &pid, &error));
        QCOMPARE(error, ENOENT);
    }

    // The started program holds none of the launcher's descriptors: a lock
    // the launcher lets go of right after the start is free at once, whether
    // its descriptor had close-on-exec or not.
    void startedProgramHoldsNoneOfTheLaunchersFiles_data()
    {
        QTest::addColumn<bool>("closeOnExec");
        QTest::newRow("close-on-exec") << true;
        QTest::newRow("inherited") << false;
    }
    void startedProgramHoldsNoneOfTheLaunchersFiles()
    {
        QFETCH(bool, closeOnExec);
        QTemporaryDir dir;
        const QByteArray lockPath = QFile::encodeName(dir.filePath("game.lock"));
        const int held =
            ::open(lockPath.constData(), O_RDWR | O_CREAT | (closeOnExec ? O_CLOEXEC : 0), 0600);
        QVERIFY(held >= 0);
        // A flock lock belongs to the open file, which a forked process shares through its copy of
        // the descriptor. The lock is free once the last copy is closed, so one left open in the
        // program would keep it held.
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        qint64 pid = 0;
        int error = 0;
        // The program sleeps for 30 seconds so that it is still running when the lock is tried
        // again.
        const bool started = startDetachedProcess("/bin/sleep", {"30"}, dir.path(), &pid, &error);
        ::close(held);
        QVERIFY(started);

        // Opening the path anew gives a separate open file, whose lock request conflicts with one
        // still held through the old one.
        const int again = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(again >= 0);
        // The result is kept and checked last, because a failing QVERIFY returns at once and would
        // leave the sleeping program running.
        const bool free = ::flock(again, LOCK_EX | LOCK_NB) == 0;
        ::close(again);
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(free);
    }
};

QUARNS_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
