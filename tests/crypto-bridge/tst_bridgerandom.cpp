/*
 * Makes accounts, a one-time key and a session while the random source works, then turns it off
 * and expects an error from the calls that need it. At the end the source works again, and the
 * same session must still encrypt.
 */
#include "BridgeTestHelpers.h"
#include "FailingRandom.h"
#include "TestEnvironment.h"

using namespace BridgeTest;

// Every call that needs randomness fails cleanly when there is none.
class TestBridgeRandom : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, also when a failed check returned early, so the
    // switch does not stay on.
    void cleanup() { FailingRandom::setFailing(false); }

    void withoutRandomness()
    {
        Account alice(e2ee_account_new());
        Account bob(e2ee_account_new());
        e2ee_account_generate_one_time_keys(bob.get(), 1);
        const QByteArray otk = firstKey(take(e2ee_account_one_time_keys(bob.get()))).toUtf8();
        const QByteArray curve = take(e2ee_account_curve25519_key(bob.get())).toUtf8();
        Session session(e2ee_session_create_outbound(alice.get(), curve, otk, nullptr));
        QVERIFY(session);

        FailingRandom::setFailing(true);
        QVERIFY(!e2ee_account_new());
        uint8_t buffer[8];
        QCOMPARE(e2ee_random_bytes(buffer, sizeof buffer), -1);
        // Zero bytes need no randomness, so this request succeeds.
        QCOMPARE(e2ee_random_bytes(buffer, 0), 0);
        // Both generators are judged by the key lists: still no fallback key, and one one-time key
        // as before instead of four.
        e2ee_account_generate_one_time_keys(bob.get(), 3);
        e2ee_account_generate_fallback_key(bob.get());
        QCOMPARE(take(e2ee_account_fallback_key(bob.get())), QString("{}"));
        QCOMPARE(BridgeTest::keyIds(take(e2ee_account_one_time_keys(bob.get()))).size(), 1);
        char *error = nullptr;
        QVERIFY(!e2ee_session_create_outbound(alice.get(), curve, otk, &error));
        QCOMPARE(take(error), QString("NOT_ENOUGH_RANDOM"));
        uint32_t type = 0;
        QVERIFY(!e2ee_session_encrypt(session.get(), u8("x"), 1, &type, &error));
        QCOMPARE(take(error), QString("NOT_ENOUGH_RANDOM"));
        const uint8_t key[32] = {};
        uint8_t *blob = nullptr;
        size_t size = 0;
        QCOMPARE(e2ee_history_seal(key, u8("x"), 1, &blob, &size), -1);

        FailingRandom::setFailing(false);
        // The failed attempt above left the session usable.
        QVERIFY(!take(e2ee_session_encrypt(session.get(), u8("x"), 1, &type, nullptr)).isEmpty());
    }
};

QUARNS_TEST_MAIN(TestBridgeRandom)
#include "tst_bridgerandom.moc"
