/*
 * Plays two chat users against the messenger endpoints of a DevServer, over HTTP and, for receipts
 * and typing, over WebSocket. TestDevice holds the keys and builds signed registrations; call()
 * sends a request with a user's token and returns status and body as an Answer. Most tests
 * register devices first, because sending, claiming keys and reading an inbox refer to devices
 * bound to an account. They then check what the server stores, refuses or passes on, partly
 * through its answers and partly by asking MessengerArea directly. Each test starts with a new
 * server on which alice and bob have confirmed their age.
 */
#include "TestEnvironment.h"

#include "devserver/DevMessengerSignatures.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/MessengerArea.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QWebSocket>

#include <sodium.h>

namespace {

// Leaves out the padding, so 32 bytes become 43 characters instead of 44. Signed texts contain the
// encoded keys, so the same form must be used for signing and for sending.
QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

// A chat device as the server sees it: an Ed25519 identity that signs its
// registration.
struct TestDevice {
    QString id;
    // Both buffers need their full size before the constructor body runs, because libsodium writes
    // the keys through raw pointers.
    QByteArray secret = QByteArray(crypto_sign_SECRETKEYBYTES, 0);
    QByteArray pub = QByteArray(crypto_sign_PUBLICKEYBYTES, 0);
    // Fixed bytes, not a generated key: nothing is encrypted in these tests. It only has to be the
    // same text in the registration and in its signature.
    QString curve = b64(QByteArray(32, 'c'));

    // Draws a new key pair each time, so two objects with the same id are different devices to the
    // server. The conflict case in registration() depends on that.
    explicit TestDevice(const QString &deviceId)
        : id(deviceId)
    {
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(pub.data()),
                            reinterpret_cast<unsigned char *>(secret.data()));
    }
    // The signature comes separately from the message. Its length is fixed, so the length output
    // is passed as null.
    QString sign(const QByteArray &message) const
    {
        QByteArray sig(crypto_sign_BYTES, 0);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             size_t(message.size()),
                             reinterpret_cast<const unsigned char *>(secret.constData()));
        return b64(sig);
    }
    // Builds a registration for the given user and session. The body has no field for the user;
    // the id appears just inside the two signed texts. A non-zero signedUser replaces it there:
    // with userId 1 and signedUser 2 both texts name user 2, and the server refuses them when user
    // 1 posts the body.
    QJsonObject registration(int userId, qint64 session, int signedUser = 0) const
    {
        const QString user = QString::number(signedUser ? signedUser : userId);
        // Order and separators of the signed texts must match what the server rebuilds, byte for
        // byte. For user 7, device dev-1 and session 3 the binding text is the label followed by
        // |7|dev-1|3. The first signature ties the keys to user and device, the second ties the
        // device to one login session.
        return {{"device_id", id},
                {"curve25519", curve},
                {"ed25519", b64(pub)},
                {"signature", sign(MessengerArea::kDeviceLabel + "|" +
                                   QStringList{user, id, curve, b64(pub)}.join('|').toUtf8())},
                {"bind_signature", sign(MessengerArea::kBindingLabel + "|" + user.toUtf8() + "|" +
                                        id.toUtf8() + "|" + QByteArray::number(session))},
                {"name", "test"}};
    }
};

// What is left of a reply once it has been read. A status of 0 means no HTTP answer came, and a
// body that is not a JSON object becomes an empty one.
struct Answer {
    int status = 0;
    QJsonObject body;
    // Empty when the body has no code, which is how the success row of registration() can expect
    // an empty string.
    QString code() const { return body.value("code").toString(); }
};

} // namespace

class TestMessengerArea : public QObject {
    Q_OBJECT

    DevServer *server = nullptr;
    MessengerArea *area = nullptr;
    QNetworkAccessManager nam;
    // Set again in init(), since ids and tokens belong to the accounts of one particular server.
    int alice = 0, bob = 0;
    QString aliceToken, bobToken;

    // Blocks until the answer is there or 5 seconds have passed. The body is sent with every
    // method, so a GET carries an empty JSON object. Status and body are copied out before the
    // reply is given up for deletion, so an Answer may be kept across later calls.
    Answer call(const QByteArray &method, const QString &path, const QString &token,
                const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(server->apiUrl() + path));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.sendCustomRequest(request, method, QJsonDocument(body).toJson());
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(5000);
        Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 QJsonDocument::fromJson(reply->readAll()).object()};
        reply->deleteLater();
        return a;
    }
    // Asks the server which session the token belongs to. JSON numbers are read as doubles, which
    // hold whole numbers exactly up to 2^53.
    qint64 session(const QString &token)
    {
        return qint64(
            call("GET", "/api/messenger/policy", token).body.value("session_id").toDouble());
    }
    // Reads the session first, because the binding signature contains it. The token must belong to
    // the user passed in, or the signed user will not match the account that posts.
    Answer registerDevice(const TestDevice &d, int user, const QString &token)
    {
        return call("POST", "/api/messenger/devices", token, d.registration(user, session(token)));
    }
    // One entry in the copies list of a message. The body is a placeholder, as no test decrypts
    // it.
    QJsonObject copy(int user, const QString &device)
    {
        return {{"user_id", user}, {"device_id", device}, {"type", 0}, {"body", "b64"}};
    }

private Q_SLOTS:
    void init()
    {
        server = new DevServer(DevServer::Options{false});
        QVERIFY(server->start() != 0);
        area = server->area<MessengerArea>();
        QVERIFY(area);
        // The two accounts are never made friends, so this requirement is lifted to let them write
        // to each other.
        area->setRequireFriends(false);
        alice = server->accounts().addUser("a@x", "pw", "Alice").id;
        bob = server->accounts().addUser("b@x", "pw", "Bob").id;
        aliceToken = server->accounts().issueTokens(alice).access;
        bobToken = server->accounts().issueTokens(bob).access;
        // Registration is refused with age_required without this, as the noAge case shows.
        area->setAgeConfirmed(alice, true);
        area->setAgeConfirmed(bob, true);
    }
    void cleanup()
    {
        delete server;
        server = nullptr;
    }

    void policyAndAge()
    {
        const QJsonObject p = call("GET", "/api/messenger/policy", aliceToken).body;
        QVERIFY(p.value("enabled").toBool());
        QVERIFY(p.value("session_id").toDouble() >= 1);
        QVERIFY(p.value("age").toObject().value("confirmed").toBool());
        // Set for alice; the answer has to show the new values on the very next request.
        area->setPolicy(alice, {{"enabled", false}, {"history_hours", 12}});
        const QJsonObject changed = call("GET", "/api/messenger/policy", aliceToken).body;
        QVERIFY(!changed.value("enabled").toBool());
        QCOMPARE(changed.value("history_hours").toInt(), 12);

        // init() confirmed bob's age, so this is undone first. Otherwise a confirmed value after
        // the request would say nothing about the block.
        area->setAgeConfirmed(bob, false);
        area->setAgeBlocked(bob, true);
        // A blocked user cannot confirm. The refusal is read from the confirmed and blocked fields
        // of the answer, and the policy request after it still gives 200.
        const Answer age = call("POST", "/api/messenger/age", bobToken, {{"confirm", true}});
        QVERIFY(!age.body.value("confirmed").toBool());
        QVERIFY(age.body.value("blocked").toBool());
        QCOMPARE(call("GET", "/api/messenger/policy", bobToken).status, 200);
        QCOMPARE(call("GET", "/api/messenger/policy", "nope").status, 401);
    }

    // Each row runs registration() once, with its own init() and cleanup(), so devices from one
    // variant do not count against the next. An empty code stands for success.
    void registration_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("bound") << "ok" << 200 << "";
        QTest::newRow("signed for another user") << "otherUser" << 422 << "invalid_signature";
        QTest::newRow("bound to another session") << "otherSession" << 422 << "invalid_signature";
        QTest::newRow("age not confirmed") << "noAge" << 403 << "age_required";
        QTest::newRow("same id, other keys") << "conflict" << 409 << "device_conflict";
        QTest::newRow("sixth device") << "tooMany" << 409 << "too_many_devices";
        QTest::newRow("removed device") << "revoked" << 409 << "device_revoked";
    }
    void registration()
    {
        QFETCH(QString, variant);
        QFETCH(int, status);
        QFETCH(QString, code);
        TestDevice d("dev-1");
        // Correctly signed for alice's current session. Where the variant leaves this body alone,
        // a refusal comes from the server's state and not from a bad signature.
        QJsonObject body = d.registration(alice, session(aliceToken));
        // The first two variants spoil what is signed; the others change the server's state
        // beforehand. For conflict, a second device with the same id but its own keys takes the
        // place first.
        if (variant == "otherUser")
            body = d.registration(alice, session(aliceToken), bob);
        else if (variant == "otherSession")
            body = d.registration(alice, session(aliceToken) + 1);
        else if (variant == "noAge")
            area->setAgeConfirmed(alice, false);
        else if (variant == "conflict")
            QCOMPARE(registerDevice(TestDevice("dev-1"), alice, aliceToken).status, 200);
        else if (variant == "tooMany") {
            // Uses up all the places, so dev-1 is the first device over the limit.
            for (int i = 0; i < MessengerArea::kMaxDevices; ++i)
                QCOMPARE(registerDevice(TestDevice(QString("other-%1").arg(i)), alice, aliceToken)
                             .status,
                         200);
        } else if (variant == "revoked") {
            // The body is valid and accepted once. After the removal the same body is refused, so
            // the server has to remember removed ids and not merely delete them.
            QCOMPARE(call("POST", "/api/messenger/devices", aliceToken, body).status, 200);
            QCOMPARE(call("DELETE", "/api/messenger/devices/dev-1", aliceToken).status, 200);
        }
        const Answer a = call("POST", "/api/messenger/devices", aliceToken, body);
        QCOMPARE(a.status, status);
        QCOMPARE(a.code(), code);
        if (status == 200) {
            QCOMPARE(a.body.value("status").toString(), QString("bound"));
            // The key is 32 bytes after decoding, and no one-time keys have been uploaded for the
            // device yet.
            QCOMPARE(MessengerArea::fromBase64(a.body.value("store_key").toString()).size(), 32);
            QCOMPARE(a.body.value("one_time_key_count").toInt(), 0);
            // Registering again keeps the history key.
            const Answer again = call("POST", "/api/messenger/devices", aliceToken, body);
            QCOMPARE(again.body.value("store_key"), a.body.value("store_key"));
        }
    }

    void keysAreClaimedOldestFirstThenFallback()
    {
        TestDevice d("dev-b");
        QCOMPARE(registerDevice(d, bob, bobToken).status, 200);
        // Makes key texts such as k1 and s1. The upload accepts them as they are, so this test
        // covers the order of handing out, not whether signatures hold.
        const auto key = [](const QString &id) {
            return QJsonObject{{"key_id", id}, {"key", "k" + id}, {"signature", "s" + id}};
        };
        QCOMPARE(call("POST", "/api/messenger/keys", bobToken,
                      {{"device_id", "dev-b"},
                       {"one_time_keys", QJsonArray{key("1"), key("2")}},
                       {"fallback_key", key("f")}})
                     .status,
                 200);
        // Runs as alice against bob's device. Each call uses up a one-time key while there is one,
        // so the claims below must not be reordered or repeated. The second id is not registered
        // anywhere.
        const auto claim = [&] {
            return call("POST", "/api/messenger/keys/claim", aliceToken,
                        {{"user_id", bob}, {"device_ids", QJsonArray{"dev-b", "unknown"}}})
                .body.value("keys")
                .toObject();
        };
        QCOMPARE(claim().value("dev-b").toObject().value("key_id").toString(), QString("1"));
        QCOMPARE(claim().value("dev-b").toObject().value("key_id").toString(), QString("2"));
        // Two keys were uploaded and both are gone, so the third claim gets the fallback key,
        // marked as such. The unknown device is left out of the answer without failing the
        // request.
        const QJsonObject fallback = claim();
        QCOMPARE(fallback.value("dev-b").toObject().value("key_id").toString(), QString("f"));
        QVERIFY(fallback.value("dev-b").toObject().value("fallback").toBool());
        QVERIFY(!fallback.contains("unknown"));
        // The inbox answer also tells the owner how the key stock stands: 2 - 2 = 0 one-time keys,
        // and a fallback that is still there but marked as used.
        const QJsonObject stock =
            call("GET", "/api/messenger/inbox?device_id=dev-b&limit=100", bobToken)
                .body.value("keys")
                .toObject();
        QCOMPARE(stock.value("one_time_key_count").toInt(), 0);
        QVERIFY(stock.value("fallback_used").toBool());
        QVERIFY(stock.value("fallback_present").toBool());
    }

    void sendInboxAckAndReport()
    {
        TestDevice a1("a-1"), a2("a-2"), b1("b-1");
        QCOMPARE(registerDevice(a1, alice, aliceToken).status, 200);
        QCOMPARE(registerDevice(a2, alice, aliceToken).status, 200);
        QCOMPARE(registerDevice(b1, bob, bobToken).status, 200);

        // The sender's channel hears the delivery receipt.
        QWebSocket ws;
        // Both spies are set up before the socket opens, so neither the connection nor the first
        // answer can slip past.
        QSignalSpy connected(&ws, &QWebSocket::connected);
        QSignalSpy text(&ws, &QWebSocket::textMessageReceived);
        ws.open(QUrl(server->wsUrl()));
        QVERIFY(connected.wait(5000));
        ws.sendTextMessage(QJsonDocument(QJsonObject{{"type", "auth"}, {"token", aliceToken}})
                               .toJson(QJsonDocument::Compact));
        // Any text frame counts as the answer to the login here. Waiting for it makes sure the
        // channel is known as alice's before the receipt is due.
        QVERIFY(text.wait(5000));

        // The sender commits to the text with an HMAC over message id, both users, time and body.
        // The time is the sender's own value, not the created_at the server returns, and the
        // report further down must repeat it exactly.
        const QByteArray fk(32, 'f');
        const qint64 at = 1234;
        const QString commitment = MessengerArea::hmacBase64(
            fk, MessengerArea::frankingMessage("m-1", alice, bob, at, "hello"));
        QJsonObject send{{"device_id", "a-1"},       {"message_id", "m-1"},
                         {"to_user_id", bob},        {"kind", "text"},
                         {"commitment", commitment}, {"copies", QJsonArray{copy(bob, "b-1")}}};
        Answer a = call("POST", "/api/messenger/send", aliceToken, send);
        QCOMPARE(a.code(), QString("devices_changed")); // a-2 has no copy
        // A message needs a copy for each device of the recipient and for the sender's other
        // devices. The sending device a-1 gets none.
        send["copies"] = QJsonArray{copy(bob, "b-1"), copy(alice, "a-2")};
        a = call("POST", "/api/messenger/send", aliceToken, send);
        QCOMPARE(a.status, 200);
        QVERIFY(a.body.value("created_at").toDouble() > 0);
        // The device exists but belongs to bob, so alice's token may not send from it.
        QJsonObject stranger = send;
        stranger["device_id"] = "b-1";
        QCOMPARE(call("POST", "/api/messenger/send", aliceToken, stranger).code(),
                 QString("device_not_bound"));

        const QJsonObject inbox =
            call("GET", "/api/messenger/inbox?device_id=b-1&limit=100", bobToken).body;
        const QJsonArray items = inbox.value("items").toArray();
        // Three sends were tried and one item is here: the two refused ones left nothing behind.
        QCOMPARE(items.size(), 1);
        QVERIFY(!inbox.value("more").toBool());
        const QJsonObject item = items[0].toObject();
        QCOMPARE(item.value("from_device_id").toString(), QString("a-1"));
        QCOMPARE(item.value("commitment").toString(), commitment);
        // Bob asks for the inbox of alice's device and is turned away by the same ownership rule
        // as in sending.
        QCOMPARE(call("GET", "/api/messenger/inbox?device_id=a-1", bobToken).code(),
                 QString("device_not_bound"));

        // Drops the login answer, so only frames from here on are searched.
        text.clear();
        // Acknowledges by the id the server gave the inbox item, which is not the message id
        // chosen by the sender.
        QCOMPARE(call("POST", "/api/messenger/inbox/ack", bobToken,
                      {{"device_id", "b-1"}, {"ids", QJsonArray{item.value("id")}}})
                     .status,
                 200);
        // Looks through all frames received so far, since the receipt need not be the first one.
        // It names the message by the sender's id.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(text.begin(), text.end(),
                        [](const QList<QVariant> &args) {
                            const QJsonObject m =
                                QJsonDocument::fromJson(args[0].toString().toUtf8()).object();
                            return m.value("type") == "messenger_delivered" &&
                                   m.value("message_id") == "m-1";
                        }),
            5000);
        QCOMPARE(area->inboxSize(bob, "b-1"), 0);

        // By handing over the franking key, bob lets the server recompute the HMAC and compare it
        // with the commitment stored when the message was sent. This shows that alice wrote this
        // text.
        QJsonObject report{{"message_id", "m-1"},    {"reported_user_id", alice},
                           {"reason", "spam"},       {"note", ""},
                           {"body", "hello"},        {"sent_at", double(at)},
                           {"franking_key", b64(fk)}};
        a = call("POST", "/api/messenger/report", bobToken, report);
        QCOMPARE(a.status, 200);
        QVERIFY(a.body.value("verified").toBool());
        // One changed field gives another HMAC, so the claim no longer fits the commitment.
        report["body"] = "something else";
        QCOMPARE(call("POST", "/api/messenger/report", bobToken, report).code(),
                 QString("report_mismatch"));
        // The refused report is recorded as well, hence two.
        QCOMPARE(area->reports().size(), 2);
    }

    // A message posted twice under one id (the network repeated the post,
    // or the sender had no answer and sent it again) is kept once: no
    // device gets a second copy, and the answer names the time it was taken
    // first. Posted again with a copy for a device that came since, only
    // that device gets one.
    void messagePostedTwiceIsKeptOnce()
    {
        TestDevice a1("a-1"), b1("b-1"), b2("b-2");
        QCOMPARE(registerDevice(a1, alice, aliceToken).status, 200);
        QCOMPARE(registerDevice(b1, bob, bobToken).status, 200);
        qint64 clock = 1000;
        // The server reads the time through a reference to the local variable, so assigning to it
        // moves the server's clock.
        area->setClock([&clock] { return clock; });
        // The commitment is no real HMAC; it is not checked on sending, but when a message is
        // reported.
        QJsonObject send{{"device_id", "a-1"}, {"message_id", "m-1"},
                         {"to_user_id", bob},  {"kind", "text"},
                         {"commitment", "c"},  {"copies", QJsonArray{copy(bob, "b-1")}}};
        Answer first = call("POST", "/api/messenger/send", aliceToken, send);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body.value("created_at").toDouble(), 1000.0);
        clock = 5000;
        // Sent at 5000 but answered with 1000, the time of the first post. The inbox count stays
        // at 1.
        Answer again = call("POST", "/api/messenger/send", aliceToken, send);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body.value("created_at").toDouble(), 1000.0);
        QCOMPARE(area->inboxSize(bob, "b-1"), 1);

        QCOMPARE(registerDevice(b2, bob, bobToken).status, 200);
        // Repeating a stored message does not skip the device check: b-2 has joined, so the old
        // list of copies is no longer complete.
        QCOMPARE(call("POST", "/api/messenger/send", aliceToken, send).code(),
                 QString("devices_changed"));
        send["copies"] = QJsonArray{copy(bob, "b-1"), copy(bob, "b-2")};
        // Both devices are named again, yet b-1 stays at one item and b-2 gets its first.
        QCOMPARE(call("POST", "/api/messenger/send", aliceToken, send).status, 200);
        QCOMPARE(area->inboxSize(bob, "b-1"), 1);
        QCOMPARE(area->inboxSize(bob, "b-2"), 1);

        // Another message goes as before.
        send["message_id"] = "m-2";
        // A new id is a new message: it takes the current time of 5000 and adds one item to each
        // device, giving two.
        QCOMPARE(call("POST", "/api/messenger/send", aliceToken, send).body.value("created_at"),
                 QJsonValue(5000.0));
        QCOMPARE(area->inboxSize(bob, "b-1"), 2);
        QCOMPARE(area->inboxSize(bob, "b-2"), 2);
        // Removes the clock before the variable it refers to goes out of scope.
        area->setClock({});
    }

    void inboxPages()
    {
        TestDevice a1("a-1"), b1("b-1");
        QCOMPARE(registerDevice(a1, alice, aliceToken).status, 200);
        QCOMPARE(registerDevice(b1, bob, bobToken).status, 200);
        // Each message has its own id, as a repeated one would be kept only once. No commitment is
        // given, and the send is accepted without it.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(call("POST", "/api/messenger/send", aliceToken,
                          {{"device_id", "a-1"},
                           {"message_id", QString("m-%1").arg(i)},
                           {"to_user_id", bob},
                           {"kind", "text"},
                           {"copies", QJsonArray{copy(bob, "b-1")}}})
                         .status,
                     200);
        }
        const QJsonObject page =
            call("GET", "/api/messenger/inbox?device_id=b-1&limit=2", bobToken).body;
        // Three items are waiting and the limit is 2, so one is left over and the answer has to
        // say so.
        QCOMPARE(page.value("items").toArray().size(), 2);
        QVERIFY(page.value("more").toBool());
    }

    void deviceListAndEncodedRemoval()
    {
        TestDevice slash("pc/1"), other("pc-2");
        QCOMPARE(registerDevice(slash, alice, aliceToken).status, 200);
        QCOMPARE(registerDevice(other, alice, aliceToken).status, 200);
        // Bob reads alice's list: a sender must be able to see the devices of the person written
        // to.
        const QJsonArray list =
            call("GET", QString("/api/messenger/devices?user_id=%1").arg(alice), bobToken)
                .body.value("devices")
                .toArray();
        QCOMPARE(list.size(), 2);
        // The signed text is rebuilt purely from the fields in the answer. If the server altered
        // or swapped one of them, the check would fail.
        QVERIFY(
            MessengerArea::verify(list[0].toObject().value("ed25519").toString(),
                                  MessengerArea::kDeviceLabel + "|" +
                                      QStringList{QString::number(alice),
                                                  list[0].toObject().value("device_id").toString(),
                                                  list[0].toObject().value("curve25519").toString(),
                                                  list[0].toObject().value("ed25519").toString()}
                                          .join('|')
                                          .toUtf8(),
                                  list[0].toObject().value("signature").toString()));
        // The slash in the id is sent as %2F, because a plain one would split the path into
        // another segment. The server has to decode it to pc/1; the count then goes from two to
        // one.
        QCOMPARE(call("DELETE", "/api/messenger/devices/pc%2F1", aliceToken).status, 200);
        QCOMPARE(area->removalAttempts().last(), QString("pc/1"));
        QCOMPARE(call("GET", "/api/messenger/devices", aliceToken)
                     .body.value("devices")
                     .toArray()
                     .size(),
                 1);
        // A token reaches the devices of its own account, so alice's pc-2 does not exist as far as
        // bob's request is concerned.
        QCOMPARE(call("DELETE", "/api/messenger/devices/pc-2", bobToken).code(),
                 QString("not_found"));
    }

    // The demo's devices are listed like registered ones, with signatures
    // that hold and a signed fallback key, so a sender must and can include
    // them; every demo account has them.
    void demoDevices()
    {
        // Called before any registration, so the list holds the three demo devices and nothing
        // else.
        area->addDemoDevices(alice);
        const QJsonArray list =
            call("GET", "/api/messenger/devices", aliceToken).body.value("devices").toArray();
        QCOMPARE(list.size(), 3);
        // Sorted by id, so the checks below don't depend on the order of the list.
        QHash<QString, QJsonObject> byId;
        for (const QJsonValue &value : list) {
            const QJsonObject d = value.toObject();
            byId.insert(d.value("device_id").toString(), d);
            QVERIFY(DevMessengerSignatures::verify(
                d.value("ed25519").toString(),
                DevMessengerSignatures::deviceSignatureText(alice, d.value("device_id").toString(),
                                                            d.value("curve25519").toString(),
                                                            d.value("ed25519").toString()),
                d.value("signature").toString()));
            QVERIFY(QDateTime::fromString(d.value("created_at").toString(), Qt::ISODate).isValid());
        }
        // begin() and end() come from separate calls, so demoDeviceIds() has to return the same
        // list object each time and not a copy.
        QCOMPARE(QSet<QString>(byId.keyBegin(), byId.keyEnd()),
                 QSet<QString>(MessengerArea::demoDeviceIds().begin(),
                               MessengerArea::demoDeviceIds().end()));
        // Passes for an empty name as well as for a missing one, since both read as an empty
        // string.
        QCOMPARE(byId.value("demo-device-unnamed").value("name").toString(), QString());
        QVERIFY(byId.value("demo-device-markup").value("name").toString().contains("<b>"));
        // A device that was never seen lacks the field altogether; it is not sent as an empty
        // value.
        QVERIFY(!byId.value("demo-device-never-seen").contains("last_seen_at"));
        QVERIFY(byId.value("demo-device-markup").contains("last_seen_at"));

        const QJsonObject keys =
            call("POST", "/api/messenger/keys/claim", bobToken,
                 {{"user_id", alice}, {"device_ids", QJsonArray{"demo-device-markup"}}})
                .body.value("keys")
                .toObject();
        const QJsonObject key = keys.value("demo-device-markup").toObject();
        // No one-time keys were uploaded for this device, so the very first claim already yields
        // the fallback.
        QVERIFY(key.value("fallback").toBool());
        // Checks the key's signature against the identity key from the device list, as a sender
        // would before using it.
        QVERIFY(DevMessengerSignatures::keyValid(
            alice, "demo-device-markup",
            byId.value("demo-device-markup").value("ed25519").toString(), "fallback", key));

        // Alice's own launcher must encrypt for her demo devices too.
        TestDevice a1("a-1"), b1("b-1");
        QCOMPARE(registerDevice(a1, alice, aliceToken).status, 200);
        QCOMPARE(registerDevice(b1, bob, bobToken).status, 200);
        // Bob's device is covered, but alice's three demo devices are not, so the send is refused.
        QJsonObject message{{"device_id", "a-1"},
                            {"message_id", "m-1"},
                            {"to_user_id", bob},
                            {"kind", "text"},
                            {"copies", QJsonArray{copy(bob, "b-1")}}};
        QCOMPARE(call("POST", "/api/messenger/send", aliceToken, message).code(),
                 QString("devices_changed"));
        // One copy for b-1 and three for the demo devices make four. a-1 is the sender and needs
        // none.
        QJsonArray copies{copy(bob, "b-1")};
        for (const QString &id : MessengerArea::demoDeviceIds())
            copies.append(copy(alice, id));
        message["copies"] = copies;
        QCOMPARE(call("POST", "/api/messenger/send", aliceToken, message).status, 200);

        // Never started: accounts and devices are there after construction and are read directly,
        // without a request.
        DevServer demo;
        const QList<int> accounts = demo.accounts().userIds();
        QVERIFY(!accounts.isEmpty());
        for (int id : accounts)
            QCOMPARE(demo.area<MessengerArea>()->devicesOf(id).size(), 3);
    }

    void typingIsRelayed()
    {
        QWebSocket a, b;
        // Logs in both sockets one after the other. The spies live for one round, and waiting for
        // the login answer here keeps that frame out of the spy created below.
        for (auto [socket, token] : {std::pair{&a, aliceToken}, std::pair{&b, bobToken}}) {
            QSignalSpy connected(socket, &QWebSocket::connected);
            QSignalSpy text(socket, &QWebSocket::textMessageReceived);
            socket->open(QUrl(server->wsUrl()));
            QVERIFY(connected.wait(5000));
            socket->sendTextMessage(
                QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token}}).toJson());
            QVERIFY(text.wait(5000));
        }
        // Created after both logins, because the checks take the first frame it records to be the
        // typing notice.
        QSignalSpy heard(&b, &QWebSocket::textMessageReceived);
        a.sendTextMessage(QJsonDocument(QJsonObject{{"type", "typing"}, {"to_user_id", bob}})
                              .toJson(QJsonDocument::Compact));
        QVERIFY(heard.wait(5000));
        const QJsonObject m = QJsonDocument::fromJson(heard[0][0].toString().toUtf8()).object();
        QCOMPARE(m.value("type").toString(), QString("typing"));
        // The frame alice sent names just the recipient. The server adds the sender from the login
        // of the connection.
        QCOMPARE(m.value("from_user_id").toInt(), alice);
    }
};

QUARNS_TEST_MAIN(TestMessengerArea)
#include "tst_messengerarea.moc"
