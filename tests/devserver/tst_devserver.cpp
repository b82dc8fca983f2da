/*
 * Runs a real DevServer and talks to it over HTTP and WebSocket, to check the controls other tests
 * use to shape its answers. Each test gets its own started server with one echo route; get() sends
 * a request, finish() waits for it and status() reads the result. Overrides are set before the
 * request they should catch. They are matched by method and path, and change how or when the
 * route's answer comes back. The last test follows a socket from connecting to being dropped by
 * the hub.
 */
#include "TestEnvironment.h"

#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QWebSocket>

// The stand-in's own controls, which every service test relies on.
class TestDevServer : public QObject {
    Q_OBJECT

    DevServer *server = nullptr;
    // Shared by all tests of the class, while the server behind it is replaced around each one.
    QNetworkAccessManager nam;

    // Returns at once, so a test can have several requests open together. The path may carry a
    // query, since it is simply appended to the base address. The caller disposes of the reply.
    QNetworkReply *get(const QString &path, const QByteArray &token = {})
    {
        QNetworkRequest request(QUrl(server->apiUrl() + path));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        return nam.get(request);
    }
    // The isFinished() check covers a reply that ended before the spy existed: its signal would
    // not come again, and the wait would run to the timeout and report failure.
    static bool finish(QNetworkReply *reply, int timeoutMs = 5000)
    {
        QSignalSpy done(reply, &QNetworkReply::finished);
        return reply->isFinished() || done.wait(timeoutMs);
    }
    // Gives 0 when no HTTP status arrived, because an unset attribute converts to 0. The dropped
    // connection test relies on this.
    static int status(QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private Q_SLOTS:
    void init()
    {
        server = new DevServer(DevServer::Options{false});
        QVERIFY(server->start() != 0);
        // The handler reads the id from the named capture and echoes the user id, so one answer
        // proves both the path match and the token lookup.
        server->route("GET", "/api/echo/(?<id>\\d+)", [](const DevRequest &r) {
            return DevReply::ok({{"id", r.match.captured("id").toInt()}, {"user", r.userId}});
        });
    }
    void cleanup()
    {
        delete server;
        server = nullptr;
    }

    void routesAndRequestLog()
    {
        const DevUser &user = server->accounts().addUser("a@b.c", "pw", "Alice");
        const auto tokens = server->accounts().issueTokens(user.id);
        QNetworkReply *reply = get("/api/echo/42?x=1", tokens.access.toLatin1());
        QVERIFY(finish(reply));
        QCOMPARE(status(reply), 200);
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(body.value("id").toInt(), 42);
        QCOMPARE(body.value("user").toInt(), user.id);
        // Counted before the second request below, so exactly one entry is expected. The query is
        // kept apart from the path: the entry sent with x=1 is found under the bare path.
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests()[0].query.queryItemValue("x"), "1");
        QCOMPARE(server->requestsTo("GET", "/api/echo/42").size(), 1);
        reply->deleteLater();

        QNetworkReply *missing = get("/api/nothing");
        QVERIFY(finish(missing));
        QCOMPARE(status(missing), 404);
        missing->deleteLater();
    }

    void overrideStatusAndCount()
    {
        // With times at 1 the first request uses the override up and gets 503. The second, to the
        // same path, reaches the route again and gets 200.
        DevOverride o;
        o.status = 503;
        o.body = {{"message", "down"}};
        o.times = 1;
        server->setOverride("GET", "/api/echo/*", o);
        QNetworkReply *first = get("/api/echo/1");
        QVERIFY(finish(first));
        QCOMPARE(status(first), 503);
        QCOMPARE(QJsonDocument::fromJson(first->readAll()).object().value("message"), "down");
        QNetworkReply *second = get("/api/echo/1");
        QVERIFY(finish(second));
        QCOMPARE(status(second), 200);
        first->deleteLater();
        second->deleteLater();
    }

    void delayedAnswer()
    {
        DevOverride o;
        // Just the delay is set, so the route still gives its normal 200. The check below asks for
        // 150 ms of the 200, which leaves room for timer inaccuracy.
        o.delayMs = 200;
        server->setOverride("GET", "/api/echo/5", o);
        QElapsedTimer t;
        t.start();
        QNetworkReply *reply = get("/api/echo/5");
        QVERIFY(finish(reply));
        QVERIFY(t.elapsed() >= 150);
        QCOMPARE(status(reply), 200);
        reply->deleteLater();
    }

    void neverAnswerKeepsConnectionOpen()
    {
        DevOverride o;
        o.neverAnswer = true;
        server->setOverride("*", "/api/echo/*", o);
        QNetworkReply *reply = get("/api/echo/5");
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(!done.wait(500)); // still pending: nothing came back
        // Ends the request from the client side, since the server will not.
        reply->abort();
        reply->deleteLater();
    }

    // A held answer waits for its release and runs its route only then;
    // a release names what it lets go.
    void heldAnswersWaitForTheirRelease()
    {
        int runs = 0;
        server->route("GET", "/api/count", [&runs](const DevRequest &) {
            return DevReply::ok({{"run", ++runs}});
        });
        DevOverride o;
        o.hold = true;
        server->setOverride("GET", "/api/count", o);
        QNetworkReply *first = get("/api/count");
        QNetworkReply *second = get("/api/count");
        // Polled, because both requests reach the server through the event loop some time after
        // get() returned.
        QTRY_COMPARE(server->heldCount(), 2);
        QCOMPARE(runs, 0);
        QCOMPARE(server->heldCount("GET", "/api/other"), 0);
        QCOMPARE(server->releaseHeld("GET", "/api/other"), 0);
        QVERIFY(!first->isFinished());

        QCOMPARE(server->releaseHeld("GET", "/api/*"), 2);
        QVERIFY(finish(first));
        QVERIFY(finish(second));
        QCOMPARE(server->heldCount(), 0);
        const int a = QJsonDocument::fromJson(first->readAll()).object().value("run").toInt();
        const int b = QJsonDocument::fromJson(second->readAll()).object().value("run").toInt();
        // Compared as a set: the two requests use no fixed order, so either may be run 1.
        QCOMPARE(QSet<int>({a, b}), QSet<int>({1, 2}));
        first->deleteLater();
        second->deleteLater();
    }

    void droppedConnectionIsATransportError()
    {
        DevOverride o;
        o.dropConnection = true;
        server->setOverride("GET", "/api/echo/5", o);
        QNetworkReply *reply = get("/api/echo/5");
        QVERIFY(finish(reply));
        // The connection ended before a status line, so there is no HTTP code to read, just a
        // network error.
        QCOMPARE(status(reply), 0);
        QVERIFY(reply->error() != QNetworkReply::NoError);
        reply->deleteLater();
    }

    void webSocketConnectionsReachTheHub()
    {
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(QUrl(server->wsUrl()));
        QVERIFY(connected.wait(5000));
        // The client can report the connection before the hub has counted it, hence the polling
        // here and again after the drop.
        QTRY_COMPARE(server->hub().connectionCount(), 1);

        QSignalSpy received(&server->hub(), &DevWebSocketHub::messageReceived);
        client.sendTextMessage(R"({"type":"ping"})");
        QVERIFY(received.wait(5000));
        QCOMPARE(received[0][1].toJsonObject().value("type").toString(), "ping");

        // The spy must exist before dropAll(), or the signal could be missed.
        QSignalSpy closed(&client, &QWebSocket::disconnected);
        server->hub().dropAll();
        QVERIFY(closed.wait(5000));
        QTRY_COMPARE(server->hub().connectionCount(), 0);
    }
};

QUARNS_TEST_MAIN(TestDevServer)
#include "tst_devserver.moc"
