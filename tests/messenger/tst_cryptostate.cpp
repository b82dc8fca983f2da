/*
 * Checks the bookkeeping behind encrypted chats: which sessions are kept and chosen for a key,
 * what a new device list changes, how often a device may be repaired, and whether a stored account
 * opens again. Most cases are tables: a function ending in _data fills the rows, and its namesake
 * runs once per row and fetches the columns by name. The objects under test are built anew in each
 * run, so no row depends on another. Times are passed in as plain numbers, so the cases don't
 * depend on the clock.
 */
#include "TestEnvironment.h"

#include "messenger/DeviceAccount.h"
#include "messenger/PeerDevices.h"
#include "messenger/RepairTimes.h"
#include "messenger/SessionStore.h"

#include <QtTest>

// The chat device's tables on their own; the session table without sessions
// behind it, its entries told apart by their creation time.
namespace {

const QString kKey = QStringLiteral("KEY");

using Device = PeerDevices::Device;

// Stores one entry per last-use time, created 1, 2, 3, ...
void restoreEntries(SessionStore &store, const QList<qint64> &lastUsed)
{
    // The creation number is the position plus one, so an expected list such as 1, 3, 4 names
    // entries by their place in the input.
    for (qsizetype i = 0; i < lastUsed.size(); ++i)
        store.restore(kKey, {nullptr, lastUsed[i], i + 1});
}

// Keeps the order of the entries it is given, so a comparison checks both which entries are there
// and how they are ordered.
QList<qint64> createdOf(const std::vector<SessionStore::Entry *> &entries)
{
    QList<qint64> created;
    for (const SessionStore::Entry *entry : entries)
        created.append(entry->created);
    return created;
}

// "A:a:x" is device A of the user with curve key a and ed key x.
QList<Device> devicesFrom(int userId, const QStringList &texts)
{
    QList<Device> devices;
    for (const QString &text : texts) {
        const QStringList parts = text.split(':');
        // value() gives an empty string for a part that is missing, where indexing would go out of
        // range.
        devices.append({userId, parts.value(0), parts.value(1), parts.value(2)});
    }
    return devices;
}

// Used where the order of a result is not part of what is checked.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestCryptoState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sessionCap_data()
    {
        QTest::addColumn<QList<qint64>>("lastUsed");
        QTest::addColumn<qint64>("now");
        // Includes the entry that the test adds, whose creation time is "now": 50 in the first
        // row.
        QTest::addColumn<QList<qint64>>("kept"); // by creation time, in list order
        QTest::newRow("under the cap")
            << QList<qint64>{10, 20, 30, 40} << qint64(50) << QList<qint64>{1, 2, 3, 4, 50};
        // The fifth entry was created last but used longest ago, at 996, so it goes.
        QTest::newRow("the least recently used goes, not the oldest")
            << QList<qint64>{1000, 999, 998, 997, 996} << qint64(2000)
            << QList<qint64>{1, 2, 3, 4, 2000};
        // Entries 2 and 3 were both last used at 5; the one earlier in the list goes.
        QTest::newRow("the first of equally old ones goes")
            << QList<qint64>{9, 5, 5, 8, 7} << qint64(100) << QList<qint64>{1, 3, 4, 5, 100};
        // The new entry's time, 100, is the lowest of them all, yet it must not be the one to go.
        // Entry 1, used at 500, goes instead.
        QTest::newRow("clock set back: the new one stays")
            << QList<qint64>{500, 600, 700, 800, 900} << qint64(100)
            << QList<qint64>{2, 3, 4, 5, 100};
        // Seven stored entries and the new one make eight, so three must go: those used at 10, 20
        // and 30, which are entries 2, 4 and 6.
        QTest::newRow("an over-full stored list shrinks to the cap")
            << QList<qint64>{70, 10, 60, 20, 50, 30, 40} << qint64(100)
            << QList<qint64>{1, 3, 5, 7, 100};
    }

    // Stored lists are taken as they are; adding one keeps five per key.
    void sessionCap()
    {
        QFETCH(QList<qint64>, lastUsed);
        QFETCH(qint64, now);
        QFETCH(QList<qint64>, kept);
        SessionStore store;
        restoreEntries(store, lastUsed);
        QCOMPARE(store.count(kKey), std::size_t(lastUsed.size()));
        store.add(kKey, nullptr, now);
        QCOMPARE(createdOf(store.inOrder(kKey)), kept);
        // The added entry stands last in the list even when its time is the earliest, as after a
        // clock set back.
        const SessionStore::Entry *added = store.inOrder(kKey).back();
        QCOMPARE(added->lastUsed, now);
        QCOMPARE(added->created, now);
    }

    void sessionForSending_data()
    {
        QTest::addColumn<QList<qint64>>("lastUsed");
        QTest::addColumn<QList<qint64>>("created");
        // The position in the list of the entry that must be picked.
        QTest::addColumn<int>("chosen");
        QTest::newRow("one") << QList<qint64>{5} << QList<qint64>{1} << 0;
        QTest::newRow("most recently used")
            << QList<qint64>{10, 30, 20} << QList<qint64>{1, 2, 3} << 1;
        // The last use is the same for the three, so creation decides: 3 is the highest and stands
        // at position 1.
        QTest::newRow("used equally: the later created")
            << QList<qint64>{50, 50, 50} << QList<qint64>{1, 3, 2} << 1;
        // The first two agree in both times, and the one at position 0 wins.
        QTest::newRow("full tie: the earlier in the list")
            << QList<qint64>{50, 50, 50} << QList<qint64>{2, 2, 1} << 0;
        // Used at 60 beats used at 50, although the other entry was created later.
        QTest::newRow("use counts before creation")
            << QList<qint64>{60, 50} << QList<qint64>{1, 9} << 0;
    }

    void sessionForSending()
    {
        QFETCH(QList<qint64>, lastUsed);
        QFETCH(QList<qint64>, created);
        QFETCH(int, chosen);
        SessionStore store;
        for (qsizetype i = 0; i < lastUsed.size(); ++i)
            store.restore(kKey, {nullptr, lastUsed[i], created[i]});
        // Compares addresses, not contents, so the full tie can tell which of two equal entries
        // was picked.
        QCOMPARE(store.forSending(kKey), store.inOrder(kKey)[size_t(chosen)]);
    }

    void sessionTryOrder_data()
    {
        QTest::addColumn<QList<qint64>>("lastUsed");
        QTest::addColumn<QList<qint64>>("order"); // by creation time
        QTest::newRow("most recent first") << QList<qint64>{1, 3, 2} << QList<qint64>{2, 3, 1};
        // Entries 2 and 4, used at 7, come before 1 and 3, used at 5. Within each pair the list
        // order holds, as with a stable sort.
        QTest::newRow("equals stay in list order")
            << QList<qint64>{5, 7, 5, 7} << QList<qint64>{2, 4, 1, 3};
        QTest::newRow("none") << QList<qint64>{} << QList<qint64>{};
    }

    void sessionTryOrder()
    {
        QFETCH(QList<qint64>, lastUsed);
        QFETCH(QList<qint64>, order);
        SessionStore store;
        restoreEntries(store, lastUsed);
        QCOMPARE(createdOf(store.newestFirst(kKey)), order);
    }

    // Keys are independent; asking about a key never adds it to what the
    // device file lists.
    void sessionKeys()
    {
        SessionStore store;
        QVERIFY(!store.has(kKey));
        QVERIFY(!store.forSending(kKey));
        QVERIFY(store.inOrder(kKey).empty());
        QVERIFY(store.newestFirst(kKey).empty());
        // The key has been asked for in four ways by now. A lookup that creates an empty list, as
        // operator[] of std::map does, would show up here.
        QVERIFY(store.byKey().empty());

        // "B" goes in before "A", so the order checked below can't come from the order of adding.
        store.add("B", nullptr, 1);
        store.add("A", nullptr, 2);
        store.add("A", nullptr, 3);
        QCOMPARE(store.count("A"), std::size_t(2));
        QCOMPARE(store.size(), std::size_t(3));
        QStringList keys;
        for (const auto &[key, entries] : store.byKey())
            keys.append(key);
        QCOMPARE(keys, QStringList({"A", "B"})); // the file lists keys in order

        store.drop("A");
        // Dropping a key that isn't there is allowed and changes nothing.
        store.drop("missing");
        QVERIFY(!store.has("A"));
        QVERIFY(store.has("B"));
        QCOMPARE(store.size(), std::size_t(1));
        store.clear();
        QCOMPARE(store.size(), std::size_t(0));
    }

    // The stale keys are the curve keys, the middle part of each text, of devices that went away
    // or came back with other keys.
    void deviceListChange_data()
    {
        QTest::addColumn<QStringList>("before"); // empty: the user was not known
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("staleKeys");
        QTest::addColumn<QStringList>("after");
        const QStringList none;
        QTest::newRow("first list")
            << none << QStringList{"A:a:x", "B:b:y"} << QStringList{"A", "B"} << none << none
            << QStringList{"A:a:x", "B:b:y"};
        QTest::newRow("unchanged") << QStringList{"A:a:x"} << QStringList{"A:a:x"} << none << none
                                   << none << QStringList{"A:a:x"};
        // A device whose curve key changes counts as added, not as removed, and its old key "a"
        // turns stale.
        QTest::newRow("new identity key")
            << QStringList{"A:a:x"} << QStringList{"A:c:x"} << QStringList{"A"} << none
            << QStringList{"a"} << QStringList{"A:c:x"};
        // A changed ed key is enough: the curve key "a" is still in use, yet it is reported as
        // stale.
        QTest::newRow("new signing key only")
            << QStringList{"A:a:x"} << QStringList{"A:a:z"} << QStringList{"A"} << none
            << QStringList{"a"} << QStringList{"A:a:z"};
        QTest::newRow("one gone, one new")
            << QStringList{"A:a:x", "B:b:y"} << QStringList{"B:b:y", "C:c:z"} << QStringList{"C"}
            << QStringList{"A"} << QStringList{"a"} << QStringList{"B:b:y", "C:c:z"};
        QTest::newRow("all gone") << QStringList{"A:a:x", "B:b:y"} << none << none
                                  << QStringList{"A", "B"} << QStringList{"a", "b"} << none;
        // Both mentions are reported as added. Key "a" is not stale, because it was not in the
        // list known before.
        QTest::newRow("one id twice: the later counts")
            << none << QStringList{"A:a:x", "A:c:x"} << QStringList{"A", "A"} << none << none
            << QStringList{"A:c:x"};
    }

    // Sessions of the stale keys are dropped by the caller; another user's
    // device with the same id is never touched.
    void deviceListChange()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, list);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, staleKeys);
        QFETCH(QStringList, after);
        PeerDevices peers;
        // Without this call user 4 stays unknown, which is not the same as known with an empty
        // list.
        if (!before.isEmpty())
            peers.replace(4, devicesFrom(4, before));
        peers.replace(5, devicesFrom(5, {"A:other:other"}));
        const PeerDevices::Change change = peers.replace(4, devicesFrom(4, list));
        // Added devices are compared in the order of the new list; the removed ones and the stale
        // keys are sorted first, so their order is left open.
        QCOMPARE(change.added, added);
        QCOMPARE(sorted(change.removed), removed);
        QCOMPARE(sorted(change.staleKeys), staleKeys);

        // The user stays known even when the new list is empty.
        QVERIFY(peers.knows(4));
        QStringList now;
        for (const Device &device : peers.of(4)) {
            QCOMPARE(device.userId, 4);
            // Looking a device up by its id must give the same record as going through the user's
            // list.
            QCOMPARE(peers.find(4, device.deviceId), std::optional<Device>(device));
            now.append(device.deviceId + ':' + device.curve + ':' + device.ed);
        }
        QCOMPARE(sorted(now), after);
        QCOMPARE(peers.of(5), devicesFrom(5, {"A:other:other"}));
    }

    // A user not yet known and one known to have no devices both give an empty list; only knows()
    // tells them apart.
    void deviceLookups()
    {
        PeerDevices peers;
        QVERIFY(!peers.knows(4));
        QVERIFY(peers.of(4).isEmpty());
        QVERIFY(!peers.find(4, "A"));

        peers.replace(4, {});
        QVERIFY(peers.knows(4)); // fetched, but no device to write to
        QVERIFY(peers.of(4).isEmpty());

        peers.replace(6, devicesFrom(6, {"A:a:x", "B:b:y"}));
        QCOMPARE(peers.of(6).size(), 2);
        // User 6 has a device "A", but the lookup goes by user and device together.
        QVERIFY(!peers.find(4, "A"));
        QVERIFY(!peers.find(6, "C"));
        QCOMPARE(peers.find(6, "B")->ed, QString("y"));

        peers.clear();
        QVERIFY(!peers.knows(4));
        QVERIFY(!peers.knows(6));
    }

    // A record needs a positive user id and a device id; otherwise it is ignored without an error.
    void storedDevices_data()
    {
        QTest::addColumn<int>("userId");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a device") << 3 << "A" << true;
        QTest::newRow("no user") << 0 << "A" << false;
        QTest::newRow("negative user") << -3 << "A" << false;
        QTest::newRow("no device id") << 3 << "" << false;
    }

    void storedDevices()
    {
        QFETCH(int, userId);
        QFETCH(QString, deviceId);
        QFETCH(bool, kept);
        PeerDevices peers;
        peers.restore({userId, deviceId, "old", "x"});
        // The same device restored twice stays one device, and the later record wins.
        peers.restore({userId, deviceId, "new", "x"});
        QCOMPARE(peers.knows(userId), kept);
        QCOMPARE(peers.of(userId).size(), kept ? 1 : 0);
        if (kept)
            QCOMPARE(peers.find(userId, deviceId)->curve, QString("new"));
        // A rejected record must not leave an empty entry for its user either.
        QVERIFY(peers.byUser().size() == (kept ? 1 : 0));

        // Restores a user whose device list was empty, which no device record could express.
        peers.restoreUser(9);
        QVERIFY(peers.knows(9));
        QVERIFY(peers.of(9).isEmpty());
    }

    void repairThrottle_data()
    {
        // Steps of "device@time" with whether each may repair.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<bool>>("allowed");
        // Far more than an hour past zero, so the first attempt of a device is allowed.
        const qint64 t = 1700000000000;
        auto at = [](const char *device, qint64 time) {
            return QString("%1@%2").arg(device).arg(time);
        };
        // An hour is 3600000 ms: one millisecond less is refused, the full hour is allowed. That
        // grant starts a new hour, so the attempt a millisecond later is refused again.
        QTest::newRow("once an hour")
            << QStringList{at("A", t), at("A", t + 1), at("A", t + 3599999), at("A", t + 3600000),
                           at("A", t + 3600001)}
            << QList<bool>{true, false, false, true, false};
        QTest::newRow("devices are independent")
            << QStringList{at("A", t), at("B", t + 1), at("B", t + 2), at("A", t + 3600000)}
            << QList<bool>{true, true, false, true};
        // If the refusal at half an hour counted, the last attempt would come only 1800000 ms
        // after it and be refused.
        QTest::newRow("a refused attempt does not restart the hour")
            << QStringList{at("A", t), at("A", t + 1800000), at("A", t + 3600000)}
            << QList<bool>{true, false, true};
        // A device without a repair counts as last repaired at 0, so a clock showing less than one
        // hour is refused.
        QTest::newRow("never repaired, early clock")
            << QStringList{at("A", 3599999), at("B", 3600000)} << QList<bool>{false, true};
    }

    void repairThrottle()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, allowed);
        RepairTimes repairs;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QStringList step = steps[i].split('@');
            // allow() records the time when it grants a repair, so it is called exactly once per
            // step and in order.
            QVERIFY2(repairs.allow(step[0], step[1].toLongLong()) == allowed[i],
                     qPrintable(steps[i]));
        }
    }

    void accountReopens_data()
    {
        QTest::addColumn<QString>("kind");
        // A "*" stands for some error text, whatever its wording.
        QTest::addColumn<QString>("error"); // empty: opens
        QTest::newRow("same key") << "same"
                                  << "";
        QTest::newRow("another key") << "other"
                                     << "BAD_ACCOUNT_KEY";
        QTest::newRow("31-byte key") << "short"
                                     << "pickle key must be 32 bytes";
        QTest::newRow("damaged pickle") << "damaged"
                                        << "*";
    }

    // The stored account opens only under its own key; a failed open leaves
    // nothing behind.
    void accountReopens()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        DeviceAccount first;
        QVERIFY(first.create());
        QVERIFY(first.isOpen());
        QCOMPARE(first.pickleKey().size(), DeviceAccount::kPickleKeyBytes);
        QVERIFY(!first.fallbackPublished());
        // Sets the flag on the first account, so that closing it below has something to reset.
        first.markPublished();
        SecretString pickle = first.pickle();
        QVERIFY(!pickle.empty());
        SecretBuffer key(first.pickleKey().constData(), first.pickleKey().size());
        // Each kind spoils one thing: "other" has the right length but different bytes, "short"
        // lacks the last byte, and "damaged" cuts the pickle in half under the right key. With
        // "same" nothing changes.
        if (kind == "other")
            key = SecretBuffer(QByteArray(32, 'k').constData(), 32);
        else if (kind == "short")
            key = SecretBuffer(first.pickleKey().constData(), 31);
        else if (kind == "damaged")
            pickle.resize(pickle.size() / 2);

        DeviceAccount second;
        QString text;
        // The flag for a published fallback is passed as true, so the check after a failed open
        // can tell whether it was left set. The key is handed over here and must not be used
        // afterwards.
        const bool opened = second.open(pickle, std::move(key), true, &text);
        QCOMPARE(opened, error.isEmpty());
        QCOMPARE(second.isOpen(), opened);
        if (opened) {
            QVERIFY(text.isEmpty());
            // An equal ed25519 key shows that this is the same account and not a newly created
            // one.
            QCOMPARE(CryptoBridge::ed25519Key(second.get()), CryptoBridge::ed25519Key(first.get()));
            QCOMPARE(second.pickleKey().view(), first.pickleKey().view());
            QVERIFY(second.fallbackPublished());
        } else {
            // The error text doubles as the message shown when this check fails.
            QVERIFY2(error == "*" ? !text.isEmpty() : text == error, qPrintable(text));
            QVERIFY(second.pickleKey().isEmpty());
            QVERIFY(!second.fallbackPublished());
        }

        // Closed only now, because the checks above still compare with its keys. Closing must drop
        // the account, its key and the flag together.
        first.close();
        QVERIFY(!first.isOpen());
        QVERIFY(first.pickleKey().isEmpty());
        QVERIFY(!first.fallbackPublished());
        first.markPublished(); // nothing to publish
        QVERIFY(!first.fallbackPublished());
    }

    void storedRepairTimes()
    {
        RepairTimes repairs;
        // A device that has no repair time reads as 0.
        QCOMPARE(repairs.last("A"), qint64(0));
        repairs.restore("A", 5000000);
        QCOMPARE(repairs.last("A"), qint64(5000000));
        // The interval counts from the restored time, just as from a repair granted in this run.
        QVERIFY(!repairs.allow("A", 5000000 + RepairTimes::kIntervalMs - 1));
        QVERIFY(repairs.allow("A", 5000000 + RepairTimes::kIntervalMs));
        // A restore, a refusal and a grant for the same device leave a single record.
        QCOMPARE(repairs.byDevice().size(), 1);
        repairs.clear();
        QVERIFY(repairs.byDevice().isEmpty());
    }
};

QUARNS_TEST_MAIN(TestCryptoState)
#include "tst_cryptostate.moc"
