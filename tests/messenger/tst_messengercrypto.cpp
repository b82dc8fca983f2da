/*
 * Exercises the messenger's end-to-end encryption with real device objects that talk to each other
 * inside one process. A device is created or reloaded from a folder, learns the other's verified
 * device list, starts a session from a claimed signed key, and then passes envelopes through
 * sealing, encryption, decryption and opening. The send() helper runs that whole path, while other
 * tests stop at a single stage to alter its input. Sessions are stored per device key and carry
 * times that decide which one is used or dropped, so several tests overwrite these times.
 */
#include "ChatDevices.h"
#include "TestEnvironment.h"

#include "messenger/MessengerConstants.h"
#include "messenger/CryptoBridge.h"
#include "messenger/MessengerLabels.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <deque>

using namespace ChatDevices;
using Device = MessengerCrypto::Device;

namespace {

// Builds a payload that openEnvelope() accepts from a sender other than the peer. The peer is the
// user written to, and "fk" must be base64 of exactly 32 bytes. Tests that send several messages
// pass their own message ids.
QJsonObject textPayload(int peer, const QString &body, const QString &mid = "m-1")
{
    return {{"kind", "text"}, {"mid", mid},
            {"peer", peer},   {"ts", 1700000000000.0},
            {"body", body},   {"fk", MessengerCrypto::toBase64(QByteArray(32, 'f'))}};
}

// Seals, encrypts, decrypts and opens one message from one device to another.
MessengerCrypto::OpenedEnvelope send(MessengerCrypto &from, MessengerCrypto &to,
                                     const QJsonObject &payload, bool *newSession = nullptr)
{
    QByteArray envelope = from.sealEnvelope(deviceOf(to), payload);
    QString error;
    const auto copy = from.encryptFor(deviceOf(to), envelope, &error);
    // The readable envelope is wiped before the result is looked at, so it is also cleared when
    // encryption failed.
    wipeBytes(envelope);
    if (!copy) {
        qWarning() << "encrypt:" << error;
        return {};
    }
    auto result = to.decrypt(deviceOf(from), copy->type, copy->body);
    // Set before the success check, so a failed decryption still reports its flag. If encryption
    // fails, the function has already returned and the caller's variable keeps its earlier value.
    if (newSession)
        *newSession = result.newSession;
    if (!result.ok) {
        qWarning() << "decrypt:" << result.error;
        return {false, result.error, {}};
    }
    // The expected message id comes from the same payload, so a mismatch of ids cannot arise
    // through this helper; openEnvelope() tests that case by itself.
    auto opened =
        to.openEnvelope(result.plaintext, deviceOf(from), payload.value("mid").toString());
    wipeBytes(result.plaintext);
    return opened;
}

// One curve key can have several sessions stored under it, so the count is the number of sessions
// held with that device.
int sessionCount(const MessengerCrypto &crypto, const QString &key)
{
    return int(crypto.sessions().count(key));
}

} // namespace

// Some tests read or write m_sessions and m_deviceId directly to set up states that the public
// methods would not easily produce, so changes to those members have to be followed here.
class TestMessengerCrypto : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function and before each data row, so device files left
    // under the storage root by one case are not loaded by the next.
    void init() { QDir(MessengerCrypto::storageRoot()).removeRecursively(); }

    // The fixed labels are part of what other clients check: pinned here.
    void labels()
    {
        // Building a QByteArray from a bare pointer reads up to the terminating zero, so the
        // labels have to be zero-terminated for this comparison to hold.
        QCOMPARE(QByteArray(MessengerLabels::history.data()), QByteArray("quarns-hist-v1"));
        QCOMPARE(QByteArray(MessengerLabels::franking.data()), QByteArray("quarns-fk-v1"));
        QCOMPARE(QByteArray(MessengerLabels::deviceSignature.data()),
                 QByteArray("quarns-device-sig"));
        QCOMPARE(QByteArray(MessengerLabels::deviceBinding.data()), QByteArray("quarns-dev-bind"));
        QCOMPARE(QByteArray(MessengerLabels::keySignature.data()), QByteArray("quarns-key-sig"));
        QCOMPARE(messengerDevicePurpose, QByteArray("messenger-device-v1"));
        QCOMPARE(messengerChatPurpose, QByteArray("messenger-chat-v1"));

        // The signed texts are plain fields joined by '|' in a fixed order, starting with the
        // label. Changing the order, a separator or the number format would make signatures from
        // other clients fail.
        QCOMPARE(MessengerCrypto::deviceSignatureMessage(7, "DEV", "C", "E"),
                 QString("quarns-device-sig|7|DEV|C|E"));
        QCOMPARE(MessengerCrypto::keySignatureMessage(7, "DEV", "otk", "AAAAAAAAAAE", "K"),
                 QString("quarns-key-sig|7|DEV|otk|AAAAAAAAAAE|K"));
        QCOMPARE(MessengerCrypto::frankingMessage("m", 3, 9, 5, "hi"),
                 QByteArray("quarns-fk-v1|m|3|9|5|hi"));
    }

    void franking()
    {
        // RFC 4231, test case 2.
        QCOMPARE(MessengerCrypto::hmacBase64("Jefe", "what do ya want for nothing?"),
                 QString("W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM"));
        // A commitment as every client must compute it.
        QByteArray key;
        // The key is the 32 bytes 0, 1, 2 up to 31. The message holds an accented letter and a
        // time beyond 32 bits, so the expected value also depends on the text encoding and on the
        // time being written out in full.
        for (int i = 0; i < 32; ++i)
            key.append(char(i));
        const QByteArray message =
            MessengerCrypto::frankingMessage("0b5c2a4e-8f7d-4c1b-9a3e-2d6f1e0c7b95", 3, 9,
                                             1700000000000, QString::fromUtf8("héllo"));
        QCOMPARE(MessengerCrypto::hmacBase64(key, message),
                 QString("y9qdZGr9cSbIPwIHUMJ2pF400dMnMjAF0XlwPkV7Ft4"));

        const QString id = MessengerCrypto::newMessageId();
        // Five lower-case hexadecimal groups of 8, 4, 4, 4 and 12 digits: 32 digits and four
        // hyphens, 36 characters in all.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch());
        QVERIFY(id != MessengerCrypto::newMessageId());
    }

    void base64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // null: invalid
        // An empty text is valid and decodes to no bytes. Qt treats null and empty byte arrays as
        // equal, so the comparison in base64() sees the same value here as for the invalid rows.
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("unpadded") << "aGk" << QByteArray("hi");
        QTest::newRow("padded") << "aGk=" << QByteArray("hi");
        QTest::newRow("two pads") << "aA==" << QByteArray("h");
        QTest::newRow("one pad too many") << "aGk==" << QByteArray();
        QTest::newRow("pad in the middle") << "aG=k" << QByteArray();
        // Three characters carry 18 bits, two more than the two bytes need. These two must be
        // zero: 'k' has the value 36 and ends in 00, but 'l' is 37 and ends in 01, so it is
        // refused and each byte string keeps a single spelling.
        QTest::newRow("left-over bits") << "aGl" << QByteArray();
        QTest::newRow("foreign character") << "aG*k" << QByteArray();
        QTest::newRow("white space") << "aGk " << QByteArray();
        QTest::newRow("url alphabet") << "-_-_" << QByteArray();
        QTest::newRow("latin-1 letter") << QString::fromUtf8("aGk\u00e9") << QByteArray();
        QTest::newRow("non-latin") << QString::fromUtf8("aGk\u20ac") << QByteArray();
        // One character carries 6 bits, too few for a byte.
        QTest::newRow("single character") << "a" << QByteArray();
    }

    void base64()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const QByteArray decoded = MessengerCrypto::fromBase64(text);
        QCOMPARE(decoded, bytes.isNull() ? QByteArray() : bytes);
        // Encoding writes no padding, so the input is compared after its '=' signs are removed.
        if (!bytes.isEmpty())
            QCOMPARE(MessengerCrypto::toBase64(bytes), text.remove('='));
        // A key has to be 32 bytes in the unpadded form, 43 characters long. fromBase64()
        // tolerates correct padding, but isValidKey() refuses it, which leaves one accepted
        // spelling for each key.
        QVERIFY(MessengerCrypto::isValidKey(MessengerCrypto::toBase64(QByteArray(32, 'x'))));
        QVERIFY(!MessengerCrypto::isValidKey(MessengerCrypto::toBase64(QByteArray(32, 'x')) + "="));
        QVERIFY(!MessengerCrypto::isValidKey(MessengerCrypto::toBase64(QByteArray(31, 'x'))));
    }

    void historyAndRandom()
    {
        const QByteArray key = MessengerCrypto::randomBytes(32);
        QCOMPARE(key.size(), 32);
        QVERIFY(MessengerCrypto::randomBytes(0).isEmpty());
        QVERIFY(MessengerCrypto::randomBytes(-3).isEmpty());
        const QByteArray blob = MessengerCrypto::sealHistory(key, "entry");
        // The five bytes of "entry" grow by 40 when sealed.
        QCOMPARE(blob.size(), 45);
        QVERIFY(MessengerCrypto::sealHistory(key.left(31), "entry").isEmpty());
        QByteArray plaintext = "untouched";
        QVERIFY(!MessengerCrypto::openHistory(key.left(31), blob, &plaintext));
        // The blob is one byte short here. Both failed calls must leave the output variable as it
        // was, which the next check confirms.
        QVERIFY(!MessengerCrypto::openHistory(key, blob.left(44), &plaintext));
        QCOMPARE(plaintext, QByteArray("untouched"));
        QVERIFY(MessengerCrypto::openHistory(key, blob, &plaintext));
        QCOMPARE(plaintext, QByteArray("entry"));
        // A null output pointer is allowed, so a caller can test whether a blob opens without
        // receiving the text.
        QVERIFY(MessengerCrypto::openHistory(key, blob, nullptr));
        QVERIFY(MessengerCrypto::bridgeVersion().endsWith("(Olm v1)"));
    }

    // Two chat devices in two folders talk both ways, reload from their
    // device files and go on.
    void twoDevicesExchangeAndReload()
    {
        auto alice = create(1);
        auto bob = create(2);
        introduce(*alice, *bob);
        QVERIFY(!alice->hasSession(deviceOf(*bob)));
        QString error;
        QVERIFY2(alice->startSession(deviceOf(*bob), claimKey(*bob), &error), qPrintable(error));
        QVERIFY(alice->hasSession(deviceOf(*bob)));

        bool fresh = false;
        // Bob has no session yet, so the first message makes him create one and the flag is true.
        // His reply travels over that same session, which is why Alice reports none as new.
        auto opened = send(*alice, *bob, textPayload(2, "hello bob"), &fresh);
        QVERIFY(opened.ok);
        QVERIFY(fresh);
        QCOMPARE(opened.payload.value("body").toString(), QString("hello bob"));
        QCOMPARE(opened.payload.value("from").toInt(), 1);
        opened = send(*bob, *alice, textPayload(1, "hi alice", "m-2"), &fresh);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        QVERIFY(!fresh);
        QVERIFY(alice->save());
        QVERIFY(bob->save());

        // The new object is built from the saved files before the old one is released. Whatever
        // was not saved above would be missing from it.
        alice = create(1);
        bob = create(2);
        QVERIFY(alice->knowsUser(2));
        QVERIFY(bob->hasSession(deviceOf(*alice)));
        for (int round = 0; round < 3; ++round) {
            opened = send(*alice, *bob, textPayload(2, "again", QString("a%1").arg(round)), &fresh);
            QVERIFY2(opened.ok, qPrintable(opened.error));
            QVERIFY(!fresh);
            opened = send(*bob, *alice, textPayload(1, "and again", QString("b%1").arg(round)));
            QVERIFY2(opened.ok, qPrintable(opened.error));
        }
        // After the reload and six further messages, each side still holds the one session it
        // began with, so nothing along the way opened a second one.
        QCOMPARE(sessionCount(*alice, deviceOf(*bob).curve), 1);
        QCOMPARE(sessionCount(*bob, deviceOf(*alice).curve), 1);
    }

    void startSessionChecksTheKey_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("signed as fallback, sent as one-time key")
            << "kind"
            << "one-time key signature does not match the device";
        QTest::newRow("other key id") << "id"
                                      << "one-time key signature does not match the device";
        QTest::newRow("padded key") << "pad"
                                    << "one-time key signature does not match the device";
        QTest::newRow("signed by another device")
            << "signer"
            << "one-time key signature does not match the device";
    }

    // Starts from a properly claimed key and changes one thing, either in the claim or in the
    // device it is checked against. A refusal must give the error text and leave no session
    // behind.
    void startSessionChecksTheKey()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        auto alice = create(1);
        auto bob = create(2);
        auto carol = create(3);
        introduce(*alice, *bob);
        QJsonObject claimed = claimKey(*bob);
        // The kind of key is part of the signed text, as "otk" or "fallback", so changing this
        // flag after signing must make the check fail.
        if (change == "kind")
            claimed["fallback"] = true;
        else if (change == "id")
            claimed["key_id"] = "AAAAAAAAAAA";
        else if (change == "pad")
            claimed["key"] = claimed["key"].toString() + "=";
        // The "signer" case keeps Bob's device id and curve key but puts Carol's signing key in
        // place of his, so an untouched claim no longer verifies.
        Device target = deviceOf(*bob);
        if (change == "signer")
            target.ed = deviceOf(*carol).ed;
        QString text;
        QVERIFY(!alice->startSession(target, claimed, &text));
        QCOMPARE(text, error);
        QVERIFY(!alice->hasSession(target));
        // A device with a broken identity key: the bridge refuses.
        MessengerCrypto nobody(folderFor(4), 4);
        // This object was constructed without load(), so it has no account to start a session
        // from.
        QVERIFY(!nobody.startSession(deviceOf(*bob), claimKey(*bob)));
    }

    void sixthSessionPushesOutTheLeastRecentlyUsed()
    {
        auto alice = create(1);
        auto bob = create(2);
        introduce(*alice, *bob);
        const QString key = deviceOf(*bob).curve;
        for (int i = 0; i < 5; ++i)
            QVERIFY(alice->startSession(deviceOf(*bob), claimKey(*bob)));
        const auto list = alice->m_sessions.inOrder(key);
        for (int i = 0; i < 5; ++i) {
            // The two times are set to disagree. Entry 4 has the latest creation time, 104, but
            // the lowest last use, 996; entry 0 has 100 and 1000. Dropping by age would remove
            // entry 0, dropping by last use removes entry 4.
            list[size_t(i)]->created = 100 + i;
            list[size_t(i)]->lastUsed = 1000 - i; // the newest is the least used
        }
        // This address is kept just for the comparison below and must not be dereferenced once the
        // sixth session has pushed its owner out. The list is fetched again for the same reason.
        BridgeSession *newest = list[4]->session.get();
        QVERIFY(alice->startSession(deviceOf(*bob), claimKey(*bob)));
        QCOMPARE(sessionCount(*alice, key), 5);
        for (const auto *entry : alice->m_sessions.inOrder(key))
            QVERIFY(entry->session.get() != newest);
    }

    void encryptionChoosesASession()
    {
        auto alice = create(1);
        auto bob = create(2);
        introduce(*alice, *bob);
        for (int i = 0; i < 3; ++i)
            QVERIFY(alice->startSession(deviceOf(*bob), claimKey(*bob)));
        const auto list = alice->m_sessions.inOrder(deviceOf(*bob).curve);
        // With equal last-use times the latest creation time decides. The values 1, 3 and 2 put
        // the winner in the middle, so neither the first nor the last entry can pass by its
        // position.
        const qint64 created[] = {1, 3, 2};
        for (size_t i = 0; i < 3; ++i) {
            list[i]->lastUsed = 50;
            list[i]->created = created[i];
        }
        BridgeSession *expected = list[1]->session.get();
        QString error;
        const auto copy = alice->encryptFor(deviceOf(*bob), "x", &error);
        QVERIFY(copy);
        QCOMPARE(copy->userId, 2);
        QCOMPARE(copy->deviceId, bob->deviceId());
        // Type 0 is Olm's pre-key message. Bob has not answered on this session, so Alice still
        // sends that type.
        QCOMPARE(copy->type, 0);
        QVERIFY(list[1]->lastUsed > 50);
        QCOMPARE(list[1]->session.get(), expected);

        auto carol = create(3);
        // A device without a session gives no ciphertext; the reason arrives in the error text.
        QVERIFY(!alice->encryptFor(deviceOf(*carol), "x", &error));
        QCOMPARE(error, QString("no session"));
    }

    void decryptionTriesTheMostRecentFirst()
    {
        auto alice = create(1);
        auto bob = create(2);
        introduce(*alice, *bob);
        // Three sessions between them, each confirmed by a reply.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(alice->startSession(deviceOf(*bob), claimKey(*bob)));
            // Alice's message is what creates the matching session on Bob's side. The count of 3
            // below shows that each message went out over the session started just before it.
            QVERIFY(send(*alice, *bob, textPayload(2, "start", QString("s%1").arg(i))).ok);
        }
        QCOMPARE(sessionCount(*bob, deviceOf(*alice).curve), 3);
        // Bob writes on the oldest, which Alice used least recently.
        const auto bobList = bob->m_sessions.inOrder(deviceOf(*alice).curve);
        // Raising the last-use time makes encryptFor() pick Bob's first session, the partner of
        // Alice's first one.
        bobList[0]->lastUsed = 9e12;
        const auto aliceList = alice->m_sessions.inOrder(deviceOf(*bob).curve);
        // Alice's times rank her sessions 2, 1, 0, so the one that fits Bob's message is tried
        // last. Decryption must go on after two failures, and the raised time of entry 0 then
        // shows which session succeeded.
        aliceList[0]->lastUsed = 1;
        aliceList[1]->lastUsed = 2;
        aliceList[2]->lastUsed = 3;
        auto opened = send(*bob, *alice, textPayload(1, "on the oldest", "late"));
        QVERIFY2(opened.ok, qPrintable(opened.error));
        QVERIFY(aliceList[0]->lastUsed > 3);

        // Sessions with Bob exist but none can read this text, so the error must differ from "no
        // session", which the next case with Carol expects.
        auto result = alice->decrypt(deviceOf(*bob), 1, "AAAA");
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty() && result.error != "no session");
        auto carol = create(3);
        result = alice->decrypt(deviceOf(*carol), 1, "AAAA");
        QCOMPARE(result.error, QString("no session"));
        // Types other than 0 and 1 are refused by name, even though sessions with this device
        // exist.
        result = alice->decrypt(deviceOf(*bob), 2, "AAAA");
        QCOMPARE(result.error, QString("unknown message type"));
        // Without load() the object is not open, and this is reported in place of a missing
        // session.
        MessengerCrypto closed(folderFor(9), 9);
        QCOMPARE(closed.decrypt(deviceOf(*bob), 1, "AAAA").error, QString("not open"));
    }

    void laterPrekeyMessageUsesTheStoredSession()
    {
        auto alice = create(1);
        auto bob = create(2);
        introduce(*alice, *bob);
        QVERIFY(alice->startSession(deviceOf(*bob), claimKey(*bob)));
        bool fresh = false;
        QVERIFY(send(*alice, *bob, textPayload(2, "one", "p1"), &fresh).ok);
        QVERIFY(fresh);
        // No reply yet: Alice still sends pre-key messages.
        QVERIFY(send(*alice, *bob, textPayload(2, "two", "p2"), &fresh).ok);
        // The second pre-key message belongs to the session Bob already stored. Creating another
        // would fail this flag and the count that follows.
        QVERIFY(!fresh);
        QCOMPARE(sessionCount(*bob, deviceOf(*alice).curve), 1);
    }

    void openEnvelope_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("text") << "none"
                              << "";
        QTest::newRow("not json") << "garbage"
                                  << "unreadable";
        QTest::newRow("version 2, nothing else looked at") << "v2"
                                                           << "version";
        QTest::newRow("version as text") << "vtext"
                                         << "version";
        QTest::newRow("other sender user") << "from"
                                           << "sender";
        QTest::newRow("other sender device") << "from_dev"
                                             << "sender";
        QTest::newRow("other sender key") << "from_ed"
                                          << "sender";
        QTest::newRow("another device of mine") << "to_dev"
                                                << "recipient";
        QTest::newRow("other recipient user") << "to_user"
                                              << "recipient";
        QTest::newRow("other message id") << "mid"
                                          << "message id";
        QTest::newRow("unknown kind") << "kind"
                                      << "kind";
        // The sender here is user 1 and the payload names user 1 as the peer. A message has to
        // name the person written to, not its own sender.
        QTest::newRow("peer names the sender") << "peer_sender"
                                               << "conversation";
        QTest::newRow("no peer") << "peer_none"
                                 << "conversation";
        QTest::newRow("2000 characters") << "body2000"
                                         << "";
        QTest::newRow("2001 characters") << "body2001"
                                         << "body";
        QTest::newRow("only spaces") << "spaces"
                                     << "body";
        QTest::newRow("time 0") << "ts0"
                                << "franking";
        QTest::newRow("time below 1") << "ts_half"
                                      << "franking";
        QTest::newRow("31-byte franking key") << "fk31"
                                              << "franking";
        // Here padding is accepted, unlike in isValidKey(), as long as 32 bytes come out.
        QTest::newRow("padded franking key") << "fkpad"
                                             << "";
        QTest::newRow("dummy without text fields") << "dummy"
                                                   << "";
    }

    // Each row takes effect at one of three points: in the payload or recipient before sealing, in
    // the sealed text itself, or in the sender and message id given to the receiving side.
    // Everything else stays valid, so the error can be put down to that one change.
    void openEnvelope()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        auto alice = create(1);
        auto bob = create(2);
        QJsonObject payload = textPayload(2, "hello");
        if (change == "kind")
            payload["kind"] = "image";
        else if (change == "peer_sender")
            payload["peer"] = 1;
        else if (change == "peer_none")
            payload.remove("peer");
        else if (change == "body2000")
            payload["body"] = QString(2000, QChar(0x00e9));
        else if (change == "body2001")
            payload["body"] = QString(2001, 'x');
        else if (change == "spaces")
            payload["body"] = "   \n ";
        else if (change == "ts0")
            payload["ts"] = 0;
        else if (change == "ts_half")
            payload["ts"] = 0.5;
        else if (change == "fk31")
            payload["fk"] = MessengerCrypto::toBase64(QByteArray(31, 'f'));
        else if (change == "fkpad")
            payload["fk"] = MessengerCrypto::toBase64(QByteArray(32, 'f')) + "=";
        else if (change == "dummy")
            payload = {{"kind", "dummy"}, {"mid", "m-1"}};
        // A changed recipient keeps Bob's keys, so "to_ed" is still right and the refusal has to
        // come from the device id or the user id.
        Device recipient = deviceOf(*bob);
        if (change == "to_dev")
            recipient.deviceId = "ANOTHERDEVICEOFMINE0";
        else if (change == "to_user")
            recipient.userId = 5;
        QByteArray plaintext = alice->sealEnvelope(recipient, payload);
        QJsonObject envelope = QJsonDocument::fromJson(plaintext).object();
        QCOMPARE(envelope.value("v").toInt(), 1);
        QCOMPARE(envelope.value("to_ed").toString(), deviceOf(*bob).ed);
        if (change == "garbage")
            plaintext = "{not json";
        else if (change == "v2" || change == "vtext") {
            // Nothing but "v" remains, and the expected error is still "version", so the version
            // is checked before the sender and recipient fields. The text "1" does not pass for
            // the number 1.
            envelope = QJsonObject{{"v", change == "v2" ? QJsonValue(2) : QJsonValue("1")}};
            plaintext = QJsonDocument(envelope).toJson();
        }
        // Alice's details are sealed inside the envelope, and the receiver compares them with the
        // sender given here. Changing this copy imitates a message delivered under another
        // identity.
        Device sender = deviceOf(*alice);
        if (change == "from")
            sender.userId = 4;
        else if (change == "from_dev")
            sender.deviceId = "OTHER";
        else if (change == "from_ed")
            sender.ed = deviceOf(*bob).ed;
        const auto opened =
            bob->openEnvelope(plaintext, sender, change == "mid" ? "m-2" : QString("m-1"));
        QCOMPARE(opened.error, error);
        QCOMPARE(opened.ok, error.isEmpty());
        // A refused envelope must hand out no payload, so a caller cannot use its contents by
        // mistake.
        QCOMPARE(opened.payload.isEmpty(), !error.isEmpty());
    }

    // A copy of my own message, sent from my other device, names the friend.
    void ownCopyNamesTheFriend()
    {
        auto laptop = create(1);
        // Both devices belong to user 1. The second needs a folder of its own, or it would share
        // the first one's device file.
        auto desktop = create(1, TestEnvironment::root() + "/second/1");
        const QJsonObject toFriend = textPayload(2, "to my friend");
        QJsonObject naming = toFriend;
        QVERIFY(desktop
                    ->openEnvelope(laptop->sealEnvelope(deviceOf(*desktop), toFriend),
                                   deviceOf(*laptop), "m-1")
                    .ok);
        // With peer 1 the copy names its own sender, which is refused just as it is between two
        // different users.
        naming["peer"] = 1;
        QCOMPARE(desktop
                     ->openEnvelope(laptop->sealEnvelope(deviceOf(*desktop), naming),
                                    deviceOf(*laptop), "m-1")
                     .error,
                 QString("conversation"));
    }

    void registrationPayload()
    {
        auto crypto = create(7);
        // The body carries two signatures by the same key. The first covers the user, the device
        // id and both public keys; the second ties user and device id to the number passed in,
        // here 42.
        const QJsonObject body = crypto->registrationPayload(42);
        QCOMPARE(body.value("device_id").toString(), crypto->deviceId());
        const QString curve = body.value("curve25519").toString();
        const QString ed = body.value("ed25519").toString();
        QVERIFY(MessengerCrypto::isValidKey(curve));
        QVERIFY(CryptoBridge::verify(
            ed, MessengerCrypto::deviceSignatureMessage(7, crypto->deviceId(), curve, ed).toUtf8(),
            body.value("signature").toString()));
        QVERIFY(CryptoBridge::verify(
            ed, QString("quarns-dev-bind|7|%1|42").arg(crypto->deviceId()).toUtf8(),
            body.value("bind_signature").toString()));
        // Without load() both payloads are empty, and marking keys as published has no effect.
        MessengerCrypto empty(folderFor(8), 8);
        QVERIFY(empty.registrationPayload(42).isEmpty());
        QVERIFY(empty.keysPayload(0, true).isEmpty());
        empty.markKeysPublished();
        QVERIFY(!empty.fallbackPublished());
    }

    void keysPayload_data()
    {
        QTest::addColumn<int>("serverCount");
        QTest::addColumn<int>("expected");
        // An upload fills the server up to 50 keys: 30 held leaves 20 to send, and 70 held leaves
        // none. A count of -4 is treated as 0, giving 50 and not 54.
        QTest::newRow("none on the server") << 0 << 50;
        QTest::newRow("30 on the server") << 30 << 20;
        QTest::newRow("full") << 50 << 0;
        QTest::newRow("more than full") << 70 << 0;
        QTest::newRow("negative count") << -4 << 50;
    }

    void keysPayload()
    {
        QFETCH(int, serverCount);
        QFETCH(int, expected);
        auto crypto = create(7);
        const QJsonObject body = crypto->keysPayload(serverCount, false);
        QCOMPARE(body.value("device_id").toString(), crypto->deviceId());
        // The list must be present even when it is empty, as in the rows that expect no keys.
        QVERIFY(body.contains("one_time_keys"));
        const QJsonArray keys = body.value("one_time_keys").toArray();
        QCOMPARE(keys.size(), expected);
        const Device self = deviceOf(*crypto);
        QString previous;
        for (const QJsonValue &value : keys) {
            const QJsonObject key = value.toObject();
            // Key ids must rise strictly when compared as bytes. The starting value is empty, so
            // the first id must not be empty either.
            QVERIFY(key.value("key_id").toString().toLatin1() > previous.toLatin1());
            previous = key.value("key_id").toString();
            QVERIFY(CryptoBridge::verify(
                self.ed,
                MessengerCrypto::keySignatureMessage(7, crypto->deviceId(), "otk", previous,
                                                     key.value("key").toString())
                    .toUtf8(),
                key.value("signature").toString()));
        }
        // Never published: a fallback key goes along.
        const QJsonObject fallback = body.value("fallback_key").toObject();
        // The signed text says "fallback" where the one-time keys say "otk", so a signature for
        // one kind does not verify for the other.
        QVERIFY(CryptoBridge::verify(
            self.ed,
            MessengerCrypto::keySignatureMessage(7, crypto->deviceId(), "fallback",
                                                 fallback.value("key_id").toString(),
                                                 fallback.value("key").toString())
                .toUtf8(),
            fallback.value("signature").toString()));
    }

    void keysPayloadAfterAFailedUpload()
    {
        auto crypto = create(7);
        // These keys are not marked as published, so the account still holds them. The next call,
        // with 30 on the server, must offer the first 20 of the same keys again and not make new
        // ones.
        const QJsonArray all = crypto->keysPayload(0, false).value("one_time_keys").toArray();
        QCOMPARE(all.size(), 50); // the upload of these failed
        const QJsonObject body = crypto->keysPayload(30, false);
        const QJsonArray keys = body.value("one_time_keys").toArray();
        QCOMPARE(keys.size(), 20);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(keys[i].toObject().value("key_id"), all[i].toObject().value("key_id"));
        crypto->markKeysPublished();
        QVERIFY(crypto->fallbackPublished());
        // No key is left to offer, although the last body carried just 20 of the 50: marking
        // covers the other 30 as well.
        QVERIFY(CryptoBridge::oneTimeKeys(crypto->account()).isEmpty());

        // Published fallback, none wanted: none sent; wanted: a new one.
        QVERIFY(!crypto->keysPayload(50, false).contains("fallback_key"));
        // Asking for a fallback key after the earlier one was published creates a different key,
        // which then counts as unpublished.
        const QJsonObject renewed = crypto->keysPayload(50, true);
        QVERIFY(renewed.contains("fallback_key"));
        QVERIFY(renewed.value("fallback_key") != body.value("fallback_key"));
        // Unpublished, it goes along again even unasked.
        QCOMPARE(crypto->keysPayload(50, false).value("fallback_key"),
                 renewed.value("fallback_key"));
    }

    void verifyDevices()
    {
        auto alice = create(1);
        auto phone = create(2);
        auto tablet = create(2, TestEnvironment::root() + "/tablet/2");
        auto other = create(3);
        // The entry's signature covers user id 3, so it cannot verify when it is listed under user
        // 2.
        QJsonObject forgedUser = listEntry(*other); // signed for user 3
        QJsonObject padded = listEntry(*tablet);
        padded["curve25519"] = padded["curve25519"].toString() + "=";
        QJsonObject noId = listEntry(*tablet);
        noId.remove("device_id");

        // The three bad entries are counted and left out, but they do not stop the good one from
        // being accepted. This is the first list seen for user 2, hence wasKnown is false.
        auto check = alice->verifyDevices(2, {listEntry(*phone), forgedUser, padded, noId});
        QVERIFY(!check.wasKnown);
        QCOMPARE(check.invalid, 3);
        QCOMPARE(check.added, QStringList({phone->deviceId()}));
        QCOMPARE(check.devices.size(), 1);
        QCOMPARE(check.devices.first(), deviceOf(*phone));
        QVERIFY(check.removed.isEmpty());

        // Each list is taken as the complete state for that user, so "added" holds just the
        // difference from the previous one.
        check = alice->verifyDevices(2, {listEntry(*phone), listEntry(*tablet)});
        QVERIFY(check.wasKnown);
        QCOMPARE(check.added, QStringList({tablet->deviceId()}));
        QCOMPARE(check.devices.size(), 2);
        QCOMPARE(alice->devicesOf(2).size(), 2);

        // The phone got new keys (same device id): added, old sessions gone.
        QVERIFY(alice->startSession(deviceOf(*phone), claimKey(*phone)));
        QVERIFY(alice->startSession(deviceOf(*tablet), claimKey(*tablet)));
        const Device oldPhone = deviceOf(*phone);
        // Forgetting the account and creating it again gives new keys and a new device id. The old
        // id is then written back by hand, and the list entry is made again because its signature
        // covers the id.
        phone->forgetAccount();
        phone = create(2);
        QVERIFY(phone->deviceId() != oldPhone.deviceId);
        QJsonObject renewed = listEntry(*phone);
        phone->m_deviceId = oldPhone.deviceId;
        renewed = listEntry(*phone);
        check = alice->verifyDevices(2, {renewed, listEntry(*tablet)});
        QCOMPARE(check.added, QStringList({oldPhone.deviceId}));
        // Sessions made for the old keys must go, while those with the unchanged tablet stay.
        QVERIFY(!alice->hasSession(oldPhone));
        QVERIFY(alice->hasSession(deviceOf(*tablet)));
        check = alice->verifyDevices(2, {renewed, listEntry(*tablet)});
        QVERIFY(check.added.isEmpty());
        QVERIFY(check.removed.isEmpty());

        // A refused entry for a known device counts as its removal.
        QJsonObject broken = listEntry(*tablet);
        // The signature is well formed but belongs to the phone, so the tablet's entry fails and
        // its sessions are dropped along with it.
        broken["signature"] = listEntry(*phone)["signature"];
        check = alice->verifyDevices(2, {renewed, broken});
        QCOMPARE(check.removed, QStringList({tablet->deviceId()}));
        QCOMPARE(check.invalid, 1);
        QVERIFY(!alice->hasSession(deviceOf(*tablet)));

        // An empty list removes the last device, yet the user stays known. This keeps "has no
        // devices" apart from "never looked up".
        check = alice->verifyDevices(2, {});
        QCOMPARE(check.removed, QStringList({oldPhone.deviceId}));
        QVERIFY(alice->knowsUser(2));
        QVERIFY(alice->devicesOf(2).isEmpty());
        QVERIFY(!alice->findDevice(2, oldPhone.deviceId));
    }

    void ownDeviceListLeavesThisDeviceOut()
    {
        auto laptop = create(1);
        auto desktop = create(1, TestEnvironment::root() + "/desktop/1");
        // The laptop's own entry is valid but is neither added nor stored, so a device does not
        // end up encrypting to itself.
        auto check = laptop->verifyDevices(1, {listEntry(*laptop), listEntry(*desktop)});
        QCOMPARE(check.added, QStringList({desktop->deviceId()}));
        QCOMPARE(check.devices.size(), 1);
        QVERIFY(!laptop->findDevice(1, laptop->deviceId()));
        check = laptop->verifyDevices(1, {listEntry(*laptop)});
        QCOMPARE(check.removed, QStringList({desktop->deviceId()}));
    }

    // Upload rounds against a server that hands out its oldest key first:
    // every key it still holds afterwards opens a session.
    void manyUploadAndClaimRounds()
    {
        auto bob = create(2);
        auto alice = create(1);
        introduce(*alice, *bob);
        std::deque<QJsonObject> server;
        QJsonObject fallback;
        int opened = 0;
        for (int round = 0; round < 8; ++round) {
            const int held = int(server.size());
            // Round 0 starts with nothing held, receives 50 keys and loses 30 to claims, which
            // leaves 20. As 20 is below 25, the next round asks for 30 more and is back at 50.
            // Eight rounds open 240 sessions and leave 20 keys.
            if (held < 25 || fallback.isEmpty()) {
                const QJsonObject body = bob->keysPayload(held, fallback.isEmpty());
                // The new private keys are saved before the server receives the public ones. In
                // the other order, a stop in between could leave claimable keys whose messages Bob
                // cannot decrypt.
                QVERIFY(bob->save());
                for (const QJsonValue &key : body.value("one_time_keys").toArray())
                    server.push_back(key.toObject());
                if (body.contains("fallback_key")) {
                    fallback = body.value("fallback_key").toObject();
                    fallback["fallback"] = true;
                }
                bob->markKeysPublished();
                QVERIFY(bob->save());
            }
            QVERIFY(server.size() <= 50);
            // 30 claims a round, from fresh senders; the last ones find
            // only the fallback key.
            for (int claim = 0; claim < 30; ++claim) {
                QJsonObject key = fallback;
                if (!server.empty()) {
                    key = server.front();
                    // startSession() reads this flag to choose the kind of key named in the signed
                    // text, so it must be false for a one-time key.
                    key["fallback"] = false;
                    server.pop_front();
                }
                // The counter gives each claim its own user id and folder, starting at 100, so no
                // sender meets the session of an earlier one.
                MessengerCrypto sender(folderFor(100 + opened), 100 + opened);
                QVERIFY(sender.load());
                sender.verifyDevices(2, {listEntry(*bob)});
                QVERIFY(sender.startSession(deviceOf(*bob), key));
                QByteArray envelope =
                    sender.sealEnvelope(deviceOf(*bob), {{"kind", "dummy"}, {"mid", "d"}});
                const auto copy = sender.encryptFor(deviceOf(*bob), envelope);
                QVERIFY(copy);
                Device from = deviceOf(sender);
                const auto result = bob->decrypt(from, copy->type, copy->body);
                QVERIFY2(result.ok, qPrintable(result.error));
                ++opened;
                sender.forgetAccount();
            }
        }
        // Bob comes back from the file saved in the last upload round. The 20 keys still on the
        // server must have their private halves in that file.
        bob = create(2);
        for (const QJsonObject &held : server) {
            MessengerCrypto sender(folderFor(999), 999);
            QVERIFY(sender.load());
            QJsonObject key = held;
            key["fallback"] = false;
            QVERIFY(sender.startSession(deviceOf(*bob), key));
            const auto copy = sender.encryptFor(deviceOf(*bob), "x");
            QVERIFY(bob->decrypt(deviceOf(sender), copy->type, copy->body).ok);
            // The same folder serves every key in this loop. Without forgetting the account, the
            // next load() would bring back the previous device and not a fresh sender.
            sender.forgetAccount();
        }
    }
};

// A class with Q_OBJECT that is defined in a .cpp file needs its generated moc code included after
// the class, or the program does not link.
QUARNS_TEST_MAIN(TestMessengerCrypto)
#include "tst_messengercrypto.moc"
