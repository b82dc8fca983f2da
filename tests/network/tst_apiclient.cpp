#include "DevServerFixture.h"
#include "DrippingServer.h"
#include "LogCapture.h"
#include "MisbehavingPeer.h"
#include "TestEnvironment.h"

#include "network/ApiClient.h"
#include "network/SessionManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

struct Outcome {
    int calls = 0;
    bool success = false;
    QJsonObject reply;
};

// The most one connection's received bytes may wait in the kernel: its
// receive buffer grows up to this while the transfer goes fast (32 MiB on
// some systems, 6 MiB by Linux's default).
qint64 receiveBufferCeiling()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    qint64 most = 0;
    if (file.open(QIODevice::ReadOnly))
        most = QString::fromLatin1(file.readAll())
                   .split(QLatin1Char('\t'), Qt::SkipEmptyParts)
                   .value(2)
                   .trimmed()
                   .toLongLong();
    return most > 0 ? most : 64 * 1024 * 1024;
}

} // namespace

// The request/reply contract every service relies on, against the devserver
// and against raw peers that close or never answer.
class TestApiClient : public QObject {
    Q_OBJECT

    ApiClient &api() { return ApiClient::instance(); }

    QStringList events;
    QList<QMetaObject::Connection> eventConnections;
    QByteArray rawBody;

    ApiClient::Callback record(Outcome &outcome)
    {
        return [this, &outcome](bool success, const QJsonObject &reply) {
            ++outcome.calls;
            outcome.success = success;
            outcome.reply = reply;
            events << QStringLiteral("callback");
        };
    }

    static void addEchoRoutes(DevServer &server)
    {
        for (const QByteArray method : {"GET", "POST", "PUT", "DELETE"}) {
            server.route(method, "/api/echo", [](const DevRequest &r) {
                return DevReply::ok({{"method", QString::fromLatin1(r.method)},
                                     {"body", r.json},
                                     {"user", r.userId}});
            });
        }
    }

private Q_SLOTS:
    void init()
    {
        events.clear();
        eventConnections = {
            connect(&api(), &ApiClient::requestStarted, this, [this] { events << "started"; }),
            connect(&api(), &ApiClient::requestFinished, this, [this] { events << "finished"; }),
            connect(&api(), &ApiClient::networkError, this, [this] { events << "error"; }),
            connect(&api(), &ApiClient::unauthorized, this, [this] { events << "unauthorized"; }),
        };
    }
    void cleanup()
    {
        for (const auto &c : std::as_const(eventConnections))
            disconnect(c);
        SessionManager::instance().clearSession();
        api().setTransferTimeout(ApiClient::kDefaultTransferTimeoutMs);
        api().setMinimumPace(ApiClient::kDefaultMinimumPace);
    }

    void baseAddressAndHeaders()
    {
        DevServerFixture dev;
        addEchoRoutes(dev.server());
        LogCapture log;
        api().setBaseUrl(dev->apiUrl() + "//");
        QCOMPARE(api().baseUrl(), dev->apiUrl());
        QVERIFY(log.contains("API base URL set to: " + dev->apiUrl()));
        QCOMPARE(api().transferTimeout(), 30000);

        const DevAccounts::Tokens tokens = dev.signIn(dev.signInNewUser().id);
        Outcome signedIn;
        api().get("/api/echo?x=a%20b", record(signedIn));
        QTRY_COMPARE(signedIn.calls, 1);
        QVERIFY(signedIn.success);
        QCOMPARE(signedIn.reply.value("method").toString(), QString("GET"));

        const DevRequest request = dev->requests().last();
        QCOMPARE(request.path, QString("/api/echo"));
        QCOMPARE(request.query.queryItemValue("x", QUrl::FullyDecoded), QString("a b"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept-Language"), QByteArray("en"));
        QCOMPARE(request.header("Authorization"), "Bearer " + tokens.access.toUtf8());

        // Restoring (refresh token only) and signed out: no bearer header.
        SessionManager::instance().setTokens(QString(), tokens.refresh);
        Outcome restoring;
        api().get("/api/echo", record(restoring));
        QTRY_COMPARE(restoring.calls, 1);
        QVERIFY(!dev->requests().last().headers.contains(
            qMakePair(QByteArray("Authorization"), QByteArray())));
        QVERIFY(dev->requests().last().header("Authorization").isEmpty());
        SessionManager::instance().clearSession();
        Outcome signedOut;
        api().del("/api/echo", record(signedOut));
        QTRY_COMPARE(signedOut.calls, 1);
        QVERIFY(dev->requests().last().header("Authorization").isEmpty());
    }

    void methodsAndBodies()
    {
        DevServerFixture dev;
        addEchoRoutes(dev.server());
        const QJsonObject body{{"name", "Zoë"}, {"count", 3}};
        Outcome posted, put, deleted;
        api().post("/api/echo", body, record(posted));
        api().put("/api/echo", body, record(put));
        api().del("/api/echo", record(deleted));
        QTRY_VERIFY(posted.calls == 1 && put.calls == 1 && deleted.calls == 1);
        QCOMPARE(posted.reply.value("method").toString(), QString("POST"));
        QCOMPARE(posted.reply.value("body").toObject(), body);
        QCOMPARE(put.reply.value("method").toString(), QString("PUT"));
        QCOMPARE(put.reply.value("body").toObject(), body);
        QCOMPARE(deleted.reply.value("method").toString(), QString("DELETE"));
        // The body goes out in the indented JSON form, UTF-8.
        const DevRequest first = dev->requestsTo("POST", "/api/echo").first();
        QCOMPARE(first.body, QJsonDocument(body).toJson(QJsonDocument::Indented));
    }

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("order");

        const QStringList okOrder{"started", "finished", "callback"};
        const QStringList errorOrder{"started", "finished", "error", "callback"};
        QTest::newRow("2xx object")
            << 200 << QByteArray(R"({"a":1})") << true << QByteArray(R"({"a":1})") << okOrder;
        QTest::newRow("2xx not json")
            << 200 << QByteArray("<html>") << true << QByteArray("{}") << okOrder;
        QTest::newRow("2xx array")
            << 201 << QByteArray("[1,2]") << true << QByteArray("{}") << okOrder;
        QTest::newRow("2xx empty") << 204 << QByteArray() << true << QByteArray("{}") << okOrder;
        QTest::newRow("404 message")
            << 404 << QByteArray(R"({"message":"x"})") << false
            << QByteArray(R"({"message":"x","_status":404})") << errorOrder;
        QTest::newRow("401 before callback")
            << 401 << QByteArray(R"({"message":"expired"})") << false
            << QByteArray(R"({"message":"expired","_status":401})")
            << QStringList{"started", "finished", "unauthorized", "error", "callback"};
        QTest::newRow("409 code") << 409 << QByteArray(R"({"code":"device_revoked"})") << false
                                  << QByteArray(R"({"code":"device_revoked","_status":409})")
                                  << errorOrder;
        QTest::newRow("server's own _status replaced")
            << 500 << QByteArray(R"({"_status":7,"message":"m"})") << false
            << QByteArray(R"({"_status":500,"message":"m"})") << errorOrder;
        QTest::newRow("error without json") << 502 << QByteArray("Bad gateway") << false
                                            << QByteArray(R"({"_status":502})") << errorOrder;
    }
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, order);

        DevServerFixture dev;
        dev->routeRaw("POST", "/api/raw",
                      [status, body](const DevRequest &, QHttpServerResponder &&responder) {
                          responder.write(body, "application/json",
                                          QHttpServerResponder::StatusCode(status));
                      });
        LogCapture log;
        Outcome outcome;
        api().post("/api/raw", {}, record(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        QCOMPARE(outcome.success, success);
        QCOMPARE(outcome.reply, QJsonDocument::fromJson(expected).object());
        QCOMPARE(events, order);
        QCOMPARE(dev->requestsTo("POST", "/api/raw").size(), 1);
        if (!success) {
            QVERIFY(log.messages().first().startsWith(QString("API error [%1]: ").arg(status)));
            // An answer the caller acts on is no error: a refused token is
            // renewed, a 4xx carries the caller's reason.
            const QString level = status == 401 ? "[INFO]" : status < 500 ? "[WARN]" : "[ERROR]";
            QVERIFY2(log.lines().first().contains(level), qPrintable(log.lines().first()));
        }
    }

    // A refusal of a token that was renewed while the request ran needs no
    // further refresh.
    void unauthorizedOnlyForTheCurrentToken()
    {
        DevServerFixture dev;
        DevOverride refused;
        refused.status = 401;
        refused.delayMs = 100;
        dev->setOverride("GET", "/api/probe", refused);
        const int user = dev.signInNewUser().id;
        Outcome stale, current;
        api().get("/api/probe", record(stale));
        dev.signIn(user);
        QTRY_COMPARE(stale.calls, 1);
        QCOMPARE(stale.reply.value("_status").toInt(), 401);
        QVERIFY(!events.contains("unauthorized"));
        api().get("/api/probe", record(current));
        QTRY_COMPARE(current.calls, 1);
        QCOMPARE(events.count("unauthorized"), 1);
    }

    void getIsRetriedOnceAfterADroppedConnection()
    {
        DevServerFixture dev;
        addEchoRoutes(dev.server());
        // Qt itself resends on a closed connection a few times, so the drops
        // go on until the client's own second attempt starts.
        DevOverride drop;
        drop.dropConnection = true;
        dev->setOverride("GET", "/api/echo", drop);
        int started = 0;
        const auto heal = connect(&api(), &ApiClient::requestStarted, this, [&] {
            if (++started == 2)
                dev->clearOverrides();
        });
        LogCapture log;
        Outcome outcome;
        api().get("/api/echo", record(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.success);
        QCOMPARE(events,
                 (QStringList{"started", "finished", "error", "started", "finished", "callback"}));
        const QStringList messages = log.messages();
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages[0].startsWith("API error [0]: "));
        QCOMPARE(messages[1], QString("API: retrying GET /api/echo after a dropped connection"));
        disconnect(heal);
    }

    void noAnswer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("attempts");
        QTest::newRow("GET twice") << "GET" << 2;
        QTest::newRow("POST once") << "POST" << 1;
        QTest::newRow("PUT once") << "PUT" << 1;
        QTest::newRow("DELETE once") << "DELETE" << 1;
    }
    void noAnswer()
    {
        QFETCH(QString, method);
        QFETCH(int, attempts);
        MisbehavingPeer peer(MisbehavingPeer::Mode::CloseAtOnce);
        api().setBaseUrl(peer.httpUrl());
        LogCapture log;
        Outcome outcome;
        if (method == "GET")
            api().get("/api/x", record(outcome));
        else if (method == "POST")
            api().post("/api/x", {{"a", 1}}, record(outcome));
        else if (method == "PUT")
            api().put("/api/x", {{"a", 1}}, record(outcome));
        else
            api().del("/api/x", record(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        // Nothing more arrives later.
        QTest::qWait(100);
        QCOMPARE(outcome.calls, 1);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.reply.value("_status").toInt(-1), 0);
        QCOMPARE(events.count("started"), attempts);
        QCOMPARE(events.count("finished"), attempts);
        QCOMPARE(log.count("API: retrying GET /api/x after a dropped connection"), attempts - 1);
        api().setBaseUrl(QString());
    }

    // A connection that closes once the request came, without an answer
    // (a relay that passed it on and lost the answer): the network layer
    // would send the request again on its own, and the server would act on
    // a POST twice. A POST reaches the server once and ends as a request
    // that left without an answer, which the caller may send again itself.
    void postClosedWithoutAnswerGoesOnce()
    {
        MisbehavingPeer peer(MisbehavingPeer::Mode::CloseAfterRequest);
        api().setBaseUrl(peer.httpUrl());
        Outcome outcome;
        api().post("/api/messenger/send", {{"message_id", "m1"}}, record(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        QTest::qWait(200);
        QCOMPARE(peer.requests(), 1);
        QCOMPARE(peer.received().count("POST /api/messenger/send"), 1);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.reply.value("_status").toInt(-1), 0);
        QVERIFY(ApiClient::requestWentOut(outcome.reply));
        QCOMPARE(events.count("started"), 1);
        api().setBaseUrl(QString());
    }

    // A POST the server redirects on itself (keeping the method) goes on
    // with its body: an answer came, so it may be sent again.
    void postRedirectedOnTheSameServerKeepsItsBody()
    {
        DevServerFixture dev;
        addEchoRoutes(dev.server());
        dev->route("POST", "/api/moved", [](const DevRequest &) {
            return DevReply{307, {}, {{"Location", "/api/echo"}}};
        });
        Outcome outcome;
        api().post("/api/moved", {{"a", 1}}, record(outcome));
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(outcome.success);
        QCOMPARE(outcome.reply.value("method").toString(), QString("POST"));
        QCOMPARE(outcome.reply.value("body").toObject(), (QJsonObject{{"a", 1}}));
    }

    // The second attempt repeats the first: it goes to the same server even
    // when the base address changed in between.
    void retryGoesToTheFirstServer()
    {
        MisbehavingPeer peer(MisbehavingPeer::Mode::CloseAtOnce);
        DevServer other(DevServer::Options{false});
        other.start();
        api().setBaseUrl(peer.httpUrl());
        Outcome outcome;
        api().get("/api/x", record(outcome));
        api().setBaseUrl(other.apiUrl());
        QTRY_COMPARE(outcome.calls, 1);
        QVERIFY(!outcome.success);
        QCOMPARE(events.count("started"), 2);
        QVERIFY(other.requests().isEmpty());
        api().setBaseUrl(QString());
    }

    // A server that accepts and never answers must not keep a callback
    // pending for ever.
    void transferTimeoutEndsASilentRequest()
    {
        MisbehavingPeer peer(MisbehavingPeer::Mode::NeverAnswer);
        api().setBaseUrl(peer.httpUrl());
        api().setTransferTimeout(200);
        Outcome posted, got;
        api().post("/api/auth/logout", {}, record(posted));
        QTRY_COMPARE_WITH_TIMEOUT(posted.calls, 1, 5000);
        QVERIFY(!posted.success);
        QCOMPARE(posted.reply.value("_status").toInt(-1), 0);

        api().get("/api/x", record(got));
        QTRY_COMPARE_WITH_TIMEOUT(got.calls, 1, 5000);
        QVERIFY(!got.success);
        QCOMPARE(got.reply.value("_status").toInt(-1), 0);
        QCOMPARE(events.count("started"), 3);
        QVERIFY(peer.connections() >= 2);
        api().setBaseUrl(QString());
    }

    // A failure says whether the request had left whole: after it left, a
    // server that never answers may have acted on it; before, it cannot
    // have (nobody listening, or the connection cut before anything came).
    void failureSaysWhetherTheRequestLeft_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("left");
        QTest::newRow("POST, never answered") << "silent"
                                              << "POST" << true;
        QTest::newRow("PUT, never answered") << "silent"
                                             << "PUT" << true;
        QTest::newRow("POST, headers then silence") << "headers"
                                                    << "POST" << true;
        QTest::newRow("POST, nobody listening") << "nobody"
                                                << "POST" << false;
        QTest::newRow("PUT, nobody listening") << "nobody"
                                               << "PUT" << false;
    }
    void failureSaysWhetherTheRequestLeft()
    {
        QFETCH(QString, server);
        QFETCH(QString, method);
        QFETCH(bool, left);
        std::optional<MisbehavingPeer> peer;
        QString url;
        if (server == "nobody") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QString("http://127.0.0.1:%1").arg(closed.serverPort());
        } else {
            peer.emplace(server == "silent" ? MisbehavingPeer::Mode::NeverAnswer
                                            : MisbehavingPeer::Mode::HeadersThenSilence);
            url = peer->httpUrl();
        }
        api().setBaseUrl(url);
        api().setTransferTimeout(300);
        Outcome outcome;
        if (method == "POST")
            api().post("/api/messenger/send", {{"message_id", "m1"}}, record(outcome));
        else
            api().put("/api/x", {{"a", 1}}, record(outcome));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.calls, 1, 5000);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.reply.value("_status").toInt(-1), 0);
        QCOMPARE(ApiClient::requestWentOut(outcome.reply), left);
        if (peer)
            QVERIFY(peer->received().startsWith(method.toLatin1() + ' '));
        api().setBaseUrl(QString());
    }

    // Routes a reply of the given size: a JSON object padded to exactly that
    // many bytes, with or without a length, sent in parts.
    static void routeSized(DevServer &server, const QString &path, qint64 size, bool announce)
    {
        server.routeRaw(
            "GET", path, [size, announce](const DevRequest &, QHttpServerResponder &&responder) {
                QByteArray body = "{\"pad\":\"" + QByteArray(size - 10, 'x') + "\"}";
                responder.writeStatusLine();
                responder.writeHeader("Content-Type", "application/json");
                if (announce)
                    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
                else
                    responder.writeHeader("Connection", "close");
                responder.writeBody(body);
                if (!announce)
                    responder.socket()->disconnectFromHost();
            });
    }

    void replySizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("announce");
        QTest::addColumn<qint64>("ownLimit");
        QTest::addColumn<bool>("success");
        const qint64 mib = 1024 * 1024;
        QTest::newRow("17 MiB announced") << 17 * mib << true << qint64(0) << false;
        QTest::newRow("17 MiB unannounced") << 17 * mib << false << qint64(0) << false;
        QTest::newRow("exactly 16 MiB") << 16 * mib << true << qint64(0) << true;
        QTest::newRow("17 MiB for a long list") << 17 * mib << true << 32 * mib << true;
        QTest::newRow("long list beyond its own limit") << 17 * mib << false << 16 * mib << false;
    }
    void replySizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, announce);
        QFETCH(qint64, ownLimit);
        QFETCH(bool, success);
        DevServerFixture dev;
        routeSized(dev.server(), "/api/sized", size, announce);
        api().setBaseUrl(dev->apiUrl());
        LogCapture log;
        Outcome got;
        if (ownLimit > 0)
            api().get("/api/sized", record(got), ownLimit);
        else
            api().get("/api/sized", record(got));
        QTRY_COMPARE_WITH_TIMEOUT(got.calls, 1, 20000);
        QCOMPARE(got.success, success);
        if (success) {
            QCOMPARE(got.reply.value("pad").toString().size(), size - 10);
        } else {
            // The server answered: no retry, the object holds nothing of
            // the body.
            QCOMPARE(got.reply.value("_status").toInt(), 200);
            QCOMPARE(got.reply.keys(), (QStringList{"_aborted", "_status"}));
            QCOMPARE(ApiClient::abortReason(got.reply), ApiClient::AbortReason::TooLarge);
            QVERIFY(log.contains(QStringLiteral("API: reply from /api/sized exceeds %1 bytes - "
                                                "aborted")
                                     .arg(ownLimit > 0 ? ownLimit : 16 * 1024 * 1024)));
            QCOMPARE(dev->requestsTo("GET", "/api/sized").size(), 1);
        }
        QCOMPARE(events.count("callback"), 1);
        api().setBaseUrl(QString());
    }

    // The network thread reads on while the GUI thread is busy and the
    // limit's checks wait for it: the reply's read buffer stops the
    // reading one byte past the limit, so a reply without a length that
    // never ends costs the limit and what the system buffers of the
    // connection, not what the host manages to send meanwhile. Qt's
    // network thread takes what the kernel holds in one read before the
    // buffer's size is applied, and the kernel's buffer fills again behind
    // it: twice the most a receive buffer grows to. Only that bounds what
    // the host gets to send, however the machine's load times the reads.
    void replyLimitHoldsWhileTheGuiThreadIsBusy()
    {
        DrippingServer::Plan plan;
        plan.head = {"HTTP/1.1 200 OK", "Content-Type: application/json", "Connection: close"};
        plan.body = QByteArray(64 * 1024, ' ');
        plan.endlessBody = true;
        plan.sendBufferBytes = 64 * 1024;
        DrippingServer host(plan);
        QVERIFY(host.isListening());
        const qint64 limit = 1024 * 1024;
        api().setMaxReplySize(limit);
        api().setBaseUrl(host.url().section('/', 0, 2));
        const auto restore = qScopeGuard([this] {
            api().setMaxReplySize(ApiClient::kDefaultMaxReplyBytes);
            api().setBaseUrl(QString());
        });
        LogCapture log;
        // Outlives this test should it end early: the answer may come later.
        const auto outcome = std::make_shared<Outcome>();
        Outcome &got = *outcome;
        api().get("/drip.bin", [outcome](bool success, const QJsonObject &reply) {
            ++outcome->calls;
            outcome->success = success;
            outcome->reply = reply;
        });

        // The limit, the read buffer's margin past it, the reply's one read
        // of the kernel's buffer, that buffer again, and the host's own
        // send buffer.
        const qint64 allowed = limit + 1024 * 1024 + 2 * receiveBufferCeiling() + 1024 * 1024;
        // Busy until the host can send no more for a while, or has sent
        // more than that.
        QElapsedTimer busy;
        busy.start();
        qint64 sent = -1;
        QElapsedTimer still;
        still.start();
        while (busy.elapsed() < 20000 && host.bodyBytesSent() <= allowed) {
            if (host.bodyBytesSent() != sent) {
                sent = host.bodyBytesSent();
                still.restart();
            } else if (sent > limit && still.elapsed() > 500) {
                break;
            }
            QThread::msleep(5);
        }
        const qint64 sentWhileBusy = host.bodyBytesSent();
        QVERIFY2(
            sentWhileBusy <= allowed,
            qPrintable(QStringLiteral("%1 of at most %2 bytes").arg(sentWhileBusy).arg(allowed)));

        QTRY_COMPARE_WITH_TIMEOUT(got.calls, 1, 10000);
        QVERIFY(!got.success);
        QCOMPARE(ApiClient::abortReason(got.reply), ApiClient::AbortReason::TooLarge);
        QVERIFY(log.contains(
            QStringLiteral("API: reply from /drip.bin exceeds %1 bytes - aborted").arg(limit)));
        QTRY_COMPARE(host.connectionsClosed(), 1);
    }

    // A server that sends its headers and then nothing more has not
    // answered: the idle limit ends the request without a status, as for a
    // server that never answers, and a GET is sent once more.
    void silenceAfterTheHeadersIsNoAnswer()
    {
        MisbehavingPeer peer(MisbehavingPeer::Mode::HeadersThenSilence);
        api().setBaseUrl(peer.httpUrl());
        api().setTransferTimeout(300);
        LogCapture log;
        Outcome posted;
        api().post("/api/auth/verify", {}, record(posted));
        QTRY_COMPARE_WITH_TIMEOUT(posted.calls, 1, 5000);
        QVERIFY(!posted.success);
        QCOMPARE(posted.reply.value("_status").toInt(-1), 0);
        QCOMPARE(ApiClient::abortReason(posted.reply), ApiClient::AbortReason::Stalled);
        QVERIFY(log.contains("API: nothing arrived from /api/auth/verify in time - aborted"));
        QVERIFY(peer.received().contains("POST /api/auth/verify"));

        Outcome got;
        api().get("/api/x", record(got));
        QTRY_COMPARE_WITH_TIMEOUT(got.calls, 1, 5000);
        QVERIFY(!got.success);
        QCOMPARE(got.reply.value("_status").toInt(-1), 0);
        QCOMPARE(peer.received().count("GET /api/x"), 2);
        api().setBaseUrl(QString());
    }

    // Routes an answer of `length` bytes (a JSON object) sent `step` bytes
    // at a time every `everyMs` after a first part of `step` bytes.
    static void routeDrip(DevServer &server, const QString &path, int length, int step, int everyMs)
    {
        server.routeRaw("POST", path, [=](const DevRequest &, QHttpServerResponder &&responder) {
            const QByteArray body = "{\"pad\":\"" + QByteArray(length - 10, 'x') + "\"}";
            responder.writeStatusLine();
            responder.writeHeader("Content-Type", "application/json");
            responder.writeHeader("Content-Length", QByteArray::number(body.size()));
            responder.writeBody(body.left(step));
            QPointer<QTcpSocket> socket = responder.socket();
            auto *timer = new QTimer(socket);
            auto sent = std::make_shared<int>(step);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, body, sent, step] {
                socket->write(body.mid(*sent, step));
                *sent += step;
            });
            timer->start(everyMs);
        });
    }

    // A byte now and then keeps the idle limit from running out; the pace
    // does not: below it for a window, the request ends without an answer.
    // A slow line above the floor gets its whole answer however long it
    // takes.
    void pace_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("success");
        // A byte at most every 10 ms, against a floor of 200 bytes a second.
        QTest::newRow("drip") << 1 << false;
        // 40 bytes every 10 ms (or later on a busy machine): far above the
        // floor, for 3000 bytes.
        QTest::newRow("slow line") << 40 << true;
    }
    void pace()
    {
        QFETCH(int, step);
        QFETCH(bool, success);
        DevServerFixture dev;
        routeDrip(dev.server(), "/api/drip", 3000, step, 10);
        api().setBaseUrl(dev->apiUrl());
        api().setTransferTimeout(200);
        api().setMinimumPace({200, 300});
        LogCapture log;
        Outcome got;
        api().post("/api/drip", {}, record(got));
        QTRY_COMPARE_WITH_TIMEOUT(got.calls, 1, 5000);
        QCOMPARE(got.success, success);
        if (success) {
            QCOMPARE(got.reply.value("pad").toString().size(), 2990);
        } else {
            QCOMPARE(got.reply.value("_status").toInt(-1), 0);
            QCOMPARE(ApiClient::abortReason(got.reply), ApiClient::AbortReason::TooSlow);
            QVERIFY(log.contains("API: reply from /api/drip arrives too slowly - aborted"));
        }
        QCOMPARE(events.count("callback"), 1);
        api().setBaseUrl(QString());
    }

    // The floor is bytes a second, judged near it: a line at twice the floor
    // keeps the pace, one at half of it does not. The host sends from a
    // thread of its own, so its pace holds while the test's thread is busy.
    void paceNearTheFloor_data()
    {
        QTest::addColumn<int>("partBytes");
        QTest::addColumn<bool>("success");
        // Against 1000 bytes a second over windows of two seconds: 16 parts
        // a quarter of a second apart. A window that long takes a stall of
        // about a second (a busy machine waking the host or the client late)
        // before the line at twice the floor misses it, while the line at
        // half of it misses the floor at the end of the first window.
        QTest::newRow("twice the floor") << 500 << true;
        QTest::newRow("half the floor") << 125 << false;
    }
    void paceNearTheFloor()
    {
        QFETCH(int, partBytes);
        QFETCH(bool, success);
        const int size = 16 * partBytes;
        const QByteArray body = "{\"pad\":\"" + QByteArray(size - 10, 'x') + "\"}";
        DrippingServer host(body, 16, 250);
        QVERIFY(host.isListening());
        api().setBaseUrl(QUrl(host.url()).adjusted(QUrl::RemovePath).toString());
        api().setTransferTimeout(5000);
        api().setMinimumPace({1000, 2000});
        LogCapture log;
        Outcome got;
        // A POST, which is never sent twice.
        api().post("/drip.bin", {}, record(got));
        QTRY_COMPARE_WITH_TIMEOUT(got.calls, 1, 10000);
        QCOMPARE(got.success, success);
        if (success) {
            QCOMPARE(got.reply.value("pad").toString().size(), size - 10);
        } else {
            QCOMPARE(got.reply.value("_status").toInt(-1), 0);
            QCOMPARE(ApiClient::abortReason(got.reply), ApiClient::AbortReason::TooSlow);
            QVERIFY(log.contains("API: reply from /drip.bin arrives too slowly - aborted"));
        }
        api().setBaseUrl(QString());
    }

    void bearerTokenNeverFollowsARedirectToAnotherHost()
    {
        DevServerFixture dev;
        addEchoRoutes(dev.server());
        MisbehavingPeer elsewhere(MisbehavingPeer::Mode::NeverAnswer);
        const QString foreign =
            QStringLiteral("http://localhost:%1/api/echo").arg(elsewhere.port());
        dev->route("GET", "/api/moved", [foreign](const DevRequest &) {
            return DevReply{302, {}, {{"Location", foreign.toUtf8()}}};
        });
        dev->route("GET", "/api/renamed", [](const DevRequest &) {
            return DevReply{301, {}, {{"Location", "/api/echo"}}};
        });
        const DevAccounts::Tokens tokens = dev.signIn(dev.signInNewUser().id);
        api().setTransferTimeout(2000);

        LogCapture log;
        Outcome moved;
        api().get("/api/moved", record(moved));
        QTRY_COMPARE_WITH_TIMEOUT(moved.calls, 1, 10000);
        QVERIFY(!moved.success);
        QCOMPARE(moved.reply.value("_status").toInt(), 302);
        QVERIFY(log.messages().contains(
            "API: refused a redirect from 127.0.0.1 to another server (localhost)"));
        QVERIFY(!elsewhere.received().contains(tokens.access.toUtf8()));
        QCOMPARE(elsewhere.connections(), 0);

        // A redirect on the same server is followed, with the token.
        Outcome renamed;
        api().get("/api/renamed", record(renamed));
        QTRY_COMPARE(renamed.calls, 1);
        QVERIFY(renamed.success);
        QCOMPARE(renamed.reply.value("user").toInt(), SessionManager::instance().userId());
    }

    // A large body is parsed on a worker thread; the callbacks still come on
    // the GUI thread, once each, in the order the replies finished, also
    // when a small reply finishes while the large one is being parsed.
    void largeReplyIsParsedAsideInOrder()
    {
        DevServerFixture dev;
        addEchoRoutes(dev.server());
        QJsonArray files;
        for (int i = 0; i < 5000; ++i)
            files.append(QJsonObject{{"path", QStringLiteral("data/f%1.bin").arg(i)}, {"size", i}});
        dev->route("GET", "/api/large", [files](const DevRequest &) {
            return DevReply::ok({{"files", files}});
        });

        // The shared pool's only worker is held, so the large body waits
        // for its parse until the small reply has finished too.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QSemaphore hold;
        const auto restore = qScopeGuard([&] {
            hold.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        });
        pool->setMaxThreadCount(1);
        pool->start([&hold] { hold.acquire(); });

        QSignalSpy finished(&api(), &ApiClient::requestFinished);
        QStringList order;
        QList<QThread *> callbackThreads;
        QJsonObject large;
        api().get("/api/large", [&](bool ok, const QJsonObject &reply) {
            order << (ok ? "large" : "large failed");
            callbackThreads << QThread::currentThread();
            large = reply;
        });
        QTRY_COMPARE(finished.count(), 1);
        api().get("/api/echo", [&](bool ok, const QJsonObject &reply) {
            order << (ok ? reply.value("method").toString() : "small failed");
            callbackThreads << QThread::currentThread();
        });
        QTRY_COMPARE(finished.count(), 2);
        QCoreApplication::processEvents();
        QVERIFY(order.isEmpty());

        hold.release();
        QTRY_COMPARE(order.size(), 2);
        QCOMPARE(order, (QStringList{"large", "GET"}));
        QCOMPARE(callbackThreads, (QList<QThread *>{thread(), thread()}));
        QCOMPARE(large.value("files").toArray(), files);
    }
};

QUARNS_TEST_MAIN(TestApiClient)
#include "tst_apiclient.moc"
