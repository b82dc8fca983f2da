/*
 * Tests the bug report path of SupportService: what is sent, how failures are worded, which part
 * of the log goes along and how the line describing the client is built. The sending tests run
 * against an in-process devserver and compare the service's signals with what the server stored.
 * LogCapture gives a test its own log file, which the service reads through the shared log path,
 * so a test creates it before it logs or writes log content. The tail and the client line are also
 * checked on their own through static functions, with sizes chosen to hit each limit.
 */
#include "TestEnvironment.h"

#include "core/Log.h"
#include "devserver/SupportArea.h"
#include "DevServerFixture.h"
#include "LogCapture.h"
#include "reports/SupportService.h"

#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QSysInfo>

#include <cmath>

Q_DECLARE_METATYPE(DevOverride)

namespace {

// Truncates, so the content replaces anything the captured log held before.
void writeLog(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Each line takes exactly width bytes with its line feed, so the size is count times width: 50
// lines of 200 are 10000 bytes. The limits in logTail_data() rest on this.
QByteArray numberedLines(int count, int width)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out +=
            QByteArray("line ").append(QByteArray::number(i)).leftJustified(width - 1, '.') + '\n';
    return out;
}

// The same line without its line feed, as it looks after splitting the tail at line feeds.
QString numberedLine(int i, int width)
{
    return QString::fromLatin1(
        QByteArray("line ").append(QByteArray::number(i)).leftJustified(width - 1, '.'));
}

} // namespace

class TestSupportService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsReport_data()
    {
        QTest::addColumn<bool>("attachLog");
        QTest::newRow("with log") << true;
        QTest::newRow("without log") << false;
    }

    // Follows one report from the call to the server's copy. The padded subject and description
    // must arrive trimmed, and the log only when asked for.
    void sendsReport()
    {
        QFETCH(bool, attachLog);
        DevServerFixture dev;
        const DevUser user = dev.signInNewUser();
        LogCapture log;
        logInfo("before the report");
        logWarning("something odd");

        SupportService service;
        QSignalSpy busy(&service, &SupportService::busyChanged);
        QSignalSpy sent(&service, &SupportService::bugReportSent);
        QSignalSpy failed(&service, &SupportService::bugReportFailed);
        // Starts as true so that the check below also fails if the slot never ran.
        bool busyWhenSent = true;
        connect(&service, &SupportService::bugReportSent, this,
                [&] { busyWhenSent = service.busy(); });

        service.sendBugReport("  Game does not start \n", "\n Nothing happens.  ", attachLog);
        // busy is set within the call itself, before any answer can arrive; this is what lets the
        // second call be turned away.
        QVERIFY(service.busy());
        QCOMPARE(busy.count(), 1);
        // A second report while the first is on its way is ignored.
        service.sendBugReport("again", "again", attachLog);
        QCOMPARE(busy.count(), 1);

        QVERIFY(sent.wait());
        QVERIFY(!service.busy());
        // busy must already be off when bugReportSent is emitted, so a slot on that signal can
        // send the next report at once.
        QVERIFY(!busyWhenSent);
        // Once on and once off; the ignored second call adds no change.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(failed.count(), 0);

        const auto &reports = dev->area<SupportArea>()->bugReports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().userId, user.id);
        QCOMPARE(sent.first().at(0).toString(), reports.first().reference);
        QCOMPARE(sent.first().at(1).toString(),
                 dev->apiUrl() + "/support/tickets/" + reports.first().reference);
        const QJsonObject body = reports.first().body;
        QCOMPARE(body.value("subject").toString(), "Game does not start");
        QCOMPARE(body.value("description").toString(), "Nothing happens.");
        QCOMPARE(body.value("client_info").toString(), service.clientInfo());
        QCOMPARE(body.contains("log"), attachLog);
        QCOMPARE(log.contains("Sending bug report (log attached)"), attachLog);
        if (attachLog) {
            // The whole small file, up to the line announcing the report.
            const QString tail = body.value("log").toString();
            QVERIFY(tail.endsWith("[INFO] Sending bug report (log attached)"));
            // The first three lines are the two logged above and the announcement. Lines written
            // later, such as the one naming the ticket, cannot be in the tail, as it was read
            // before them.
            QCOMPARE(tail, log.lines().mid(0, 3).join('\n'));
        }
        QVERIFY(log.contains("Bug report sent as ticket " + reports.first().reference));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<DevOverride>("answer");
        QTest::addColumn<QString>("error");

        DevOverride dropped;
        dropped.dropConnection = true;
        QTest::newRow("no answer") << true << "s" << dropped
                                   << "No connection to the server. Please try again in a moment.";
        // Not signed in and no override, so the devserver itself refuses the request. The next row
        // shows that a 401 gets this same text even when the server sends a message.
        QTest::newRow("session expired")
            << false << "s" << DevOverride{}
            << "Your session had expired and is being renewed. Please send again.";
        QTest::newRow("401 with message")
            << true << "s" << DevOverride{401, {{"message", "Token expired"}}}
            << "Your session had expired and is being renewed. Please send again.";
        // A blank subject is not held back by the client: the request goes out, and the server's
        // own text reaches the user.
        QTest::newRow("server text")
            << true << "   " << DevOverride{} << "Please fill in a subject and a description.";
        // Without a message the status code fills the general text; the row after it treats an
        // empty message the same way.
        QTest::newRow("no message")
            << true << "s" << DevOverride{500, {}} << "The report could not be sent (error 500).";
        QTest::newRow("empty message") << true << "s" << DevOverride{503, {{"message", ""}}}
                                       << "The report could not be sent (error 503).";
    }

    void failures()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, subject);
        QFETCH(DevOverride, answer);
        QFETCH(QString, error);
        DevServerFixture dev;
        if (signedIn)
            dev.signInNewUser();
        // A row with neither a status nor a dropped connection leaves the devserver to answer by
        // its own rules.
        if (answer.status != 0 || answer.dropConnection)
            dev->setOverride("POST", "/api/support/bug-report", answer);

        LogCapture log;
        SupportService service;
        QSignalSpy failed(&service, &SupportService::bugReportFailed);
        QSignalSpy sent(&service, &SupportService::bugReportSent);
        service.sendBugReport(subject, "description", false);
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().first().toString(), error);
        QCOMPARE(sent.count(), 0);
        // A failure has to release the service too, or no further report could be sent.
        QVERIFY(!service.busy());
        QVERIFY(log.contains("Bug report failed: " + error));
        QVERIFY(dev->area<SupportArea>()->bugReports().isEmpty());
        // Nothing is sent again on its own (a dropped connection may be
        // retried by the network layer itself).
        if (!answer.dropConnection)
            QCOMPARE(dev->requestsTo("POST", "/api/support/bug-report").size(), 1);
    }

    void logTail_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");

        // 10000 bytes and 50 lines stay below both limits, so the whole file is expected. The
        // final line feed leaves no empty entry, because the end of the tail is trimmed.
        QStringList fifty;
        for (int i = 0; i < 50; ++i)
            fifty << numberedLine(i, 200);
        QTest::newRow("10 KiB whole") << numberedLines(50, 200) << fifty;

        // 1 MiB: the last 200 pieces, of which the last is the empty one
        // after the final line feed.
        QStringList last200;
        // Here the line limit decides: 200 lines of 102 bytes are far less than 64 KiB. The empty
        // piece takes one of the 200 places and is then trimmed, leaving 199 lines, 10087 to
        // 10285.
        for (int i = 10286 - 199; i < 10286; ++i)
            last200 << numberedLine(i, 102);
        QTest::newRow("1 MiB, 200 lines") << numberedLines(10286, 102) << last200;

        // Long lines: what the last 64 KiB hold, without the cut first line.
        QStringList whole;
        // Here the byte limit decides: 65536 bytes hold 65 whole lines of 1000 and 536 bytes of
        // the one before. That cut line, 1982, is dropped, so the tail starts at 2048 - 65 = 1983.
        for (int i = 1983; i < 2048; ++i)
            whole << numberedLine(i, 1000);
        QTest::newRow("2 MiB, long lines") << numberedLines(2048, 1000) << whole;

        // Only line feeds separate lines. The last carriage return disappears with the trimmed
        // end, the inner ones stay.
        QTest::newRow("carriage returns stay inside")
            << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a\r", "\r", "b"};
        // Splitting an empty text gives one empty piece, not an empty list.
        QTest::newRow("empty") << QByteArray("") << QStringList{""};
    }

    void logTail()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        LogCapture log;
        // Written after LogCapture exists, since its path is the one readLogTail() looks at.
        writeLog(log.path(), content);
        QCOMPARE(SupportService::readLogTail().split('\n'), expected);
    }

    void noLogFile()
    {
        LogCapture log;
        QCOMPARE(SupportService::readLogTail(), QString());
        {
            // logFilePath() hands out the shared path itself, so changing it needs the mutex. The
            // inner block releases the lock before the service is used.
            QMutexLocker lock(&logMutex());
            logFilePath().clear();
        }
        SupportService service;
        QCOMPARE(service.logFileUrl(), QString());
        QCOMPARE(SupportService::readLogTail(), QString());
    }

    void addresses()
    {
        LogCapture log;
        SupportService service;
        QCOMPARE(service.logFileUrl(), "file://" + log.path());
        QCOMPARE(service.webFormUrl(), "https://support.quarns.net/ticket-erstellen");
    }

    void clientInfo()
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // The expected text always has a screen part, so the test cannot run without a screen.
        QVERIFY(screen);
        const qreal ratio = screen->devicePixelRatio();
        // The first arg() fills three markers in one go; each later one takes the lowest number
        // left, so the order of the calls matters. The percent sign before a space is no marker
        // and stays as it is.
        const QString expected =
            QString::fromUtf8("Launcher %1 · %2 (%3) · %4x%5 @%6 % · Qt %7 · channel stable")
                .arg(QStringLiteral(QUARNS_VERSION), QSysInfo::prettyProductName(),
                     QSysInfo::kernelVersion())
                .arg(std::lround(screen->size().width() * ratio))
                .arg(std::lround(screen->size().height() * ratio))
                .arg(std::lround(ratio * 100))
                .arg(QString::fromLatin1(qVersion()));
        SupportService service;
        QCOMPARE(service.clientInfo(), expected.left(255));
    }

    // The line's rule on its own: the screen part only with a screen, in
    // physical pixels and percent; the whole never longer than 255.
    void clientLine_data()
    {
        QTest::addColumn<QSize>("screen"); // invalid: no screen
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("expected");
        const QString dot = QString::fromUtf8(" · ");
        // 2560 x 1.25 = 3200 and 1440 x 1.25 = 1800: the size is given in physical pixels, not in
        // the scaled ones Qt reports.
        QTest::newRow("screen at 125 %")
            << QSize(2560, 1440) << 1.25 << "Debian GNU/Linux 12 (bookworm)"
            << "Launcher 1.7.3" + dot + "Debian GNU/Linux 12 (bookworm) (6.1.0)" + dot +
                   "3200x1800 @125 %" + dot + "Qt 6.4.2" + dot + "channel beta";
        // 767 x 1.5 = 1150.5 becomes 1151, while 1366 x 1.5 is exactly 2049.
        QTest::newRow("halves away from zero")
            << QSize(1366, 767) << 1.5 << "Debian"
            << "Launcher 1.7.3" + dot + "Debian (6.1.0)" + dot + "2049x1151 @150 %" + dot +
                   "Qt 6.4.2" + dot + "channel beta";
        QTest::newRow("no screen: four parts")
            << QSize() << 1.0 << "Debian"
            << "Launcher 1.7.3" + dot + "Debian (6.1.0)" + dot + "Qt 6.4.2" + dot + "channel beta";
        const QString longName(300, QLatin1Char('x'));
        // The start of the line takes 17 characters, so 238 of the 300 x remain and everything
        // after the product name is lost.
        QTest::newRow("over 255 characters: cut to 255")
            << QSize(1920, 1080) << 1.0 << longName
            << ("Launcher 1.7.3" + dot + longName).left(255);
    }
    // Uses made-up facts in place of the real machine, so the expected lines can be written out in
    // full.
    void clientLine()
    {
        QFETCH(QSize, screen);
        QFETCH(qreal, ratio);
        QFETCH(QString, product);
        QFETCH(QString, expected);
        SupportService::ClientFacts facts;
        facts.launcherVersion = "1.7.3";
        facts.productName = product;
        facts.kernelVersion = "6.1.0";
        // An invalid size leaves screenSize unset, which is how the facts say that there is no
        // screen.
        if (screen.isValid())
            facts.screenSize = screen;
        facts.pixelRatio = ratio;
        facts.qtVersion = "6.4.2";
        facts.releaseChannel = "beta";
        const QString line = SupportService::clientLine(facts);
        QCOMPARE(line, expected);
        QVERIFY(line.size() <= 255);
        // The cut must use the full 255 characters and not stop earlier.
        if (product.size() > 255)
            QCOMPARE(line.size(), 255);
    }
};

// The GUI variant is needed because clientInfo() asks QGuiApplication for the primary screen.
QUARNS_TEST_GUI_MAIN(TestSupportService)
#include "tst_supportservice.moc"
