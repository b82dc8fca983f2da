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
        q.finish(first, false, false);
        QVERIFY(!q.isCurrent(first));
        const auto second = q.startNext();
        QVERIFY(second);
        QCOMPARE(second->messageId, QString("b"));
        // A late answer for the first one no longer ends the second.
        q.finish(first, true, false);
        QVERIFY(q.isCurrent(second));
        q.finish(second, true, false);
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
            q.finish(d, d->messageId != "d", d->messageId == "b");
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
        q.finish(first, false, false);
        q.putBack(*first);
        QVERIFY(!q.dropUnanswered("b"));
        const auto again = q.startNext();
        QVERIFY(again);
        QCOMPARE(again->messageId, QString("a"));
        QVERIFY(again->unanswered);
        q.finish(again, false, false);
        q.putBack(*again);
        QVERIFY(q.dropUnanswered("a"));
        QVERIFY(!q.dropUnanswered("a"));
        const auto next = q.startNext();
        QVERIFY(next);
        QCOMPARE(next->messageId, QString("b"));
        QVERIFY(!next->unanswered);
    }

    // A message handed to the server holds only its own chat: another
    // chat's next message may start then (one prepared at a time), its own
    // chat's next one waits until it has ended. A message that waits to go
    // again for want of an answer holds its chat until its time, and only
    // that chat.
    void eachChatInItsOwnOrder()
    {
        DeliveryQueue q;
        q.enqueue("a1", 5);
        q.enqueue("a2", 5);
        q.enqueue("b1", 6);
        q.enqueue("c1", 7);
        const auto a1 = q.startNext(100);
        QCOMPARE(a1->messageId, QString("a1"));
        QVERIFY(!q.startNext(100)); // "a1" is being prepared
        a1->step = OutgoingDelivery::Step::Posting;
        const auto b1 = q.startNext(100);
        QVERIFY(b1);
        QCOMPARE(b1->messageId, QString("b1"));
        b1->step = OutgoingDelivery::Step::Posting;
        const auto c1 = q.startNext(100);
        QVERIFY(c1);
        QCOMPARE(c1->messageId, QString("c1"));
        c1->step = OutgoingDelivery::Step::Posting;
        QVERIFY(!q.startNext(100)); // "a2" waits for "a1"
        QCOMPARE(q.currentOf(5), a1);

        // "a1" gets no answer: it waits until 2100, and "a2" behind it.
        a1->unanswered = true;
        q.finish(a1, false, false);
        OutgoingDelivery later = *a1;
        later.notBefore = 2100;
        q.putBack(later);
        QVERIFY(!q.currentOf(5));
        q.enqueue("b2", 6);
        QVERIFY(!q.startNext(2000));
        QCOMPARE(q.nextStart(), 2100);
        q.finish(b1, true, true);
        const auto b2 = q.startNext(2000);
        QVERIFY(b2);
        QCOMPARE(b2->messageId, QString("b2"));
        b2->step = OutgoingDelivery::Step::Posting;
        const auto again = q.startNext(2100);
        QVERIFY(again);
        QCOMPARE(again->messageId, QString("a1"));
        QCOMPARE(again->notBefore, 0);
        QCOMPARE(q.nextStart(), 0);

        // The server answers again: no chat waits for its time any more.
        again->unanswered = true;
        q.finish(again, false, false);
        later = *again;
        later.notBefore = 9000;
        q.putBack(later);
        QCOMPARE(q.nextStart(), 9000);
        q.endWaits();
        QCOMPARE(q.nextStart(), 0);
        QCOMPARE(q.startNext(2200)->messageId, QString("a1"));
    }

    void unconfirmedAreBounded()
    {
        DeliveryQueue q;
        const int count = int(DeliveryQueue::kMaxUnconfirmed) + 5;
        for (int i = 0; i < count; ++i) {
            q.enqueue(QString::number(i), 5);
            const auto d = q.startNext();
            QVERIFY(d);
            q.finish(d, true, false);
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
            q.finish(d, true, true);
        }
        QCOMPARE(order, (QStringList{"again 1", "again 2", "gave way", "later 1", "later 2"}));
    }

    // A message sent again that failed had been taken by the server: when
    // it is retried, it still goes as one sent again, until it is taken.
    void retriedAfterAFailedResendGoesAsSentAgain()
    {
        DeliveryQueue q;
        q.enqueue("a", 5, true);
        q.finish(q.startNext(), false, false);
        q.enqueue("a", 5);
        auto retried = q.startNext();
        QVERIFY(retried);
        QVERIFY(retried->again);
        q.finish(retried, true, false);
        q.enqueue("a", 5);
        auto later = q.startNext();
        QVERIFY(later);
        QVERIFY(!later->again);
        q.finish(later, false, false);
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
