// Sending: the check of a new message, the queue, one delivery at a time
// with device lists, sessions and franking, retry, typing and the session
// repair.
#include "messenger/MessengerService.h"

#include "core/Log.h"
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
    if (!m_loaded || !m_enabled || !m_transportReady || !m_ageConfirmed)
        return reject(m_muted ? QStringLiteral("muted") : QStringLiteral("not_available"));
    if (m_muted)
        return reject(QStringLiteral("muted"));
    if (m_accountBanned)
        return reject(QStringLiteral("not_available"));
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
    m_sendQueue.append({e.id, m_chatUserId});
    pumpQueue();
    return true;
}

void MessengerService::pumpQueue()
{
    if (m_sending || m_sendQueue.isEmpty() || !m_transportReady || !m_crypto)
        return;
    const QueuedMessage next = m_sendQueue.takeFirst();
    m_sending = true;
    deliver(next.messageId, next.peerUserId, 0);
}

void MessengerService::deliver(const QString &messageId, int peer, int attempt)
{
    const int generation = m_generation;
    const ChatEntry *entry = nullptr;
    const QList<ChatEntry> &list = m_history->entries(peer);
    for (qsizetype i = list.size() - 1; i >= 0 && !entry; --i) {
        if (list.at(i).id == messageId)
            entry = &list.at(i);
    }
    if (!entry || !m_crypto) {
        finishSend(messageId, peer, false, QStringLiteral("lost"), 0);
        return;
    }
    // Every later step checks that the service was not stopped and that the
    // device is still the one this delivery started with.
    const auto alive = deliveryAlive(generation, messageId, peer);
    const auto sendAll = [this, alive, messageId, peer, attempt]() {
        if (!alive())
            return;
        deliverToDevices(messageId, peer, attempt, m_generation);
    };
    const auto ownDevices = [this, alive, sendAll, messageId, peer]() {
        if (!alive())
            return;
        if (devicesFresh(m_ownUserId)) {
            sendAll();
            return;
        }
        fetchDevices(m_ownUserId, [this, alive, sendAll, messageId, peer](bool ok) {
            if (!alive())
                return;
            if (ok)
                sendAll();
            else
                finishSend(messageId, peer, false, QStringLiteral("offline"), 0);
        });
    };
    if (devicesFresh(peer)) {
        ownDevices();
        return;
    }
    fetchDevices(peer, [this, alive, ownDevices, messageId, peer](bool ok) {
        if (!alive())
            return;
        if (ok)
            ownDevices();
        else
            finishSend(messageId, peer, false, QStringLiteral("offline"), 0);
    });
}

std::function<bool()> MessengerService::deliveryAlive(int generation, const QString &messageId,
                                                      int peer)
{
    const int device = m_deviceGeneration;
    return [this, generation, device, messageId, peer]() {
        if (generation != m_generation)
            return false;
        if (!m_crypto || device != m_deviceGeneration) {
            finishSend(messageId, peer, false, QStringLiteral("lost"), 0);
            return false;
        }
        return true;
    };
}

void MessengerService::deliverToDevices(const QString &messageId, int peer, int attempt,
                                        int generation)
{
    const auto alive = deliveryAlive(generation, messageId, peer);
    auto peerClaim = std::make_shared<QString>();
    const auto seal = [this, alive, peerClaim, messageId, peer, attempt]() {
        if (!alive())
            return;
        const QList<MessengerCrypto::Device> peerDevices = m_crypto->devicesOf(peer);
        if (peerDevices.isEmpty()) {
            setPeerReady(0);
            finishSend(messageId, peer, false, QStringLiteral("peer_not_ready"), 0);
            return;
        }
        // The text and time as stored when the message was written.
        QString raw;
        qint64 at = 0;
        bool found = false;
        const QList<ChatEntry> &list = m_history->entries(peer);
        for (qsizetype i = list.size() - 1; i >= 0 && !found; --i) {
            if (list.at(i).id == messageId) {
                raw = list.at(i).raw;
                at = list.at(i).at;
                found = true;
            }
        }
        if (!found) {
            finishSend(messageId, peer, false, QStringLiteral("lost"), 0);
            return;
        }
        QByteArray fk = MessengerCrypto::randomBytes(32);
        if (fk.size() != 32) {
            wipeBytes(fk);
            finishSend(messageId, peer, false, QStringLiteral("no_randomness"), 0);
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
        targets.append(m_crypto->devicesOf(m_ownUserId));
        QJsonArray copies;
        bool peerCopy = false;
        for (const MessengerCrypto::Device &target : std::as_const(targets)) {
            if (!m_crypto->hasSession(target))
                continue; // no session came for it: it gets no copy
            QByteArray sealed = m_crypto->sealEnvelope(target, payload);
            QString error;
            const auto copy = m_crypto->encryptFor(target, sealed, &error);
            wipeBytes(sealed);
            if (!copy) {
                logWarning(
                    QStringLiteral("Messenger: could not encrypt for a device (%1)").arg(error));
                continue;
            }
            peerCopy = peerCopy || target.userId == peer;
            copies.append(QJsonObject{{QStringLiteral("user_id"), copy->userId},
                                      {QStringLiteral("device_id"), copy->deviceId},
                                      {QStringLiteral("type"), copy->type},
                                      {QStringLiteral("body"), copy->body}});
        }
        m_crypto->save();
        if (!peerCopy) {
            // Nothing would reach the peer: post nothing, say why.
            finishSend(messageId, peer, false,
                       peerClaim->isEmpty() ? QStringLiteral("no_session") : *peerClaim, 0);
            return;
        }
        const QJsonObject body{{QStringLiteral("device_id"), m_crypto->deviceId},
                               {QStringLiteral("message_id"), messageId},
                               {QStringLiteral("to_user_id"), peer},
                               {QStringLiteral("kind"), QStringLiteral("text")},
                               {QStringLiteral("commitment"), commitment},
                               {QStringLiteral("copies"), copies}};
        post(QStringLiteral("/api/messenger/send"), body,
             [this, messageId, peer, attempt](bool ok, int status, const QJsonObject &r) {
                 if (ok) {
                     finishSend(messageId, peer, true, {},
                                qint64(r.value(QLatin1String("created_at")).toDouble(0)));
                     return;
                 }
                 const QString code = r.value(QLatin1String("code")).toString();
                 if (code == QLatin1String("devices_changed") && attempt < 2) {
                     m_staleDeviceUsers.insert(peer);
                     m_staleDeviceUsers.insert(m_ownUserId);
                     deliver(messageId, peer, attempt + 1);
                     return;
                 }
                 if (code == QLatin1String("device_not_bound")) {
                     m_transportReady = false;
                     Q_EMIT readyChanged();
                     ensureDevice();
                 } else if (code == QLatin1String("muted") || code == QLatin1String("banned") ||
                            code == QLatin1String("disabled") ||
                            code == QLatin1String("age_required")) {
                     refreshNow();
                 } else if (code == QLatin1String("peer_not_ready")) {
                     setPeerReady(0);
                 }
                 finishSend(messageId, peer, false, messengerErrorCode(r, status), 0);
             });
    };
    ensureSessions(peer, idsOf(m_crypto->devicesOf(peer)),
                   [this, alive, seal, peerClaim](bool ok, const QString &code) {
                       if (!alive())
                           return;
                       if (!ok)
                           *peerClaim = code;
                       QStringList own;
                       for (const auto &d : m_crypto->devicesOf(m_ownUserId))
                           own.append(d.deviceId);
                       ensureSessions(m_ownUserId, own, [seal](bool, const QString &) { seal(); });
                   });
}

void MessengerService::ensureSessions(int userId, const QList<QString> &deviceIds,
                                      std::function<void(bool, const QString &)> callback)
{
    QJsonArray missing;
    for (const QString &id : deviceIds) {
        const auto device = m_crypto->findDevice(userId, id);
        if (device && !m_crypto->hasSession(*device))
            missing.append(id);
    }
    if (missing.isEmpty()) {
        callback(true, {});
        return;
    }
    const int device = m_deviceGeneration;
    post(QStringLiteral("/api/messenger/keys/claim"),
         {{QStringLiteral("user_id"), userId}, {QStringLiteral("device_ids"), missing}},
         [this, userId, device, callback](bool ok, int status, const QJsonObject &r) {
             if (!ok || !m_crypto || device != m_deviceGeneration) {
                 callback(false, messengerErrorCode(r, status));
                 return;
             }
             const QJsonObject keys = r.value(QLatin1String("keys")).toObject();
             for (auto it = keys.begin(); it != keys.end(); ++it) {
                 const auto target = m_crypto->findDevice(userId, it.key());
                 QString error;
                 if (!target || !m_crypto->startSession(*target, it.value().toObject(), &error))
                     logWarning(
                         QStringLiteral("Messenger: no session for a device (%1)").arg(error));
             }
             m_crypto->save();
             callback(true, {});
         });
}

void MessengerService::finishSend(const QString &messageId, int peer, bool ok, const QString &error,
                                  qint64 serverTime)
{
    noteUnconfirmed(messageId, peer, ok);
    m_history->update(peer, messageId, [ok, error, serverTime](ChatEntry &e) {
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
    m_history->flushAsync();
    if (!ok)
        logWarning(QStringLiteral("Messenger: message not sent (%1)").arg(error));
    m_sending = false;
    pumpQueue();
}

void MessengerService::retry(const QString &messageId)
{
    if (m_chatUserId <= 0 || !available())
        return;
    bool changed = false;
    const QList<ChatEntry> &list = m_history->entries(m_chatUserId);
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).id == messageId) {
            changed = list.at(i).mine && list.at(i).state == QLatin1String("failed");
            break;
        }
    }
    if (!changed)
        return;
    m_history->update(m_chatUserId, messageId, [](ChatEntry &e) {
        e.state = QStringLiteral("sending");
        e.error.clear();
    });
    m_sendQueue.append({messageId, m_chatUserId});
    pumpQueue();
}

void MessengerService::noteUnconfirmed(const QString &messageId, int peer, bool sent)
{
    constexpr qsizetype kMaxUnconfirmed = 200;
    m_unconfirmed.removeIf([&](const QueuedMessage &q) { return q.messageId == messageId; });
    // A receipt that came before the server's answer has confirmed it already.
    const QList<ChatEntry> &list = m_history->entries(peer);
    const bool delivered = std::any_of(list.cbegin(), list.cend(), [&](const ChatEntry &e) {
        return e.id == messageId && e.state == QLatin1String("delivered");
    });
    if (!sent || delivered)
        return;
    m_unconfirmed.append({messageId, peer});
    if (m_unconfirmed.size() > kMaxUnconfirmed)
        m_unconfirmed.removeFirst();
}

void MessengerService::sendAgain(int peer)
{
    bool queued = false;
    for (qsizetype i = 0; i < m_unconfirmed.size();) {
        const QueuedMessage q = m_unconfirmed.at(i);
        if (q.peerUserId != peer) {
            ++i;
            continue;
        }
        m_unconfirmed.removeAt(i);
        // The message keeps its id: a device that has it already ignores it.
        bool again = false;
        m_history->update(peer, q.messageId, [&again](ChatEntry &e) {
            again = e.mine && e.state == QLatin1String("sent");
            if (again)
                e.state = QStringLiteral("sending");
        });
        if (again) {
            m_sendQueue.append(q);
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
    const int device = m_deviceGeneration;
    post(
        QStringLiteral("/api/messenger/keys/claim"),
        {{QStringLiteral("user_id"), userId}, {QStringLiteral("device_ids"), QJsonArray{deviceId}}},
        [this, userId, deviceId, device](bool ok, int, const QJsonObject &r) {
            if (!ok || !m_crypto || device != m_deviceGeneration)
                return;
            const auto target = m_crypto->findDevice(userId, deviceId);
            const QJsonObject key =
                r.value(QLatin1String("keys")).toObject().value(deviceId).toObject();
            QString error;
            if (!target || key.isEmpty() || !m_crypto->startSession(*target, key, &error)) {
                logWarning(
                    QStringLiteral("Messenger: session repair not possible (%1)").arg(error));
                return;
            }
            const QString id = MessengerCrypto::newMessageId();
            QByteArray sealed =
                m_crypto->sealEnvelope(*target, {{QStringLiteral("kind"), QStringLiteral("dummy")},
                                                 {QStringLiteral("mid"), id},
                                                 {QStringLiteral("peer"), userId}});
            const auto copy = m_crypto->encryptFor(*target, sealed);
            wipeBytes(sealed);
            m_crypto->save();
            if (!copy)
                return;
            post(QStringLiteral("/api/messenger/send"),
                 {{QStringLiteral("device_id"), m_crypto->deviceId},
                  {QStringLiteral("message_id"), id},
                  {QStringLiteral("to_user_id"), userId},
                  {QStringLiteral("kind"), QStringLiteral("control")},
                  {QStringLiteral("copies"),
                   QJsonArray{QJsonObject{{QStringLiteral("user_id"), copy->userId},
                                          {QStringLiteral("device_id"), copy->deviceId},
                                          {QStringLiteral("type"), copy->type},
                                          {QStringLiteral("body"), copy->body}}}}},
                 [](bool sent, int, const QJsonObject &reply) {
                     logInfo(QStringLiteral("Messenger: session repair %1")
                                 .arg(sent ? QStringLiteral("sent")
                                           : reply.value(QLatin1String("code")).toString()));
                 });
        });
}
