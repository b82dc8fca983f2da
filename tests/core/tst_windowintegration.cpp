#include "TestEnvironment.h"

#include "core/DarkTitleBar.h"
#include "core/QuitOnRequest.h"
#include "LogCapture.h"
#include "platform/QuitRequestChannel.h"

#include <QPlatformSurfaceEvent>
#include <QShowEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>

class TestWindowIntegration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The filter never swallows an event: windows still show normally.
    void darkTitleBarPassesEvents()
    {
        DarkTitleBar filter;
        qApp->installEventFilter(&filter);
        QWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.isVisible());
        // The two events it acts on, for a window with its platform window,
        // go on to the window as well.
        QVERIFY(window.handle());
        QShowEvent shown;
        QVERIFY(!filter.eventFilter(&window, &shown));
        QPlatformSurfaceEvent created(QPlatformSurfaceEvent::SurfaceCreated);
        QVERIFY(!filter.eventFilter(&window, &created));
        QEvent other(QEvent::User);
        QVERIFY(!filter.eventFilter(&window, &other));
        QVERIFY(!filter.eventFilter(qApp, &shown));
        qApp->removeEventFilter(&filter);
    }

    // Repeated requests give one log line and one exit with code 0.
    void quitRequestEndsEventLoopOnce()
    {
        QuitOnRequest quit;
        QVERIFY(quit.listen());
        LogCapture log;
        QTimer::singleShot(0, [] {
            QVERIFY(sendQuitRequest());
            QVERIFY(sendQuitRequest());
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCoreApplication::processEvents();
        QVERIFY(quit.quitRequested());
        QVERIFY(quit.handleQuitRequest());
        QCOMPARE(log.count("Setup asked the launcher to quit"), 1);
    }

    void terminationSignalEndsEventLoopOnce_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM received - quitting";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT received - quitting";
    }

    void terminationSignalEndsEventLoopOnce()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, logLine);
        LogCapture log;
        {
            QuitOnRequest quit;
            QVERIFY(quit.listenForTerminationSignals());
            QTimer::singleShot(0, [signalNumber] {
                ::raise(signalNumber);
                ::raise(signalNumber);
            });
            QCOMPARE(QCoreApplication::exec(), 0);
            QCoreApplication::processEvents();
            QVERIFY(quit.quitRequested());
            QCOMPARE(log.count(logLine), 1);
            // A request through the installer's socket is swallowed too.
            QVERIFY(quit.handleQuitRequest());
            QCOMPARE(log.count("Setup asked the launcher to quit"), 0);
        }
        // Without a listener the signal has its default action again.
        struct sigaction current {};
        QCOMPARE(sigaction(signalNumber, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_DFL);
    }
};

QUARNS_TEST_GUI_MAIN(TestWindowIntegration)
#include "tst_windowintegration.moc"
