// Sending: the check of a new message, the queue with one delivery per chat
// at a time (each a MessageDelivery of its own), what a message that waits
// for an answer says, retry, typing and the session repair.
#include "messenger/MessengerService.h"

#include "core/Log.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/MessageDelivery.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"
#include "network/WebSocketClient.h"

#include <sodium.h>

#include <algorithm>

bool MessengerService::send(const QString &text, const QString &linkMarker)
{
    const QString t = text.trimmed();
    if (m_chatUserId <= 0 || t.isEmpty())
        return false;
    const auto reject = [this](const QString &code) {
        Q_EMIT sendRejected(code);
        return false;
    };
    if (!available())
        return reject(unavailableCode());
    const StrippedText stripped = m_filter.stripLinks(t, linkMarker);
    // The text that is sent is the stripped one; the receiver judges that.
    if (stripped.text.size() > kMaxLength)
        return reject(QStringLiteral("too_long"));
    if (!m_filter.match(t).blocked.isEmpty()) {
        post(QStringLiteral("/api/messenger/filter-hit"), {},
             [this](bool ok, int, const QJsonObject &r) {
                 if (ok && r.value(QLatin1String("muted")).toBool(false))
                     refreshNow();
             });
        return reject(QStringLiteral("blocked"));
    }
    ChatEntry e;
    e.id = MessengerCrypto::newMessageId();
    e.kind = QStringLiteral("text");
    e.mine = true;
    e.at = nowMs();
    e.body = e.raw = stripped.text;
    e.state = QStringLiteral("sending");
    m_history->append(m_chatUserId, e);
    m_deliveries.enqueue(e.id, m_chatUserId);
    pumpQueue();
    // Written now, unless the delivery came to its post at once and wrote
    // it already, with the mark that it may have left.
    m_history->flushAsync();
    return true;
}

void MessengerService::pumpQueue()
{
    if (!m_setup->ready() || !m_setup->crypto())
        return;
    const qint64 now = monotonicMs();
    while (const std::shared_ptr<OutgoingDelivery> next = m_deliveries.startNext(now)) {
        MessageDelivery::Wiring wiring;
        wiring.device = m_setup;
        wiring.history = m_history;
        wiring.ownUserId = m_ownUserId;
        wiring.post = [this](const QString &path, const QJsonObject &body, Reply reply) {
            post(path, body, std::move(reply));
        };
        auto *delivery = new MessageDelivery(next, std::move(wiring), this);
        m_sending.append(delivery);
        connect(delivery, &MessageDelivery::refused, this, &MessengerService::onDeliveryRefused);
        connect(delivery, &MessageDelivery::handedOver, this,
                [this, delivery] { onHandedOver(delivery); });
        // Prepared: the next chat's message may start, once this step is
        // done.
        connect(delivery, &MessageDelivery::stepChanged, this, [this](OutgoingDelivery::Step step) {
            if (step == OutgoingDelivery::Step::Posting)
                QMetaObject::invokeMethod(this, &MessengerService::pumpQueue, Qt::QueuedConnection);
        });
        connect(delivery, &Job::ended, this,
                [this, delivery](Job::Status outcome) { onDeliveryEnded(delivery, outcome); });
        delivery->start();
    }
    // A chat whose message waits to go again wakes the queue when it may.
    const qint64 next = m_deliveries.nextStart();
    if (next > 0)
        m_resendTimer.start(int(std::clamp<qint64>(next - now, 0, m_resendDelay.longestMs())));
    else
        m_resendTimer.stop();
}

MessageDelivery *MessengerService::sendingTo(int peer) const
{
    for (MessageDelivery *delivery : m_sending) {
        if (delivery->peer() == peer)
            return delivery;
    }
    return nullptr;
}

void MessengerService::onHandedOver(MessageDelivery *delivery)
{
    const std::shared_ptr<OutgoingDelivery> &record = delivery->record();
    if (record->postedAt > 0)
        return;
    record->postedAt = monotonicMs();
    if (!m_stillTryingTimer.isActive())
        m_stillTryingTimer.start(m_stillTryingMs);
}

void MessengerService::tellStillTrying()
{
    const qint64 now = monotonicMs();
    qint64 next = 0;
    bool told = false;
    m_deliveries.forEachUnsettled([&](OutgoingDelivery &d) {
        if (d.postedAt <= 0 || d.toldStillTrying)
            return;
        const qint64 due = d.postedAt + m_stillTryingMs;
        if (due > now) {
            next = next == 0 ? due : std::min(next, due);
            return;
        }
        d.toldStillTrying = true;
        told = m_history->update(d.peer, d.messageId, [](ChatEntry &e) {
            if (e.state == QLatin1String("sending") && e.error == QLatin1String("unanswered"))
                e.error = QStringLiteral("still_trying");
        }) || told;
    });
    if (told)
        m_history->flushAsync();
    if (next > 0)
        m_stillTryingTimer.start(int(next - now));
}

void MessengerService::onDeliveryRefused(const QString &code)
{
    if (code == QLatin1String("device_not_bound")) {
        m_setup->notBound();
    } else if (code == QLatin1String("muted") || code == QLatin1String("banned") ||
               code == QLatin1String("disabled") || code == QLatin1String("age_required")) {
        refreshNow();
    } else if (code == QLatin1String("peer_not_ready")) {
        setPeerReady(0);
    }
}

void MessengerService::onDeliveryEnded(MessageDelivery *delivery, Job::Status outcome)
{
    if (!m_sending.removeOne(delivery))
        return; // let go already (the service stopped)
    delivery->deleteLater();
    const std::shared_ptr<OutgoingDelivery> &record = delivery->record();
    if (outcome == Job::Status::Failed &&
        delivery->failureText() == QLatin1String(MessageDelivery::kUnanswered)) {
        m_deliveries.finish(record, false, false);
        // Still unknown (no confirmation came meanwhile): it goes again,
        // first of its chat, after a wait that grows while no answer comes.
        const ChatEntry *entry = m_history->find(delivery->peer(), delivery->messageId());
        if (entry && entry->mine && entry->state == QLatin1String("sending")) {
            OutgoingDelivery again = *record;
            RetryDelay wait = m_resendDelay;
            wait.reset();
            for (int i = 0; i < again.unansweredPosts; ++i)
                wait.next();
            again.notBefore = monotonicMs() + wait.next();
            ++again.unansweredPosts;
            m_deliveries.putBack(again);
        }
        pumpQueue();
        return;
    }
    if (outcome == Job::Status::Failed &&
        delivery->failureText() == QLatin1String("device_not_bound")) {
        m_refusedUnbound.append(*record);
        // The removal may be known already.
        if (m_setup->setupError() == QLatin1String("device_removed"))
            markRefusedAsRemoved();
    }
    // The friendship ended (on another computer of the account, say): the
    // friends list shown is out of date.
    if (outcome == Job::Status::Failed && delivery->failureText() == QLatin1String("not_friends"))
        Q_EMIT friendshipRefused();
    m_deliveries.finish(record, outcome == Job::Status::Succeeded, delivery->confirmed());
    pumpQueue();
}

QString MessengerService::unavailableCode() const
{
    if (sendLock() == QLatin1String("muted"))
        return QStringLiteral("muted");
    if (m_setup->setupError() == QLatin1String("device_removed"))
        return QStringLiteral("device_removed");
    return QStringLiteral("not_available");
}

void MessengerService::retry(const QString &messageId)
{
    if (m_chatUserId <= 0)
        return;
    const ChatEntry *entry = m_history->find(m_chatUserId, messageId);
    if (!entry || !entry->mine || entry->state != QLatin1String("failed"))
        return;
    // A Retry that cannot send says why, as a refused message does.
    if (!available()) {
        Q_EMIT sendRejected(unavailableCode());
        return;
    }
    // Perhaps sent before the launcher closed: the peer may have it. It goes
    // again under its id (a device that has it drops the copy), keeps its
    // time and place, and stays one that may have left.
    const bool mayHaveLeft = entry->error == QLatin1String("unconfirmed");
    m_history->update(m_chatUserId, messageId, [mayHaveLeft](ChatEntry &e) {
        e.state = QStringLiteral("sending");
        e.error = mayHaveLeft ? QStringLiteral("unanswered") : QString();
    });
    m_deliveries.enqueue(messageId, m_chatUserId, mayHaveLeft, mayHaveLeft);
    pumpQueue();
}

void MessengerService::sendAgain(int peer)
{
    // In the order the server took them first.
    struct Again {
        QString id;
        qint64 at = 0;
    };
    QList<Again> resends;
    for (const OutgoingDelivery &d : m_deliveries.takeUnconfirmed(peer)) {
        // The message keeps its id: a device that has it already ignores it.
        bool again = false;
        qint64 at = 0;
        m_history->update(peer, d.messageId, [&again, &at](ChatEntry &e) {
            again = e.mine && e.state == QLatin1String("sent");
            at = e.at;
            if (again)
                e.state = QStringLiteral("sending");
        });
        if (again)
            resends.append({d.messageId, at});
    }
    if (resends.isEmpty())
        return;
    std::stable_sort(resends.begin(), resends.end(),
                     [](const Again &a, const Again &b) { return a.at < b.at; });
    for (const Again &a : std::as_const(resends))
        m_deliveries.enqueue(a.id, peer, true);
    // A later message to this peer that is only fetching the device lists
    // (the one whose refusal showed the new device, typically) gives way
    // and goes right after them, so that they arrive in their first order.
    MessageDelivery *sending = sendingTo(peer);
    if (sending && sending->step() == OutgoingDelivery::Step::Devices) {
        const ChatEntry *current = m_history->find(peer, sending->messageId());
        if (current && resends.first().at < current->at) {
            m_deliveries.putBack(*sending->record());
            // Ends the run; the queue goes on with the first one sent again.
            sending->cancel();
            return;
        }
    }
    pumpQueue();
}

void MessengerService::typing()
{
    if (!m_webSocket || m_chatUserId <= 0 || !available())
        return;
    const qint64 now = monotonicMs();
    if (now - m_lastTypingSentAt < kTypingThrottleMs)
        return;
    m_lastTypingSentAt = now;
    m_webSocket->sendTyping(m_chatUserId);
}

void MessengerService::sendControl(int userId, const QString &deviceId)
{
    const int device = m_setup->generation();
    post(
        QStringLiteral("/api/messenger/keys/claim"),
        {{QStringLiteral("user_id"), userId}, {QStringLiteral("device_ids"), QJsonArray{deviceId}}},
        [this, userId, deviceId, device](bool ok, int, const QJsonObject &r) {
            MessengerCrypto *crypto = m_setup->crypto();
            if (!ok || !crypto || device != m_setup->generation())
                return;
            const auto target = crypto->findDevice(userId, deviceId);
            const QJsonObject key =
                r.value(QLatin1String("keys")).toObject().value(deviceId).toObject();
            QString error;
            if (!target || key.isEmpty() || !crypto->startSession(*target, key, &error)) {
                logWarning(
                    QStringLiteral("Messenger: session repair not possible (%1)").arg(error));
                return;
            }
            const QString id = MessengerCrypto::newMessageId();
            QByteArray sealed =
                crypto->sealEnvelope(*target, {{QStringLiteral("kind"), QStringLiteral("dummy")},
                                               {QStringLiteral("mid"), id},
                                               {QStringLiteral("peer"), userId}});
            const auto copy = crypto->encryptFor(*target, sealed);
            wipeBytes(sealed);
            if (!copy) {
                m_setup->save();
                return;
            }
            const QJsonObject body{
                {QStringLiteral("device_id"), crypto->deviceId()},
                {QStringLiteral("message_id"), id},
                {QStringLiteral("to_user_id"), userId},
                {QStringLiteral("kind"), QStringLiteral("control")},
                {QStringLiteral("copies"),
                 QJsonArray{QJsonObject{{QStringLiteral("user_id"), copy->userId},
                                        {QStringLiteral("device_id"), copy->deviceId},
                                        {QStringLiteral("type"), copy->type},
                                        {QStringLiteral("body"), copy->body}}}}};
            m_setup->save([this, body, device](bool saved) {
                if (!m_setup->crypto() || device != m_setup->generation())
                    return;
                // As with a message: the new session is on disk before
                // anything sealed with it leaves.
                if (!saved) {
                    logInfo(QStringLiteral("Messenger: session repair %1")
                                .arg(QStringLiteral("local_storage")));
                    return;
                }
                post(QStringLiteral("/api/messenger/send"), body,
                     [](bool sent, int, const QJsonObject &reply) {
                         logInfo(QStringLiteral("Messenger: session repair %1")
                                     .arg(sent ? QStringLiteral("sent")
                                               : reply.value(QLatin1String("code")).toString()));
                     });
            });
        });
}
