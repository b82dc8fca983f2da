/*
 * Checks which texts SafeUrl accepts as web or connect links, what it passes on for opening, and
 * what it logs or signals when it refuses a link or the opening fails. For the whole run
 * QDesktopServices sends the schemes used here to a catcher object, so an opened link becomes a
 * list entry and starts no program. Connect links with a scheme of their own also need a
 * registered program: steam has one throughout, fivem only for part of one test. A test that
 * replaces the system opener must restore it before the catcher sees links again.
 */
#include "LogCapture.h"
#include "SchemeHandlers.h"
#include "TestEnvironment.h"

#include "core/SafeUrl.h"
#include "platform/SchemeHandler.h"

#include <QDesktopServices>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Takes what would have gone to the browser or a registered program.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this slot by its name as a string, so renaming it still compiles but
    // breaks the redirection at run time. It must stay a slot that takes one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class TestSafeUrl : public QObject {
    Q_OBJECT

    UrlCatcher catcher;
    // One object serves all tests, so each test that watches its signals creates its own spies.
    SafeUrl safe;

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *scheme : {"https", "http", "steam", "ts3server", "fivem", "file"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        // Only steam is registered. connectLinkNeedsARegisteredProgram() relies on fivem and
        // ts3server having no program, although the catcher would take their links.
        SchemeHandlers::registerHandler("steam");
    }
    void cleanupTestCase()
    {
        // Must list the same schemes as initTestCase(), or a handler would go on pointing to the
        // catcher after it is destroyed.
        for (const char *scheme : {"https", "http", "steam", "ts3server", "fivem", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // Qt Test runs this before each test function and each data row, so counts of opened links
    // start at zero.
    void init() { catcher.opened.clear(); }

    void checks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("web");
        // In this table a web link is a connect link too, so no row has true followed by false.
        QTest::addColumn<bool>("connect");

        QTest::newRow("https") << "https://quarns.example/news?id=3#top" << true << true;
        QTest::newRow("scheme in capitals") << "HTTPS://Quarns.Example/x" << true << true;
        QTest::newRow("blanks at the ends") << "  https://quarns.example/ \t" << true << true;
        // The text before the @ can look like a host name while the link leads to the host after
        // it.
        QTest::newRow("user before host") << "https://user@quarns.example/" << false << false;
        QTest::newRow("user and password") << "https://u:p@quarns.example/" << false << false;
        // The third slash ends the authority part at once, which leaves the host empty.
        QTest::newRow("no host") << "https:///path/only" << false << false;
        QTest::newRow("http") << "http://quarns.example/" << false << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("script") << "javascript:alert(1)" << false << false;
        QTest::newRow("no scheme") << "quarns.example/news" << false << false;
        // Blanks are trimmed at the ends only. One inside the link refuses it.
        QTest::newRow("blank inside") << "https://quarns.example/a b" << false << false;
        QTest::newRow("tab inside") << "https://quarns.example/a\tb" << false << false;
        // DEL is 0x7F, so a test for characters below the blank would not catch it.
        QTest::newRow("DEL inside") << QString("https://quarns.example/a\x7f") << false << false;
        QTest::newRow("non-ASCII path") << "https://quarns.example/straße" << true << true;
        // Nothing is left after trimming, and an empty text is no link.
        QTest::newRow("empty") << "   " << false << false;

        // Connect links: the shapes the clients use to join a server.
        QTest::newRow("steam ip:port") << "steam://connect/203.0.113.5:27015" << false << true;
        // In steam and fivem links the word connect takes the place of the URL's host, and the
        // server with its port is the first path segment.
        QTest::newRow("steam host") << "steam://connect/play.quarns.example" << false << true;
        // The encoded slash belongs to the password. Decoded too early it would split the path
        // into one more segment, which the extra segments row refuses.
        QTest::newRow("steam password")
            << "steam://connect/203.0.113.5:27015/s3cret%2F" << false << true;
        QTest::newRow("steam ipv6") << "steam://connect/[2001:db8::1]:27015" << false << true;
        // Here the server is the URL's own host. The port may come from the query, as in this row,
        // or follow the host, as in the next.
        QTest::newRow("ts3server")
            << "ts3server://voice.quarns.example?port=9987&password=x" << false << true;
        QTest::newRow("ts3server port in authority")
            << "ts3server://203.0.113.5:9987" << false << true;
        QTest::newRow("fivem") << "fivem://connect/203.0.113.5:30120" << false << true;
        QTest::newRow("fivem password")
            << "fivem://connect/cfx.quarns.example?password=pw" << false << true;

        QTest::newRow("steam other command") << "steam://rungameid/730" << false << false;
        QTest::newRow("steam install") << "steam://install/440" << false << false;
        QTest::newRow("steam command line")
            << "steam://run/730//-exec%20evil.cfg" << false << false;
        QTest::newRow("steam extra segments")
            << "steam://connect/203.0.113.5:27015/pw/more" << false << false;
        QTest::newRow("steam query") << "steam://connect/203.0.113.5?x=1" << false << false;
        // Ports end at 65535. This one stands in the path, where QUrl does not check it as a port.
        QTest::newRow("steam bad port") << "steam://connect/203.0.113.5:70000" << false << false;
        QTest::newRow("steam user") << "steam://me@connect/203.0.113.5" << false << false;
        QTest::newRow("ts3server other key")
            << "ts3server://voice.quarns.example?addbookmark=x" << false << false;
        QTest::newRow("ts3server path") << "ts3server://voice.quarns.example/x" << false << false;
        // A sign before the digits is refused although the number itself would be in range.
        QTest::newRow("ts3server bad port")
            << "ts3server://voice.quarns.example?port=+1" << false << false;
        QTest::newRow("ts3server fragment")
            << "ts3server://voice.quarns.example#x" << false << false;
        QTest::newRow("fivem other command") << "fivem://disconnect/x" << false << false;
        QTest::newRow("fivem other key") << "fivem://connect/1.2.3.4?cmd=quit" << false << false;
        QTest::newRow("bare scheme") << "steam:" << false << false;
    }
    void checks()
    {
        QFETCH(QString, link);
        QFETCH(bool, web);
        QFETCH(bool, connect);
        LogCapture log;
        QCOMPARE(safe.isWebLink(link), web);
        QCOMPARE(safe.isConnectLink(link), connect);
        // Asking about a link leaves no log line, whatever the answer. The log messages in the
        // tests below come from the open and report calls.
        QVERIFY(log.messages().isEmpty());
    }

    void lengthLimit()
    {
        const QString base = "https://quarns.example/";
        // The base has 23 characters, so 2025 letters fill it up to the limit.
        const QString exact = base + QString(SafeUrl::kMaxLength - base.size(), 'a');
        // The literal number makes a change of kMaxLength show up here.
        QCOMPARE(exact.size(), 2048);
        QVERIFY(safe.isWebLink(exact));
        // Length counts after trimming: these 2052 characters pass, while the 2049 in the next
        // check do not.
        QVERIFY(safe.isWebLink("  " + exact + "  "));
        QVERIFY(!safe.isWebLink(exact + "a"));
    }

    void opensOnlyWhatPasses()
    {
        LogCapture log;
        QVERIFY(safe.openWebLink("  https://quarns.example/a  "));
        QVERIFY(safe.openConnectLink("steam://connect/203.0.113.5:27015"));
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl("https://quarns.example/a"),
                                              QUrl("steam://connect/203.0.113.5:27015")}));
        QVERIFY(log.messages().isEmpty());

        // The same link was opened as a connect link above. The web variant refuses it, so the two
        // calls are not interchangeable.
        QVERIFY(!safe.openWebLink("steam://connect/203.0.113.5:27015"));
        QVERIFY(!safe.openConnectLink("steam://rungameid/730"));
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(log.messages(),
                 (QStringList{"Blocked external link: steam://connect/203.0.113.5:27015",
                              "Blocked external link: steam://rungameid/730"}));
    }

    // xdg-open would report success for a scheme no program handles; the
    // link must then count as not opened.
    void connectLinkNeedsARegisteredProgram()
    {
        LogCapture log;
        // The link is well formed and the catcher handles its scheme, so the missing registration
        // alone stops it.
        QVERIFY(!safe.openConnectLink("fivem://connect/203.0.113.5:30120"));
        QVERIFY(!safe.openConnectLink("ts3server://203.0.113.40?port=9987"));
        QVERIFY(catcher.opened.isEmpty());
        QCOMPARE(log.messages(),
                 (QStringList{"No program registered for links of the scheme fivem",
                              "No program registered for links of the scheme ts3server"}));

        // Registration is looked up on each call, not remembered: the same link is refused, opened
        // and refused again as the program comes and goes.
        SchemeHandlers::registerHandler("fivem");
        QVERIFY(safe.openConnectLink("FIVEM://connect/203.0.113.5:30120"));
        SchemeHandlers::unregisterHandler("fivem");
        QVERIFY(!safe.openConnectLink("fivem://connect/203.0.113.5:30120"));
        // QUrl turns the scheme into lower case on both sides, so the capitals do not matter in
        // this comparison.
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("FIVEM://connect/203.0.113.5:30120")});

        // Web addresses go to the browser, registered or not.
        QVERIFY(safe.openConnectLink("https://play.example/join"));
        QVERIFY(hasSchemeHandler("steam"));
        // A blank cannot be part of a scheme name, so the answer is no even though the text begins
        // with a registered one.
        QVERIFY(!hasSchemeHandler("steam handler"));
    }

    // A link that passed but that nothing on the system opened is reported,
    // with the address as it was opened; a blocked one is not.
    void systemThatCannotOpenIsReported()
    {
        QSignalSpy failed(&safe, &SafeUrl::webLinkFailed);
        QList<QUrl> asked;
        // The opener is static, so it applies to every SafeUrl, and it refers to a local list. It
        // must be gone before this function returns.
        SafeUrl::setSystemOpener([&asked](const QUrl &url) {
            asked.append(url);
            return false;
        });
        LogCapture log;
        QVERIFY(!safe.openWebLink("  https://quarns.example/help?q=1  "));
        QVERIFY(!safe.openWebLink("javascript:alert(1)"));
        QVERIFY(!safe.openConnectLink("steam://connect/203.0.113.5:27015"));
        // An empty function brings back the default opener. This comes before the checks because a
        // failed one returns at once.
        SafeUrl::setSystemOpener({});

        // Three links were tried but two arrived: the script link was blocked before the opener
        // was asked.
        QCOMPARE(asked, (QList<QUrl>{QUrl("https://quarns.example/help?q=1"),
                                     QUrl("steam://connect/203.0.113.5:27015")}));
        // The steam link failed as well, but it shows only in the return value and gives no
        // webLinkFailed.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QString("https://quarns.example/help?q=1"));
        QCOMPARE(log.messages().first(), QString("The system could not open the link: "
                                                 "https://quarns.example/help?q=1"));
        QVERIFY(catcher.opened.isEmpty());

        // The system's opener is back.
        QVERIFY(safe.openWebLink("https://quarns.example/b"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://quarns.example/b")});
        QCOMPARE(failed.size(), 1);
    }

    // What the desktop reports afterwards (xdg-open ended without opening
    // anything): a link goes to the window as a failed link, a local path
    // as a folder or file nothing opened; what opened says nothing.
    void laterFailureIsReported()
    {
        QSignalSpy linkFailed(&safe, &SafeUrl::webLinkFailed);
        QSignalSpy pathFailed(&safe, &SafeUrl::pathOpenFailed);
        QTemporaryDir dir;
        // The blank in the name checks that the path comes back decoded and not as %20.
        const QString folder = dir.filePath("game 3");
        QVERIFY(QDir().mkpath(folder));
        const QString file = dir.filePath("quarns_launcher.log");
        // Folder and file both really exist, because a URL made from a local path does not tell
        // which of the two it is.
        QFile log(file);
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();

        safe.reportOpenResult(QUrl("https://quarns.example/help"), true);
        safe.reportOpenResult(QUrl::fromLocalFile(folder), true);
        QCOMPARE(linkFailed.size() + pathFailed.size(), 0);

        LogCapture capture;
        safe.reportOpenResult(QUrl("https://quarns.example/help?q=1"), false);
        safe.reportOpenResult(QUrl::fromLocalFile(folder), false);
        safe.reportOpenResult(QUrl::fromLocalFile(file), false);
        QCOMPARE(linkFailed.size(), 1);
        QCOMPARE(linkFailed.at(0).at(0).toString(), QString("https://quarns.example/help?q=1"));
        QCOMPARE(pathFailed.size(), 2);
        // The second argument is true for a folder and false for a file.
        QCOMPARE(pathFailed.at(0), (QList<QVariant>{folder, true}));
        QCOMPARE(pathFailed.at(1), (QList<QVariant>{file, false}));
        QCOMPARE(capture.messages(),
                 (QStringList{"The system could not open the link: https://quarns.example/help?q=1",
                              "No program opened the folder: " + folder,
                              "No program opened the file: " + file}));
    }

    void blockedLogShowsOnlyTheStart()
    {
        LogCapture log;
        // 17 characters plus 483 make 500. The link is refused for its plain http scheme, so the
        // length limit plays no part.
        const QString link = "http://x.example/" + QString(483, 'b');
        QCOMPARE(link.size(), 500);
        QVERIFY(!safe.openWebLink(link));
        // The log keeps the first 200 characters: the 17 of the base and 183 of the letters.
        QCOMPARE(log.messages(), QStringList{"Blocked external link: " + link.left(200)});
        // Time and level take up the first 28 characters of a line, so 30 are enough to find the
        // level.
        QCOMPARE(log.lines().first().left(30).contains("[WARN]"), true);
    }
};

QUARNS_TEST_GUI_MAIN(TestSafeUrl)
#include "tst_safeurl.moc"
