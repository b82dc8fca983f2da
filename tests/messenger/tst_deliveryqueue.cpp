#include "TestEnvironment.h"

#include "messenger/DeliveryQueue.h"

// The order messages go out in, and which of them go again when the peer's
// devices change.
class TestDeliveryQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneAtATimeInTheOrderWritten()
    {
        DeliveryQueue q;
        QVERIFY(!q.startNext());
        q.enqueue("a", 5);
        q.enqueue("b", 6);
        const auto first = q.startNext();
        QVERIFY(first);
        QCOMPARE(first->messageId, QString("a"));
        QCOMPARE(first->peer, 5);
        QVERIFY(q.isCurrent(first));
        QVERIFY(!q.startNext()); // "a" is still under way
        q.finish(false, false);
        QVERIFY(!q.isCurrent(first));
        const auto second = q.startNext();
        QVERIFY(second);
        QCOMPARE(second->messageId, QString("b"));
        // A late answer for the first one no longer ends the second.
        q.finish(true, false);
        QVERIFY(!q.isCurrent(second));
        QVERIFY(!q.startNext());
    }

    void sentMessagesWaitForTheirConfirmation()
    {
        DeliveryQueue q;
        q.enqueue("a", 5);
        q.enqueue("b", 5);
        q.enqueue("c", 7);
        q.enqueue("d", 5);
        for (int i = 0; i < 4; ++i) {
            const auto d = q.startNext();
            QVERIFY(d);
            // "b" was confirmed before the server's answer, "d" failed.
            q.finish(d->messageId != "d", d->messageId == "b");
        }
        QVERIFY(q.awaits(5));
        QVERIFY(q.awaits(7));
        q.confirm("c");
        QVERIFY(!q.awaits(7));
        const QList<OutgoingDelivery> again = q.takeUnconfirmed(5);
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first().messageId, QString("a"));
        QVERIFY(again.first().step == OutgoingDelivery::Step::Waiting);
        QVERIFY(!q.awaits(5));
    }

    // A message whose post got no answer goes back first in line, marked;
    // the peer's confirmation takes it out (and only such a one).
    void unansweredGoesFirstUntilConfirmed()
    {
        DeliveryQueue q;
        q.enqueue("a", 5);
        q.enqueue("b", 5);
        const auto first = q.startNext();
        QVERIFY(first);
        first->unanswered = true;
        q.finish(false, false);
        q.putBack(*first);
        QVERIFY(!q.dropUnanswered("b"));
        const auto again = q.startNext();
        QVERIFY(again);
        QCOMPARE(again->messageId, QString("a"));
        QVERIFY(again->unanswered);
        q.finish(false, false);
        q.putBack(*again);
        QVERIFY(q.dropUnanswered("a"));
        QVERIFY(!q.dropUnanswered("a"));
        const auto next = q.startNext();
        QVERIFY(next);
        QCOMPARE(next->messageId, QString("b"));
        QVERIFY(!next->unanswered);
    }

    void unconfirmedAreBounded()
    {
        DeliveryQueue q;
        const int count = int(DeliveryQueue::kMaxUnconfirmed) + 5;
        for (int i = 0; i < count; ++i) {
            q.enqueue(QString::number(i), 5);
            QVERIFY(q.startNext());
            q.finish(true, false);
        }
        const QList<OutgoingDelivery> kept = q.takeUnconfirmed(5);
        QCOMPARE(kept.size(), DeliveryQueue::kMaxUnconfirmed);
        QCOMPARE(kept.first().messageId, QString::number(5)); // the oldest went
        QCOMPARE(kept.last().messageId, QString::number(count - 1));
    }

    // Messages sent again went first before the ones written since: they
    // go ahead of them, in their own order, and a delivery that gives way
    // to them follows them.
    void sentAgainGoAheadOfLaterOnes()
    {
        DeliveryQueue q;
        q.enqueue("later 1", 5);
        q.enqueue("later 2", 5);
        q.enqueue("again 1", 5, true);
        q.enqueue("again 2", 5, true);
        OutgoingDelivery gaveWay;
        gaveWay.messageId = "gave way";
        gaveWay.peer = 5;
        gaveWay.attempt = 1;
        gaveWay.step = OutgoingDelivery::Step::Devices;
        gaveWay.claimError = "offline";
        q.putBack(gaveWay);
        QStringList order;
        while (const auto d = q.startNext()) {
            order.append(d->messageId);
            if (d->messageId == "gave way") {
                QCOMPARE(d->attempt, 1);
                QVERIFY(d->step == OutgoingDelivery::Step::Waiting);
                QVERIFY(d->claimError.isEmpty());
            }
            q.finish(true, true);
        }
        QCOMPARE(order, (QStringList{"again 1", "again 2", "gave way", "later 1", "later 2"}));
    }

    // A message sent again that failed had been taken by the server: when
    // it is retried, it still goes as one sent again, until it is taken.
    void retriedAfterAFailedResendGoesAsSentAgain()
    {
        DeliveryQueue q;
        q.enqueue("a", 5, true);
        q.startNext();
        q.finish(false, false);
        q.enqueue("a", 5);
        auto retried = q.startNext();
        QVERIFY(retried);
        QVERIFY(retried->again);
        q.finish(true, false);
        q.enqueue("a", 5);
        auto later = q.startNext();
        QVERIFY(later);
        QVERIFY(!later->again);
        q.finish(false, false);
        q.enqueue("b", 5);
        QVERIFY(!q.startNext()->again);
    }

    void clearingEndsTheCurrentDelivery()
    {
        DeliveryQueue q;
        q.enqueue("a", 5);
        q.enqueue("b", 5);
        const auto current = q.startNext();
        const QList<OutgoingDelivery> waiting = q.takeWaiting();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().messageId, QString("b"));
        QVERIFY(q.isCurrent(current));
        q.clear();
        QVERIFY(!q.isCurrent(current));
        QVERIFY(!q.startNext());
    }
};

QUARNS_TEST_MAIN(TestDeliveryQueue)
#include "tst_deliveryqueue.moc"
