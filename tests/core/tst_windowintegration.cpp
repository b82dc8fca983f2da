#include "TestEnvironment.h"

#include "LogCapture.h"
#include "core/DarkTitleBar.h"
#include "core/QuitOnRequest.h"
#include "platform/QuitRequestChannel.h"

#include <QPlatformSurfaceEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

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
};

QUARNS_TEST_GUI_MAIN(TestWindowIntegration)
#include "tst_windowintegration.moc"
