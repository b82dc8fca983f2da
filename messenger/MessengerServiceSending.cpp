// Sending: the check of a new message, the queue with one delivery at a
// time (each a MessageDelivery of its own), retry, typing and the session
// repair.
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
    m_history->flushAsync();
    m_deliveries.enqueue(e.id, m_chatUserId);
    pumpQueue();
    return true;
}

void MessengerService::pumpQueue()
{
    if (m_sending || m_resendTimer.isActive() || !m_setup->ready() || !m_setup->crypto())
        return;
    const std::shared_ptr<OutgoingDelivery> next = m_deliveries.startNext();
    if (!next)
        return;
    MessageDelivery::Wiring wiring;
    wiring.device = m_setup;
    wiring.history = m_history;
    wiring.ownUserId = m_ownUserId;
    wiring.post = [this](const QString &path, const QJsonObject &body, Reply reply) {
        post(path, body, std::move(reply));
    };
    auto *delivery = new MessageDelivery(next, std::move(wiring), this);
    m_sending = delivery;
    connect(delivery, &MessageDelivery::refused, this, &MessengerService::onDeliveryRefused);
    connect(delivery, &Job::ended, this,
            [this, delivery](Job::Status outcome) { onDeliveryEnded(delivery, outcome); });
    delivery->start();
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
    if (delivery != m_sending)
        return; // let go already (the service stopped)
    m_sending = nullptr;
    delivery->deleteLater();
    if (outcome == Job::Status::Failed &&
        delivery->failureText() == QLatin1String(MessageDelivery::kUnanswered)) {
        m_deliveries.finish(false, false);
        // Still unknown (no confirmation came meanwhile): it goes again,
        // first in line, after a wait.
        const ChatEntry *entry = m_history->find(delivery->peer(), delivery->messageId());
        if (entry && entry->mine && entry->state == QLatin1String("sending")) {
            m_deliveries.putBack(*delivery->record());
            m_resendTimer.start(m_resendDelay.next());
        }
        pumpQueue();
        return;
    }
    // The message is settled: the next one without an answer waits the
    // shortest time again.
    if (outcome != Job::Status::Cancelled)
        m_resendDelay.reset();
    if (outcome == Job::Status::Failed &&
        delivery->failureText() == QLatin1String("device_not_bound")) {
        m_refusedUnbound.append(*delivery->record());
        // The removal may be known already.
        if (m_setup->setupError() == QLatin1String("device_removed"))
            markRefusedAsRemoved();
    }
    // The friendship ended (on another computer of the account, say): the
    // friends list shown is out of date.
    if (outcome == Job::Status::Failed && delivery->failureText() == QLatin1String("not_friends"))
        Q_EMIT friendshipRefused();
    m_deliveries.finish(outcome == Job::Status::Succeeded, delivery->confirmed());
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
    m_history->update(m_chatUserId, messageId, [](ChatEntry &e) {
        e.state = QStringLiteral("sending");
        e.error.clear();
    });
    m_deliveries.enqueue(messageId, m_chatUserId);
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
    if (m_sending && m_sending->peer() == peer &&
        m_sending->step() == OutgoingDelivery::Step::Devices) {
        const ChatEntry *current = m_history->find(peer, m_sending->messageId());
        if (current && resends.first().at < current->at) {
            m_deliveries.putBack(*m_sending->record());
            // Ends the run; the queue goes on with the first one sent again.
            m_sending->cancel();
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
