#include "messenger/InboxReceiver.h"

#include "core/Log.h"
#include "messenger/ChatDeviceSetup.h"
#include "messenger/ChatEntry.h"
#include "messenger/ChatFilter.h"
#include "messenger/ChatRules.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"

#include <QCoreApplication>
#include <QUrl>

#include <sodium.h>

#include <algorithm>
#include <memory>
#include <utility>

InboxReceiver::InboxReceiver(MessengerHistory *history, const ChatFilter *filter,
                             ChatDeviceSetup *device, Wiring wiring, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_filter(filter)
    , m_device(device)
    , m_wiring(std::move(wiring))
{
    m_diskRetry.setInterval(kDiskRetryMs);
    connect(&m_diskRetry, &QTimer::timeout, this, &InboxReceiver::retryForDisk);
}

void InboxReceiver::reset()
{
    ++m_round;
    const bool wasBusy = m_busy;
    const int cost = std::exchange(m_cost, 0);
    m_busy = m_again = m_storing = m_brought = false;
    m_unansweredLists.clear();
    m_unstoredItems.clear();
    m_unwrittenCount = false;
    m_openedIds.clear();
    m_openedOrder.clear();
    m_unlisted.clear();
    m_unlistedOrder.clear();
    diskWaitUpdated();
    // The pace that started the round learns that it is over.
    if (wasBusy && m_wiring.roundEnded)
        m_wiring.roundEnded(false, cost, false);
}

void InboxReceiver::endRound(bool next, bool failed)
{
    m_busy = false;
    const bool again = std::exchange(m_again, false) && !failed;
    const bool brought = std::exchange(m_brought, false);
    const int cost = std::exchange(m_cost, 0);
    if (m_wiring.roundEnded)
        m_wiring.roundEnded(brought, cost, next || again);
    else if (next || again)
        fetch();
}

void InboxReceiver::listChanged(int userId)
{
    const QString prefix = QString::number(userId) + QLatin1Char('/');
    for (auto it = m_unlisted.begin(); it != m_unlisted.end();) {
        if (it.key().startsWith(prefix)) {
            m_unlistedOrder.removeOne(it.key());
            it = m_unlisted.erase(it);
        } else {
            ++it;
        }
    }
}

bool InboxReceiver::unlistedLately(int userId, const QString &deviceId) const
{
    const auto it = m_unlisted.constFind(QString::number(userId) + QLatin1Char('/') + deviceId);
    return it != m_unlisted.constEnd() && m_wiring.monotonicNow() - *it < kUnlistedDeviceMs;
}

void InboxReceiver::rememberUnlisted(int userId, const QString &deviceId)
{
    const QString key = QString::number(userId) + QLatin1Char('/') + deviceId;
    if (m_unlisted.contains(key))
        m_unlistedOrder.removeOne(key);
    m_unlisted.insert(key, m_wiring.monotonicNow());
    m_unlistedOrder.append(key);
    while (m_unlistedOrder.size() > kMaxUnlistedDevices)
        m_unlisted.remove(m_unlistedOrder.takeFirst());
}

void InboxReceiver::forgetItemNumbers()
{
    const bool wasStoring = m_storing;
    reset();
    // Device saves that waited for those messages go now.
    if (wasStoring)
        Q_EMIT storingEnded();
}

void InboxReceiver::diskWaitUpdated()
{
    const bool waits = waitsForDisk();
    if (waits && !m_diskRetry.isActive())
        m_diskRetry.start();
    else if (!waits)
        m_diskRetry.stop();
    if (waits == m_waitedForDisk)
        return;
    m_waitedForDisk = waits;
    Q_EMIT diskWaitChanged();
}

void InboxReceiver::retryForDisk()
{
    // A round under way writes (and retries) by itself.
    if (m_busy)
        return;
    if (!m_unstoredItems.isEmpty())
        storeHeld();
    else if (m_unwrittenCount)
        fetch();
}

void InboxReceiver::endStoring()
{
    if (!m_storing)
        return;
    m_storing = false;
    Q_EMIT storingEnded();
}

bool InboxReceiver::current(int round, int device) const
{
    return round == m_round && m_device->crypto() && device == m_device->generation();
}

void InboxReceiver::fetch()
{
    MessengerCrypto *crypto = m_device->crypto();
    if (!crypto || !m_wiring.ready())
        return;
    if (m_busy) {
        m_again = true;
        return;
    }
    m_busy = true;
    m_again = false;
    m_brought = false;
    m_cost += 1;
    const QString path = QStringLiteral("/api/messenger/inbox?device_id=%1&limit=100")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(crypto->deviceId())));
    const int round = m_round;
    m_wiring.get(path, [this, round](bool ok, int, const QJsonObject &r) {
        if (round != m_round)
            return;
        if (!ok) {
            if (r.value(QLatin1String("code")).toString() == QLatin1String("device_not_bound"))
                m_device->notBound();
            // A fetch asked for meanwhile is not acted on: the next trigger
            // asks again.
            endRound(false, true);
            return;
        }
        if (!m_device->crypto()) {
            endRound(false, true);
            return;
        }
        const QJsonObject keys = r.value(QLatin1String("keys")).toObject();
        if (!keys.isEmpty())
            m_device->uploadKeys(keys, {});
        processItems(r.value(QLatin1String("items")).toArray(),
                     r.value(QLatin1String("more")).toBool(false), false);
    });
}

void InboxReceiver::storeHeld()
{
    if (m_unstoredItems.isEmpty() || m_busy || !m_device->crypto() || !m_history->isOpen())
        return;
    QList<HandledItem> held;
    for (auto it = m_unstoredItems.cbegin(); it != m_unstoredItems.cend(); ++it)
        held.append({it.key(), it.value()});
    logInfo(QStringLiteral("Messenger: %1 received message(s) wait in memory - writing their "
                           "chats again")
                .arg(held.size()));
    m_busy = true;
    m_storing = true;
    const int round = m_round;
    const int device = m_device->generation();
    m_history->flushAsync([this, round, device, held](const QSet<int> &unsaved) {
        if (round != m_round)
            return;
        if (current(round, device))
            finishItems(held, unsaved, false);
        else
            endRound(false, true);
        endStoring();
    });
}

void InboxReceiver::processItems(const QJsonArray &items, bool more, bool second)
{
    MessengerCrypto *crypto = m_device->crypto();
    if (!crypto) {
        endRound(false, true);
        return;
    }
    if (!second) {
        m_unansweredLists.clear();
        // Per sender, the devices not known here that the items name.
        QList<QPair<int, QStringList>> unknown;
        for (const QJsonValue &v : items) {
            const QJsonObject item = v.toObject();
            const int from = item.value(QLatin1String("from_user_id")).toInt();
            const QString device = item.value(QLatin1String("from_device_id")).toString();
            // A list that came back without the device lately answers for
            // it: items from it go as from an unknown device.
            if (crypto->findDevice(from, device) || unlistedLately(from, device))
                continue;
            auto sender = std::find_if(unknown.begin(), unknown.end(),
                                       [from](const auto &u) { return u.first == from; });
            if (sender == unknown.end())
                unknown.append({from, {device}});
            else if (!sender->second.contains(device))
                sender->second.append(device);
        }
        if (!unknown.isEmpty()) {
            const int round = m_round;
            m_cost += int(unknown.size());
            auto pending = std::make_shared<int>(int(unknown.size()));
            for (const auto &[user, devices] : std::as_const(unknown)) {
                auto listed = [this, round, pending, user, devices, items, more](bool ok) {
                    if (round != m_round)
                        return;
                    if (!ok) {
                        m_unansweredLists.insert(user);
                    } else if (MessengerCrypto *c = m_device->crypto()) {
                        for (const QString &d : devices) {
                            if (!c->findDevice(user, d))
                                rememberUnlisted(user, d);
                        }
                    }
                    if (--*pending == 0)
                        processItems(items, more, true);
                };
                m_device->fetchDevices(user, std::move(listed));
            }
            return;
        }
    }
    QList<HandledItem> handled;
    QSet<qint64> seen;
    bool leftOver = false;
    m_storing = true;
    for (const QJsonValue &v : items) {
        const QJsonObject item = v.toObject();
        const std::optional<qint64> id = jsonCount(item.value(QLatin1String("id")));
        if (!id) {
            // Without a usable id it cannot even be acknowledged.
            logWarning(QStringLiteral("Messenger: inbox item without a valid id ignored"));
            continue;
        }
        if (seen.contains(*id))
            continue;
        seen.insert(*id);
        const int chat = handleItem(item, *id);
        if (chat >= 0)
            handled.append({*id, chat});
        else
            leftOver = true;
    }
    const int round = m_round;
    const int device = m_device->generation();
    // Nothing counts as handled, and nothing is acknowledged, before the
    // chats it went into are on disk.
    m_history->flushAsync([this, round, device, handled, more, leftOver](const QSet<int> &unsaved) {
        if (round != m_round)
            return;
        if (!current(round, device)) {
            endRound(false, true);
            endStoring();
            return;
        }
        // Items left for later come first on the next page again; do not
        // chase them in a loop while their sender's list cannot be had.
        finishItems(handled, unsaved, more && !leftOver);
        // The device file is sealed now (or deliberately not written).
        endStoring();
    });
}

void InboxReceiver::finishItems(const QList<HandledItem> &handled, const QSet<int> &unsaved,
                                bool more)
{
    MessengerCrypto *crypto = m_device->crypto();
    QJsonArray ids;
    // Items counted as handled for the first time: the device file changes.
    bool counted = false;
    for (const HandledItem &h : handled) {
        if (h.chat > 0 && unsaved.contains(h.chat)) {
            // Kept in memory; acknowledged once a later write of its chat
            // succeeded.
            m_unstoredItems.insert(h.id, h.chat);
            continue;
        }
        m_unstoredItems.remove(h.id);
        counted = counted || !crypto->isProcessed(h.id);
        crypto->rememberProcessed(h.id);
        ids.append(double(h.id));
    }
    const bool next = more && unsaved.isEmpty();
    diskWaitUpdated();
    // While a received message is not on disk, the device file keeps the
    // session state that can still open it when the server sends it again.
    if (!m_unstoredItems.isEmpty()) {
        acknowledge(ids, next);
        return;
    }
    // Only items handled before (sent again): the device file on disk
    // counts them already.
    if (!counted && !m_unwrittenCount) {
        acknowledge(ids, next);
        return;
    }
    // The device file counts the items as handled; they are acknowledged
    // once it is on disk. When it could not be written they come again, are
    // known as handled and acknowledged after a later write.
    const int round = m_round;
    const int device = m_device->generation();
    m_device->write([this, round, device, ids, next](bool saved) {
        if (round != m_round)
            return;
        if (!saved || !current(round, device)) {
            endRound(false, true);
            if (!saved && !ids.isEmpty()) {
                m_unwrittenCount = true;
                diskWaitUpdated();
            }
            return;
        }
        if (m_unwrittenCount) {
            m_unwrittenCount = false;
            diskWaitUpdated();
        }
        acknowledge(ids, next);
    });
}

void InboxReceiver::acknowledge(const QJsonArray &ids, bool next)
{
    if (ids.isEmpty()) {
        endRound(false);
        return;
    }
    // The acknowledgement is not counted in the round's cost: it answers
    // the page fetched, and counted it would halve the quick replies a
    // conversation may have before the pace's budget spaces them.
    const int round = m_round;
    m_wiring.post(QStringLiteral("/api/messenger/inbox/ack"),
                  {{QStringLiteral("device_id"), m_device->crypto()->deviceId()},
                   {QStringLiteral("ids"), ids}},
                  [this, round, next](bool, int, const QJsonObject &) {
                      if (round != m_round)
                          return;
                      endRound(next);
                  });
}

namespace {

// As many as the device file counts handled items.
constexpr qsizetype kMaxOpenedIds = 1000;

QString openedKey(int from, const QString &messageId)
{
    return QString::number(from) + QLatin1Char('/') + messageId;
}

} // namespace

bool InboxReceiver::opened(int chat, int from, const QString &messageId)
{
    if (messageId.isEmpty())
        return false;
    return m_openedIds.contains(openedKey(from, messageId)) ||
           (chat > 0 && m_history->isOpen() && m_history->contains(chat, messageId));
}

void InboxReceiver::rememberOpened(int from, const QString &messageId)
{
    const QString key = openedKey(from, messageId);
    if (messageId.isEmpty() || m_openedIds.contains(key))
        return;
    m_openedIds.insert(key);
    m_openedOrder.append(key);
    while (m_openedOrder.size() > kMaxOpenedIds)
        m_openedIds.remove(m_openedOrder.takeFirst());
}

int InboxReceiver::handleItem(const QJsonObject &item, qint64 id)
{
    const int from = item.value(QLatin1String("from_user_id")).toInt();
    const int to = item.value(QLatin1String("to_user_id")).toInt();
    const QString fromDevice = item.value(QLatin1String("from_device_id")).toString();
    const QString messageId = item.value(QLatin1String("message_id")).toString();
    const bool isText = item.value(QLatin1String("kind")).toString() == QLatin1String("text");
    const bool fromMe = from == m_ownUserId;
    const int chat = fromMe ? to : from;

    MessengerCrypto *crypto = m_device->crypto();
    if (crypto->isProcessed(id)) {
        // The same item under this registration: its acknowledgement did
        // not reach the server.
        logInfo(QStringLiteral("Messenger: inbox item %1 was handled before - acknowledged again")
                    .arg(id));
        return 0;
    }
    // Opened before, but its chat is not on disk yet: the entry waits in
    // memory and the session has moved on, so it is not opened again.
    const auto unstored = m_unstoredItems.constFind(id);
    if (unstored != m_unstoredItems.constEnd())
        return *unstored;
    // A copy of a message opened before (the server took one post twice,
    // or the sender sent it again under its id): the key that opens it was
    // used up by the first, so opening it again would only fail and show a
    // message as undecryptable that is there. Dropped without a word.
    if (opened(chat, from, messageId)) {
        logInfo(QStringLiteral("Messenger: a copy of a message that is here already - dropped"));
        return 0;
    }
    const auto sender = crypto->findDevice(from, fromDevice);
    if (!sender && m_unansweredLists.contains(from))
        return -1; // the sender's list could not be fetched: the item comes again
    const std::optional<qint64> createdAt = jsonCount(item.value(QLatin1String("created_at")));
    if (!createdAt) {
        logWarning(QStringLiteral("Messenger: inbox item with an invalid time dropped"));
        return 0;
    }
    const int noticeChat = isText ? chat : 0;
    if (!sender) {
        logWarning(QStringLiteral("Messenger: message from an unknown device dropped"));
        if (isText)
            m_wiring.addNotice(chat, QStringLiteral("undecryptable"));
        return noticeChat;
    }

    MessengerCrypto::DecryptResult decrypted =
        crypto->decrypt(*sender, item.value(QLatin1String("type")).toInt(),
                        item.value(QLatin1String("body")).toString());
    if (!decrypted.ok) {
        logWarning(
            QStringLiteral("Messenger: could not decrypt a message (%1)").arg(decrypted.error));
        if (isText)
            m_wiring.addNotice(chat, QStringLiteral("undecryptable"));
        if (crypto->allowRepair(fromDevice, m_wiring.now()))
            m_wiring.repairSession(from, fromDevice);
        return noticeChat;
    }
    rememberOpened(from, messageId);
    const MessengerCrypto::OpenedEnvelope envelope =
        crypto->openEnvelope(decrypted.plaintext, *sender, messageId);
    if (!decrypted.plaintext.isEmpty()) {
        decrypted.plaintext.detach();
        sodium_memzero(decrypted.plaintext.data(), size_t(decrypted.plaintext.size()));
    }
    if (!envelope.ok) {
        logWarning(QStringLiteral("Messenger: message rejected (%1)").arg(envelope.error));
        m_wiring.addNotice(chat, QStringLiteral("invalid"));
        return chat;
    }
    const QJsonObject &payload = envelope.payload;
    if (payload.value(QLatin1String("kind")).toString() == QLatin1String("dummy"))
        return 0;
    const int peer = payload.value(QLatin1String("peer")).toInt();
    const int expected = fromMe ? peer : m_ownUserId;
    const std::optional<qint64> ts = jsonCount(payload.value(QLatin1String("ts")));
    if (!isText || expected != to || !ts) {
        m_wiring.addNotice(chat, QStringLiteral("invalid"));
        return chat;
    }
    const QString text = payload.value(QLatin1String("body")).toString();
    const QString fk = payload.value(QLatin1String("fk")).toString();
    const QString commitment = item.value(QLatin1String("commitment")).toString();
    QByteArray key = MessengerCrypto::fromBase64(fk);
    const QString computed = MessengerCrypto::hmacBase64(
        key, MessengerCrypto::frankingMessage(messageId, from, peer, *ts, text));
    if (!key.isEmpty())
        sodium_memzero(key.data(), size_t(key.size()));
    if (computed != commitment) {
        logWarning(QStringLiteral("Messenger: message with a wrong commitment dropped"));
        m_wiring.addNotice(chat, QStringLiteral("invalid"));
        return chat;
    }
    const int messageChat = fromMe ? peer : from;
    if (m_history->contains(messageChat, messageId))
        return messageChat;
    // Pruned from the history, so no longer found there: a replay (an old
    // item opened again with the fallback key) must not show as new.
    if (*ts <= m_history->prunedUpTo(messageChat)) {
        logWarning(QStringLiteral("Messenger: a message older than the kept history came again - "
                                  "dropped"));
        return 0;
    }

    ChatEntry e;
    e.id = messageId;
    e.kind = QStringLiteral("text");
    e.mine = fromMe;
    // A message sealed as sent again carries the time the server gave it
    // first; from any other message (an older launcher's too) that time is
    // not taken, so a peer cannot date a new message back.
    const bool resent = payload.value(QLatin1String("resent")) == QJsonValue(true);
    e.at = ChatRules::shownTime(
        *createdAt, resent ? jsonCount(payload.value(QLatin1String("first_at"))) : std::nullopt,
        ChatRules::newestTime(m_history->entries(messageChat)));
    e.raw = text;
    if (fromMe) {
        e.body = text;
        e.state = QStringLiteral("sent");
    } else {
        if (!m_filter->match(text).blocked.isEmpty())
            e.state = QStringLiteral("hidden");
        else
            e.body = m_filter
                         ->stripLinks(text, QCoreApplication::translate("MessengerService",
                                                                        "[link removed]"))
                         .text;
        e.ts = *ts;
        e.fk = fk;
        e.c = commitment;
    }
    // A receipt of the peer that came before this copy of one's own
    // message from another computer was kept for it.
    if (fromMe && m_history->takeDeliveredMark(messageChat, messageId))
        e.state = QStringLiteral("delivered");
    // In the server's order, which the sender's launcher shows too.
    m_history->insertByTime(messageChat, e);
    m_brought = true;
    if (!fromMe) {
        m_history->incrementUnread(messageChat);
        Q_EMIT messageArrived(messageChat);
    }
    return messageChat;
}
