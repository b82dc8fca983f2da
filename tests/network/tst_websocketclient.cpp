/*
 * Runs WebSocketClient against a live server on loopback and checks three records of what
 * happened: the signals it emits, the lines it logs and the messages the server received. A
 * typical test signs in a user, shortens the timers, attaches spies and a log capture, connects,
 * and then waits on a signal. Reconnect decisions are read from the log text, so the wording of
 * those lines is part of what is tested. Spies, inboxes and captures record from their creation
 * on, so where each one is created decides what it counts. Tests that need bad server behaviour
 * replace the hub's "auth" handler, make the hub refuse or close channels, or use a
 * MisbehavingPeer.
 */
#include "DevServerFixture.h"
#include "LogCapture.h"
#include "MisbehavingPeer.h"
#include "TestEnvironment.h"

#include "devserver/AuthArea.h"
#include "devserver/DevWebSocketHub.h"
#include "network/SessionManager.h"
#include "network/WebSocketClient.h"
#include "platform/PeerText.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTimer>
#include <QWebSocket>

// The realtime channel against the devserver's channel on loopback, with
// short heartbeat and back-off intervals.
class TestWebSocketClient : public QObject {
    Q_OBJECT

    static void shorten(WebSocketClient &client, int heartbeatMs = 60000, int baseMs = 10,
                        int maxMs = 80)
    {
        // The default of a minute is longer than these tests run, so heartbeats play a part only
        // where a test passes a smaller interval.
        client.setHeartbeatInterval(heartbeatMs);
        // The delay doubles from the base up to the cap: the defaults give 10, 20, 40, 80, 80 ms
        // and so on. A single reconnect is over within a few milliseconds, and a fixed wait of 100
        // ms is enough to show that none was scheduled.
        client.setReconnectDelays(baseMs, maxMs);
    }

    // Messages the launcher sent, as the server received them.
    struct ServerInbox {
        QList<QJsonObject> messages;
        // The connection belongs to the hub, not to this object, and the lambda holds `this`. An
        // inbox must therefore stay where it was built, not be copied or moved, for as long as the
        // hub can still deliver messages.
        explicit ServerInbox(DevServer &server)
        {
            QObject::connect(&server.hub(), &DevWebSocketHub::messageReceived, &server.hub(),
                             [this](int, const QJsonObject &m) { messages.append(m); });
        }
        // Keeps arrival order, so first() is the earliest message of that type and last() the
        // newest. The comparison is exact and case-sensitive.
        QList<QJsonObject> ofType(const QString &type) const
        {
            QList<QJsonObject> out;
            for (const QJsonObject &m : messages) {
                if (m.value("type").toString() == type)
                    out.append(m);
            }
            return out;
        }
    };

    // Turns the log into the list of back-off delays, in the order they were scheduled. The
    // pattern is anchored and contains the limit of ten, so slow-timer lines ("Still offline, next
    // attempt in ...") are left out. It has to follow the client's wording: if that changes, the
    // result is an empty list, which is also what the tests for "no reconnect" expect.
    static QList<int> reconnectDelays(const LogCapture &log)
    {
        // For "WS: Reconnecting in 10ms (attempt 1/10)" the first group captures 10. Being static,
        // the pattern is compiled once for all calls.
        static const QRegularExpression line(
            "^WS: Reconnecting in (\\d+)ms \\(attempt (\\d+)/10\\)$");
        QList<int> delays;
        for (const QString &m : log.messages()) {
            const auto match = line.match(m);
            if (match.hasMatch())
                delays.append(match.captured(1).toInt());
        }
        return delays;
    }

private Q_SLOTS:
    // Follows one session from connecting to a running heartbeat, and pins down the exact "auth"
    // message and the first three log lines.
    void authenticatesAndKeepsTheHeartbeat()
    {
        DevServerFixture dev;
        const DevUser user = dev.signInNewUser();
        // Two made-up friends give the friend list a known size, which must show up both in the
        // signal's second argument and in the "2 friends online" log line.
        dev->area<AuthArea>()->setOnlineFriendsProvider([](int) {
            return QJsonArray{QJsonObject{{"id", 99}}, QJsonObject{{"id", 98}}};
        });
        ServerInbox inbox(dev.server());
        LogCapture log;
        WebSocketClient client;
        shorten(client, 40);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        QSignalSpy changed(&client, &WebSocketClient::connectionChanged);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        // connectToServer only starts the attempt. The client counts as connected from
        // "auth_success" on, not from the open socket, which is also why connectionChanged has
        // fired just once by the time the session is authenticated.
        QVERIFY(!client.isConnected());
        QVERIFY(authenticated.wait());
        QCOMPARE(authenticated.first().at(0).toInt(), user.id);
        QCOMPARE(authenticated.first().at(1).toJsonArray().size(), 2);
        QVERIFY(client.isConnected());
        QCOMPARE(changed.count(), 1);

        const QList<QJsonObject> auth = inbox.ofType("auth");
        QCOMPARE(auth.size(), 1);
        QCOMPARE(auth.first().value("token").toString(), SessionManager::instance().accessToken());
        QCOMPARE(auth.first().value("device").toString(), QSysInfo::machineHostName());
        // The log was captured before connecting, so its first three entries are the whole opening
        // sequence, and their order is checked along with their text.
        QCOMPARE(
            log.messages().mid(0, 3),
            (QStringList{"WS: Connecting to " + dev->wsUrl(), "WS: TCP connected, sending auth...",
                         QString("WS: Authenticated as user #%1, 2 friends online").arg(user.id)}));

        // Acknowledged heartbeats keep the channel up well past three ticks.
        QTRY_VERIFY(dev->area<AuthArea>()->heartbeatsReceived() >= 6);
        // Six heartbeats are twice the three that may stay unanswered, so a client that ignored
        // the acknowledgements would have closed the channel by now.
        QVERIFY(client.isConnected());
        QVERIFY(!log.contains("WS: Too many missed heartbeats, reconnecting..."));
    }

    void unansweredHeartbeatsCloseAndReconnect()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        // The server still counts the heartbeats but stays silent, so the socket looks healthy and
        // the client has to find out by itself that nobody answers.
        dev->area<AuthArea>()->setAcknowledgeHeartbeats(false);
        LogCapture log;
        WebSocketClient client;
        // At 50 ms per tick the three heartbeats and the closing tick fit into roughly 200 ms.
        shorten(client, 50);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        QTRY_VERIFY(log.contains("WS: Too many missed heartbeats, reconnecting..."));
        // Three heartbeats go out; the fourth tick closes instead.
        QCOMPARE(dev->area<AuthArea>()->heartbeatsReceived(), 3);
        // The second authentication must have happened before the log is copied below, otherwise
        // the lines about the reconnect might still be missing.
        QTRY_COMPARE(authenticated.count(), 2);
        const QStringList messages = log.messages();
        const qsizetype closed =
            messages.indexOf("WS: Too many missed heartbeats, reconnecting...");
        // The three lines right after the closing one show that a heartbeat failure takes the same
        // route as any other loss: loss, back-off with the first delay, attempt. Nothing else may
        // be logged between them.
        QCOMPARE(messages.mid(closed + 1, 3),
                 (QStringList{"WS: Connection lost", "WS: Reconnecting in 10ms (attempt 1/10)",
                              "WS: Reconnect attempt 1/10"}));
        // A successful authentication starts the count again.
        QCOMPARE(client.reconnectAttempts(), 0);
    }

    void serverDropReconnectsAndAuthenticatesAgain()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        WebSocketClient client;
        shorten(client);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        // Created after the first authentication, the capture and the spy below see just the drop
        // and the recovery.
        LogCapture log;
        QSignalSpy changed(&client, &WebSocketClient::connectionChanged);
        dev->hub().dropAll();
        // wait() returns on a further emission, not on the one the spy already holds, so this is
        // the second authentication.
        QVERIFY(authenticated.wait());
        QVERIFY(client.isConnected());
        QCOMPARE(changed.count(), 2); // lost, then back
        QVERIFY(log.contains("WS: Connection lost"));
        QVERIFY(log.contains("WS: Reconnecting in 10ms (attempt 1/10)"));
        // One connection means that the dropped one is no longer registered and that the client
        // did not open two replacements.
        QCOMPARE(dev->hub().connectionCount(), 1);
    }

    void oversizedMessagesCloseTheConnection_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("frameSize"); // the server's outgoing frames
        QTest::addColumn<bool>("delivered");
        // The client's size limit lies between 900 KiB and 2 MiB and has to hold on both routes.
        // Here no single frame is large: 2 MiB needs more than 32 frames of 64 KiB, and only their
        // sum is too big. In the next row the whole message fits into one frame of up to 4 MiB.
        QTest::newRow("2 MiB in small frames") << 2 * 1024 * 1024 << 64 * 1024 << false;
        QTest::newRow("2 MiB in one frame") << 2 * 1024 * 1024 << 4 * 1024 * 1024 << false;
        // This also arrives in pieces, 15 frames of at most 64 KiB, so the row shows that it is
        // the size and not the splitting that closes the channel.
        QTest::newRow("900 KiB") << 900 * 1024 << 64 * 1024 << true;
    }
    void oversizedMessagesCloseTheConnection()
    {
        QFETCH(int, size);
        QFETCH(int, frameSize);
        QFETCH(bool, delivered);
        DevServerFixture dev;
        const int userId = dev.signInNewUser().id;
        WebSocketClient client;
        shorten(client);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        QSignalSpy received(&client, &WebSocketClient::messageReceived);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        LogCapture log;
        // The frame size belongs to a socket, so it can be set only once the client's connection
        // exists on the server, and it has to be set before sending.
        for (QWebSocket *socket : dev->hub().sockets())
            socket->setOutgoingFrameSize(quint64(frameSize));
        QCOMPARE(dev->hub().sendToUser(userId, {{"type", "news"}, {"pad", QString(size, 'x')}}), 1);
        if (delivered) {
            QTRY_COMPARE(received.count(), 1);
            // Comparing the length of the padding shows that the reassembled message is complete
            // and not merely delivered.
            QCOMPARE(received.first().first().toJsonObject().value("pad").toString().size(), size);
            QVERIFY(!log.contains("WS: Connection lost"));
            return;
        }
        // Closed and back through the usual back-off; the message never
        // reaches anyone.
        QVERIFY(authenticated.wait());
        QVERIFY(log.contains("WS: Connection lost"));
        QVERIFY(log.contains("WS: Reconnecting in 10ms (attempt 1/10)"));
        // Checked after the new authentication, so it also covers the time after the reconnect:
        // the oversized message is not delivered late on the new channel either.
        QCOMPARE(received.count(), 0);
        QVERIFY(client.isConnected());
    }

    // Sends far more than the client can handle in one go and checks that nothing is lost, doubled
    // or reordered.
    void burstOfMessagesIsHandledInOrder()
    {
        DevServerFixture dev;
        const int userId = dev.signInNewUser().id;
        WebSocketClient client;
        shorten(client);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        QList<int> seen;
        connect(&client, &WebSocketClient::messageReceived, this,
                [&seen](const QJsonObject &m) { seen.append(m.value("n").toInt()); });
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        // 2000 messages of 16 KiB add up to more than 31 MiB, well above the 2 MiB that closes the
        // channel as one message. The channel staying up shows that the size limit applies to each
        // message and not to the running total.
        const QString pad(16 * 1024, 'y');
        for (int n = 0; n < 2000; ++n)
            dev->hub().sendToUser(userId, {{"type", "news"}, {"n", n}, {"pad", pad}});
        // The burst gets 20 seconds, since parsing this much JSON may take longer than the default
        // timeout on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2000, 20000);
        // The count alone would accept a duplicate that makes up for a lost message. Comparing
        // each position with its number rules that out.
        for (int n = 0; n < 2000; ++n)
            QCOMPARE(seen[n], n);
        QVERIFY(client.isConnected());
    }

    void authErrorStopsWithoutReconnect_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("server text")
            << QJsonObject{{"type", "auth_error"}, {"message", "Banned"}} << "Banned";
        // Without a "message" the client supplies its own text, so both error signals still have
        // something to show.
        QTest::newRow("no message")
            << QJsonObject{{"type", "auth_error"}} << "Authentication failed";
    }
    void authErrorStopsWithoutReconnect()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, text);
        DevServerFixture dev;
        // Replaces the devserver's token check with a fixed answer, which is why the token
        // "anything" will do. The answer is captured by value and the fixture by reference, so the
        // fixture must outlive the handler's last call.
        dev->hub().onMessage("auth",
                             [&dev, answer](DevWebSocketHub::Connection &c, const QJsonObject &) {
                                 dev->hub().send(c.socket, answer);
                             });
        LogCapture log;
        WebSocketClient client;
        shorten(client);
        // Both signals write into one list because two separate spies could not tell which came
        // first. connectionError must come before authRejected, and each exactly once.
        QStringList order;
        connect(&client, &WebSocketClient::connectionError, this,
                [&](const QString &e) { order << "error:" + e; });
        connect(&client, &WebSocketClient::authRejected, this,
                [&](const QString &e) { order << "rejected:" + e; });
        QSignalSpy changed(&client, &WebSocketClient::connectionChanged);
        client.connectToServer(dev->wsUrl(), "anything");
        QTRY_COMPARE(order, (QStringList{"error:" + text, "rejected:" + text}));
        // The client was never authenticated, yet connectionChanged fires once when the refused
        // channel closes.
        QTRY_COMPARE(changed.count(), 1);
        // A retry would be due after 10 ms. Waiting ten times as long gives a wrongly scheduled
        // one the time to show up in the log and at the hub.
        QTest::qWait(100);
        QVERIFY(log.contains("WS: Auth error: " + text));
        QVERIFY(reconnectDelays(log).isEmpty());
        QCOMPARE(dev->hub().connectionCount(), 0);
    }

    void invalidTokenIsRejectedByTheDevserver()
    {
        DevServerFixture dev;
        WebSocketClient client;
        QSignalSpy rejected(&client, &WebSocketClient::authRejected);
        client.connectToServer(dev->wsUrl(), "not-a-token");
        QVERIFY(rejected.wait());
        // Here the devserver's own "auth" handling answers, so this ties the client to the text a
        // real refusal carries.
        QCOMPARE(rejected.first().at(0).toString(), QString("Invalid or expired token."));
        QVERIFY(!client.isConnected());
    }

    // Each row is a raw text frame, the one signal it must cause, written as "kind:arguments", and
    // a log line. An empty "expected" means no signal at all; an empty "logLine" means the log is
    // not checked.
    void serverMessages_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("friend_status")
            << R"({"type":"friend_status","user_id":4,"status":"in_game","game_id":7,"game_name":"Rust"})"
            << "status:4:in_game:7:Rust"
            << "";
        // A field that is missing or of the wrong type falls back instead of rejecting the
        // message: "x" is no number and becomes 0, the absent status and game name become empty,
        // and the absent game id becomes 0. That gives "status:0::0:".
        QTest::newRow("friend_status defaults") << R"({"type":"friend_status","user_id":"x"})"
                                                << "status:0::0:"
                                                << "";
        QTest::newRow("friend_request")
            << R"({"type":"friend_request","from_user_id":5,"from_username":"Nova","from_friend_id":"NOVA#1","friendship_id":12})"
            << "request:5:Nova:NOVA#1:12"
            << "WS: Friend request from Nova";
        QTest::newRow("friend_accepted")
            << R"({"type":"friend_accepted","user_id":6,"username":"Juno","friend_id":"JUNO#2"})"
            << "accepted:6:Juno:JUNO#2"
            << "WS: Friend accepted by Juno";
        QTest::newRow("error") << R"({"type":"error","message":"Slow down"})"
                               << "error:Slow down"
                               << "WS: Server error: Slow down";
        QTest::newRow("error default") << R"({"type":"error"})"
                                       << "error:Unknown error"
                                       << "WS: Server error: Unknown error";
        // A type the client does not handle itself is handed on whole through messageReceived, so
        // other parts of the program can react to it.
        QTest::newRow("pass-through") << R"({"type":"inbox","total":3})"
                                      << "message:inbox"
                                      << "";
        // Types are matched case-sensitively: this one is not taken for a heartbeat
        // acknowledgement and is passed through like an unknown type.
        QTest::newRow("case differs") << R"({"type":"Heartbeat_ack"})"
                                      << "message:Heartbeat_ack"
                                      << "";
        QTest::newRow("no type") << R"({"total":3})"
                                 << "message:"
                                 << "";
        // Valid JSON whose top level is not an object is treated like text that cannot be parsed:
        // one log line, no signal, and the channel stays open. The rows for a bare number and a
        // broken frame check the same rule.
        QTest::newRow("array") << "[1,2]"
                               << ""
                               << "WS: Received non-JSON message";
        QTest::newRow("number") << "42"
                                << ""
                                << "WS: Received non-JSON message";
        QTest::newRow("broken") << "{\"type\":"
                                << ""
                                << "WS: Received non-JSON message";
        // A hostile peer's name and a server's message reach the log as one
        // clean, bounded line; the signals carry them as sent.
        const auto frame = [](const QJsonObject &message) {
            // Going through QJsonDocument escapes the control characters, so the frame is valid
            // JSON and the client decodes exactly the string that was put in. Written raw, the
            // line feed would make the frame unparsable.
            return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
        };
        // Holds an escape character, a right-to-left override and a line feed followed by what
        // looks like a new log entry. In the log the first two vanish and the line feed becomes a
        // space, leaving "No[2Jva [INFO] x" on one line. The visible rest of the escape sequence,
        // "[2J", is harmless text and stays.
        const QString hostileName =
            QStringLiteral("No\x1b[2Jva") + QChar(0x202e) + QStringLiteral("\n[INFO] x");
        QTest::newRow("friend_request with controls") << frame({{"type", "friend_request"},
                                                                {"from_user_id", 5},
                                                                {"from_username", hostileName},
                                                                {"from_friend_id", "NOVA#1"},
                                                                {"friendship_id", 12}})
                                                      << "request:5:" + hostileName + ":NOVA#1:12"
                                                      << "WS: Friend request from No[2Jva [INFO] x";
        // The isolate is an invisible direction mark and is dropped. The carriage return at the
        // end leaves nothing behind, not even a space, so the log reads plain "Juno".
        const QString isolated = QStringLiteral("Ju") + QChar(0x2067) + QStringLiteral("no\r");
        QTest::newRow("friend_accepted with an isolate") << frame({{"type", "friend_accepted"},
                                                                   {"user_id", 6},
                                                                   {"username", isolated},
                                                                   {"friend_id", "JUNO#2"}})
                                                         << "accepted:6:" + isolated + ":JUNO#2"
                                                         << "WS: Friend accepted by Juno";
        const QString longMessage(5000, QLatin1Char('m'));
        // The log shows the first kLineChars - 1 characters and an ellipsis, together kLineChars.
        // The limit covers the server's text alone, since the prefix comes on top. The signal
        // still carries all 5,000 characters.
        QTest::newRow("error of 5,000 characters")
            << frame({{"type", "error"}, {"message", longMessage}}) << "error:" + longMessage
            << "WS: Server error: " + QString(PeerText::kLineChars - 1, QLatin1Char('m')) +
                   QChar(0x2026);
    }

    void serverMessages()
    {
        QFETCH(QString, frame);
        QFETCH(QString, expected);
        QFETCH(QString, logLine);
        DevServerFixture dev;
        // The frame follows "auth_success" on the same socket, so it reaches the client right
        // after the session is authenticated and needs no further step from the test.
        dev->hub().onMessage(
            "auth", [&dev, frame](DevWebSocketHub::Connection &c, const QJsonObject &) {
                dev->hub().send(c.socket, {{"type", "auth_success"}, {"user_id", 1}});
                c.socket->sendTextMessage(frame);
            });
        WebSocketClient client;
        // All five signals write into this list. Comparing it with a single entry therefore proves
        // two things: the expected signal came, and no other one came with it, for example
        // messageReceived next to a friend event.
        QStringList seen;
        connect(&client, &WebSocketClient::friendStatusChanged, this,
                [&](int id, const QString &s, int game, const QString &name) {
                    seen << QString("status:%1:%2:%3:%4").arg(id).arg(s).arg(game).arg(name);
                });
        connect(&client, &WebSocketClient::friendRequestReceived, this,
                [&](int id, const QString &name, const QString &fid, int friendship) {
                    seen << QString("request:%1:%2:%3:%4").arg(id).arg(name, fid).arg(friendship);
                });
        connect(&client, &WebSocketClient::friendAccepted, this,
                [&](int id, const QString &name, const QString &fid) {
                    seen << QString("accepted:%1:%2:%3").arg(id).arg(name, fid);
                });
        connect(&client, &WebSocketClient::connectionError, this,
                [&](const QString &e) { seen << "error:" + e; });
        connect(&client, &WebSocketClient::messageReceived, this,
                [&](const QJsonObject &m) { seen << "message:" + m.value("type").toString(); });
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        LogCapture log;
        client.connectToServer(dev->wsUrl(), "t");
        QVERIFY(authenticated.wait());
        // "auth_success" without "friends": zero friends online.
        QVERIFY(log.contains("WS: Authenticated as user #1, 0 friends online"));
        QCOMPARE(authenticated.first().at(1).toJsonArray(), QJsonArray());
        if (expected.isEmpty()) {
            // With no signal to wait for, the log line is the sign that the frame has been
            // handled. Only after it does an empty list mean anything.
            QTRY_VERIFY(log.contains(logLine));
            QVERIFY(seen.isEmpty());
        } else {
            QTRY_COMPARE(seen, QStringList{expected});
            if (!logLine.isEmpty())
                QVERIFY(log.contains(logLine));
        }
        // Whatever the frame held, a bad or unknown message must not cost the channel.
        QVERIFY(client.isConnected());
    }

    // A server that accepts every connection and drops it at once is not
    // retried every second: the count only restarts after "auth_success".
    // After the back-off's ten attempts the channel is not given up: it is
    // tried on the slow timer (once a minute for real) and stays
    // "reconnecting" until it is back.
    void backOffGrowsThenRetriesOnTheSlowTimer()
    {
        DevServerFixture dev;
        const DevAccounts::Tokens tokens = dev.signIn(dev.signInNewUser().id);
        dev->hub().setRefuseConnections(true);
        LogCapture log;
        WebSocketClient client;
        // With a base of 1 ms and a cap of 8 ms the ten delays are 1, 2, 4 and then 8 seven times,
        // about 63 ms in all.
        shorten(client, 60000, 1, 8);
        client.setSlowRetryDelay(20);
        QSignalSpy errors(&client, &WebSocketClient::connectionError);
        QSignalSpy lost(&client, &WebSocketClient::connectionLost);
        QSignalSpy reconnecting(&client, &WebSocketClient::reconnectingChanged);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        client.connectToServer(dev->wsUrl(), tokens.access);
        // A first attempt is not a reconnect; the state changes with the first loss.
        QVERIFY(!client.isReconnecting());
        // Attempt 13 is the third one on the slow timer. From attempt 11 on the line has no "/10",
        // because the slow attempts have no limit.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("WS: Reconnect attempt 13"), 10000);
        QCOMPARE(reconnectDelays(log), (QList<int>{1, 2, 4, 8, 8, 8, 8, 8, 8, 8}));
        QVERIFY(log.contains("WS: Reconnect attempt 10/10"));
        QVERIFY(!log.contains("WS: Reconnect attempt 11/10"));
        QVERIFY(log.contains("WS: Still offline, next attempt in 20ms"));
        // Said once, when the back-off is spent; no text says it gave up.
        QCOMPARE(errors.count(QList<QVariant>{"Connection lost. Trying again every minute."}), 1);
        QCOMPARE(errors.count(QList<QVariant>{"Connection lost. Max reconnect attempts reached."}),
                 0);
        QVERIFY(client.isReconnecting());
        // The state changed to "reconnecting" once and did not flicker with each failed attempt.
        QCOMPARE(reconnecting.count(), 1);
        // By the time attempt 13 is logged, the first connection and attempts 1 to 12 have failed,
        // and each of these 13 failures is reported as a loss.
        QVERIFY(lost.count() >= 13);

        // The server takes connections again: the next slow attempt gets
        // through, and the count starts afresh.
        dev->hub().setRefuseConnections(false);
        QVERIFY(authenticated.wait());
        QCOMPARE(client.reconnectAttempts(), 0);
        QVERIFY(!client.isReconnecting());
        QCOMPARE(reconnecting.count(), 2);

        // The real values: 1 s doubling, capped at 30 s; then at least one
        // attempt a minute.
        QCOMPARE(WebSocketClient::kReconnectBaseDelayMs, 1000);
        QCOMPARE(WebSocketClient::kReconnectMaxDelayMs, 30000);
        QCOMPARE(WebSocketClient::kMaxReconnectAttempts, 10);
        QVERIFY(WebSocketClient::kSlowRetryDelayMs <= 60000);
        QCOMPARE(WebSocketClient::kHeartbeatIntervalMs, 30000);
    }

    // A server that accepts the session and drops the channel at once: each
    // authentication is no reason to start the back-off afresh, so the
    // reconnects (and the fetches that follow each authentication) keep the
    // growing delays, then the slow timer, instead of coming every second.
    // The channel's time up is read on a clock the test steps by hand.
    void serverThatAcceptsAndDropsIsNotHammered()
    {
        DevServerFixture dev;
        const DevAccounts::Tokens tokens = dev.signIn(dev.signInNewUser().id);
        dev->hub().setCloseAfterAuth(true);
        LogCapture log;
        qint64 now = 1000000;
        WebSocketClient client;
        shorten(client, 60000, 1, 8);
        client.setSlowRetryDelay(20);
        // The clock stands still in the first half, so each channel seems to have been up for 0
        // ms, however long the test really takes. That is below kStableAfterMs, so the back-off
        // goes on. `now` is declared before the client because the lambda refers to it.
        client.setClock([&now] { return now; });
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        QSignalSpy lost(&client, &WebSocketClient::connectionLost);
        QSignalSpy errors(&client, &WebSocketClient::connectionError);
        client.connectToServer(dev->wsUrl(), tokens.access);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("WS: Reconnect attempt 12"), 10000);
        // Every attempt got through to an authentication, and still the
        // delays grew as for a server that refuses.
        QVERIFY(authenticated.count() >= 12);
        // reconnectAttempts() reads 0 after an authentication in other tests, so it could not show
        // this. The list of delays is what proves that the back-off was carried on.
        QCOMPARE(reconnectDelays(log), (QList<int>{1, 2, 4, 8, 8, 8, 8, 8, 8, 8}));
        QVERIFY(log.contains("WS: Still offline, next attempt in 20ms"));
        QCOMPARE(errors.count(QList<QVariant>{"Connection lost. Trying again every minute."}), 1);
        QVERIFY(lost.count() >= 12);

        // A channel that stayed up long enough starts the back-off afresh.
        client.disconnect();
        log.clear();
        authenticated.clear();
        // Each authentication moves the clock on by exactly the required time, so at the following
        // drop the channel counts as stable. This depends on the client noting the start time
        // before it emits the signal; otherwise the jump would not count as time up.
        connect(&client, &WebSocketClient::authenticated, &client,
                [&now] { now += WebSocketClient::kStableAfterMs; });
        client.connectToServer(dev->wsUrl(), tokens.access);
        // Four authentications have at least three losses between them, hence the three delays
        // expected below. Each must be the first delay of a fresh back-off, 1 ms, and the count
        // must not get as far as 2.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains("WS: Reconnect attempt 1/10") && authenticated.count() >= 4, 10000);
        const QList<int> delays = reconnectDelays(log);
        QVERIFY(delays.size() >= 3);
        QCOMPARE(delays, QList<int>(delays.size(), 1));
        QVERIFY(!log.contains("WS: Reconnect attempt 2/10"));
        client.disconnect();
        QCOMPARE(WebSocketClient::kStableAfterMs, 60000);
    }

    // The tokens are renewed every 14 minutes whatever the channel does. A
    // renewal while the channel waits for its next attempt, or is on its
    // way up, only hands over the new token: against a server that refuses
    // or drops every channel the back-off goes on where it was, and the
    // attempts carry the newest token. Here a renewal follows every loss at
    // once and again a moment later.
    void renewalKeepsTheBackOff_data()
    {
        // Both kinds of failure matter: a refused channel fails before any authentication, while
        // the other one succeeds briefly each time, which might be mistaken for a reason to start
        // over.
        QTest::addColumn<bool>("acceptsAndDrops");
        QTest::newRow("server refuses") << false;
        QTest::newRow("server accepts and drops") << true;
    }
    void renewalKeepsTheBackOff()
    {
        QFETCH(bool, acceptsAndDrops);
        DevServerFixture dev;
        const int user = dev.signInNewUser().id;
        const DevAccounts::Tokens first = dev.signIn(user);
        if (acceptsAndDrops)
            dev->hub().setCloseAfterAuth(true);
        else
            dev->hub().setRefuseConnections(true);
        ServerInbox inbox(dev.server());
        LogCapture log;
        WebSocketClient client;
        shorten(client, 60000, 1, 8);
        client.setSlowRetryDelay(20);
        QString latest = first.access;
        QStringList renewed;
        // Does what a token renewal does: issues a token, remembers it and passes it to
        // ensureConnected. `latest` must be set together with the call, since the last check
        // compares it with what the server received.
        const auto renew = [&] {
            latest = dev->accounts().issueTokens(user).access;
            renewed.append(latest);
            client.ensureConnected(dev->wsUrl(), latest);
        };
        // The direct call renews in the middle of the client's handling of the loss. The zero
        // timer renews again from the event loop, when the client is waiting for its next attempt
        // or already on its way up. Neither may open a channel or reset the count.
        connect(&client, &WebSocketClient::connectionLost, &client, [&] {
            renew();
            QTimer::singleShot(0, &client, renew);
        });
        client.connectToServer(dev->wsUrl(), first.access);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("WS: Reconnect attempt 13"), 10000);
        // 13 losses come before attempt 13 and each brings two renewals, 26 in all. The limit of
        // 24 leaves room for deferred ones that have not run yet.
        QVERIFY(renewed.size() >= 24);
        QCOMPARE(reconnectDelays(log), (QList<int>{1, 2, 4, 8, 8, 8, 8, 8, 8, 8}));
        // A single "Connecting to" line means no renewal began a new session, and a single
        // "attempt 1/10" means the count was never set back.
        QCOMPARE(log.count("WS: Connecting to " + dev->wsUrl()), 1);
        QCOMPARE(log.count("WS: Reconnect attempt 1/10"), 1);
        QVERIFY(!log.contains("WS: Connecting again with the renewed token"));
        if (acceptsAndDrops) {
            // Every attempt after the first renewal went out with a renewed token.
            const QList<QJsonObject> auths = inbox.ofType("auth");
            QVERIFY(auths.size() >= 13);
            QCOMPARE(auths.first().value("token").toString(), first.access);
            // Starts at 1 because the first authentication rightly carried the original token. It
            // is enough that each later token is one of the renewed ones, as renewals and attempts
            // overlap.
            for (qsizetype i = 1; i < auths.size(); ++i)
                QVERIFY(renewed.contains(auths[i].value("token").toString()));
        }

        // The server takes the channel again: the newest token signs it in.
        QObject::disconnect(&client, &WebSocketClient::connectionLost, &client, nullptr);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        dev->hub().setRefuseConnections(false);
        dev->hub().setCloseAfterAuth(false);
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
        QCOMPARE(inbox.ofType("auth").last().value("token").toString(), latest);
        client.disconnect();
    }

    // An authentication the server refused stops the channel until the
    // tokens are renewed; the renewal then tries at once, without starting
    // a new session's back-off.
    void renewalAfterARefusedAuthenticationConnectsAtOnce()
    {
        DevServerFixture dev;
        const int user = dev.signInNewUser().id;
        const DevAccounts::Tokens first = dev.signIn(user);
        WebSocketClient client;
        shorten(client);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        QSignalSpy rejected(&client, &WebSocketClient::authRejected);
        client.connectToServer(dev->wsUrl(), first.access);
        QVERIFY(authenticated.wait());
        LogCapture log;
        // The session itself is untouched by this. Dropping it next makes the client reconnect by
        // itself with the token it still holds, which the server now refuses.
        dev->accounts().expireAccessTokens();
        dev->hub().dropAll();
        QTRY_COMPARE_WITH_TIMEOUT(rejected.count(), 1, 10000);
        QVERIFY(!client.isReconnecting());
        client.ensureConnected(dev->wsUrl(), dev->accounts().issueTokens(user).access);
        QVERIFY(authenticated.wait());
        QVERIFY(log.contains("WS: Connecting again with the renewed token"));
        // The log begins after the first connection, so zero means that the renewal did not go
        // through connectToServer's opening path.
        QCOMPARE(log.count("WS: Connecting to " + dev->wsUrl()), 0);
        client.disconnect();
    }

    // The slow timer keeps its minute; the network coming back cuts it short
    // with a fresh back-off.
    void networkComingBackRetriesAtOnce()
    {
        DevServerFixture dev;
        const DevAccounts::Tokens tokens = dev.signIn(dev.signInNewUser().id);
        dev->hub().setRefuseConnections(true);
        LogCapture log;
        WebSocketClient client;
        // Base and cap are both 1 ms, so the ten attempts are used up almost at once and the test
        // gets to the slow timer quickly.
        shorten(client, 60000, 1, 1);
        // The real delay of a minute is kept on purpose: nothing but networkCameBack() can then
        // bring the channel back within the test's time.
        client.setSlowRetryDelay(WebSocketClient::kSlowRetryDelayMs);
        client.connectToServer(dev->wsUrl(), tokens.access);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("WS: Still offline, next attempt in 60000ms"), 10000);
        QCOMPARE(client.reconnectAttempts(), 10);
        QVERIFY(client.isReconnecting());

        dev->hub().setRefuseConnections(false);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        client.networkCameBack();
        // The log is read without returning to the event loop, so the attempt must start inside
        // networkCameBack() itself and not on a timer. It is numbered 1 although ten had been
        // used, which shows the fresh back-off.
        const QStringList messages = log.messages();
        const qsizetype back = messages.indexOf("WS: Network is back, reconnecting now");
        QVERIFY(back >= 0);
        QCOMPARE(messages.value(back + 1), QString("WS: Reconnect attempt 1/10"));
        // Long before the minute is over.
        QVERIFY(authenticated.wait());
        QVERIFY(!client.isReconnecting());

        // While connected, or stopped, the network's news changes nothing.
        LogCapture after;
        client.networkCameBack();
        // The call before this one finds a connected client, the call after it a stopped one. A
        // channel closed on request must stay closed when the network returns.
        client.disconnect();
        client.networkCameBack();
        QVERIFY(!after.contains("WS: Network is back, reconnecting now"));
        QVERIFY(!client.isReconnecting());
    }

    // The channel that went down on its own is lost; one closed on request
    // is not.
    void lossIsToldOnlyWhenNotAsked()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        WebSocketClient client;
        shorten(client);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        QSignalSpy lost(&client, &WebSocketClient::connectionLost);
        QSignalSpy reconnecting(&client, &WebSocketClient::reconnectingChanged);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        QCOMPARE(lost.count(), 0);
        // Bringing up the first channel is not reported as reconnecting.
        QCOMPARE(reconnecting.count(), 0);
        dev->hub().dropAll();
        QVERIFY(authenticated.wait());
        QCOMPARE(lost.count(), 1);
        // Reconnecting from the loss to the new authentication.
        QCOMPARE(reconnecting.count(), 2);
        QVERIFY(!client.isReconnecting());

        QSignalSpy changed(&client, &WebSocketClient::connectionChanged);
        client.disconnect();
        // Waits until the requested close is complete. Checking the loss count earlier could pass
        // simply because the signal had not been sent yet.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(reconnecting.count(), 2);
    }

    void refusedConnectionIsRetried()
    {
        MisbehavingPeer peer(MisbehavingPeer::Mode::CloseAtOnce);
        LogCapture log;
        WebSocketClient client;
        // Equal base and cap give a constant 5 ms, as the growth of the delays does not matter
        // here.
        shorten(client, 60000, 5, 5);
        QSignalSpy errors(&client, &WebSocketClient::connectionError);
        client.connectToServer(peer.wsUrl(), "t");
        // Three connections are the first one and two retries, so "attempt 2/10" has been logged
        // by then.
        QTRY_VERIFY(peer.connections() >= 3);
        QVERIFY(errors.count() >= 1);
        QVERIFY(log.messages().first().startsWith("WS: Connecting to "));
        QVERIFY(log.contains("WS: Reconnect attempt 2/10"));
        client.disconnect();
    }

    // A server that accepts the connection but never completes the opening
    // handshake: the attempt is given up and retried, instead of leaving the
    // channel "on its way up" for good (where ensureConnected cannot help).
    void hungHandshakeIsGivenUpAndRetried()
    {
        MisbehavingPeer peer(MisbehavingPeer::Mode::NeverAnswer);
        LogCapture log;
        WebSocketClient client;
        shorten(client, 60000, 10, 10);
        // The peer accepts the TCP connection, so the socket reports no error and this timeout is
        // the only thing that ends the attempt. With 100 ms plus a 10 ms delay the second
        // connection comes after about 110 ms.
        client.setConnectTimeout(100);
        client.connectToServer(peer.wsUrl(), "t");
        QTRY_VERIFY(peer.connections() >= 2);
        QVERIFY(log.contains("WS: Connection attempt timed out"));
        // A timed-out attempt joins the usual back-off and is counted like any other failure.
        QVERIFY(log.contains("WS: Reconnecting in 10ms (attempt 1/10)"));
        QVERIFY(!client.isConnected());
        client.disconnect();
        QCOMPARE(WebSocketClient::kConnectTimeoutMs, 30000);
    }

    void ensureConnectedKeepsARunningChannel()
    {
        DevServerFixture dev;
        const DevAccounts::Tokens first = dev.signIn(dev.signInNewUser().id);
        WebSocketClient client;
        shorten(client);
        ServerInbox inbox(dev.server());
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);

        // Twice while it is still connecting: one connection.
        client.connectToServer(dev->wsUrl(), first.access);
        client.ensureConnected(dev->wsUrl(), first.access);
        QVERIFY(authenticated.wait());
        // Gives a second connection, had one been opened, the time to authenticate and be counted.
        QTest::qWait(50);
        QCOMPARE(authenticated.count(), 1);

        // While authenticated only the token changes; it goes out with the
        // next authentication.
        const DevAccounts::Tokens second = dev.signIn(SessionManager::instance().userId());
        client.ensureConnected(dev->wsUrl(), second.access);
        // A wrongly repeated authentication would reach the server within this time. The inbox
        // still holding one "auth" shows that the new token was only stored.
        QTest::qWait(50);
        QCOMPARE(inbox.ofType("auth").size(), 1);
        dev->hub().dropAll();
        QVERIFY(authenticated.wait());
        QCOMPARE(inbox.ofType("auth").last().value("token").toString(), second.access);

        // Stopped on request: ensureConnected connects at once.
        client.disconnect();
        QTRY_VERIFY(!client.isConnected());
        client.ensureConnected(dev->wsUrl(), second.access);
        QVERIFY(authenticated.wait());
        // One authentication each for the first connection, the reconnect after the drop and the
        // restart after the stop.
        QCOMPARE(inbox.ofType("auth").size(), 3);
    }

    void disconnectOnRequestDoesNotReconnect()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        WebSocketClient client;
        shorten(client);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        LogCapture log;
        QSignalSpy changed(&client, &WebSocketClient::connectionChanged);
        client.disconnect();
        // The state is false as soon as disconnect() returns, while connectionChanged may follow
        // later, so the signal is waited for.
        QVERIFY(!client.isConnected());
        QTRY_COMPARE(changed.count(), 1);
        QTest::qWait(100);
        // The log starts just before the request, and the intentional close must be its first
        // line. "Connection lost" must not follow, because it would mean that the close was
        // handled as a failure.
        QCOMPARE(log.messages().first(), QString("WS: Disconnected intentionally"));
        QVERIFY(log.contains("WS: Connection lost") == false);
        QVERIFY(reconnectDelays(log).isEmpty());
        QCOMPARE(dev->hub().connectionCount(), 0);
    }

    // A new connection replaces the old one; the old socket's late
    // disconnection must not schedule a reconnect next to it.
    void replacingAConnectionLeavesNoStrayReconnect()
    {
        // Calls connectToServer on a channel that is already up and watches for anything the old
        // socket might still set off.
        DevServerFixture dev;
        const DevAccounts::Tokens first = dev.signIn(dev.signInNewUser().id);
        WebSocketClient client;
        shorten(client);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        client.connectToServer(dev->wsUrl(), first.access);
        QVERIFY(authenticated.wait());
        LogCapture log;
        QSignalSpy changed(&client, &WebSocketClient::connectionChanged);
        client.connectToServer(dev->wsUrl(), first.access);
        QCOMPARE(changed.count(), 1); // the old connection is gone at once
        QVERIFY(authenticated.wait());
        // Longer than the largest delay of 80 ms, so a stray reconnect would have been logged and
        // carried out by now.
        QTest::qWait(150);
        QVERIFY(reconnectDelays(log).isEmpty());
        QCOMPARE(authenticated.count(), 2);
        QVERIFY(client.isConnected());
        // The server notices the old socket's close in its own time, so the count may be 2 for a
        // moment.
        QTRY_COMPARE(dev->hub().connectionCount(), 1);
    }

    void sending()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        ServerInbox inbox(dev.server());
        WebSocketClient client;
        // Nothing goes out before a socket exists.
        client.sendStatusUpdate("online");
        client.sendTyping(5);
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        client.sendStatusUpdate("online");
        client.sendStatusUpdate("in_game", 7);
        // 0 is not a valid recipient and nothing is sent for it, so only the next call's message
        // arrives.
        client.sendTyping(0);
        client.sendTyping(5);
        // Typing was sent last, and messages on one channel keep their order. Once it has arrived,
        // both status updates have too, and they can be checked without waiting.
        QTRY_COMPARE(inbox.ofType("typing").size(), 1);
        const QList<QJsonObject> status = inbox.ofType("status_update");
        QCOMPARE(status.size(), 2);
        // Without a game the "game_id" key is left out altogether, not sent as 0. Comparing whole
        // objects also catches extra keys.
        QCOMPARE(status[0], (QJsonObject{{"type", "status_update"}, {"status", "online"}}));
        QCOMPARE(status[1],
                 (QJsonObject{{"type", "status_update"}, {"status", "in_game"}, {"game_id", 7}}));
        QCOMPARE(inbox.ofType("typing").first(),
                 (QJsonObject{{"type", "typing"}, {"to_user_id", 5}}));
    }

    void typingNeedsAuthentication()
    {
        DevServerFixture dev;
        // The server never answers "auth": the socket is open, not authenticated.
        dev->hub().onMessage("auth", [](DevWebSocketHub::Connection &, const QJsonObject &) {});
        ServerInbox inbox(dev.server());
        WebSocketClient client;
        // "auth" reaching the hub proves that the client's socket is open, which is the state
        // needed here: able to send, but not authenticated.
        QSignalSpy auth(&dev->hub(), &DevWebSocketHub::messageReceived);
        client.connectToServer(dev->wsUrl(), "t");
        QVERIFY(auth.wait());
        client.sendTyping(5);
        client.sendStatusUpdate("online"); // allowed before "auth_success"
        // The status update was sent after the typing message, so its arrival proves that the
        // typing message was held back and is not just late.
        QTRY_COMPARE(inbox.ofType("status_update").size(), 1);
        QCOMPARE(inbox.ofType("typing").size(), 0);
        QVERIFY(!client.isConnected());
    }

    void friendEventsFromTheDevserver()
    {
        DevServerFixture dev;
        const DevUser me = dev.signInNewUser("Me");
        // The second user never connects. It exists so that the server has a name and friend id to
        // put into the events about it.
        const DevUser other = dev->accounts().addUser("o@example.test", "pw", "Other", "OTH#0001");
        WebSocketClient client;
        QSignalSpy authenticated(&client, &WebSocketClient::authenticated);
        QSignalSpy status(&client, &WebSocketClient::friendStatusChanged);
        QSignalSpy request(&client, &WebSocketClient::friendRequestReceived);
        QSignalSpy accepted(&client, &WebSocketClient::friendAccepted);
        client.connectToServer(dev->wsUrl(), SessionManager::instance().accessToken());
        QVERIFY(authenticated.wait());
        auto *area = dev->area<AuthArea>();
        // The first id is the user who receives the event, the second the friend it is about. The
        // result 1 confirms that it went to the one open connection.
        QCOMPARE(area->pushFriendStatus(me.id, other.id, "in_game", 3, "Arma"), 1);
        QCOMPARE(area->pushFriendRequest(me.id, other.id, 44), 1);
        QCOMPARE(area->pushFriendAccepted(me.id, other.id), 1);
        // Acceptance was pushed last, so once it arrives the status and the request have been
        // handled as well.
        QTRY_COMPARE(accepted.count(), 1);
        QCOMPARE(status.first(), (QVariantList{other.id, "in_game", 3, "Arma"}));
        QCOMPARE(request.first(), (QVariantList{other.id, "Other", "OTH#0001", 44}));
        QCOMPARE(accepted.first(), (QVariantList{other.id, "Other", "OTH#0001"}));
    }
};

// The .moc file included below is needed because a class with Q_OBJECT is defined in this source
// file and not in a header. Without it the class's meta-object code would be missing at link time.
QUARNS_TEST_MAIN(TestWebSocketClient)
#include "tst_websocketclient.moc"
