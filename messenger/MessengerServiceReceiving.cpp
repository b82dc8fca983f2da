// Receiving: inbox pages, decryption and checks of every item, notices.
#include "messenger/MessengerService.h"

#include "core/Log.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerPolicy.h"

#include <QUrl>

#include <sodium.h>

void MessengerService::fetchInbox()
{
    if (!m_started || !m_transportReady || !m_crypto)
        return;
    if (m_inboxBusy) {
        m_inboxAgain = true;
        return;
    }
    m_inboxBusy = true;
    m_inboxAgain = false;
    const QString path = QStringLiteral("/api/messenger/inbox?device_id=%1&limit=100")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_crypto->deviceId)));
    get(path, [this](bool ok, int status, const QJsonObject &r) {
        if (!ok) {
            m_inboxBusy = false;
            if (r.value(QLatin1String("code")).toString() == QLatin1String("device_not_bound"))
                deviceNotBound();
            return;
        }
        if (!m_crypto) {
            m_inboxBusy = false;
            return;
        }
        const QJsonObject keys = r.value(QLatin1String("keys")).toObject();
        if (!keys.isEmpty())
            uploadKeys(keys, {});
        processItems(r.value(QLatin1String("items")).toArray(),
                     r.value(QLatin1String("more")).toBool(false), false);
    });
}

void MessengerService::processItems(const QJsonArray &items, bool more, bool second)
{
    if (!m_crypto) {
        m_inboxBusy = false;
        return;
    }
    if (!second) {
        m_unansweredLists.clear();
        QList<int> unknown;
        for (const QJsonValue &v : items) {
            const QJsonObject item = v.toObject();
            const int from = item.value(QLatin1String("from_user_id")).toInt();
            const QString device = item.value(QLatin1String("from_device_id")).toString();
            if (!m_crypto->findDevice(from, device) && !unknown.contains(from))
                unknown.append(from);
        }
        if (!unknown.isEmpty()) {
            const int generation = m_generation;
            auto pending = std::make_shared<int>(int(unknown.size()));
            for (int user : std::as_const(unknown)) {
                fetchDevices(user, [this, generation, pending, user, items, more](bool ok) {
                    if (generation != m_generation)
                        return;
                    if (!ok)
                        m_unansweredLists.insert(user);
                    if (--*pending == 0)
                        processItems(items, more, true);
                });
            }
            return;
        }
    }
    QJsonArray ids;
    for (const QJsonValue &v : items)
        handleItem(v.toObject(), ids);
    m_crypto->save();
    m_history->flush();
    // Items left for later come first on the next page again; do not chase
    // them in a loop while their sender's device list cannot be fetched.
    const bool leftOver = ids.size() < items.size();
    const bool next = more && !leftOver;
    if (ids.isEmpty()) {
        m_inboxBusy = false;
        if (m_inboxAgain)
            fetchInbox();
        return;
    }
    post(QStringLiteral("/api/messenger/inbox/ack"),
         {{QStringLiteral("device_id"), m_crypto->deviceId}, {QStringLiteral("ids"), ids}},
         [this, next](bool, int, const QJsonObject &) {
             m_inboxBusy = false;
             if (next || m_inboxAgain)
                 fetchInbox();
         });
}

void MessengerService::handleItem(const QJsonObject &item, QJsonArray &ids)
{
    const qint64 id = qint64(item.value(QLatin1String("id")).toDouble());
    const int from = item.value(QLatin1String("from_user_id")).toInt();
    const int to = item.value(QLatin1String("to_user_id")).toInt();
    const QString fromDevice = item.value(QLatin1String("from_device_id")).toString();
    const QString messageId = item.value(QLatin1String("message_id")).toString();
    const bool isText = item.value(QLatin1String("kind")).toString() == QLatin1String("text");
    const bool fromMe = from == m_ownUserId;
    const int chat = fromMe ? to : from;

    if (m_crypto->isProcessed(id)) {
        ids.append(double(id));
        return;
    }
    const auto sender = m_crypto->findDevice(from, fromDevice);
    if (!sender && m_unansweredLists.contains(from))
        return; // the sender's list could not be fetched: the item comes again
    ids.append(double(id));
    m_crypto->rememberProcessed(id);
    if (!sender) {
        logWarning(QStringLiteral("Messenger: message from an unknown device dropped"));
        if (isText)
            addNotice(chat, QStringLiteral("undecryptable"));
        return;
    }

    MessengerCrypto::DecryptResult decrypted =
        m_crypto->decrypt(*sender, item.value(QLatin1String("type")).toInt(),
                          item.value(QLatin1String("body")).toString());
    if (!decrypted.ok) {
        logWarning(
            QStringLiteral("Messenger: could not decrypt a message (%1)").arg(decrypted.error));
        if (isText)
            addNotice(chat, QStringLiteral("undecryptable"));
        if (m_crypto->allowRepair(fromDevice, nowMs()))
            sendControl(from, fromDevice);
        return;
    }
    const MessengerCrypto::OpenedEnvelope envelope =
        m_crypto->openEnvelope(decrypted.plaintext, *sender, messageId);
    if (!decrypted.plaintext.isEmpty()) {
        decrypted.plaintext.detach();
        sodium_memzero(decrypted.plaintext.data(), size_t(decrypted.plaintext.size()));
    }
    if (!envelope.ok) {
        logWarning(QStringLiteral("Messenger: message rejected (%1)").arg(envelope.error));
        addNotice(chat, QStringLiteral("invalid"));
        return;
    }
    const QJsonObject &payload = envelope.payload;
    if (payload.value(QLatin1String("kind")).toString() == QLatin1String("dummy"))
        return;
    const int peer = payload.value(QLatin1String("peer")).toInt();
    const int expected = fromMe ? peer : m_ownUserId;
    if (!isText || expected != to) {
        addNotice(chat, QStringLiteral("invalid"));
        return;
    }
    const QString text = payload.value(QLatin1String("body")).toString();
    const qint64 ts = qint64(payload.value(QLatin1String("ts")).toDouble());
    const QString fk = payload.value(QLatin1String("fk")).toString();
    const QString commitment = item.value(QLatin1String("commitment")).toString();
    QByteArray key = MessengerCrypto::fromBase64(fk);
    const QString computed = MessengerCrypto::hmacBase64(
        key, MessengerCrypto::frankingMessage(messageId, from, peer, ts, text));
    if (!key.isEmpty())
        sodium_memzero(key.data(), size_t(key.size()));
    if (computed != commitment) {
        logWarning(QStringLiteral("Messenger: message with a wrong commitment dropped"));
        addNotice(chat, QStringLiteral("invalid"));
        return;
    }
    const int messageChat = fromMe ? peer : from;
    if (m_history->contains(messageChat, messageId))
        return;

    ChatEntry e;
    e.id = messageId;
    e.kind = QStringLiteral("text");
    e.mine = fromMe;
    e.at = qint64(item.value(QLatin1String("created_at")).toDouble());
    e.raw = text;
    if (fromMe) {
        e.body = text;
        e.state = QStringLiteral("sent");
    } else {
        if (!m_filter.match(text).blocked.isEmpty())
            e.state = QStringLiteral("hidden");
        else
            e.body = m_filter.stripLinks(text, tr("[link removed]")).text;
        e.ts = ts;
        e.fk = fk;
        e.c = commitment;
    }
    m_history->append(messageChat, e);
    if (!fromMe) {
        if (messageChat == m_chatUserId && m_peerTyping) {
            m_peerTyping = false;
            Q_EMIT peerChanged();
        }
        m_history->incrementUnread(messageChat);
        Q_EMIT messageArrived(messageChat);
    }
}

void MessengerService::addNotice(int peer, const QString &notice, const QString &arg)
{
    if (peer <= 0)
        return;
    ChatEntry e;
    e.id = MessengerCrypto::newMessageId();
    e.kind = QStringLiteral("notice");
    e.at = nowMs();
    e.notice = notice;
    e.arg = arg;
    m_history->append(peer, e);
}
