#include "MessengerPeer.h"
#include "MessengerServiceUsers.h"
#include "TestEnvironment.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatEntry.h"
#include "messenger/CommitHook.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

namespace {

QString g_serviceFolder;
std::atomic<int> g_deviceCommits{0};
std::atomic<int> g_chatCommits{0};

void countCommits(const QString &path, bool committed)
{
    if (!committed)
        return;
    // The service's own files, not those of the test's other devices.
    if (!path.startsWith(g_serviceFolder))
        return;
    if (path.endsWith("/device.bin"))
        ++g_deviceCommits;
    else if (path.contains("/chats/") && !path.endsWith("index.bin"))
        ++g_chatCommits;
}

// The time of the service's paces, the test's to move: no wait of a pace
// ends unless the test lets the time pass.
struct PaceTime {
    qint64 now = 1000000;
    std::map<EventPace *, qint64> dueAt;
};

} // namespace

// What the inbox costs the server and the disk, whatever a server answers,
// and the receipts of one's own messages that come before this computer's
// copy of them.
class TestMessengerInbox : public QObject, private MessengerServiceUsers {
    Q_OBJECT

    std::shared_ptr<PaceTime> time;

    // The service's paces run on the test's clock and timers.
    void takePaceTime()
    {
        time = std::make_shared<PaceTime>();
        const auto t = time;
        svc->setClocks({}, [t] { return t->now; });
        svc->setPaceTimers([t](EventPace &pace) {
            EventPace *p = &pace;
            return EventPace::Timer{[t, p](int ms) { t->dueAt[p] = t->now + ms; },
                                    [t, p] { t->dueAt.erase(p); }};
        });
        // The launcher's own spacing, not the tests' short one.
        svc->setEventSpacing(EventPace::kSpacingMs);
    }
    bool quiet()
    {
        return QTest::qWaitFor([&] { return !svc->receiving(); }, 10000);
    }
    // Time passes up to `to`; a wait that ends on the way fetches (and its
    // answer comes) at its own time.
    bool runTo(qint64 to)
    {
        for (;;) {
            const auto next =
                std::min_element(time->dueAt.begin(), time->dueAt.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; });
            if (next == time->dueAt.end() || next->second > to)
                break;
            time->now = next->second;
            EventPace *pace = next->first;
            time->dueAt.erase(next);
            pace->due();
            if (!quiet())
                return false;
        }
        time->now = to;
        return true;
    }
    int requestCount(const QByteArray &method, const QString &path) const
    {
        return int(dev->server().requestsTo(method, path).size());
    }
    int listRequests(int userId) const
    {
        int n = 0;
        for (const DevRequest &r : dev->server().requestsTo("GET", "/api/messenger/devices")) {
            if (r.query.queryItemValue("user_id") == QString::number(userId))
                ++n;
        }
        return n;
    }
    const ChatEntry *entry(int peer, const QString &id) { return svc->history()->find(peer, id); }

private Q_SLOTS:
    void init() { startService(); }
    void cleanup()
    {
        CommitHook::set(nullptr);
        stopService();
        time.reset();
    }

    // A relay that says "more" on every inbox page, with one item of its
    // own each time: an item this device handled before, a receipt from a
    // device that does not exist, or a text from one. Its pages go in the
    // pace of the channel's announcements: the first ones at once, then
    // spaced (30 s cost a page per spacing at most), and the sender's
    // device list that came back without that device is not asked again
    // for each page. What changes nothing writes nothing. A friend's real
    // message still shows within a few spacings.
    void endlessMoreIsPaced_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("an item handled before") << "handled";
        QTest::newRow("a receipt from a device that does not exist") << "receipt";
        QTest::newRow("a text from a device that does not exist") << "text";
    }
    void endlessMoreIsPaced()
    {
        QFETCH(QString, item);
        struct Relay {
            bool on = false;
            QJsonObject handled; // the first real item the relay saw
            qint64 nextId = 900000000;
            int pages = 0;
        };
        auto relay = std::make_shared<Relay>();
        area->setInboxTamper([relay, item, peer = peerId](int, QJsonObject &reply) {
            QJsonArray items = reply.value("items").toArray();
            if (relay->handled.isEmpty() && !items.isEmpty())
                relay->handled = items.first().toObject();
            if (!relay->on)
                return;
            ++relay->pages;
            QJsonObject extra = relay->handled;
            if (item != "handled") {
                extra = {{"id", double(relay->nextId++)},
                         {"from_user_id", peer},
                         {"to_user_id", extra.value("to_user_id")},
                         {"from_device_id", "NO-SUCH-DEVICE"},
                         {"message_id", QString("relay-%1").arg(relay->nextId)},
                         {"kind", item},
                         {"type", 1},
                         {"body", "AAAA"},
                         {"created_at", extra.value("created_at")}};
            }
            items.append(extra);
            reply.insert("items", items);
            reply.insert("more", true);
        });
        takePaceTime();
        auto phone = makePeer();
        QVERIFY(phone);
        QVERIFY(startReady());
        QVERIFY(quiet());
        const QString first = phone->sendText(me, "first");
        QVERIFY(!first.isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_VERIFY(svc->history()->contains(peerId, first));
        QVERIFY(quiet());
        QVERIFY(!relay->handled.isEmpty());

        // Every page from now on says there is more.
        relay->on = true;
        dev->server().clearRequests();
        g_serviceFolder = svc->storageDir() + "/";
        g_deviceCommits = 0;
        g_chatCommits = 0;
        CommitHook::set(&countCommits);
        const qint64 start = time->now;
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QVERIFY2(quiet(), "the pages stop for the pace");
        QVERIFY(runTo(start + 15000));
        const int halfway = requestCount("GET", "/api/messenger/inbox");
        QVERIFY2(halfway <= 15000 / MessengerService::kInboxEventSpacingMs + 3,
                 qPrintable(QString("%1 pages in 15 s").arg(halfway)));

        // A friend writes meanwhile: the message shows within a few
        // spacings of the pace.
        const QString real = phone->sendText(me, "are you there?");
        QVERIFY(!real.isEmpty());
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QVERIFY(quiet());
        QVERIFY(runTo(time->now + 4 * MessengerService::kInboxEventSpacingMs + 500));
        QVERIFY(svc->history()->contains(peerId, real));
        QVERIFY(runTo(start + 30000));
        CommitHook::set(nullptr);

        const int pages = requestCount("GET", "/api/messenger/inbox");
        const int lists = listRequests(peerId);
        const int acks = requestCount("POST", "/api/messenger/inbox/ack");
        const QString counts = QString("%1 pages, %2 lists, %3 acknowledgements, %4 device and "
                                       "%5 chat writes")
                                   .arg(pages)
                                   .arg(lists)
                                   .arg(acks)
                                   .arg(g_deviceCommits.load())
                                   .arg(g_chatCommits.load());
        qInfo().noquote() << counts;
        // One page per spacing at most, besides the first few that go at
        // once and the one the friend's message brought.
        const int budget = 30000 / MessengerService::kInboxEventSpacingMs + 4;
        QVERIFY2(pages >= 3 && pages <= budget, qPrintable(counts));
        QCOMPARE(pages, relay->pages);
        QVERIFY2(acks <= pages, qPrintable(counts));
        // The list that lacked the device answers for it; the friend's
        // message (a device known) asks for none.
        QVERIFY2(lists <= 1, qPrintable(counts));
        if (item == "handled") {
            // Only the friend's message changed anything.
            QVERIFY2(g_deviceCommits <= 1 && g_chatCommits <= 1, qPrintable(counts));
        } else {
            QVERIFY2(g_deviceCommits <= pages, qPrintable(counts));
            QVERIFY2(g_chatCommits <= (item == "text" ? pages : 1), qPrintable(counts));
        }
        QVERIFY(svc->transportReady());
    }

    // Once the relay stops saying "more", a backlog still comes in at once:
    // a page that brought new messages is followed by the next without a
    // wait of the pace.
    void backlogComesInAtOnce()
    {
        takePaceTime();
        auto phone = makePeer();
        QVERIFY(phone);
        QVERIFY(startReady());
        QVERIFY(quiet());
        QStringList ids;
        for (int i = 0; i < 230; ++i) {
            ids.append(phone->sendText(me, QString("backlog %1").arg(i)));
            QVERIFY(!ids.last().isEmpty());
        }
        dev->server().clearRequests();
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        // No time of the pace passes: every page goes at once.
        QVERIFY(QTest::qWaitFor(
            [&] { return svc->history()->contains(peerId, ids.last()) && !svc->receiving(); },
            30000));
        for (const QString &id : std::as_const(ids))
            QVERIFY(svc->history()->contains(peerId, id));
        QCOMPARE(requestCount("GET", "/api/messenger/inbox"), 3);
    }

    // A friend's quick replies, one every half second: each shows as it is
    // announced. The acknowledgement of each page is no fetch of the pace's
    // budget, which would otherwise space a quick conversation from its
    // eleventh reply on.
    void quickRepliesShowAtOnce()
    {
        takePaceTime();
        auto phone = makePeer();
        QVERIFY(phone);
        QVERIFY(startReady());
        QVERIFY(quiet());
        for (int i = 0; i < 16; ++i) {
            QVERIFY(runTo(time->now + 500));
            const QString id = phone->sendText(me, QString("quick %1").arg(i));
            QVERIFY(!id.isEmpty());
            svc->handleWsMessage({{"type", "messenger_inbox"}});
            QVERIFY(quiet());
            QVERIFY2(svc->history()->contains(peerId, id),
                     qPrintable(QString("reply %1 waits for the pace").arg(i)));
        }
    }

    // Ben writes on his first computer while his second has the chat open:
    // the peer's receipt may come before the second computer's copy of the
    // message. It is kept and marks the copy once that comes, also when the
    // copy comes only after a restart.
    void receiptBeforeTheCopy_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("copy comes in this run") << false;
        QTest::newRow("copy comes after a restart") << true;
    }
    void receiptBeforeTheCopy()
    {
        QFETCH(bool, restart);
        auto phone = makePeer();
        QVERIFY(phone);
        MessengerPeer laptop(dev->server(), me, dir->filePath("laptop"));
        QVERIFY(laptop.registerDevice());
        QVERIFY(startReady());
        svc->openChat(peerId);

        const QString id = laptop.sendTextAsAccount(peerId, "written on the laptop");
        QVERIFY(!id.isEmpty());
        // The peer took it: the receipt reaches every computer of the
        // account, before this one fetched its copy.
        svc->handleWsMessage(
            {{"type", "messenger_delivered"}, {"message_id", id}, {"to_user_id", peerId}});
        QVERIFY(!svc->history()->contains(peerId, id));
        if (restart) {
            svc->stop();
            QVERIFY(startReady());
            svc->openChat(peerId);
        } else {
            svc->handleWsMessage({{"type", "messenger_inbox"}});
        }
        QTRY_VERIFY(svc->history()->contains(peerId, id));
        const ChatEntry *copy = entry(peerId, id);
        QVERIFY(copy->mine);
        QCOMPARE(copy->state, QString("delivered"));
        QCOMPARE(svc->history()->deliveredMarkCount(), 0);

        // A receipt for a message that is here applies at once and keeps
        // nothing.
        const QString second = laptop.sendTextAsAccount(peerId, "and another");
        svc->handleWsMessage({{"type", "messenger_inbox"}});
        QTRY_VERIFY(svc->history()->contains(peerId, second));
        QCOMPARE(entry(peerId, second)->state, QString("sent"));
        svc->handleWsMessage(
            {{"type", "messenger_delivered"}, {"message_id", second}, {"to_user_id", peerId}});
        QCOMPARE(entry(peerId, second)->state, QString("delivered"));
        QCOMPARE(svc->history()->deliveredMarkCount(), 0);
    }

    // A Retry of a message that perhaps left before the launcher closed
    // keeps it one that may have left until its new post is handed over:
    // closed in that moment, it reads "Perhaps not sent" again after the
    // restart, never "Not sent".
    void retryOfAPerhapsSentMessageClosedBeforeItsPost()
    {
        auto phone = makePeer();
        QVERIFY(phone);
        QVERIFY(startReady());
        ChatEntry e;
        e.id = MessengerCrypto::newMessageId();
        e.kind = "text";
        e.mine = true;
        e.at = QDateTime::currentMSecsSinceEpoch();
        e.body = e.raw = "did this leave?";
        e.state = "failed";
        e.error = "unconfirmed";
        svc->history()->append(peerId, e);
        svc->history()->flush();

        // The delivery waits for the peer's device list: its post is not
        // handed over.
        DevOverride held;
        held.hold = true;
        dev->server().setOverride("GET", "/api/messenger/devices*", held);
        auto release = qScopeGuard([&] {
            dev->server().clearOverrides();
            dev->server().releaseHeld();
        });
        svc->openChat(peerId);
        QTRY_VERIFY(svc->available());
        dev->server().clearRequests();
        svc->retry(e.id);
        QCOMPARE(entry(peerId, e.id)->state, QString("sending"));
        QTRY_VERIFY(dev->server().heldCount("GET", "/api/messenger/devices*") >= 1);
        QCOMPARE(requestCount("POST", "/api/messenger/send"), 0);
        svc->stop();
        release.dismiss();
        dev->server().clearOverrides();
        dev->server().releaseHeld();

        QVERIFY(startReady());
        svc->openChat(peerId);
        const ChatEntry *after = entry(peerId, e.id);
        QVERIFY(after);
        QCOMPARE(after->state, QString("failed"));
        QCOMPARE(after->error, QString("unconfirmed"));
    }
};

QTEST_MAIN(TestMessengerInbox)
#include "tst_messengerinbox.moc"
