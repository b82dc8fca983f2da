/*
 * Runs an InboxService against the server of a CommunityFixture and checks both sides of the
 * exchange: the requests that server recorded and the values the inbox shows afterwards. The usual
 * path is to prepare the reply, start the inbox, wait for its changed signal and then read its
 * getters. The reply has to be in place before start, which sends the first request. The throttle
 * is tested with a clock moved by hand, while polling and the pacing of announcements run in real
 * time. Each test builds its own fixture and inbox, so no counts carry over.
 */
#include "CommunityFixture.h"
#include "TestEnvironment.h"

#include "services/InboxService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>

// The inbox: when it asks, what it keeps, and what it forgets at sign-out.
class TestInboxService : public QObject {
    Q_OBJECT

    struct Clock {
        // In milliseconds; it moves only when a test adds to it.
        qint64 now = 1000000;
    };
    // The lambda keeps a reference, so the inbox may ask for the time only while the Clock exists.
    // The tests stop the inbox before the Clock goes out of scope.
    static void useClock(InboxService &inbox, Clock &clock)
    {
        inbox.setClock([&clock] { return clock.now; });
    }
    // Counts what reached the server, not what the inbox meant to send; clearRequests sets it back
    // to zero.
    static int inboxRequests(CommunityFixture &f)
    {
        return int(f.dev->requestsTo("GET", "/api/inbox").size());
    }

private Q_SLOTS:
    void readsTheInbox_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("forum");
        QTest::addColumn<int>("total");

        const QJsonObject counts{{"support", 1}, {"staff", 2}, {"comments", 4}};
        QJsonObject withNull = counts;
        withNull.insert("forum", QJsonValue::Null);
        QJsonObject withThree = counts;
        withThree.insert("forum", 3);
        QJsonObject withZero = counts;
        withZero.insert("forum", 0);
        // Null is told apart from zero: it reads as -1, yet the total stays 1 + 2 + 4 = 7, so the
        // -1 is not added in.
        QTest::newRow("forum null") << withNull << -1 << 7;
        QTest::newRow("forum 3") << withThree << 3 << 10;
        QTest::newRow("forum 0") << withZero << 0 << 7;
        // A key that is absent reads as 0, unlike an explicit null.
        QTest::newRow("forum missing") << counts << 0 << 7;
        QTest::newRow("empty reply") << QJsonObject() << 0 << 0;
    }
    void readsTheInbox()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, forum);
        QFETCH(int, total);
        CommunityFixture f;
        f.dev->setOverride("GET", "/api/inbox", DevOverride{200, reply});
        InboxService inbox;
        QSignalSpy changed(&inbox, &InboxService::changed);
        inbox.start();
        QVERIFY(changed.wait());
        QCOMPARE(inbox.forumCount(), forum);
        QCOMPARE(inbox.total(), total);
        // toInt gives 0 for an absent key, so this also holds for the empty reply.
        QCOMPARE(inbox.supportCount(), reply.value("support").toInt());
        QCOMPARE(inbox.commentCount(), reply.value("comments").toInt());
        inbox.stop();
    }

    void itemsFromTheServer()
    {
        CommunityFixture f;
        const QJsonArray items{
            QJsonObject{{"kind", "server"},
                        {"reference", "T-1"},
                        {"subject", "<i>Whitelist</i>"},
                        {"server", "EU"},
                        {"url", "https://support.example.com/T-1"},
                        {"at", "2024-05-01T10:30:00Z"}},
            QJsonObject{{"kind", "answer"}, {"reference", "T-2"}, {"at", "yesterday"}},
        };
        f.area.setInbox(f.me.id, {{"items", items},
                                  {"staff", 3},
                                  {"staffUrl", "https://support.example.com/staff"},
                                  {"forum", 2},
                                  {"forumUrl", "https://forum.example.com/n"},
                                  {"comments", 1}});
        InboxService inbox;
        QSignalSpy changed(&inbox, &InboxService::changed);
        inbox.start();
        QVERIFY(changed.wait());
        QCOMPARE(inbox.items().size(), 2);
        const QVariantMap first = inbox.items()[0].toMap();
        // Markup arrives as plain characters, neither stripped nor interpreted.
        QCOMPARE(first.value("subject").toString(), "<i>Whitelist</i>");
        QCOMPARE(first.value("kind").toString(), "server");
        QCOMPARE(first.value("at").toDateTime(),
                 QDateTime(QDate(2024, 5, 1), QTime(10, 30), Qt::UTC));
        const QVariantMap second = inbox.items()[1].toMap();
        QCOMPARE(second.value("subject").toString(), QString());
        QVERIFY(!second.value("at").toDateTime().isValid());
        QCOMPARE(inbox.staffUrl(), "https://support.example.com/staff");
        QCOMPARE(inbox.forumUrl(), "https://forum.example.com/n");
        // Support is absent and counts as 0, and the two items add nothing of their own.
        QCOMPARE(inbox.total(), 3 + 2 + 1);

        // Sign-out forgets everything, also when already stopped.
        inbox.stop();
        // One signal came from the reply and one from stop.
        QCOMPARE(changed.count(), 2);
        QVERIFY(inbox.items().isEmpty());
        QCOMPARE(inbox.forumCount(), -1);
        QCOMPARE(inbox.total(), 0);
        QVERIFY(inbox.staffUrl().isEmpty());
        inbox.stop();
        // Stopping again signals again, although there was nothing left to forget.
        QCOMPARE(changed.count(), 3);
    }

    void throttleAndChannel()
    {
        CommunityFixture f;
        InboxService inbox;
        Clock clock;
        useClock(inbox, clock);
        QSignalSpy changed(&inbox, &InboxService::changed);

        // Nothing is asked before sign-in.
        inbox.refresh();
        inbox.handleWsMessage({{"type", "inbox"}});
        QCOMPARE(inboxRequests(f), 0);

        inbox.start();
        QVERIFY(changed.wait());
        QCOMPARE(inboxRequests(f), 1);

        // Two seconds later: skipped and not scheduled for later.
        clock.now += 2000;
        inbox.refresh();
        QCOMPARE(f.replies.count(), 1);
        // The channel's notice goes out at once, inside the five seconds.
        inbox.handleWsMessage({{"type", "inbox"}});
        // The hand-moved clock stands still here, so only a request that ignores the throttle can
        // bring this signal.
        QVERIFY(changed.wait());
        QCOMPARE(inboxRequests(f), 2);
        // Other message types are not the inbox's.
        clock.now += 10000;
        inbox.handleWsMessage({{"type", "Inbox"}});
        inbox.handleWsMessage({{"type", "friend_removed"}});
        QCOMPARE(f.replies.count(), 2);

        clock.now += 4999;
        inbox.refresh();
        QVERIFY(f.waitForReplies(3));
        // The boundary: 4999 ms after the last request a refresh is dropped, and one more
        // millisecond makes it 5000, which is enough. Only the second refresh adds a request, the
        // fourth in all.
        clock.now += 4999;
        inbox.refresh();
        clock.now += 1;
        inbox.refresh();
        QVERIFY(f.waitForReplies(4));
        QCOMPARE(inboxRequests(f), 4);
        inbox.stop();
        inbox.refresh();
        // A minute is far beyond the throttle, so it is the stop that keeps this refresh from
        // asking.
        clock.now += 60000;
        inbox.refresh();
        QCOMPARE(inboxRequests(f), 4);
    }

    // The channel's announcements are paced: 200 at once cost two requests
    // (one at once, one after them), a stream of them one per spacing and
    // one after the last, which reads the last change.
    void announcementsArePaced()
    {
        constexpr int kSpacing = 300;
        CommunityFixture f;
        InboxService inbox;
        inbox.setEventSpacing(kSpacing);
        QSignalSpy changed(&inbox, &InboxService::changed);
        inbox.start();
        QVERIFY(changed.wait());
        QTRY_VERIFY(!inbox.isFetching());
        // Drops the request made by start, so that the counts below begin at zero.
        f.dev->clearRequests();

        // The event loop does not turn inside this loop, so no reply can arrive between the
        // announcements. The first one sends a request and the other 199 share a single follow-up.
        for (int i = 0; i < 200; ++i)
            inbox.handleWsMessage({{"type", "inbox"}});
        QVERIFY(inbox.isFetching());
        // isFetching has to stay true through the pause before the follow-up; otherwise this wait
        // would end after the first reply and count one request.
        QTRY_VERIFY(!inbox.isFetching());
        QCOMPARE(inboxRequests(f), 2);

        // A stream, 20 a second, from a server that answers each request
        // before the next announcement comes.
        f.dev->clearRequests();
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        while (clock.elapsed() < 1500) {
            inbox.handleWsMessage({{"type", "inbox"}});
            ++sent;
            QTest::qWait(50);
        }
        // The change is made after the stream and announced once, so only a request sent after
        // that last announcement can read the 4 checked below.
        f.area.setInbox(f.me.id, {{"support", 4}});
        inbox.handleWsMessage({{"type", "inbox"}});
        const qint64 last = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(!inbox.isFetching(), 10000);
        // The upper bound grows with the time really spent: at 1500 ms it is 2 + 1500 / 300 = 7
        // requests, for roughly 30 announcements.
        QVERIFY2(inboxRequests(f) >= 2 && inboxRequests(f) <= 2 + last / kSpacing,
                 qPrintable(QString("%1 requests for %2 announcements in %3 ms")
                                .arg(inboxRequests(f))
                                .arg(sent + 1)
                                .arg(last)));
        QCOMPARE(inbox.supportCount(), 4);
        inbox.stop();
        QVERIFY(!inbox.isFetching());
    }

    // Without an injected clock the spacing runs on the process's monotonic
    // timer (setting the system clock back cannot hold the inbox back).
    void defaultClockSpacesRequests()
    {
        CommunityFixture f;
        InboxService inbox;
        QSignalSpy changed(&inbox, &InboxService::changed);
        inbox.start();
        QVERIFY(changed.wait());
        // No clock is set here, and both calls come right after the first reply, well inside the
        // five seconds.
        inbox.refresh();
        inbox.refresh();
        QCoreApplication::processEvents();
        QCOMPARE(inboxRequests(f), 1);
        inbox.stop();
    }

    void pollsWhileSignedIn()
    {
        CommunityFixture f;
        InboxService inbox;
        QCOMPARE(inbox.pollInterval(), 60000);
        Clock clock;
        useClock(inbox, clock);
        // The poll timer runs in real time but its requests obey the throttle, which reads the
        // hand-moved clock. Polls come to nothing until the clock is moved by 6000, and after the
        // second request it stands still again, which keeps the count at two.
        inbox.setPollInterval(50);
        QSignalSpy changed(&inbox, &InboxService::changed);
        inbox.start();
        QVERIFY(changed.wait());
        clock.now += 6000;
        QVERIFY(changed.wait());
        QCOMPARE(inboxRequests(f), 2);
        inbox.stop();
        clock.now += 6000;
        // Three poll intervals pass with the throttle already open, so a timer still running would
        // show up as a third request.
        QTest::qWait(150);
        QCOMPARE(inboxRequests(f), 2);
    }

    void repliesOfAnEarlierSessionAreDropped()
    {
        CommunityFixture f;
        f.area.setInbox(f.me.id, {{"support", 5}});
        InboxService inbox;
        QSignalSpy changed(&inbox, &InboxService::changed);
        DevOverride slow;
        slow.delayMs = 200;
        // Only the first request is delayed; the one from the second start is answered at once and
        // overtakes it.
        slow.times = 1;
        f.dev->setOverride("GET", "/api/inbox", slow);
        inbox.start();
        inbox.stop();
        // A new sign-in before the old reply arrives.
        inbox.start();
        QVERIFY(f.waitForReplies(2));
        QCoreApplication::processEvents();
        // stop, then the new session's reply; the late one changed nothing.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(inbox.supportCount(), 5);
        inbox.stop();

        // A failed request keeps what is shown and says nothing.
        InboxService kept;
        QSignalSpy keptChanged(&kept, &InboxService::changed);
        kept.start();
        QVERIFY(keptChanged.wait());
        f.dev->setOverride("GET", "/api/inbox", DevOverride{500, {{"message", "down"}}});
        // A channel message is used because a refresh this soon after the first reply would be
        // throttled.
        kept.handleWsMessage({{"type", "inbox"}});
        // Two replies belong to the first inbox, one to the start of this one, and the fourth is
        // the failure.
        QVERIFY(f.waitForReplies(4));
        QCOMPARE(keptChanged.count(), 1);
        QCOMPARE(kept.supportCount(), 5);
        kept.stop();
    }
};

QUARNS_TEST_MAIN(TestInboxService)
#include "tst_inboxservice.moc"
