#include "MessengerPeer.h"
#include "MessengerUsers.h"
#include "TestEnvironment.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/OwnDevices.h"
#include "messenger/RetryDelay.h"
#include "network/ApiClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// This computer's chat device on its own, against the in-process devserver:
// other devices of the user and of a peer are drivers in the test.
class TestChatDeviceSetup : public QObject, private MessengerUsers {
    Q_OBJECT

    std::unique_ptr<MessengerHistory> history;
    std::unique_ptr<ChatDeviceSetup> setup;
    qint64 clock = 1000;
    bool storing = false;
    int storeAsked = 0;
    qint64 session = 0;
    // Counts test functions; an answer for an earlier one is dropped.
    int round = 0;

    // Answers like the service's requests: the status, and nothing once the
    // test function that asked has ended.
    ChatDeviceSetup::Reply answer(ChatDeviceSetup::Reply callback)
    {
        return [this, callback, asked = round](bool ok, int, const QJsonObject &r) {
            if (asked == round)
                callback(ok, ok ? 200 : r.value("_status").toInt(), r);
        };
    }

    void makeSetup()
    {
        ChatDeviceSetup::Wiring w;
        w.allowed = [] { return true; };
        w.sessionId = [this] { return session; };
        w.get = [this](const QString &path, ChatDeviceSetup::Reply reply) {
            ApiClient::instance().get(
                path, [a = answer(reply)](bool ok, const QJsonObject &r) { a(ok, 0, r); });
        };
        w.post = [this](const QString &path, const QJsonObject &body,
                        ChatDeviceSetup::Reply reply) {
            ApiClient::instance().post(
                path, body, [a = answer(reply)](bool ok, const QJsonObject &r) { a(ok, 0, r); });
        };
        w.del = [this](const QString &path, ChatDeviceSetup::Done done) {
            const auto a = answer([done](bool ok, int, const QJsonObject &) { done(ok); });
            ApiClient::instance().del(path, [a](bool ok, const QJsonObject &r) { a(ok, 0, r); });
        };
        w.receiverHolds = [this] { return storing; };
        w.storeHeld = [this] { ++storeAsked; };
        w.monotonicNow = [this] { return clock; };
        setup = std::make_unique<ChatDeviceSetup>(history.get(), std::move(w));
    }
    bool setUp()
    {
        // Shared, so a late answer after a timeout writes nowhere it must not.
        auto policy = std::make_shared<std::optional<QJsonObject>>();
        ApiClient::instance().get("/api/messenger/policy", [policy](bool ok, const QJsonObject &r) {
            *policy = ok ? r : QJsonObject();
        });
        if (!QTest::qWaitFor([&] { return policy->has_value(); }, 10000))
            return false;
        session = qint64((*policy)->value("session_id").toDouble());
        if (session < 1)
            return false;
        setup->start(me);
        setup->ensure();
        return QTest::qWaitFor([&] { return setup->ready() || !setup->setupError().isEmpty(); },
                               15000) &&
               setup->ready();
    }
    bool fetch(int userId)
    {
        auto result = std::make_shared<std::optional<bool>>();
        setup->fetchDevices(userId, [result](bool ok) { *result = ok; });
        return QTest::qWaitFor([&] { return result->has_value(); }, 10000) && **result;
    }
    // Another device of `userId`, registered at the server.
    std::unique_ptr<MessengerPeer> otherDevice(int userId, const QString &name)
    {
        auto device = std::make_unique<MessengerPeer>(dev->server(), userId, dir->filePath(name));
        return device->registerDevice() ? std::move(device) : nullptr;
    }
    QString userFolder() const { return ChatDeviceSetup::storageDirOf(me); }
    int requestCount(const QByteArray &method, const QString &path) const
    {
        return int(dev->server().requestsTo(method, path).size());
    }
    // The user's other computers, as many as the server takes: this one is
    // refused for too many devices.
    std::vector<std::unique_ptr<MessengerPeer>> fillDevices()
    {
        std::vector<std::unique_ptr<MessengerPeer>> devices;
        for (int i = 0; i < MessengerArea::kMaxDevices; ++i)
            devices.push_back(otherDevice(me, QString("computer%1").arg(i)));
        return devices;
    }

private Q_SLOTS:
    void init()
    {
        startUsers();
        history = std::make_unique<MessengerHistory>();
        clock = 1000;
        storing = false;
        makeSetup();
    }
    void cleanup()
    {
        ++round;
        if (setup)
            setup->stop(true);
        setup.reset();
        history.reset();
        dev.reset();
        dir.reset();
        QDir(MessengerCrypto::storageRoot()).removeRecursively();
    }

    // The same user removes this computer's device from another computer.
    // However this computer learns it, it stops, keeps its keys and its
    // history, and sets up no new device until the next start, which
    // begins with a new device.
    void removedElsewhere_data()
    {
        QTest::addColumn<bool>("byRegistration");
        QTest::newRow("own device list") << false;
        QTest::newRow("registration refused") << true;
    }
    void removedElsewhere()
    {
        QFETCH(bool, byRegistration);
        QVERIFY(setUp());
        QVERIFY(history->isOpen());
        const QString old = setup->crypto()->deviceId();
        auto laptop = otherDevice(me, "laptop");
        QVERIFY(laptop);
        QSignalSpy removed(setup.get(), &ChatDeviceSetup::removedElsewhere);
        QSignalSpy wiped(setup.get(), &ChatDeviceSetup::wiped);
        int status = 0;
        laptop->request("DELETE", "/api/messenger/devices/" + old, {}, &status);
        QCOMPARE(status, 200);

        if (byRegistration) {
            setup->notBound();
            QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
        } else {
            QVERIFY(fetch(me));
            QCOMPARE(removed.count(), 1);
        }
        QVERIFY(!setup->ready());
        QVERIFY(!setup->settingUp());
        QCOMPARE(setup->setupError(), QString("device_removed"));
        QVERIFY(history->isOpen());
        QCOMPARE(wiped.count(), 0);
        QVERIFY(QFile::exists(userFolder() + "/device.bin"));

        // Nothing sets it up again in this run.
        setup->ensure();
        setup->notBound();
        QVERIFY(!setup->settingUp());
        QVERIFY(fetch(me));
        QCOMPARE(area->device(me, old), nullptr);
        QCOMPARE(removed.count(), 1);

        // The next start: a new device; the old one's keys and history go.
        history->close();
        setup->stop(true);
        QVERIFY(setUp());
        QCOMPARE(wiped.count(), 1);
        QVERIFY(setup->crypto()->deviceId() != old);
        QVERIFY(area->device(me, setup->crypto()->deviceId()));
        QCOMPARE(removed.count(), 1);
    }

    // A device list is fetched once and then used while fresh; a stale mark
    // or the end of the window fetches it again, and a change of a known
    // list says what changed.
    void deviceListsOfAPeer()
    {
        auto phone = otherDevice(peerId, "phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        QVERIFY(!setup->devicesFresh(peerId));

        QSignalSpy listed(setup.get(), &ChatDeviceSetup::devicesListed);
        QVERIFY(fetch(peerId));
        QCOMPARE(listed.count(), 1);
        // The first list is not a change.
        QCOMPARE(listed[0], (QVariantList{peerId, true, false, false}));
        QVERIFY(setup->devicesFresh(peerId));
        clock += ChatDeviceSetup::kDevicesFreshMs - 1;
        QVERIFY(setup->devicesFresh(peerId));
        clock += 1;
        QVERIFY(!setup->devicesFresh(peerId));
        QVERIFY(fetch(peerId));
        QVERIFY(setup->devicesFresh(peerId));
        setup->markStale(peerId);
        QVERIFY(!setup->devicesFresh(peerId));

        auto tablet = otherDevice(peerId, "tablet");
        QVERIFY(tablet);
        QVERIFY(fetch(peerId));
        QCOMPARE(listed.last(), (QVariantList{peerId, true, true, true}));
        QCOMPARE(setup->crypto()->devicesOf(peerId).size(), 2);

        int status = 0;
        tablet->request("DELETE", "/api/messenger/devices/" + tablet->crypto().deviceId(), {},
                        &status);
        QCOMPARE(status, 200);
        phone->request("DELETE", "/api/messenger/devices/" + phone->crypto().deviceId(), {},
                       &status);
        QCOMPARE(status, 200);
        QVERIFY(fetch(peerId));
        QCOMPARE(listed.last(), (QVariantList{peerId, false, false, true}));
        QVERIFY(setup->crypto()->devicesOf(peerId).isEmpty());
    }

    // This user's list for the settings: every device, this one marked.
    void ownDevicesForTheSettings()
    {
        QVERIFY(setUp());
        auto laptop = otherDevice(me, "laptop");
        QVERIFY(laptop);
        QSignalSpy changed(setup.get(), &ChatDeviceSetup::ownDevicesChanged);
        setup->loadOwnDevices();
        QTRY_COMPARE(changed.count(), 1);
        const QVariantList list = setup->ownDevices();
        QCOMPARE(list.size(), 2);
        QStringList current;
        for (const QVariant &v : list) {
            if (v.toMap().value("current").toBool())
                current.append(v.toMap().value("deviceId").toString());
        }
        QCOMPARE(current, QStringList{setup->crypto()->deviceId()});
    }

    // While received messages are being stored, a save waits: its state
    // goes with the receiver's own write or after it, never before.
    void savesWaitForTheReceiver()
    {
        QVERIFY(setUp());
        storing = true;
        int waited = -1;
        setup->save([&](bool ok) { waited = ok; });
        bool receiverWritten = false;
        setup->write([&](bool ok) { receiverWritten = ok; });
        QTRY_VERIFY(receiverWritten);
        // Reports come in the order written: a save written before the
        // receiver's would have reported by now.
        QCOMPARE(waited, -1);
        storing = false;
        setup->writeWaitingSaves();
        QTRY_COMPARE(waited, 1);
    }

    // A message the receiver holds in memory (its chat file could not be
    // written) keeps every save waiting, also one that follows its round:
    // the receiver is asked to store it, and the saves go once it let go.
    void savesWaitWhileAMessageIsHeld()
    {
        QVERIFY(setUp());
        storing = true; // a round ended with a message held
        storeAsked = 0;
        int waited = -1;
        setup->save([&](bool ok) { waited = ok; });
        QCOMPARE(storeAsked, 1);
        setup->writeWaitingSaves(); // the round ended, the message still held
        bool later = false;
        setup->write([&](bool ok) { later = ok; });
        QTRY_VERIFY(later);
        QCOMPARE(waited, -1);
        storing = false;
        setup->writeWaitingSaves();
        QTRY_COMPARE(waited, 1);
    }

    // A set-up is a job: a run begins in ensure(), fails with the set-up
    // error, and a cancelled run ends at once and drops its answer; the
    // next ensure() begins a run that succeeds once the device is ready.
    void setUpRunsAsAJob()
    {
        QSignalSpy ended(setup.get(), &Job::ended);
        QCOMPARE(setup->status(), Job::Status::Idle);
        setup->setSetupRetryDelays(1, 1, 1);
        dev->server().setOverride("POST", "/api/messenger/devices",
                                  DevOverride::answer(503, {}, 1));
        QVERIFY(!setUp());
        QCOMPARE(setup->status(), Job::Status::Failed);
        QCOMPARE(setup->failureText(), QString("server"));
        QCOMPARE(setup->setupError(), QString("server"));
        QCOMPARE(ended.count(), 1);
        // After the failed one's wait, a run begins at once.
        QTRY_VERIFY(!setup->waitingToRetry());
        QCOMPARE(ended.count(), 1);

        DevOverride held;
        held.hold = true;
        held.times = 1;
        dev->server().setOverride("POST", "/api/messenger/devices", held);
        setup->ensure();
        QVERIFY(setup->settingUp());
        QCOMPARE(setup->status(), Job::Status::Running);
        QTRY_COMPARE(dev->server().heldCount("POST", "/api/messenger/devices"), 1);
        QSignalSpy state(setup.get(), &ChatDeviceSetup::stateChanged);
        setup->cancel();
        QCOMPARE(setup->status(), Job::Status::Cancelled);
        QVERIFY(!setup->settingUp());
        QCOMPARE(state.count(), 1);
        QCOMPARE(ended.count(), 2);
        QCOMPARE(ended[1][0].value<Job::Status>(), Job::Status::Cancelled);
        setup->cancel(); // nothing under way
        QCOMPARE(ended.count(), 2);

        // The cancelled run's answer comes first and changes nothing.
        QSignalSpy ready(setup.get(), &ChatDeviceSetup::becameReady);
        setup->ensure();
        QCOMPARE(dev->server().releaseHeld("POST", "/api/messenger/devices"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(setup->ready(), 15000);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(setup->status(), Job::Status::Succeeded);
        QVERIFY(setup->failureText().isEmpty());
        QCOMPARE(ended.count(), 3);

        // A device no longer bound sets up again in a new run; a stop cuts
        // it short.
        setup->notBound();
        QCOMPARE(setup->status(), Job::Status::Running);
        setup->stop(true);
        QCOMPARE(setup->status(), Job::Status::Cancelled);
        QCOMPARE(ended.count(), 4);
    }

    // Removing this computer's own device from the settings starts afresh
    // with a new one; what the receiver held about the old one is let go.
    void removingThisDevice()
    {
        QVERIFY(setUp());
        const QString old = setup->crypto()->deviceId();
        QSignalSpy answered(setup.get(), &ChatDeviceSetup::removalAnswered);
        QSignalSpy wiped(setup.get(), &ChatDeviceSetup::wiped);
        QSignalSpy removed(setup.get(), &ChatDeviceSetup::removedElsewhere);
        setup->removeDevice(old);
        QTRY_COMPARE(answered.count(), 1);
        QVERIFY(answered[0][0].toBool());
        QCOMPARE(wiped.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(setup->ready(), 15000);
        QVERIFY(setup->crypto()->deviceId() != old);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(area->device(me, old), nullptr);
    }

    // The waits between attempts double from the first to the longest and
    // stay there; a success starts them afresh.
    void retryDelays()
    {
        RetryDelay delay(ChatDeviceSetup::kFirstSetupRetryMs,
                         ChatDeviceSetup::kLongestSetupRetryMs);
        QList<int> waits;
        for (int i = 0; i < 8; ++i)
            waits.append(delay.next());
        QCOMPARE(waits, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
        for (int i = 0; i < 100; ++i)
            QCOMPARE(delay.next(), 60000);
        delay.reset();
        QCOMPARE(delay.next(), 2000);
        RetryDelay odd(0, -5); // nonsense gives the shortest real wait
        QCOMPARE(odd.next(), 1);
        QCOMPARE(odd.next(), 1);
    }

    // The key upload the server refused is tried again by itself until it
    // is taken; meanwhile the device works and says that no friend can
    // reach it. A report of a low stock while the upload waits sends
    // nothing of its own.
    void keyUploadTriedAgainUntilTaken()
    {
        setup->setKeyRetryDelays(50, 200);
        // The first upload is refused, the second held until the test lets
        // it through (the first entry that matches answers).
        dev->server().setOverride("POST", "/api/messenger/keys", DevOverride::answer(503, {}, 1));
        DevOverride held;
        held.hold = true;
        held.times = 1;
        dev->server().setOverride("*", "/api/messenger/keys", held);
        QSignalSpy state(setup.get(), &ChatDeviceSetup::stateChanged);
        QVERIFY(setUp());
        QVERIFY(setup->keysMissing());
        const QString id = setup->crypto()->deviceId();
        QVERIFY(area->device(me, id)->oneTimeKeys.isEmpty());

        // Whether the upload waits or is under way, a report answers at
        // once: nothing of its own goes.
        bool answered = false;
        setup->uploadKeys({{"one_time_key_count", 0}}, [&](bool ok) { answered = !ok; });
        QVERIFY(answered);
        QTRY_COMPARE(dev->server().heldCount("*", "/api/messenger/keys"), 1);
        QCOMPARE(requestCount("POST", "/api/messenger/keys"), 2);
        QVERIFY(setup->keysMissing());
        QVERIFY(setup->ready());

        const int before = state.count();
        QCOMPARE(dev->server().releaseHeld("*", "/api/messenger/keys"), 1);
        QTRY_VERIFY(!setup->keysMissing());
        QVERIFY(state.count() > before);
        QCOMPARE(area->device(me, id)->oneTimeKeys.size(), 50);
        QVERIFY(!area->device(me, id)->fallback.key.isEmpty());
        QCOMPARE(requestCount("POST", "/api/messenger/keys"), 2);
    }

    // A top-up that fails while the server still holds keys is tried again
    // too, but friends can reach the device meanwhile.
    void failedTopUpWithKeysLeft()
    {
        setup->setKeyRetryDelays(50, 200);
        QVERIFY(setUp());
        dev->server().setOverride("POST", "/api/messenger/keys", DevOverride::answer(503, {}, 2));
        QSignalSpy state(setup.get(), &ChatDeviceSetup::stateChanged);
        bool answered = false;
        bool taken = true;
        setup->uploadKeys({{"one_time_key_count", 3}, {"fallback_present", true}},
                          [&](bool ok) { answered = true, taken = ok; });
        QTRY_VERIFY(answered);
        QVERIFY(!taken);
        QVERIFY(!setup->keysMissing());
        QTRY_COMPARE(requestCount("POST", "/api/messenger/keys"), 4); // set-up, 2 refused, 1 taken
        QTRY_VERIFY(area->device(me, setup->crypto()->deviceId())->oneTimeKeys.size() > 50);
        QVERIFY(!setup->keysMissing());
        QCOMPARE(state.count(), 0);
    }

    // A set-up the server refused is not tried again before its wait has
    // ended, however often it is asked for meanwhile; then once, and not
    // at all when nothing asked. A chat opened or a device removed shortens
    // the wait to the short one.
    void refusedSetUpWaits()
    {
        // Waits long enough that a loaded machine still asks within them.
        setup->setSetupRetryDelays(1500, 60000, 60000);
        dev->server().setOverride("POST", "/api/messenger/devices",
                                  DevOverride::answer(409, {{"code", "too_many_devices"}}, -1));
        QSignalSpy ended(setup.get(), &Job::ended);
        QVERIFY(!setUp());
        QCOMPARE(setup->setupError(), QString("too_many_devices"));
        QVERIFY(setup->waitingToRetry());
        for (int i = 0; i < 200; ++i)
            setup->ensure();
        QVERIFY(!setup->settingUp());
        // The wait ends: one attempt for all that asked.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 10000);
        QTRY_COMPARE(requestCount("POST", "/api/messenger/devices"), 2);
        QVERIFY(setup->waitingToRetry());
        // Nothing asked during this wait: none at its end.
        QTRY_VERIFY_WITH_TIMEOUT(!setup->waitingToRetry(), 10000);
        QVERIFY(!setup->settingUp());
        QCOMPARE(ended.count(), 2);

        // A long wait, and a burst of chats opened: one attempt after the
        // short wait.
        setup->setSetupRetryDelays(60000, 60000, 100);
        setup->ensure();
        QVERIFY(setup->settingUp());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 3, 10000);
        QVERIFY(setup->waitingToRetry());
        for (int i = 0; i < 200; ++i)
            setup->ensureSoon();
        QVERIFY(!setup->settingUp());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 4, 10000);
        QTRY_COMPARE(requestCount("POST", "/api/messenger/devices"), 4);
        QVERIFY(setup->waitingToRetry());
    }

    // A computer refused for too many devices lists the user's devices, so
    // one can be removed from here; once one is gone (here, or elsewhere
    // and its list fetched, or a chat opened) it sets itself up.
    void refusedForTooManyDevices_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("removed here") << "here";
        // The list that follows the removal fails: the removal's own answer
        // lets the device in.
        QTest::newRow("removed here, list not fetched") << "here, no list";
        QTest::newRow("removed elsewhere, list fetched") << "elsewhere";
        QTest::newRow("removed elsewhere, chat opened") << "opened";
    }
    void refusedForTooManyDevices()
    {
        QFETCH(QString, how);
        const auto others = fillDevices();
        for (const auto &other : others)
            QVERIFY(other);
        dev->server().clearRequests();
        // The first wait is longer than the test: only a removal known lets
        // the device in.
        setup->setSetupRetryDelays(60000, 60000, 50);
        QSignalSpy listed(setup.get(), &ChatDeviceSetup::ownDevicesChanged);
        QVERIFY(!setUp());
        QVERIFY(setup->refusedForTooMany());
        QTRY_COMPARE(listed.count(), 1);
        const QVariantList list = setup->ownDevices();
        QCOMPARE(list.size(), MessengerArea::kMaxDevices);
        for (const QVariant &v : list)
            QVERIFY(!v.toMap().value("current").toBool());
        setup->ensure();
        QCOMPARE(requestCount("POST", "/api/messenger/devices"), 1);

        const QString gone = others.front()->crypto().deviceId();
        if (how.startsWith("here")) {
            if (how == "here, no list")
                dev->server().setOverride("GET", "/api/messenger/devices",
                                          DevOverride::answer(503, {}, -1));
            QSignalSpy answered(setup.get(), &ChatDeviceSetup::removalAnswered);
            setup->removeDevice(gone);
            QTRY_COMPARE(answered.count(), 1);
            QVERIFY(answered[0][0].toBool());
        } else {
            int status = 0;
            others.back()->request("DELETE", "/api/messenger/devices/" + gone, {}, &status);
            QCOMPARE(status, 200);
            if (how == "elsewhere")
                setup->loadOwnDevices();
            else
                setup->ensureSoon();
        }
        QTRY_VERIFY_WITH_TIMEOUT(setup->ready(), 15000);
        QCOMPARE(requestCount("POST", "/api/messenger/devices"), 2);
        QVERIFY(setup->setupError().isEmpty());
        QVERIFY(!setup->refusedForTooMany());
        QVERIFY(area->device(me, setup->crypto()->deviceId()));
        if (how == "here, no list")
            QVERIFY(requestCount("GET", "/api/messenger/devices") >= 2);
    }

    // An answer that holds no device list (an error page, a proxy's) is a
    // failed fetch, not a list without this computer or the peer's
    // devices: nothing is removed, and the next list that is read counts.
    void answerWithoutAListRemovesNothing_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::newRow("no list") << QJsonObject{{"message", "OK"}};
        QTest::newRow("list is null") << QJsonObject{{"devices", QJsonValue::Null}};
        QTest::newRow("list is an object") << QJsonObject{{"devices", QJsonObject{}}};
        QTest::newRow("list is text") << QJsonObject{{"devices", "none"}};
    }
    void answerWithoutAListRemovesNothing()
    {
        QFETCH(QJsonObject, answer);
        auto phone = otherDevice(peerId, "phone");
        QVERIFY(phone);
        QVERIFY(setUp());
        QVERIFY(fetch(peerId));
        QSignalSpy removed(setup.get(), &ChatDeviceSetup::removedElsewhere);
        QSignalSpy listed(setup.get(), &ChatDeviceSetup::devicesListed);
        dev->server().setOverride("GET", "/api/messenger/devices",
                                  DevOverride::answer(200, answer, 2));
        QVERIFY(!fetch(me));
        QVERIFY(!fetch(peerId));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(listed.count(), 0);
        QVERIFY(setup->ready());
        QVERIFY(setup->setupError().isEmpty());
        QCOMPARE(setup->crypto()->devicesOf(peerId).size(), 1);

        QVERIFY(fetch(me));
        QVERIFY(fetch(peerId));
        QCOMPARE(removed.count(), 0);
        QVERIFY(setup->ready());
        QCOMPARE(listed.count(), 2);
        QCOMPARE(setup->ownDevices().size(), 1);
    }

    // A server that takes every key upload but keeps reporting an empty
    // stock: after each upload it took, the next waits as after a refusal
    // (growing waits), so neither new keys nor device writes follow its
    // reports, and the uploads still go on at that pace.
    void keyUploadsDoNotFollowTheServersReports()
    {
        setup->setKeyRetryDelays(100, 400);
        QVERIFY(setUp());
        const int before = requestCount("POST", "/api/messenger/keys");
        QElapsedTimer clock;
        clock.start();
        int reports = 0;
        while (clock.elapsed() < 1500) {
            setup->uploadKeys({{"one_time_key_count", 0}, {"fallback_present", false}}, {});
            ++reports;
            QTest::qWait(5);
        }
        const int uploads = requestCount("POST", "/api/messenger/keys") - before;
        // Waits of 100, 200, 400, 400, ... ms after the set-up's upload.
        QVERIFY2(uploads >= 2 && uploads <= 7,
                 qPrintable(QString("%1 uploads for %2 reports").arg(uploads).arg(reports)));
        QVERIFY(setup->ready());
        QVERIFY(!setup->keysMissing());
    }

    // Devices of one name are told apart by the shortest start of their id
    // that no other device shares; names and ids are one plain line.
    void shortIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QString>("shortId");
        QTest::newRow("alone") << "A1B2C3D4E5" << QStringList{"A1B2C3D4E5"} << "A1B2C3";
        QTest::newRow("differs late")
            << "A1B2C3D4E5" << QStringList{"A1B2C3D4E5", "A1B2C3D9FF"} << "A1B2C3D4";
        QTest::newRow("short id") << "AB" << QStringList{"AB", "CD"} << "AB";
        QTest::newRow("start of another")
            << "A1B2C3D4" << QStringList{"A1B2C3D4", "A1B2C3D4E5"} << "A1B2C3D4";
        QTest::newRow("empty") << "" << QStringList{"", "X"} << "";
    }
    void shortIds()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, others);
        QFETCH(QString, shortId);
        QCOMPARE(OwnDevices::shortId(id, others), shortId);
    }

    void ownDeviceRecords()
    {
        const QJsonArray list{
            QJsonObject{{"device_id", "ABCDEF0123"},
                        {"name", "vm"},
                        {"created_at", "2026-03-01T10:00:00Z"},
                        {"last_seen_at", "2026-03-02T11:00:00.250Z"}},
            QJsonObject{{"device_id", "ABCDEF4567"},
                        {"name", QString("v") + QChar(0x202E) + "m\n" + QChar(0x07)}},
        };
        const QVariantList records = OwnDevices::fromServerList(list, "ABCDEF4567");
        QCOMPARE(records.size(), 2);
        const QVariantMap first = records[0].toMap();
        QCOMPARE(first.value("deviceId").toString(), QString("ABCDEF0123"));
        QCOMPARE(first.value("shortId").toString(), QString("ABCDEF0"));
        QCOMPARE(first.value("name").toString(), QString("vm"));
        QCOMPARE(first.value("createdAt").toDateTime(),
                 QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
        QVERIFY(first.value("lastSeenAt").toDateTime().isValid());
        QVERIFY(!first.value("current").toBool());
        const QVariantMap second = records[1].toMap();
        QCOMPARE(second.value("shortId").toString(), QString("ABCDEF4"));
        QCOMPARE(second.value("name").toString(), QString("vm"));
        QVERIFY(!second.value("lastSeenAt").toDateTime().isValid());
        QVERIFY(second.value("current").toBool());
    }
};

QUARNS_TEST_MAIN(TestChatDeviceSetup)
#include "tst_chatdevicesetup.moc"
