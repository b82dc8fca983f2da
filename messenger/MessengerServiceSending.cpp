// Sending: the check of a new message, the queue, one delivery at a time
// with device lists, sessions and franking, retry, typing and the session
// repair.
#include "messenger/MessengerService.h"

#include "core/Log.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"
#include "network/WebSocketClient.h"

#include <sodium.h>

#include <algorithm>

namespace {

QStringList idsOf(const QList<MessengerCrypto::Device> &devices)
{
    QStringList ids;
    for (const auto &d : devices)
        ids.append(d.deviceId);
    return ids;
}

} // namespace

bool MessengerService::send(const QString &text, const QString &linkMarker)
{
    const QString t = text.trimmed();
    if (m_chatUserId <= 0 || t.isEmpty())
        return false;
    const auto reject = [this](const QString &code) {
        Q_EMIT sendRejected(code);
        return false;
    };
    const QString lock = sendLock();
    if (!lock.isEmpty())
        return reject(lock == QLatin1String("muted") ? lock : QStringLiteral("not_available"));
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
    if (!m_setup->ready() || !m_setup->crypto())
        return;
    if (const Delivery next = m_deliveries.startNext())
        deliver(next);
}

void MessengerService::deliver(const Delivery &delivery)
{
    if (!m_history->find(delivery->peer, delivery->messageId) || !m_setup->crypto()) {
        finishSend(delivery, false, QStringLiteral("lost"), 0);
        return;
    }
    delivery->step = OutgoingDelivery::Step::Devices;
    // Every later step checks that the delivery is still under way with the
    // device it started with.
    const auto alive = deliveryAlive(delivery);
    const int peer = delivery->peer;
    const auto ownDevices = [this, alive, delivery]() {
        if (!alive())
            return;
        if (m_setup->devicesFresh(m_ownUserId)) {
            deliverToDevices(delivery);
            return;
        }
        m_setup->fetchDevices(m_ownUserId, [this, alive, delivery](bool ok) {
            if (!alive())
                return;
            if (ok)
                deliverToDevices(delivery);
            else
                finishSend(delivery, false, QStringLiteral("offline"), 0);
        });
    };
    if (m_setup->devicesFresh(peer)) {
        ownDevices();
        return;
    }
    m_setup->fetchDevices(peer, [this, alive, ownDevices, delivery](bool ok) {
        if (!alive())
            return;
        if (ok)
            ownDevices();
        else
            finishSend(delivery, false, QStringLiteral("offline"), 0);
    });
}

std::function<bool()> MessengerService::deliveryAlive(const Delivery &delivery)
{
    const int device = m_setup->generation();
    return [this, device, delivery]() {
        if (!m_deliveries.isCurrent(delivery))
            return false;
        if (!m_setup->crypto() || device != m_setup->generation()) {
            finishSend(delivery, false, QStringLiteral("lost"), 0);
            return false;
        }
        return true;
    };
}

void MessengerService::deliverToDevices(const Delivery &delivery)
{
    delivery->step = OutgoingDelivery::Step::Sessions;
    delivery->claimError.clear();
    const auto alive = deliveryAlive(delivery);
    ensureSessions(delivery->peer, idsOf(m_setup->crypto()->devicesOf(delivery->peer)),
                   [this, alive, delivery](bool ok, const QString &code) {
                       if (!alive())
                           return;
                       if (!ok)
                           delivery->claimError = code;
                       ensureSessions(m_ownUserId, idsOf(m_setup->crypto()->devicesOf(m_ownUserId)),
                                      [this, alive, delivery](bool, const QString &) {
                                          if (alive())
                                              sealAndPost(delivery);
                                      });
                   });
}

void MessengerService::sealAndPost(const Delivery &delivery)
{
    const QString messageId = delivery->messageId;
    const int peer = delivery->peer;
    MessengerCrypto *crypto = m_setup->crypto();
    const QList<MessengerCrypto::Device> peerDevices = crypto->devicesOf(peer);
    if (peerDevices.isEmpty()) {
        setPeerReady(0);
        finishSend(delivery, false, QStringLiteral("peer_not_ready"), 0);
        return;
    }
    // The text and time as stored when the message was written.
    const ChatEntry *entry = m_history->find(peer, messageId);
    if (!entry) {
        finishSend(delivery, false, QStringLiteral("lost"), 0);
        return;
    }
    const QString raw = entry->raw;
    const qint64 at = entry->at;
    QByteArray fk = MessengerCrypto::randomBytes(32);
    if (fk.size() != 32) {
        wipeBytes(fk);
        finishSend(delivery, false, QStringLiteral("no_randomness"), 0);
        return;
    }
    const QString commitment = MessengerCrypto::hmacBase64(
        fk, MessengerCrypto::frankingMessage(messageId, m_ownUserId, peer, at, raw));
    const QJsonObject payload{{QStringLiteral("kind"), QStringLiteral("text")},
                              {QStringLiteral("mid"), messageId},
                              {QStringLiteral("peer"), peer},
                              {QStringLiteral("ts"), double(at)},
                              {QStringLiteral("body"), raw},
                              {QStringLiteral("fk"), MessengerCrypto::toBase64(fk)}};
    wipeBytes(fk);
    QList<MessengerCrypto::Device> targets = peerDevices;
    targets.append(crypto->devicesOf(m_ownUserId));
    QJsonArray copies;
    bool peerCopy = false;
    for (const MessengerCrypto::Device &target : std::as_const(targets)) {
        if (!crypto->hasSession(target))
            continue; // no session came for it: it gets no copy
        QByteArray sealed = crypto->sealEnvelope(target, payload);
        QString error;
        const auto copy = crypto->encryptFor(target, sealed, &error);
        wipeBytes(sealed);
        if (!copy) {
            logWarning(QStringLiteral("Messenger: could not encrypt for a device (%1)").arg(error));
            continue;
        }
        peerCopy = peerCopy || target.userId == peer;
        copies.append(QJsonObject{{QStringLiteral("user_id"), copy->userId},
                                  {QStringLiteral("device_id"), copy->deviceId},
                                  {QStringLiteral("type"), copy->type},
                                  {QStringLiteral("body"), copy->body}});
    }
    if (!peerCopy) {
        m_setup->save();
        // Nothing would reach the peer: post nothing, say why.
        finishSend(delivery, false,
                   delivery->claimError.isEmpty() ? QStringLiteral("no_session")
                                                  : delivery->claimError,
                   0);
        return;
    }
    delivery->step = OutgoingDelivery::Step::Posting;
    const QJsonObject body{{QStringLiteral("device_id"), crypto->deviceId()},
                           {QStringLiteral("message_id"), messageId},
                           {QStringLiteral("to_user_id"), peer},
                           {QStringLiteral("kind"), QStringLiteral("text")},
                           {QStringLiteral("commitment"), commitment},
                           {QStringLiteral("copies"), copies}};
    // The sessions' new state is on disk before a message sealed with it
    // leaves; a message key is never used twice after a crash.
    const auto alive = deliveryAlive(delivery);
    m_setup->save([this, alive, delivery, body](bool) {
        if (alive())
            postDelivery(delivery, body);
    });
}

void MessengerService::postDelivery(const Delivery &delivery, const QJsonObject &body)
{
    post(QStringLiteral("/api/messenger/send"), body,
         [this, delivery](bool ok, int status, const QJsonObject &r) {
             if (ok) {
                 finishSend(delivery, true, {},
                            qint64(r.value(QLatin1String("created_at")).toDouble(0)));
                 return;
             }
             const QString code = r.value(QLatin1String("code")).toString();
             if (code == QLatin1String("devices_changed") && delivery->attempt < 2 &&
                 m_deliveries.isCurrent(delivery)) {
                 m_setup->markStale(delivery->peer);
                 m_setup->markStale(m_ownUserId);
                 delivery->attempt += 1;
                 deliver(delivery);
                 return;
             }
             if (code == QLatin1String("device_not_bound")) {
                 m_setup->notBound();
             } else if (code == QLatin1String("muted") || code == QLatin1String("banned") ||
                        code == QLatin1String("disabled") ||
                        code == QLatin1String("age_required")) {
                 refreshNow();
             } else if (code == QLatin1String("peer_not_ready")) {
                 setPeerReady(0);
             }
             finishSend(delivery, false, messengerErrorCode(r, status), 0);
         });
}

void MessengerService::ensureSessions(int userId, const QList<QString> &deviceIds,
                                      std::function<void(bool, const QString &)> callback)
{
    const MessengerCrypto *crypto = m_setup->crypto();
    QJsonArray missing;
    for (const QString &id : deviceIds) {
        const auto device = crypto->findDevice(userId, id);
        if (device && !crypto->hasSession(*device))
            missing.append(id);
    }
    if (missing.isEmpty()) {
        callback(true, {});
        return;
    }
    const int device = m_setup->generation();
    post(QStringLiteral("/api/messenger/keys/claim"),
         {{QStringLiteral("user_id"), userId}, {QStringLiteral("device_ids"), missing}},
         [this, userId, device, callback](bool ok, int status, const QJsonObject &r) {
             MessengerCrypto *crypto = m_setup->crypto();
             if (!ok || !crypto || device != m_setup->generation()) {
                 callback(false, messengerErrorCode(r, status));
                 return;
             }
             const QJsonObject keys = r.value(QLatin1String("keys")).toObject();
             for (auto it = keys.begin(); it != keys.end(); ++it) {
                 const auto target = crypto->findDevice(userId, it.key());
                 QString error;
                 if (!target || !crypto->startSession(*target, it.value().toObject(), &error))
                     logWarning(
                         QStringLiteral("Messenger: no session for a device (%1)").arg(error));
             }
             m_setup->save();
             callback(true, {});
         });
}

void MessengerService::finishSend(const Delivery &delivery, bool ok, const QString &error,
                                  qint64 serverTime)
{
    if (!m_deliveries.isCurrent(delivery))
        return; // ended already (lost with its device, or the service stopped)
    const QString &messageId = delivery->messageId;
    // A receipt that came before the server's answer has confirmed it already.
    const ChatEntry *entry = m_history->find(delivery->peer, messageId);
    m_deliveries.finish(ok, entry && entry->state == QLatin1String("delivered"));
    m_history->update(delivery->peer, messageId, [ok, error, serverTime](ChatEntry &e) {
        if (ok) {
            if (e.state != QLatin1String("delivered"))
                e.state = QStringLiteral("sent");
            if (serverTime > 0)
                e.at = serverTime;
            e.error.clear();
        } else {
            e.state = QStringLiteral("failed");
            e.error = error;
        }
    });
    // Settled by the server's time, as the peer's launcher places it.
    if (ok && serverTime > 0)
        m_history->placeByTime(delivery->peer, messageId);
    m_history->flushAsync();
    if (!ok)
        logWarning(QStringLiteral("Messenger: message not sent (%1)").arg(error));
    pumpQueue();
}

void MessengerService::retry(const QString &messageId)
{
    if (m_chatUserId <= 0 || !available())
        return;
    const ChatEntry *entry = m_history->find(m_chatUserId, messageId);
    if (!entry || !entry->mine || entry->state != QLatin1String("failed"))
        return;
    m_history->update(m_chatUserId, messageId, [](ChatEntry &e) {
        e.state = QStringLiteral("sending");
        e.error.clear();
    });
    m_deliveries.enqueue(messageId, m_chatUserId);
    pumpQueue();
}

void MessengerService::sendAgain(int peer)
{
    bool queued = false;
    for (const OutgoingDelivery &d : m_deliveries.takeUnconfirmed(peer)) {
        // The message keeps its id: a device that has it already ignores it.
        bool again = false;
        m_history->update(peer, d.messageId, [&again](ChatEntry &e) {
            again = e.mine && e.state == QLatin1String("sent");
            if (again)
                e.state = QStringLiteral("sending");
        });
        if (again) {
            m_deliveries.enqueue(d.messageId, peer);
            queued = true;
        }
    }
    if (queued)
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
            m_setup->save([this, body, device](bool) {
                if (!m_setup->crypto() || device != m_setup->generation())
                    return;
                post(QStringLiteral("/api/messenger/send"), body,
                     [](bool sent, int, const QJsonObject &reply) {
                         logInfo(QStringLiteral("Messenger: session repair %1")
                                     .arg(sent ? QStringLiteral("sent")
                                               : reply.value(QLatin1String("code")).toString()));
                     });
            });
        });
}
