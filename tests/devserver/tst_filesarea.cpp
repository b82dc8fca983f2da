/*
 * Checks the file host and manifest answers of a DevServer by fetching them over HTTP. init()
 * starts a server and stores one ten-byte file; the tests then ask for ranges of it, switch it to
 * faulty answers, and publish manifests and release notes through FilesArea before reading them
 * back. get() blocks until the reply is finished, so each test reads as a plain sequence of
 * request and check. The last test starts a second server with demo content and follows the
 * addresses it hands out.
 */
#include "TestEnvironment.h"

#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

// The stand-in's file host and manifests, as the download code relies on them.
class TestFilesArea : public QObject {
    Q_OBJECT

    DevServer *server = nullptr;
    // Obtained from the server in init() and not deleted here; fetch it again whenever the server
    // is replaced.
    FilesArea *files = nullptr;
    QNetworkAccessManager nam;

    // Takes a full address, so it also works for the second server in the demo test. The reply is
    // already marked for deletion when it is returned: read it before the next get(), whose wait
    // runs the event loop and may delete it. A request that outlasts the 5 seconds comes back
    // unfinished and shows up as a wrong status.
    QNetworkReply *get(const QString &url, const QByteArray &range = {},
                       const QByteArray &token = {})
    {
        QNetworkRequest request{QUrl(url)};
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply *reply = nam.get(request);
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(5000);
        reply->deleteLater();
        return reply;
    }
    static int status(QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private Q_SLOTS:
    void init()
    {
        server = new DevServer(DevServer::Options{false});
        QVERIFY(server->start() != 0);
        files = server->area<FilesArea>();
        // Each byte is the digit of its own offset, so the expected text of a range can be read
        // off directly. The name is stored with a plain space, while the requests write it as %20.
        files->addFile("a/My File.bin", QByteArray("0123456789"));
    }
    void cleanup() { delete server; }

    void rangesAndLengths()
    {
        QNetworkReply *whole = get(files->fileUrl("a/My%20File.bin"));
        QCOMPARE(status(whole), 200);
        QCOMPARE(whole->readAll(), "0123456789");
        QCOMPARE(whole->header(QNetworkRequest::ContentLengthHeader).toInt(), 10);

        // An open range runs to the last byte: from 4 to 9 is 10 - 4 = 6 bytes. The number after
        // the slash is the size of the whole file, not of the part.
        QNetworkReply *tail = get(files->fileUrl("a/My%20File.bin"), "bytes=4-");
        QCOMPARE(status(tail), 206);
        QCOMPARE(tail->rawHeader("Content-Range"), "bytes 4-9/10");
        QCOMPARE(tail->readAll(), "456789");

        // Both ends are inclusive, so 2-3 is two bytes.
        QNetworkReply *slice = get(files->fileUrl("a/My%20File.bin"), "bytes=2-3");
        QCOMPARE(slice->rawHeader("Content-Range"), "bytes 2-3/10");
        QCOMPARE(slice->readAll(), "23");

        // Offset 10 equals the size and is the first one past the end. A client that resumes a
        // file it already has in full asks for just this, and can learn the size from the 416
        // answer.
        QNetworkReply *beyond = get(files->fileUrl("a/My%20File.bin"), "bytes=10-");
        QCOMPARE(status(beyond), 416);
        QCOMPARE(beyond->rawHeader("Content-Range"), "bytes */10");

        QCOMPARE(status(get(files->fileUrl("a/none.bin"))), 404);
    }

    void misbehavingAnswers()
    {
        // Asked for offset 8, the server answers from 4. Header and body agree with each other, so
        // the mistake shows only when the header is compared with the request.
        files->setBehaviour("a/My File.bin", {FilesArea::Mode::WrongOffset, -1});
        QNetworkReply *wrong = get(files->fileUrl("a/My%20File.bin"), "bytes=8-");
        QCOMPARE(status(wrong), 206);
        QCOMPARE(wrong->rawHeader("Content-Range"), "bytes 4-9/10");
        QCOMPARE(wrong->readAll(), "456789");

        // The status claims a whole file, yet the body holds just the two bytes from offset 8.
        files->setBehaviour("a/My File.bin", {FilesArea::Mode::OkWithSlice, -1});
        QNetworkReply *slice = get(files->fileUrl("a/My%20File.bin"), "bytes=8-");
        QCOMPARE(status(slice), 200);
        QCOMPARE(slice->readAll(), "89");

        // All ten bytes come back for a range from 8; appended to eight bytes already on disk they
        // would make 18.
        files->setBehaviour("a/My File.bin", {FilesArea::Mode::IgnoreRange, -1});
        QCOMPARE(get(files->fileUrl("a/My%20File.bin"), "bytes=8-")->readAll(), "0123456789");

        // The length stays right and the content differs, so a size check alone would not notice.
        files->setBehaviour("a/My File.bin", {FilesArea::Mode::WrongBytes, -1});
        const QByteArray changed = get(files->fileUrl("a/My%20File.bin"))->readAll();
        QCOMPARE(changed.size(), 10);
        QVERIFY(changed != "0123456789");
    }

    void manifests()
    {
        // The address is stored without a host, and the answer is expected to carry the server's
        // own base address in front of it.
        files->setGameManifest(5, {{"version", "1.0"}, {"base_url", "/files/g/"}});
        const QString manifestUrl = server->apiUrl() + "/api/games/5/manifest";
        QCOMPARE(status(get(manifestUrl)), 401);
        const DevUser &user = server->accounts().addUser("f@x.y", "pw", "F");
        const QByteArray token = server->accounts().issueTokens(user.id).access.toLatin1();
        QNetworkReply *reply = get(manifestUrl, {}, token);
        QCOMPARE(status(reply), 200);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("base_url").toString(),
                 server->apiUrl() + "/files/g/");
        // The same token was accepted for game 5, so this 404 means a missing manifest and not a
        // refused login.
        QCOMPARE(status(get(server->apiUrl() + "/api/games/6/manifest", {}, token)), 404);

        files->setLauncherManifest("beta", {{"version", "2.0"}, {"file_url", "/files/s"}});
        // Sent without a token, unlike the game manifest: the launcher manifest is answered
        // without a login.
        QNetworkReply *launcher = get(server->apiUrl() + "/api/launcher/manifest?channel=beta");
        QCOMPARE(QJsonDocument::fromJson(launcher->readAll()).object().value("file_url").toString(),
                 server->apiUrl() + "/files/s");
        QCOMPARE(status(get(server->apiUrl() + "/api/launcher/manifest?channel=stable")), 404);

        // A published version by number; others are 404, whatever the channels hold.
        const QString byVersion = server->apiUrl() + "/api/launcher/manifest?version=";
        QCOMPARE(status(get(byVersion + "2.0")), 404);
        files->setLauncherVersionManifest("1.9", {{"version", "1.9"}, {"file_url", "/files/o"}});
        QNetworkReply *old = get(byVersion + "1.9");
        QCOMPARE(status(old), 200);
        QCOMPARE(QJsonDocument::fromJson(old->readAll()).object().value("file_url").toString(),
                 server->apiUrl() + "/files/o");

        // Nothing is published until setReleaseNotes() is called; after that the text is served
        // unchanged.
        QCOMPARE(status(get(files->releaseNotesUrl())), 404);
        files->setReleaseNotes("{\"entries\":[]}");
        QCOMPARE(get(files->releaseNotesUrl())->readAll(), "{\"entries\":[]}");
    }

    // The demo serves its own pictures and release notes, so the launcher
    // pointed at it needs no other host.
    void demoServesItsPicturesAndReleaseNotes()
    {
        DevServer demo(DevServer::Options{true});
        QVERIFY(demo.start() != 0);
        // The demo data must contain this account, as the result is used without a null check.
        const QString avatar = demo.accounts().userByEmail("ava@example.com")->avatarUrl;
        // The added slash ends the port number: without it a base ending in port 123 would also
        // accept an address on port 1234.
        QVERIFY2(avatar.startsWith(demo.apiUrl() + "/"), qPrintable(avatar));
        QNetworkReply *picture = get(avatar);
        QCOMPARE(status(picture), 200);
        // Decoding as PNG proves that real picture data was served, not just a 200.
        const QImage image = QImage::fromData(picture->readAll(), "PNG");
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(96, 96));

        QNetworkReply *notes = get(demo.area<FilesArea>()->releaseNotesUrl());
        QCOMPARE(status(notes), 200);
        QVERIFY(!QJsonDocument::fromJson(notes->readAll())
                     .object()
                     .value("entries")
                     .toArray()
                     .isEmpty());
    }
};

QUARNS_TEST_MAIN(TestFilesArea)
#include "tst_filesarea.moc"
