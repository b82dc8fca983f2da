/*
 * Checks how a second launcher start notices the first through a lock claimed under a key, and
 * asks it over a local socket to show its window. Both starts are played in one process: the first
 * claimSingleInstance() call with a key wins, and a later one acts as the second start. A won
 * claim lasts as long as the process, so each test that claims needs a key of its own. The log and
 * alert recorders are created after the first claim and so see the second start alone. That start
 * returns false whether or not the hand-over worked; only log and alert tell the difference.
 */
#include "TestEnvironment.h"

#include "core/SingleInstance.h"
#include "LogCapture.h"
#include "platform/InstanceLock.h"
#include "RecordingAlert.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QWindow>

namespace {
// Every claim here passes these timings, so they bound how long the tests with a missing or silent
// first instance take.
const HandOverTiming kQuick{2, 50, 10, 200, 200};
}

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyDependsOnHomeAndSession()
    {
        const QByteArray home = qgetenv("HOME");
        qputenv("XDG_SESSION_ID", "3");
        const QString key = singleInstanceKey();
        QVERIFY(key.startsWith("RerideDudaRuvedidi-"));
        // The prefix has 19 characters, which leaves 16 for the part that depends on home and
        // session.
        QCOMPARE(key.size(), 35);
        // Two starts in the same surroundings must arrive at the same key, or they would never
        // meet.
        QCOMPARE(singleInstanceKey(), key);

        qputenv("XDG_SESSION_ID", "4");
        QVERIFY(singleInstanceKey() != key);
        // Back to the first session, so that the home folder is the only difference in the next
        // comparison.
        qputenv("XDG_SESSION_ID", "3");
        qputenv("HOME", home + "/other");
        QVERIFY(singleInstanceKey() != key);
        qputenv("HOME", home);
        qunsetenv("XDG_SESSION_ID");
    }

    void sessionNumberFromEnvironment()
    {
        qputenv("XDG_SESSION_ID", "17");
        QCOMPARE(InstanceLock::sessionNumber(), 17u);
        qputenv("XDG_SESSION_ID", "c2"); // not numeric: falls through
        // The fallback depends on the system the test runs on, so the check only says that the
        // earlier number is not kept.
        QVERIFY(InstanceLock::sessionNumber() != 17u);
        qunsetenv("XDG_SESSION_ID");
    }

    // The second start by autostart ends without touching the socket.
    void autostartSecondInstanceEndsQuietly()
    {
        const QString key = "RerideDudaRuvedidi-autostart000";
        // The lock must refuse a second claim even from the same process, otherwise one process
        // could not play both starts.
        QVERIFY(claimSingleInstance(key, false, kQuick));
        QLocalServer server;
        QVERIFY(server.listen(InstanceLock::handOverSocketPath(key)));
        LogCapture log;
        RecordingAlert alert;
        QVERIFY(!claimSingleInstance(key, true, kQuick));
        QVERIFY(log.contains("Autostart: launcher already running - nothing to do"));
        QVERIFY(!server.hasPendingConnections());
        // silentServerIsNotAHandOver() has the same set-up without the autostart flag and gets one
        // alert. None here means that no hand-over was tried.
        QVERIFY(alert.shown.isEmpty());
    }

    void noServerShowsAlert()
    {
        const QString key = "RerideDudaRuvedidi-noserver0000";
        // The lock is held but nobody listens on the socket, as if the first launcher hung before
        // it opened its server.
        QVERIFY(claimSingleInstance(key, false, kQuick));
        LogCapture log;
        RecordingAlert alert;
        QVERIFY(!claimSingleInstance(key, false, kQuick));
        QCOMPARE(alert.shown.size(), 1);
        QCOMPARE(alert.shown[0].first, "RerideDudaRuvedidi");
        QCOMPARE(alert.shown[0].second,
                 "RerideDudaRuvedidi is already running but not responding.\n\n"
                 "Close it in the system monitor (RerideDudaRuvedidi) and start it again.");
        QVERIFY(!log.contains("RerideDudaRuvedidi already running - handed over to it"));
    }

    // A first instance that accepts but never answers did not take the
    // hand-over: say so instead of claiming success.
    void silentServerIsNotAHandOver()
    {
        const QString key = "RerideDudaRuvedidi-silent000000";
        QVERIFY(claimSingleInstance(key, false, kQuick));
        QLocalServer silent; // listens, but no event loop serves it
        // The system completes connections to a listening socket by itself, so the second start
        // gets through and fails only at waiting for the answer.
        QVERIFY(silent.listen(InstanceLock::handOverSocketPath(key)));
        LogCapture log;
        RecordingAlert alert;
        QVERIFY(!claimSingleInstance(key, false, kQuick));
        QCOMPARE(alert.shown.size(), 1);
        QVERIFY(!log.contains("RerideDudaRuvedidi already running - handed over to it"));
    }

    // The hand-over as the second start sees it, against a first instance on
    // a thread of its own (the second start waits without an event loop):
    // only "ok\n" counts as taken.
    void handOverAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("ok") << QByteArray("ok\n") << true;
        // The bar marks where the answer is split and is not sent. The second start has to go on
        // reading until the line end arrives.
        QTest::newRow("ok in two writes") << QByteArray("o|k\n") << true;
        QTest::newRow("wrong answer") << QByteArray("no\n") << false;
        QTest::newRow("ok without line end") << QByteArray("ok") << false;
        // Splitting an empty array gives one empty part, so nothing is written before the
        // connection closes.
        QTest::newRow("closed without answer") << QByteArray() << false;
    }
    void handOverAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, handedOver);
        // The first claim holds its lock for the process: a key per row.
        static int row = 0;
        // The number is padded to five digits, so the first row's key ends in answers00001.
        const QString key =
            QStringLiteral("RerideDudaRuvedidi-answers%1").arg(++row, 5, 10, QLatin1Char('0'));
        QVERIFY(claimSingleInstance(key, false, kQuick));
        QByteArray request;
        QThread first;
        QLocalServer *server = nullptr;
        QSemaphore listening;
        // Without a context object the function runs in the thread that emits started, which is
        // the new one, so the server is created there and served by that thread's event loop.
        QObject::connect(&first, &QThread::started, [&] {
            server = new QLocalServer;
            QLocalServer::removeServer(InstanceLock::handOverSocketPath(key));
            server->listen(InstanceLock::handOverSocketPath(key));
            QObject::connect(server, &QLocalServer::newConnection, server, [&, server] {
                QLocalSocket *client = server->nextPendingConnection();
                // The client pointer is copied because the local variable is gone by the time data
                // arrives.
                QObject::connect(client, &QLocalSocket::readyRead, client, [&, client] {
                    request += client->readAll();
                    const QList<QByteArray> parts = answer.split('|');
                    for (const QByteArray &part : parts) {
                        client->write(part);
                        // No event loop runs during the sleep, so without the flush both parts
                        // could leave together.
                        client->flush();
                        QThread::msleep(20);
                    }
                    client->disconnectFromServer();
                });
            });
            // Released only after listen(), so the second start cannot try to connect before the
            // socket exists.
            listening.release();
        });
        // The signal finished comes from the ending thread itself, so the server is deleted in the
        // thread it belongs to.
        QObject::connect(&first, &QThread::finished, [&] { delete server; });
        first.start();
        QVERIFY(listening.tryAcquire(1, 5000));

        LogCapture log;
        RecordingAlert alert;
        QVERIFY(!claimSingleInstance(key, false, kQuick));
        first.quit();
        // Once the thread has ended, the request can be read here without a race.
        QVERIFY(first.wait(5000));
        QCOMPARE(request, QByteArray("show\n"));
        QCOMPARE(log.contains("RerideDudaRuvedidi already running - handed over to it"),
                 handedOver);
        // Each row ends in exactly one of two ways: a log line for a hand-over that was taken, or
        // an alert.
        QCOMPARE(alert.shown.size(), handedOver ? 0 : 1);
    }

    // Any bytes are a show request: the window is restored and "ok\n" comes back.
    void serverShowsWindowsForAnyData()
    {
        const QString key = "RerideDudaRuvedidi-server000000";
        QWindow window;
        window.setWindowStates(Qt::WindowMinimized);
        SingleInstanceServer server(key, [&] { return QList<QWindow *>{&window}; });
        QVERIFY(server.isListening());

        LogCapture log;
        QLocalSocket client;
        client.connectToServer(InstanceLock::handOverSocketPath(key));
        QVERIFY(client.waitForConnected(1000));
        client.write("something else entirely");
        // Attached before the event loop runs again, so the disconnect cannot be missed.
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        // Waits by running the event loop, which serves client and server alike since both live in
        // this thread.
        QTRY_VERIFY(closed.count() == 1);
        // Data that has already arrived stays readable after the connection is closed.
        QCOMPARE(client.readAll(), QByteArray("ok\n"));
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
        QVERIFY(log.contains("Launcher started a second time - brought the window to the front"));
    }

    // A socket file left by a crashed launcher does not stop the server.
    void staleSocketIsReplaced()
    {
        const QString key = "RerideDudaRuvedidi-stale0000000";
        const QString path = InstanceLock::handOverSocketPath(key);
        // A plain file is enough to occupy the path: binding a socket to an existing name fails,
        // so the server has to remove it first.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        // No client connects here, so the window list can stay empty.
        SingleInstanceServer server(key, {});
        QVERIFY(server.isListening());
    }
};

QUARNS_TEST_GUI_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
