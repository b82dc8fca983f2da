/*
 * Runs single HTTPS requests and complete download runs against a local server, then checks the
 * bytes received, the files left on disk and the text shown to the user. A Run carries the
 * settings in and the state, error and installer path out, so a test changes its fields before
 * handing it to work() or to RepairDialogs. Both block, so they run off the test thread wherever a
 * server or listener has to respond. The certificate authority is made once; the server starts and
 * the download folder is removed before every test and data row.
 */
#include "TestEnvironment.h"

#include "RepairServer.h"

#include "repair/DownloadWorker.h"
#include "repair/RepairDialogs.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>

using namespace repair;

namespace {

// What one httpGet left behind: its result, and what its receiver was given. Since calls counts
// the receiver's invocations, 0 proves that no part of a body was delivered, which an empty body
// alone would not.
struct Fetched {
    HttpResult result;
    QByteArray body;
    int calls = 0;
    std::size_t largestChunk = 0;
};

} // namespace

// HTTPS against the TLS devserver, and the download worker from manifest to
// verified installer.
class TestRepairDownload : public QObject {
    Q_OBJECT

    RepairServer tls;
    // Kept for the whole test class. The runs normally write to VazazaDadud inside it, and init()
    // removes just that folder; the home folder of missingDownloadFolders stays beside it.
    QTemporaryDir downloads;

    // Makes one request and gathers the body. The receiver asks to stop at call number stopAfter
    // by returning false; calls counts up from 1, so the default of -1 is not reached and the body
    // is taken to its end.
    Fetched fetch(const std::string &url, const HttpOptions &options, int stopAfter = -1)
    {
        Fetched f;
        const bool ended = runOffThread([&] {
            f.result = httpGet(
                url,
                [&](const char *data, std::size_t length) {
                    f.body.append(data, qsizetype(length));
                    f.largestChunk = std::max(f.largestChunk, length);
                    return ++f.calls != stopAfter;
                },
                options);
        });
        if (!ended)
            qWarning("request did not end");
        return f;
    }

    // Prepares a run without starting it, so the caller can still set the language, size cap,
    // folder or free-space function. An empty installed version means there is nothing to compare
    // the offered one with. The HTTP options accept the test authority; without them every request
    // to the TLS server would fail.
    Run *newRun(const std::string &url, const std::string &installed = {})
    {
        Run *run = &repair::newRun(); // as in the tool: never freed while a worker may run
        run->url = url;
        run->installedVersion = installed;
        run->downloadDir = QDir(downloads.path()).filePath("VazazaDadud").toStdString();
        run->http = tls.trusting();
        return run;
    }

    // For runs that need no further settings: work() is called directly, without a dialog, and has
    // ended when this returns, so the caller can read the outcome without polling.
    Run *runWorker(const std::string &url, const std::string &installed = {})
    {
        Run *run = newRun(url, installed);
        if (!runOffThread([run] { work(*run); }))
            qWarning("worker did not end");
        return run;
    }

    // An empty name gives the download folder itself, which is how init() and secondWorkerRefused
    // address it.
    QString path(const QString &name) const
    {
        return QDir(downloads.path()).filePath("VazazaDadud/" + name);
    }

    static QString error(Run *run) { return QString::fromStdString(run->error); }

    // The body is served unchanged at /raw/manifest, so a test can send malformed or oversized
    // text that a JSON object could not express.
    void serveManifest(const QByteArray &body) { tls.rawBodies.insert("manifest", body); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(tls.makeAuthority()); }
    void init()
    {
        QVERIFY(tls.start());
        // Without this, an installer or .part file from an earlier row could satisfy or spoil the
        // existence checks of the next one.
        QDir(path({})).removeRecursively();
    }
    void cleanup() { tls.stop(); }

    void bodyInChunks()
    {
        // 300 KiB is 307200 bytes, so with chunks of at most 65536 the receiver must be called at
        // least five times. The single x breaks the uniform filling, so bytes that arrive shifted
        // would not compare equal.
        QByteArray big(300 * 1024, 'q');
        big[1234] = 'x';
        tls.files().addFile("big", big);
        const Fetched f = fetch(tls.url("/files/big"), tls.trusting());
        QCOMPARE(QString::fromStdString(f.result.error), QString());
        QCOMPARE(f.result.status, 200u);
        QCOMPARE(f.body, big);
        QVERIFY(f.largestChunk <= 65536);
        const auto requests = tls.server->requestsTo("GET", "/files/big");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("User-Agent"),
                 QByteArray("RerideDudaRuvedidiRepair/1.7.3"));
    }

    void notFoundDeliversNoBody()
    {
        const Fetched f = fetch(tls.url("/files/missing"), tls.trusting());
        // An HTTP error status counts as an answer, not as a failed request: error stays empty and
        // the caller has to look at status. The server's error page is kept from the receiver, so
        // it cannot end up in an installer file.
        QCOMPARE(f.result.status, 404u);
        QCOMPARE(QString::fromStdString(f.result.error), QString());
        QCOMPARE(f.calls, 0);
    }

    void receiverStops()
    {
        tls.files().addFile("big", QByteArray(300 * 1024, 'q'));
        const Fetched f = fetch(tls.url("/files/big"), tls.trusting(), 1);
        // A stop by the receiver is reported as a bare dash, which tells it from both success and
        // a failure with a text. The status is still 200, because the headers had arrived before
        // the first chunk.
        QCOMPARE(QString::fromStdString(f.result.error), QString("-"));
        QCOMPARE(f.result.status, 200u);
        QCOMPARE(f.calls, 1);
    }

    void httpAddressSendsNothing()
    {
        DevServer plain(DevServer::Options{false});
        QVERIFY(plain.start() != 0);
        const std::string url =
            (plain.apiUrl() + "/api/launcher/manifest?channel=stable").toStdString();
        const Fetched f = fetch(url, tls.trusting());
        QCOMPARE(QString::fromStdString(f.result.error),
                 "Only HTTPS addresses are allowed: " + QString::fromStdString(url));
        QCOMPARE(f.result.status, 0u);
        HttpOptions german = tls.trusting();
        german.language = Language::German;
        QVERIFY(fetch(url, german).result.error.rfind("Nur HTTPS-Adressen sind erlaubt: ", 0) == 0);
        // The plain server needs the event loop to notice a connection. Without this pause the
        // empty request list could merely mean that a request had not been handled yet.
        QTest::qWait(50);
        QVERIFY(plain.requests().isEmpty());
    }

    void redirects()
    {
        DevServer plain(DevServer::Options{false});
        QVERIFY(plain.start() != 0);
        // The two servers hold different bytes under the same name, so the body shows which of
        // them answered.
        plain.area<FilesArea>()->addFile("x", "plain bytes");
        tls.files().addFile("x", "tls bytes");
        tls.server->route("GET", "/to-http", [&](const DevRequest &) {
            return DevReply{302, {}, {{"Location", (plain.apiUrl() + "/files/x").toUtf8()}}};
        });
        tls.server->route("GET", "/to-https", [&](const DevRequest &) {
            return DevReply{302, {}, {{"Location", (tls.server->apiUrl() + "/files/x").toUtf8()}}};
        });
        tls.server->route("GET", "/loop", [&](const DevRequest &) {
            return DevReply{302, {}, {{"Location", "/loop"}}};
        });

        // A redirect may not leave HTTPS. The receiver gets nothing, not even a body of the
        // redirect itself, and the plain server sees no request.
        const Fetched down = fetch(tls.url("/to-http"), tls.trusting());
        QVERIFY(!down.result.error.empty());
        QCOMPARE(down.calls, 0);
        QVERIFY(plain.requests().isEmpty());

        const Fetched up = fetch(tls.url("/to-https"), tls.trusting());
        QCOMPARE(QString::fromStdString(up.result.error), QString());
        QCOMPARE(up.body, QByteArray("tls bytes"));

        // The relative Location leads back to the same address, so just a limit on the number of
        // redirects can end this request.
        const Fetched loop = fetch(tls.url("/loop"), tls.trusting());
        QCOMPARE(QString::fromStdString(loop.result.error),
                 QString("The server sent the request on too many times. Try again later."));
    }

    void untrustedCertificateFails()
    {
        HttpOptions systemOnly = tls.trusting();
        // Without the extra file the system's own authorities remain, and they do not know the one
        // made for this test. The requested file need not exist, because the handshake fails
        // before a path is sent.
        systemOnly.extraCaFile.clear();
        const Fetched f = fetch(tls.url("/files/x"), systemOnly);
        QCOMPARE(QString::fromStdString(f.result.error),
                 QString("The secure connection could not be established. Check that the "
                         "computer's date and time are right and try again."));
        QCOMPARE(f.calls, 0);

        // A second, valid authority that did not sign the server's certificate: having some extra
        // authority must not be enough, it has to be the right one.
        QTemporaryDir otherDir;
        const TestTls::Authority other = TestTls::make(otherDir.path());
        QVERIFY(other.valid);
        HttpOptions wrongCa = tls.trusting();
        wrongCa.extraCaFile = other.caFile.toStdString();
        QVERIFY(!fetch(tls.url("/files/x"), wrongCa).result.error.empty());
    }

    // Host, path and query each have a longest length; a longer one is
    // refused before anything is sent, like an address that cannot be
    // parsed. A listening socket tells whether a connection was made.
    void addressLimits_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("rest"); // path, query, fragment
        QTest::addColumn<bool>("refused");
        // *.localhost names reach the loopback address.
        const auto host = [](int length) {
            // Builds a name of exactly the given length from labels below the DNS limit of 63
            // characters. For 256, 247 characters are left beside localhost; four rounds add 49
            // letters and a dot each, leaving 47. Then 46 letters and the 10 characters of
            // .localhost follow: 200 + 46 + 10 = 256.
            QString name;
            int left = length - int(qstrlen("localhost"));
            for (; left > 50; left -= 50)
                name += QString(49, 'a') + '.';
            return name + QString(left - 1, 'b') + ".localhost";
        };
        QTest::newRow("host of 256") << host(256) << "/x" << false;
        QTest::newRow("host of 257") << host(257) << "/x" << true;
        // The leading slash counts towards the path, so 2047 letters make 2048. In the query rows
        // below the question mark counts in the same way.
        QTest::newRow("path of 2048") << "127.0.0.1"
                                      << "/" + QString(2047, 'p') << false;
        QTest::newRow("path of 2049") << "127.0.0.1"
                                      << "/" + QString(2048, 'p') << true;
        QTest::newRow("query of 2048") << "127.0.0.1"
                                       << "/x?" + QString(2047, 'q') << false;
        QTest::newRow("query of 2049") << "127.0.0.1"
                                       << "/x?" + QString(2048, 'q') << true;
        // The fragment is measured together with the query: 1 + 2000 + 1 + 47 = 2049, one too
        // many, although the query alone would fit.
        QTest::newRow("query with fragment of 2049")
            << "127.0.0.1"
            << "/x?" + QString(2000, 'q') + "#" + QString(47, 'f') << true;
        // Both parts are at their limit of 2048 and the whole address exceeds 4096 characters, yet
        // it is accepted: the limits hold for each part, not for the sum.
        QTest::newRow("long path and long query")
            << "127.0.0.1"
            << "/" + QString(2047, 'p') + "?" + QString(2047, 'q') << false;
    }
    void addressLimits()
    {
        QFETCH(QString, host);
        QFETCH(QString, rest);
        QFETCH(bool, refused);
        // Speaks no TLS and drops what connects, so an accepted address fails as well. What tells
        // the two cases apart is the error text and whether a connection was made.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&listener, &QTcpServer::newConnection, this, [&] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time; otherwise the count could come out too low.
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        const std::string url = QStringLiteral("https://%1:%2%3")
                                    .arg(host)
                                    .arg(listener.serverPort())
                                    .arg(rest)
                                    .toStdString();
        const Fetched f = fetch(url, tls.trusting());
        QCOMPARE(f.result.status, 0u);
        QCOMPARE(f.calls, 0);
        const QString unparsable =
            QString("The server's address is not valid. Install the launcher again to restore it.");
        if (refused) {
            QCOMPARE(QString::fromStdString(f.result.error), unparsable);
            // Gives the listener a chance to report a connection before its absence is taken as
            // proof.
            QTest::qWait(50);
            QCOMPARE(connections, 0);
        } else {
            QVERIFY(!f.result.error.empty());
            QVERIFY(QString::fromStdString(f.result.error) != unparsable);
            // The connection may be refused its TLS start (the name is too
            // long for the name extension) before the event loop saw it.
            QTRY_COMPARE(connections, 1);
        }
    }

    // The download folder is made with every missing level above it, each
    // new one for the user only; a level that is a file ends the run.
    void missingDownloadFolders()
    {
        tls.files().setLauncherManifest("stable", tls.manifestFor("1.8.0", "bytes"));
        const QString home = downloads.path() + "/home";
        QVERIFY(QDir().mkpath(home));
        const auto userOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // QFile::permissions also reports the rights of the current user as separate bits. The
        // mask drops them, so the comparisons see just owner, group and other.
        const auto mask = userOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // Deliberately wider than what new folders get. The last comparison then shows that a
        // folder which already existed keeps its mode.
        const auto homeMode =
            userOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(home, homeMode));

        Run *run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        run->downloadDir = (home + "/Downloads/VazazaDadud").toStdString();
        QVERIFY(runOffThread([run] { work(*run); }));
        QCOMPARE(error(run), QString());
        QCOMPARE(run->state.load(), int(Ready));
        QVERIFY(QFile::exists(home + "/Downloads/VazazaDadud/RerideDudaRuvedidiSetup-1.8.0"));
        QCOMPARE(QFile::permissions(home + "/Downloads") & mask, userOnly);
        QCOMPARE(QFile::permissions(home + "/Downloads/VazazaDadud") & mask, userOnly);
        QCOMPARE(QFile::permissions(home) & mask, homeMode);

        QFile blocker(home + "/Blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        run->downloadDir = (home + "/Blocked/VazazaDadud").toStdString();
        QVERIFY(runOffThread([run] { work(*run); }));
        QCOMPARE(run->state.load(), int(Failed));
        // The failure surfaces when the .part file is opened, so the text names that file and not
        // the level that blocks it. Error 20 is ENOTDIR on Linux: a part of the path is a regular
        // file.
        QCOMPARE(error(run), "The file could not be created:\n" + home +
                                 "/Blocked/VazazaDadud/RerideDudaRuvedidiSetup-1.8.0.part\n" +
                                 "Not found (20)");
    }

    void manifestChecks_data()
    {
        QTest::addColumn<QByteArray>("manifest"); // %URL% and %HASH% are filled in
        QTest::addColumn<QString>("failure");     // empty: Ready
        const QString invalid = "The server's answer is incomplete or invalid.";
        // The rows below alter copies of this text, since replace() changes the array it is called
        // on. The placeholders are filled in by the test function, where the server's address and
        // the digest are known.
        const QByteArray good =
            "{\"version\":\"1.8.0\",\"file_url\":\"%URL%\",\"file_hash\":\"%HASH%\"}";
        QTest::newRow("valid") << good << QString();
        // Accepted, and the test then expects expectedHash in lower case, so the digest has to be
        // normalised and not just compared without regard to case.
        QTest::newRow("upper-case digest")
            << QByteArray(good).replace("%HASH%", "%UPPERHASH%") << QString();
        QTest::newRow("digest of 63") << QByteArray(good).replace("%HASH%", "%HASH63%") << invalid;
        QTest::newRow("digest not hex") << QByteArray(good).replace("%HASH%", "%HASHG%") << invalid;
        QTest::newRow("http address")
            << QByteArray(good).replace("%URL%", "http://127.0.0.1:1/x") << invalid;
        // The scheme is matched exactly, so a spelling that URL rules would allow is refused too.
        QTest::newRow("capital scheme")
            << QByteArray(good).replace("%URL%", "HTTPS://127.0.0.1:1/x") << invalid;
        // The JSON escape decodes to a NUL character. Everything before it is the valid address,
        // so code that cut the text there would accept the manifest; the address has to be judged
        // at its full length.
        QTest::newRow("NUL in the address")
            << QByteArray(good).replace("%URL%", "%URL%\\u0000.evil") << invalid;
        QTest::newRow("version with suffix")
            << QByteArray(good).replace("1.8.0", "1.8.0-beta") << invalid;
        QTest::newRow("no version")
            << QByteArray("{\"file_url\":\"%URL%\",\"file_hash\":\"%HASH%\"}") << invalid;
        // The number is above the largest unsigned 64-bit value, about 1.8e19. A size that cannot
        // be held makes the whole manifest invalid and is not treated as if no size were given.
        QTest::newRow("size beyond 64 bits")
            << QByteArray("{\"version\":\"1.8.0\",\"file_url\":\"%URL%\",\"file_hash\":\"%HASH%\","
                          "\"file_size\":99999999999999999999}")
            << invalid;
        QTest::newRow("quoted size")
            << QByteArray("{\"version\":\"1.8.0\",\"file_url\":\"%URL%\","
                          "\"file_hash\":\"%HASH%\",\"file_size\":\"%SIZE%\"}")
            << QString();
        QTest::newRow("size 0 skips the length check")
            << QByteArray("{\"version\":\"1.8.0\",\"file_url\":\"%URL%\",\"file_hash\":\"%HASH%\","
                          "\"file_size\":0}")
            << QString();
        // The digit 1 after the placeholder is appended to the size: the installer has 5025 bytes,
        // so the manifest announces 50251 and the body ends far too early.
        QTest::newRow("short body") << QByteArray("{\"version\":\"1.8.0\",\"file_url\":\"%URL%\","
                                                  "\"file_hash\":\"%HASH%\",\"file_size\":%SIZE%1}")
                                    << "The download is incomplete.";
        // Here 10 bytes are announced and 5025 are served. Too much gives the same text as too
        // little, and the length is reported although the digest would match.
        QTest::newRow("long body") << QByteArray("{\"version\":\"1.8.0\",\"file_url\":\"%URL%\","
                                                 "\"file_hash\":\"%HASH%\",\"file_size\":10}")
                                   << "The download is incomplete.";
        // Well formed, with 64 hex digits, so it passes the manifest check and fails after the
        // download.
        QTest::newRow("wrong digest")
            << QByteArray(good).replace("%HASH%", QByteArray(64, 'a'))
            << "The downloaded file does not match its checksum and was deleted. Please try "
               "again later.";
        QTest::newRow("download 404") << QByteArray(good).replace("%URL%", "%URL%-gone")
                                      << "The download answered with HTTP 404.";
    }
    void manifestChecks()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, failure);
        const QByteArray installer = "#!/bin/sh\necho installer\n" + QByteArray(5000, '#');
        tls.files().addFile("setup", installer);
        const QByteArray hash = FilesArea::sha256Hex(installer).toLatin1();
        manifest.replace("%URL%", QByteArray::fromStdString(tls.url("/files/setup")))
            .replace("%UPPERHASH%", hash.toUpper())
            .replace("%HASH63%", hash.left(63))
            .replace("%HASHG%", hash.left(63) + "g")
            .replace("%HASH%", hash)
            .replace("%SIZE%", QByteArray::number(installer.size()));
        serveManifest(manifest);

        Run *run = runWorker(tls.url("/raw/manifest"));
        QCOMPARE(error(run), failure);
        // Holds for both outcomes: after success the bytes are under the final name, and after a
        // failure no partial file may stay behind.
        QVERIFY(!QFile::exists(path("RerideDudaRuvedidiSetup-1.8.0.part")));
        if (failure.isEmpty()) {
            QCOMPARE(run->state.load(), int(Ready));
            QCOMPARE(QString::fromStdString(run->installerPath),
                     path("RerideDudaRuvedidiSetup-1.8.0"));
            QCOMPARE(QString::fromStdString(run->expectedHash), QString::fromLatin1(hash));
            QCOMPARE(run->version, std::string("1.8.0"));
            QFile file(path("RerideDudaRuvedidiSetup-1.8.0"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), installer);
        } else {
            QCOMPARE(run->state.load(), int(Failed));
            QVERIFY(!QFile::exists(path("RerideDudaRuvedidiSetup-1.8.0")));
        }
    }

    void downgrades_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("refused");
        QTest::newRow("reinstall") << "1.7.3"
                                   << "1.7.3" << false;
        // Versions compare by number, part by part: 10 is above 3, while a comparison as text
        // would put 1.7.10 before 1.7.3 and refuse the update. The row with 1.6 shows that the two
        // versions may differ in their number of parts.
        QTest::newRow("newer") << "1.7.3"
                               << "1.7.10" << false;
        QTest::newRow("older patch") << "1.7.3"
                                     << "1.7.2" << true;
        QTest::newRow("older minor") << "1.7.3"
                                     << "1.6" << true;
        QTest::newRow("no installed version") << ""
                                              << "1.6" << false;
    }
    void downgrades()
    {
        QFETCH(QString, installed);
        QFETCH(QString, offered);
        QFETCH(bool, refused);
        tls.files().setLauncherManifest("stable", tls.manifestFor(offered, "installer bytes"));
        Run *run =
            runWorker(tls.url("/api/launcher/manifest?channel=stable"), installed.toStdString());
        if (refused) {
            QCOMPARE(run->state.load(), int(Failed));
            QCOMPARE(error(run), "The currently published version " + offered +
                                     " is older than the installed one (" + installed +
                                     "). A repair would downgrade the launcher and is therefore "
                                     "not carried out. Please try again later.");
        } else {
            QCOMPARE(error(run), QString());
            QCOMPARE(run->state.load(), int(Ready));
        }
    }

    void manifestStatuses()
    {
        // A 404 for the manifest is a state of its own without an error text, unlike the Failed
        // that a 404 for the installer gives in manifestChecks.
        Run *missing = runWorker(tls.url("/api/launcher/manifest?version=9.9"));
        QCOMPARE(missing->state.load(), int(NotFound));
        QCOMPARE(error(missing), QString());

        tls.files().setLauncherVersionManifest("1.7.3", tls.manifestFor("1.7.3", "bytes"));
        QCOMPARE(runWorker(tls.url("/api/launcher/manifest?version=1.7.3"))->state.load(),
                 int(Ready));

        tls.server->setOverride("GET", "/api/launcher/manifest", DevOverride::answer(500));
        Run *broken = runWorker(tls.url("/api/launcher/manifest?version=1.7.3"));
        QCOMPARE(broken->state.load(), int(Failed));
        QCOMPARE(error(broken), QString("The server answered with HTTP 500."));

        Run *german = newRun(tls.url("/api/launcher/manifest?version=1.7.3"));
        // The sentence about the status comes from the run, so setting its language is enough
        // here; the HTTP options keep their default.
        german->language = Language::German;
        tls.server->setOverride("GET", "/api/launcher/manifest", DevOverride::answer(503));
        QVERIFY(runOffThread([german] { work(*german); }));
        QCOMPARE(error(german), QString("Der Server antwortete mit HTTP 503."));

        // Nothing is expected to listen on port 1 of the loopback address, so the connection is
        // refused at once and no timeout has to pass.
        Run *unreachable = newRun("https://127.0.0.1:1/api/launcher/manifest?channel=stable");
        QVERIFY(runOffThread([unreachable] { work(*unreachable); }));
        // In words, with what to do; the number only in the log.
        QCOMPARE(error(unreachable),
                 QString("The server could not be reached:\nCould not connect to the server. "
                         "Check the internet connection and try again."));
        // In German all through, curl's English only in the log.
        Run *fernab = newRun("https://127.0.0.1:1/api/launcher/manifest?channel=stable");
        fernab->language = Language::German;
        // The message has two sources: the first line follows the run's language, the reason below
        // it that of the HTTP options. Setting just one would mix the languages.
        fernab->http.language = Language::German;
        QVERIFY(runOffThread([fernab] { work(*fernab); }));
        QCOMPARE(error(fernab), QString("Der Server war nicht erreichbar:\nKeine Verbindung zum "
                                        "Server möglich. Bitte die Internetverbindung prüfen und "
                                        "es noch einmal versuchen."));
    }

    void oversizedAnswers()
    {
        // Spaces before an empty object are valid JSON, so the answer cannot fail as malformed; at
        // 2 MiB plus two bytes its size is what gets it refused.
        serveManifest(QByteArray(2 << 20, ' ') + "{}");
        Run *big = runWorker(tls.url("/raw/manifest"));
        QCOMPARE(big->state.load(), int(Failed));
        QCOMPARE(error(big), QString("The server's answer is too large."));

        // Without an announced size the download stops at the cap.
        const QByteArray installer(5000, 'i');
        tls.files().addFile("setup", installer);
        serveManifest("{\"version\":\"1.8.0\",\"file_url\":\"" +
                      QByteArray::fromStdString(tls.url("/files/setup")) + "\",\"file_hash\":\"" +
                      FilesArea::sha256Hex(installer).toLatin1() + "\"}");
        Run *capped = newRun(tls.url("/raw/manifest"));
        capped->sizeCap = 4096;
        QVERIFY(runOffThread([capped] { work(*capped); }));
        QCOMPARE(error(capped), QString("The download is larger than expected."));
        QVERIFY(!QFile::exists(path("RerideDudaRuvedidiSetup-1.8.0.part")));

        Run *fits = newRun(tls.url("/raw/manifest"));
        // The cap is inclusive: 5000 bytes fit a cap of 5000, while the run above with 4096 had to
        // stop. The manifest is the same for both.
        fits->sizeCap = 5000;
        QVERIFY(runOffThread([fits] { work(*fits); }));
        QCOMPARE(fits->state.load(), int(Ready));
    }

    // The download folder's disk keeps its reserve, as the launcher keeps
    // it: an installer whose named size does not fit is refused before it
    // is asked for, one without a size stops at what the disk can spare, in
    // the user's language; a disk that cannot tell its space bounds nothing.
    void diskKeepsItsReserve_data()
    {
        QTest::addColumn<bool>("named");
        QTest::addColumn<qint64>("free"); // beyond the reserve; -1: not told
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("expected"); // %1: the download folder; empty: ready
        // The reserve is 64 MB and 2 MB beyond it are free, 66 in total. The installer needs 3 +
        // 64 = 67, so it is refused.
        QTest::newRow("named, too large")
            << true << qint64(2 << 20) << false
            << "There is not enough disk space in %1 for the installer: it needs 3.0 MB and "
               "64.0 MB kept free for the rest of the system, but only 66.0 MB is free there. "
               "Free some space and try again.";
        QTest::newRow("named, too large, German")
            << true << qint64(2 << 20) << true
            << "Auf %1 ist nicht genug Speicherplatz für das Installationsprogramm: Es braucht "
               "3,0 MB und 64,0 MB, die für das übrige System frei bleiben, doch dort sind nur "
               "66,0 MB frei. Bitte Platz schaffen und erneut versuchen.";
        // The exact boundary: 3 MB beyond the reserve for an installer of 3 MB. Using up
        // everything but the reserve is allowed.
        QTest::newRow("named, fits") << true << qint64(3 << 20) << false << QString();
        QTest::newRow("without a size, too large")
            << false << qint64(1 << 20) << false
            << "There is not enough disk space in %1 for the installer, whose size the server "
               "did not name: it grew past the 1.0 MB that can be spared there. Free some space "
               "and try again.";
        QTest::newRow("without a size, German")
            << false << qint64(1 << 20) << true
            << "Auf %1 ist nicht genug Speicherplatz für das Installationsprogramm, dessen Größe "
               "der Server nicht nannte: Es wuchs über die 1,0 MB hinaus, die dort entbehrlich "
               "sind. Bitte Platz schaffen und erneut versuchen.";
        QTest::newRow("without a size, fits") << false << qint64(3 << 20) << false << QString();
        QTest::newRow("space not told") << true << qint64(-1) << false << QString();
    }
    void diskKeepsItsReserve()
    {
        QFETCH(bool, named);
        QFETCH(qint64, free);
        QFETCH(bool, german);
        QFETCH(QString, expected);
        const QByteArray installer(3 << 20, 'i');
        QJsonObject manifest = tls.manifestFor("1.8.0", installer);
        // Without file_size the run cannot judge the space beforehand and has to watch the amount
        // while bytes arrive.
        if (!named)
            manifest.remove("file_size");
        tls.files().setLauncherManifest("stable", manifest);
        Run *run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        // Replaces the question to the real disk, so the result does not depend on the machine.
        // The argument is ignored, and -1 stands for a disk that cannot tell its space.
        run->freeSpaceOf = [free](int) {
            return free < 0 ? std::int64_t(-1) : std::int64_t(kDiskReserve + free);
        };
        if (german) {
            run->language = Language::German;
            run->http.language = Language::German;
        }
        QVERIFY(runOffThread([run] { work(*run); }));
        QVERIFY(!QFile::exists(path("RerideDudaRuvedidiSetup-1.8.0.part")));
        if (expected.isEmpty()) {
            QCOMPARE(run->state.load(), int(Ready));
            QCOMPARE(QFileInfo(path("RerideDudaRuvedidiSetup-1.8.0")).size(), installer.size());
            return;
        }
        QCOMPARE(run->state.load(), int(Failed));
        QCOMPARE(error(run), expected.arg(QDir(downloads.path()).filePath("VazazaDadud")));
        // A named size that does not fit is never asked for.
        QCOMPARE(tls.server->requestsTo("GET", "/files/RerideDudaRuvedidiSetup").isEmpty(), named);
    }

    // A second run for the same version finds the partial file held by the
    // first and leaves it alone.
    void secondWorkerRefused()
    {
        tls.files().setLauncherManifest("stable", tls.manifestFor("1.8.0", "bytes"));
        QDir().mkpath(path({}));
        const QString part = path("RerideDudaRuvedidiSetup-1.8.0.part");
        // The test itself plays the first run. A flock belongs to the opened file and not to the
        // process, so the worker's own opening of the same path meets the lock even within one
        // process.
        QFile held(part);
        QVERIFY(held.open(QIODevice::WriteOnly));
        held.write("first run's bytes");
        // QFile buffers its writes. Without the flush the 17 bytes might not be in the file yet,
        // and the size check at the end would say nothing about the worker.
        held.flush();
        QCOMPARE(flock(held.handle(), LOCK_EX | LOCK_NB), 0);

        Run *second = runWorker(tls.url("/api/launcher/manifest?channel=stable"));
        QCOMPARE(second->state.load(), int(Failed));
        QCOMPARE(error(second), "The file could not be created:\n" + part + "\n" +
                                    "In use by another program (11)");
        // The 17 bytes are those written above. A worker that emptied the file on opening it,
        // before trying the lock, would leave 0 and destroy the first run's download.
        QCOMPARE(QFileInfo(part).size(), qint64(17));
    }

    void cancelWhileDownloading()
    {
        const QByteArray installer(400 * 1024, 'c');
        tls.files().setLauncherManifest("stable", tls.manifestFor("1.8.0", installer));
        FilesArea::Behaviour stall;
        // The server stops sending after 100 of 400 KiB, so the download cannot finish before the
        // dialog is cancelled.
        stall.stallAfter = 100 * 1024;
        tls.files().setBehaviour("RerideDudaRuvedidiSetup", stall);

        ScriptedDialogs dialogs;
        dialogs.cancelWhenTextStartsWith = "Downloading";
        Run *run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        std::int32_t result = -1;
        QVERIFY(runOffThread([&] {
            RepairDialogs ui(dialogs, Language::English);
            result = ui.runWithProgress(*run);
        }));
        // Cancelled is returned while the worker may still be busy, which is why the checks on its
        // state and its partial file wait for done further down.
        QCOMPARE(result, int(Cancelled));
        QVERIFY(run->cancel);
        QVERIFY(dialogs.progressTexts.front().rfind("Asking the server", 0) == 0);
        // The bar follows the announced size and never passes its end.
        QVERIFY(!dialogs.permilles.empty());
        for (int p : dialogs.permilles)
            QVERIFY(p >= 0 && p <= 1000);
        // The worker ends at the stall and removes its partial file.
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 10000);
        QCOMPARE(run->state.load(), int(Cancelled));
        QVERIFY(!QFile::exists(path("RerideDudaRuvedidiSetup-1.8.0.part")));
    }

    // Cancel while the server has not answered yet: the dialog closes at
    // once, the worker stops when its request ends.
    void cancelWhileAsking()
    {
        DevOverride silent;
        silent.neverAnswer = true;
        tls.server->setOverride("GET", "/api/launcher/manifest", silent);
        ScriptedDialogs dialogs;
        // The cancel comes from the tick count and not from a text, because the text does not
        // change while the server stays silent.
        dialogs.cancelAtTick = 2;
        Run *run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        std::int32_t result = -1;
        QVERIFY(runOffThread([&] {
            RepairDialogs ui(dialogs, Language::English);
            result = ui.runWithProgress(*run);
        }));
        QCOMPARE(result, int(Cancelled));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 10000);
        QCOMPARE(run->state.load(), int(Cancelled));
        // A cancelled run leaves no error text, even though its request ended without an answer;
        // otherwise the user would be told of a failure after cancelling.
        QCOMPARE(error(run), QString());
        QCOMPARE(int(dialogs.progressTexts.size()), 1); // still asking
    }

    void progressRunsToTheEnd()
    {
        tls.files().setLauncherManifest("stable",
                                        tls.manifestFor("1.8.0", QByteArray(200000, 'p')));
        ScriptedDialogs dialogs;
        Run *run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        std::int32_t result = -1;
        QVERIFY(runOffThread([&] {
            RepairDialogs ui(dialogs, Language::English);
            result = ui.runWithProgress(*run);
        }));
        QCOMPARE(result, int(Ready));
        // The first dialog shown is the progress window, so its title and instruction are the ones
        // checked.
        QCOMPARE(QString::fromStdString(dialogs.shown.front().title),
                 QString("Repair Rovuvur Ozideduz"));
        QCOMPARE(QString::fromStdString(dialogs.shown.front().instruction),
                 QString("Repairing the launcher"));
    }

    // A worker thread that cannot be created ends the run with a text, not
    // the program.
    void threadStartFailure()
    {
        ScriptedDialogs dialogs;
        Run *run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        // The third argument replaces the way the worker is started. It throws what std::thread
        // throws when the system has no thread to give, and runWithProgress must turn that into a
        // Failed state. No request is made, so this can run on the test thread.
        RepairDialogs ui(dialogs, Language::English, [](std::function<void()>) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        });
        QCOMPARE(ui.runWithProgress(*run), int(Failed));
        QCOMPARE(error(run), QString("The download could not be started."));
        QVERIFY(tls.server->requests().isEmpty());
    }

    void withoutProgressDialogRunsInline()
    {
        tls.files().setLauncherManifest("stable", tls.manifestFor("1.8.0", "bytes"));
        ScriptedDialogs dialogs;
        // No progress view can be opened, as with the terminal dialogs when there is no terminal.
        // The work then happens inside runWithProgress.
        dialogs.noProgress = true;
        Run *run = newRun(tls.url("/api/launcher/manifest?channel=stable"));
        std::int32_t result = -1;
        QVERIFY(runOffThread([&] {
            RepairDialogs ui(dialogs, Language::English);
            result = ui.runWithProgress(*run);
        }));
        QCOMPARE(result, int(Ready));
        // Checked without polling, unlike after a cancel: the run has to be complete when the call
        // returns.
        QVERIFY(run->done);
    }
};

QUARNS_TEST_MAIN(TestRepairDownload)
#include "tst_repair_download.moc"
