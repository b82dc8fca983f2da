/*
 * Switches the random source off, checks that nothing is created or sealed without it, then
 * switches it on and loads again.
 */
#include "ChatDevices.h"
#include "FailingRandom.h"
#include "TestEnvironment.h"

// A new chat device needs randomness; without it nothing is created.
class TestMessengerRandom : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noRandomness()
    {
        FailingRandom::setFailing(true);
        QVERIFY(MessengerCrypto::randomBytes(8).isEmpty());
        MessengerCrypto crypto(ChatDevices::folderFor(7), 7);
        QString error;
        MessengerCrypto::LoadFailure failure = MessengerCrypto::LoadFailure::None;
        QVERIFY(!crypto.load(&error, &failure));
        QCOMPARE(error, QString("no randomness"));
        QCOMPARE(failure, MessengerCrypto::LoadFailure::Transient);
        QVERIFY(!crypto.account());
        QVERIFY(crypto.deviceId().isEmpty());
        // A file left behind here would be found by the next load.
        QVERIFY(!QFileInfo::exists(ChatDevices::folderFor(7) + "/device.bin"));
        QVERIFY(MessengerCrypto::sealHistory(QByteArray(32, 'k'), "x").isEmpty());

        FailingRandom::setFailing(false);
        // The same object must load now, so the failed attempt may leave nothing in it that blocks
        // a second one.
        QVERIFY(crypto.load(&error));
        QCOMPARE(MessengerCrypto::randomBytes(8).size(), 8);
    }
};

QUARNS_TEST_MAIN(TestMessengerRandom)
#include "tst_messengerrandom.moc"
