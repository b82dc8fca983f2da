/*
 * Has a real client device sign its registration and its keys, and lets the development server's
 * checker verify them. Each kind of signature is also tried with one value changed, so a checker
 * that accepts everything fails too. At the end the texts to be signed are compared directly.
 */
#include "ChatDevices.h"
#include "TestEnvironment.h"

#include "devserver/DevMessengerSignatures.h"

// The development server checks what the client signs with the same label
// definitions: every signature the client makes holds there.
class TestMessengerLabels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverAcceptsWhatTheClientSigns()
    {
        auto crypto = ChatDevices::create(7);
        const QJsonObject registration = crypto->registrationPayload(42);
        QVERIFY(DevMessengerSignatures::registrationValid(7, 42, registration));
        QVERIFY(!DevMessengerSignatures::registrationValid(8, 42, registration));
        QVERIFY(!DevMessengerSignatures::registrationValid(7, 43, registration));

        const QJsonObject keys = crypto->keysPayload(48, false);
        const QString ed = registration.value("ed25519").toString();
        const QJsonArray oneTimeKeys = keys.value("one_time_keys").toArray();
        // The exact count also keeps the loop below from passing on an empty list.
        QCOMPARE(oneTimeKeys.size(), 2);
        for (const QJsonValue &key : oneTimeKeys) {
            QVERIFY(
                DevMessengerSignatures::keyValid(7, crypto->deviceId(), ed, "otk", key.toObject()));
            // The kind is part of the signed text, so a one-time key's signature must not pass for
            // a fallback key.
            QVERIFY(!DevMessengerSignatures::keyValid(7, crypto->deviceId(), ed, "fallback",
                                                      key.toObject()));
        }
        QVERIFY(DevMessengerSignatures::keyValid(7, crypto->deviceId(), ed, "fallback",
                                                 keys.value("fallback_key").toObject()));
        // Compared as plain text, so a label changed on one side shows up as two differing
        // strings.
        QCOMPARE(DevMessengerSignatures::deviceSignatureText(7, "D", "C", "E"),
                 MessengerCrypto::deviceSignatureMessage(7, "D", "C", "E"));
        QCOMPARE(DevMessengerSignatures::keySignatureText(7, "D", "otk", "I", "K"),
                 MessengerCrypto::keySignatureMessage(7, "D", "otk", "I", "K"));
    }
};

QUARNS_TEST_MAIN(TestMessengerLabels)
#include "tst_messengerlabels.moc"
