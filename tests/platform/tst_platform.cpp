#include "TestEnvironment.h"

#include "platform/InstanceLock.h"
#include "platform/QuitRequestChannel.h"
#include "platform/RuntimeDir.h"

#include <QLocalSocket>
#include <QSignalSpy>

#include <sys/stat.h>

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
        QCOMPARE(st.st_mode & 077, 0u);

        QSignalSpy quit(&listener, &QuitRequestListener::quitRequested);
        QLocalSocket other;
        other.connectToServer(QuitRequestListener::socketPath());
        QVERIFY(other.waitForConnected(1000));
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
        QuitRequestListener second;
        QVERIFY(!second.listen());
        QVERIFY(second.errorString().contains("already listens"));
    }
};

QUARNS_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
