#include "messenger/MessageDelivery.h"

#include "core/Log.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatEntry.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"
#include "network/ApiClient.h"
#include "platform/PeerText.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

MessageDelivery::MessageDelivery(std::shared_ptr<OutgoingDelivery> record, Wiring wiring,
                                 QObject *parent)
    : Job(parent)
    , m_record(std::move(record))
    , m_wiring(std::move(wiring))
{
}

void MessageDelivery::start()
{
    if (!begin())
        return;
    m_device = m_wiring.device->generation();
    m_confirmed = false;
    m_keyWaits = 0;
    if (!m_wiring.history->find(peer(), messageId()) || !m_wiring.device->crypto()) {
        finish(false, QStringLiteral("lost"), 0);
        return;
    }
    fetchLists();
}

void MessageDelivery::cancel()
{
    markCancelled();
}

void MessageDelivery::setStep(OutgoingDelivery::Step step)
{
    if (m_record->step == step)
        return;
    m_record->step = step;
    Q_EMIT stepChanged(step);
}

std::function<bool()> MessageDelivery::alive()
{
    return [self = QPointer<MessageDelivery>(this)]() {
        if (!self || self->status() != Status::Running)
            return false;
        ChatDeviceSetup *device = self->m_wiring.device;
        if (!device->crypto() || self->m_device != device->generation()) {
            self->finish(false, QStringLiteral("lost"), 0);
            return false;
        }
        return true;
    };
}

void MessageDelivery::fetchLists()
{
    setStep(OutgoingDelivery::Step::Devices);
    const int own = m_wiring.ownUserId;
    listThen(peer(), [this, own] { listThen(own, [this] { claimKeys(); }); });
}

void MessageDelivery::listThen(int userId, std::function<void()> next)
{
    ChatDeviceSetup *device = m_wiring.device;
    if (device->devicesFresh(userId)) {
        next();
        return;
    }
    device->fetchDevices(userId, [this, isAlive = alive(), next](bool ok) {
        if (!isAlive())
            return;
        if (ok)
            next();
        else
            finish(false, QStringLiteral("offline"), 0);
    });
}

void MessageDelivery::claimKeys()
{
    setStep(OutgoingDelivery::Step::Sessions);
    m_record->claimError.clear();
    const auto isAlive = alive();
    ensureSessions(peer(), [this, isAlive](const Claim &toPeer) {
        if (!isAlive())
            return;
        if (!toPeer.answered)
            m_record->claimError = toPeer.error;
        // Copies for this user's other devices too; a failed claim there
        // only leaves those devices without a copy.
        ensureSessions(m_wiring.ownUserId, [this, isAlive, toPeer](const Claim &toOwn) {
            if (!isAlive())
                return;
            if (toPeer.withoutKey.isEmpty() && toOwn.withoutKey.isEmpty()) {
                seal();
                return;
            }
            // The server takes the message only with a copy for every
            // listed device. A device that was waited for under this list
            // already is not waited for again: the message ends at once.
            ChatDeviceSetup *device = m_wiring.device;
            const auto waitedBefore = [device](int userId, const QStringList &ids) {
                return std::all_of(ids.cbegin(), ids.cend(), [&](const QString &id) {
                    return device->waitedForKeys(userId, id);
                });
            };
            const bool waited = waitedBefore(peer(), toPeer.withoutKey) &&
                                waitedBefore(m_wiring.ownUserId, toOwn.withoutKey);
            if (!waited && m_keyWaits < kMaxKeyWaits) {
                waitForKeys();
                return;
            }
            device->markKeyless(peer(), toPeer.withoutKey);
            device->markKeyless(m_wiring.ownUserId, toOwn.withoutKey);
            finish(false,
                   toPeer.withoutKey.isEmpty() ? QStringLiteral("own_device_not_ready")
                                               : QStringLiteral("peer_device_not_ready"),
                   0);
        });
    });
}

void MessageDelivery::waitForKeys()
{
    // A device without keys has just registered and publishes them once it
    // has stored them; the server takes the message only with a copy for it.
    const int wait = m_wiring.keyWaitMs << m_keyWaits;
    ++m_keyWaits;
    QTimer::singleShot(wait, this, [this, isAlive = alive()] {
        if (isAlive())
            claimKeys();
    });
}

void MessageDelivery::ensureSessions(int userId, std::function<void(const Claim &)> callback)
{
    ChatDeviceSetup *device = m_wiring.device;
    const MessengerCrypto *crypto = device->crypto();
    QJsonArray missing;
    for (const MessengerCrypto::Device &d : crypto->devicesOf(userId)) {
        if (!crypto->hasSession(d))
            missing.append(d.deviceId);
    }
    if (missing.isEmpty()) {
        callback({true, {}, {}});
        return;
    }
    const int generation = device->generation();
    m_wiring.post(
        QStringLiteral("/api/messenger/keys/claim"),
        {{QStringLiteral("user_id"), userId}, {QStringLiteral("device_ids"), missing}},
        [self = QPointer<MessageDelivery>(this), device, userId, generation, missing,
         callback](bool ok, int status, const QJsonObject &r) {
            if (!self)
                return;
            MessengerCrypto *crypto = device->crypto();
            if (!ok || !crypto || generation != device->generation()) {
                callback({false, messengerErrorCode(r, status), {}});
                return;
            }
            const QJsonObject keys = r.value(QLatin1String("keys")).toObject();
            QStringList withoutKey;
            for (const QJsonValue &id : missing) {
                if (!keys.contains(id.toString()))
                    withoutKey.append(id.toString());
            }
            for (auto it = keys.begin(); it != keys.end(); ++it) {
                const auto target = crypto->findDevice(userId, it.key());
                QString error;
                if (!target || !crypto->startSession(*target, it.value().toObject(), &error))
                    logWarning(
                        QStringLiteral("Messenger: no session for a device (%1)").arg(error));
            }
            device->save();
            callback({true, {}, withoutKey});
        });
}

void MessageDelivery::seal()
{
    const QString id = messageId();
    const int to = peer();
    const int own = m_wiring.ownUserId;
    ChatDeviceSetup *device = m_wiring.device;
    MessengerCrypto *crypto = device->crypto();
    const QList<MessengerCrypto::Device> peerDevices = crypto->devicesOf(to);
    if (peerDevices.isEmpty()) {
        Q_EMIT refused(QStringLiteral("peer_not_ready"));
        finish(false, QStringLiteral("peer_not_ready"), 0);
        return;
    }
    // The text and time as stored when the message was written.
    const ChatEntry *entry = m_wiring.history->find(to, id);
    if (!entry) {
        finish(false, QStringLiteral("lost"), 0);
        return;
    }
    const QString raw = entry->raw;
    const qint64 at = entry->at;
    QByteArray fk = MessengerCrypto::randomBytes(32);
    if (fk.size() != 32) {
        wipeBytes(fk);
        finish(false, QStringLiteral("no_randomness"), 0);
        return;
    }
    const QString commitment =
        MessengerCrypto::hmacBase64(fk, MessengerCrypto::frankingMessage(id, own, to, at, raw));
    QJsonObject payload{{QStringLiteral("kind"), QStringLiteral("text")},
                        {QStringLiteral("mid"), id},
                        {QStringLiteral("peer"), to},
                        {QStringLiteral("ts"), double(at)},
                        {QStringLiteral("body"), raw},
                        {QStringLiteral("fk"), MessengerCrypto::toBase64(fk)}};
    // Sent again: marked so, with the time the server gave it first sealed
    // in, so that a device that gets it only now shows it then (never above
    // what it showed already). A receiver that does not know the members
    // reads the message as before.
    if (m_record->again) {
        payload.insert(QStringLiteral("resent"), true);
        payload.insert(QStringLiteral("first_at"), double(at));
    }
    wipeBytes(fk);
    QList<MessengerCrypto::Device> targets = peerDevices;
    targets.append(crypto->devicesOf(own));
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
        peerCopy = peerCopy || target.userId == to;
        copies.append(QJsonObject{{QStringLiteral("user_id"), copy->userId},
                                  {QStringLiteral("device_id"), copy->deviceId},
                                  {QStringLiteral("type"), copy->type},
                                  {QStringLiteral("body"), copy->body}});
    }
    if (!peerCopy) {
        device->save();
        // Nothing would reach the peer: post nothing, say why.
        finish(false,
               m_record->claimError.isEmpty() ? QStringLiteral("no_session") : m_record->claimError,
               0);
        return;
    }
    setStep(OutgoingDelivery::Step::Posting);
    const QJsonObject body{{QStringLiteral("device_id"), crypto->deviceId()},
                           {QStringLiteral("message_id"), id},
                           {QStringLiteral("to_user_id"), to},
                           {QStringLiteral("kind"), QStringLiteral("text")},
                           {QStringLiteral("commitment"), commitment},
                           {QStringLiteral("copies"), copies}};
    handOver(body);
}

void MessageDelivery::handOver(const QJsonObject &body)
{
    // Ended meanwhile (cancelled as it got here): nothing leaves.
    if (status() != Status::Running)
        return;
    // Two things are on disk before the post leaves, written side by side:
    // the sessions' new state, so that a message key is never used twice
    // after a crash; and the mark that the message may have left, so that a
    // launcher closed before the answer came (Quit, a logout's SIGTERM, a
    // kill) reads it back as perhaps sent, never as not sent. When either
    // cannot be written the message fails here, to be retried.
    struct Waits {
        int open = 2;
        bool saved = false;
        bool marked = false;
    };
    auto waits = std::make_shared<Waits>();
    const auto isAlive = alive();
    const int to = peer();
    MessengerHistory *history = m_wiring.history;
    const auto bothDone = [this, isAlive, body, waits, history, to] {
        if (--waits->open > 0 || !isAlive())
            return;
        if (waits->saved && waits->marked) {
            post(body);
        } else if (waits->saved) {
            // The device file waited for room on the disk (a received
            // message's chat came first): the mark gets its turn now.
            history->flushAsync([this, isAlive, body, to](const QSet<int> &unsaved) {
                if (!isAlive())
                    return;
                if (unsaved.contains(to))
                    finish(false, QStringLiteral("local_storage"), 0);
                else
                    post(body);
            });
        } else {
            finish(false, QStringLiteral("local_storage"), 0);
        }
    };
    m_wiring.device->save([bothDone, waits](bool saved) {
        waits->saved = saved;
        bothDone();
    });
    history->update(to, messageId(), [](ChatEntry &e) {
        if (e.state == QLatin1String("sending") && e.error.isEmpty())
            e.error = QStringLiteral("unanswered");
    });
    history->flushAsync([bothDone, waits, to](const QSet<int> &unsaved) {
        waits->marked = !unsaved.contains(to);
        bothDone();
    });
}

void MessageDelivery::post(const QJsonObject &body)
{
    Q_EMIT handedOver();
    m_wiring.post(
        QStringLiteral("/api/messenger/send"), body,
        [self = QPointer<MessageDelivery>(this)](bool ok, int status, const QJsonObject &r) {
            if (!self || self->status() != Status::Running)
                return;
            // An answer, whatever it says: nothing waits for one now.
            if (ok || status != 0)
                self->m_record->postedAt = 0;
            if (ok) {
                self->finish(true, {}, qint64(r.value(QLatin1String("created_at")).toDouble(0)));
                return;
            }
            // No answer to a post that left: not a failure, an unknown. A
            // message that is unknown already stays so while no answer
            // comes, also when this post could not leave.
            if (status == 0 && (self->m_record->unanswered || ApiClient::requestWentOut(r))) {
                self->endUnanswered();
                return;
            }
            const QString code = r.value(QLatin1String("code")).toString();
            if (code == QLatin1String("devices_changed") && self->m_record->attempt < kMaxResends) {
                // The same message to the devices the server lists now.
                self->m_wiring.device->markStale(self->peer());
                self->m_wiring.device->markStale(self->m_wiring.ownUserId);
                self->m_record->attempt += 1;
                if (self->alive()())
                    self->fetchLists();
                return;
            }
            if (code == QLatin1String("device_not_bound") || code == QLatin1String("muted") ||
                code == QLatin1String("banned") || code == QLatin1String("disabled") ||
                code == QLatin1String("age_required") || code == QLatin1String("peer_not_ready"))
                Q_EMIT self->refused(code);
            if (self)
                self->finish(false, messengerErrorCode(r, status), 0);
        });
}

void MessageDelivery::endUnanswered()
{
    if (status() != Status::Running)
        return;
    m_record->unanswered = true;
    // Kept with the entry, so that a launcher closed before an answer came
    // does not read it back as a message that never left.
    m_wiring.history->update(peer(), messageId(), [](ChatEntry &e) {
        if (e.state == QLatin1String("sending") && e.error.isEmpty())
            e.error = QStringLiteral("unanswered");
    });
    m_wiring.history->flushAsync();
    logWarning(QStringLiteral("Messenger: no answer to a message sent; it goes again"));
    failWith(kUnanswered);
    Q_EMIT unanswered();
}

void MessageDelivery::finish(bool ok, const QString &error, qint64 serverTime)
{
    if (status() != Status::Running)
        return;
    // Without an answer (the device lists could not be fetched) a message
    // the server may hold already stays as unknown as it was.
    if (!ok && m_record->unanswered && error == QLatin1String("offline")) {
        endUnanswered();
        return;
    }
    const QString id = messageId();
    const int to = peer();
    MessengerHistory *history = m_wiring.history;
    // A receipt that came before the server's answer has confirmed it already.
    const ChatEntry *entry = history->find(to, id);
    m_confirmed = ok && entry && entry->state == QLatin1String("delivered");
    // A message the server took before keeps the time it got then, and its
    // place among the messages that came after it.
    const qint64 settledAt = m_record->again ? 0 : serverTime;
    history->update(to, id, [ok, error, settledAt](ChatEntry &e) {
        if (ok) {
            if (e.state != QLatin1String("delivered"))
                e.state = QStringLiteral("sent");
            if (settledAt > 0)
                e.at = settledAt;
            e.error.clear();
        } else if (e.state != QLatin1String("delivered")) {
            // The peer's confirmation outweighs a failed attempt.
            e.state = QStringLiteral("failed");
            e.error = error;
        }
    });
    // Settled by the server's time, as the peer's launcher places it.
    if (ok && settledAt > 0)
        history->placeByTime(to, id);
    history->flushAsync();
    if (ok) {
        succeed();
        Q_EMIT sent(serverTime);
    } else {
        // A code of the server's passes through as it came.
        logWarning(QStringLiteral("Messenger: message not sent (%1)").arg(PeerText::line(error)));
        failWith(error);
        Q_EMIT failed(error);
    }
}
