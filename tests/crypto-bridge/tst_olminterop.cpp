/*
 * Runs a Python peer as a child process and trades Olm messages and Ed25519 signatures between it
 * and the bridge's C functions. Each request goes to the peer as one line of JSON on its standard
 * input, and one line of JSON comes back. The process starts once before the tests and is shared
 * by them, while each test makes its own bridge account. Inside the message test the order of
 * calls matters, because the type of every ciphertext depends on what its session has already
 * received.
 */
#include "BridgeTestHelpers.h"
#include "TestEnvironment.h"

#include <QProcess>

using namespace BridgeTest;

// The bridge against libolm's own Python binding under Debian's python3:
// pre-key and normal messages both ways and signatures both ways, so the
// bridge speaks plain Olm v1 and not only to itself.
class TestOlmInterop : public QObject {
    Q_OBJECT

    QProcess peer;

    // Blocks until the peer answers, so requests and answers pair up by order alone and carry no
    // id. A timeout or unparsable line gives an empty object, which callers notice as a missing
    // field.
    QJsonObject ask(const QJsonObject &request)
    {
        // Compact JSON holds no line breaks, so the added newline is the only one and marks the
        // end of the request.
        peer.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        // One read may bring only part of a line, hence the loop. The ten seconds apply to each
        // wait, not to the whole answer.
        while (!peer.canReadLine()) {
            if (!peer.waitForReadyRead(10000))
                break;
        }
        const QJsonObject answer = QJsonDocument::fromJson(peer.readLine()).object();
        // An error is only logged here; the object still goes back to the caller, whose own check
        // then fails.
        if (answer.contains("error"))
            qWarning() << "peer:" << answer.value("error").toString();
        return answer;
    }

    // Plaintexts cross the JSON pipe as base64, so their bytes arrive unchanged whatever they
    // contain.
    static QString b64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Debian's interpreter, where python3-olm lives; not whatever python3
        // comes first on PATH.
        peer.start("/usr/bin/python3", {OLM_PEER_SCRIPT});
        // This proves only that the interpreter launched. A script that dies on a failed import
        // shows up in the next check, where the answer has no curve key.
        QVERIFY2(peer.waitForStarted(), "/usr/bin/python3 is missing");
        const QJsonObject identity = ask({{"op", "identity"}});
        QVERIFY2(identity.contains("curve"),
                 qPrintable("the peer does not run (is python3-olm installed?): " +
                            QString::fromUtf8(peer.readAllStandardError())));
    }

    void cleanupTestCase()
    {
        // Closing the channel gives the peer end of file on its standard input; the wait then
        // leaves it up to five seconds to exit.
        peer.closeWriteChannel();
        peer.waitForFinished(5000);
    }

    void messagesBothWays()
    {
        const QJsonObject identity = ask({{"op", "identity"}});
        const QByteArray peerCurve = identity.value("curve").toString().toUtf8();
        Account ours(e2ee_account_new());
        const QString ourCurve = take(e2ee_account_curve25519_key(ours.get()));

        // We start: a pre-key message to the peer, its reply, and more.
        const QByteArray peerKey = ask({{"op", "one_time_key"}}).value("key").toString().toUtf8();
        char *error = nullptr;
        // An outbound session needs both peer keys: the long-term curve key and a one-time key
        // requested just before.
        Session session(e2ee_session_create_outbound(ours.get(), peerCurve, peerKey, &error));
        QVERIFY2(session, qPrintable(take(error)));
        for (const QByteArray &text : {QByteArray("hello from the bridge"), QByteArray("again")}) {
            // 9 is neither of the two message types, so the comparison below also shows that the
            // call wrote the value.
            uint32_t type = 9;
            const QString body = take(
                e2ee_session_encrypt(session.get(), u8(text), size_t(text.size()), &type, nullptr));
            // Both messages are pre-key messages (type 0), the second too: until our session has
            // decrypted a reply, it can't know that the peer has set up its side.
            QCOMPARE(type, 0u);
            const QJsonObject answer =
                ask({{"op", "decrypt"}, {"type", 0}, {"body", body}, {"curve", ourCurve}});
            QCOMPARE(QByteArray::fromBase64(answer.value("text").toString().toLatin1()), text);
        }
        const QJsonObject reply =
            ask({{"op", "encrypt"}, {"text", b64(QString::fromUtf8("grüße zurück").toUtf8())}});
        // The peer's session exists because it received our messages, so its first reply is
        // already a normal message, type 1.
        QCOMPARE(reply.value("type").toInt(), 1);
        uint8_t *out = nullptr;
        size_t size = 0;
        QCOMPARE(e2ee_session_decrypt(session.get(), 1,
                                      reply.value("body").toString().toUtf8().constData(), &out,
                                      &size, &error),
                 0);
        // The umlauts and the ß take two bytes each in UTF-8, so the size returned must count
        // bytes, not characters.
        QCOMPARE(QString::fromUtf8(takeBytes(out, size)), QString::fromUtf8("grüße zurück"));
        uint32_t type = 9;
        const QString normal =
            take(e2ee_session_encrypt(session.get(), u8("normal"), 6, &type, nullptr));
        // Having decrypted the reply, our session changes from type 0 to type 1.
        QCOMPARE(type, 1u);
        QCOMPARE(QByteArray::fromBase64(
                     ask({{"op", "decrypt"}, {"type", 1}, {"body", normal}, {"curve", ourCurve}})
                         .value("text")
                         .toString()
                         .toLatin1()),
                 QByteArray("normal"));

        // The peer starts, on one of our keys.
        e2ee_account_generate_one_time_keys(ours.get(), 1);
        // The key is read before the keys are marked as published, since the account lists only
        // keys not yet published.
        const QString ourKey = firstKey(take(e2ee_account_one_time_keys(ours.get())));
        e2ee_account_mark_keys_published(ours.get());
        // The peer answers this request with an empty object, so an error field would fail the
        // check.
        QVERIFY(ask({{"op", "outbound"}, {"curve", ourCurve}, {"key", ourKey}}).isEmpty());
        const QJsonObject first = ask({{"op", "encrypt"}, {"text", b64("peer first")}});
        QCOMPARE(first.value("type").toInt(), 0);
        // Creating the inbound session also decrypts the pre-key message it is built from: the
        // plaintext arrives in out and size, with no separate decrypt call.
        Session inbound(e2ee_session_create_inbound(
            ours.get(), peerCurve, first.value("body").toString().toUtf8().constData(), &out, &size,
            &error));
        QVERIFY2(inbound, qPrintable(take(error)));
        QCOMPARE(takeBytes(out, size), QByteArray("peer first"));
        // This session began by receiving, so even its first outgoing message is a normal one.
        const QString back =
            take(e2ee_session_encrypt(inbound.get(), u8("answer"), 6, &type, nullptr));
        QCOMPARE(type, 1u);
        QCOMPARE(QByteArray::fromBase64(
                     ask({{"op", "decrypt"}, {"type", 1}, {"body", back}, {"curve", ourCurve}})
                         .value("text")
                         .toString()
                         .toLatin1()),
                 QByteArray("answer"));
    }

    void signaturesBothWays()
    {
        // Both sides must sign and verify exactly these bytes. They travel to the peer as base64,
        // while the bridge gets them raw with an explicit length.
        const QByteArray message = "quarns-device-sig|7|ABCDEF|key|key";
        const QByteArray peerEd = ask({{"op", "identity"}}).value("ed").toString().toUtf8();
        const QByteArray peerSignature =
            ask({{"op", "sign"}, {"message", b64(message)}}).value("signature").toString().toUtf8();
        QCOMPARE(e2ee_ed25519_verify(peerEd, u8(message), size_t(message.size()), peerSignature),
                 1);
        // The same signature over the message without its last byte must give 0, which shows that
        // the length passed in is honoured.
        QCOMPARE(
            e2ee_ed25519_verify(peerEd, u8(message), size_t(message.size()) - 1, peerSignature), 0);

        Account ours(e2ee_account_new());
        const QString ed = take(e2ee_account_ed25519_key(ours.get()));
        const QString signature =
            take(e2ee_account_sign(ours.get(), u8(message), size_t(message.size())));
        QVERIFY(ask({{"op", "verify"},
                     {"key", ed},
                     {"message", b64(message)},
                     {"signature", signature}})
                    .value("ok")
                    .toBool());
        // Key and signature are the ones just accepted; only the message differs, so the refusal
        // comes from the signature check itself.
        QVERIFY(!ask({{"op", "verify"},
                      {"key", ed},
                      {"message", b64("other")},
                      {"signature", signature}})
                     .value("ok")
                     .toBool());
    }
};

QUARNS_TEST_MAIN(TestOlmInterop)
#include "tst_olminterop.moc"
