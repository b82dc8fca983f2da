// MessengerCrypto: the session table, encryption for one device, decryption
// from one device, message envelopes and franking.
#include "messenger/MessengerCrypto.h"

#include "messenger/MessengerLabels.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <algorithm>

namespace {

constexpr std::size_t kSessionsPerKey = 5;
constexpr int kBodyLimit = 2000;
constexpr qsizetype kFrankingKeyBytes = 32;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Integers in an envelope: only JSON numbers with a whole value count.
qint64 wholeNumber(const QJsonValue &value, bool *ok)
{
    *ok = false;
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (number != double(qint64(number)))
        return 0;
    *ok = true;
    return qint64(number);
}

bool hasInteger(const QJsonObject &object, const char *name, qint64 expected)
{
    bool ok = false;
    const qint64 value = wholeNumber(object.value(QLatin1String(name)), &ok);
    return ok && value == expected;
}

} // namespace

std::vector<MessengerCrypto::SessionEntry> &MessengerCrypto::sessionsFor(const QString &deviceKey)
{
    return sessions[deviceKey];
}

void MessengerCrypto::addSession(const QString &deviceKey, std::unique_ptr<BridgeSession> session)
{
    const qint64 time = now();
    auto &list = sessionsFor(deviceKey);
    list.push_back({std::move(session), time, time});
    while (list.size() > kSessionsPerKey) {
        // The first of several equally old entries goes.
        auto oldest = std::min_element(list.begin(), list.end(), [](const auto &a, const auto &b) {
            return a.lastUsed < b.lastUsed;
        });
        list.erase(oldest);
    }
}

void MessengerCrypto::dropSessions(const QString &deviceKey)
{
    sessions.erase(deviceKey);
}

bool MessengerCrypto::hasSession(const Device &device) const
{
    const auto it = sessions.find(device.curve);
    return it != sessions.end() && !it->second.empty();
}

bool MessengerCrypto::startSession(const Device &device, const QJsonObject &claimedKey,
                                   QString *error)
{
    if (!account)
        return false;
    const QString keyId = claimedKey.value(QLatin1String("key_id")).toString();
    const QString key = claimedKey.value(QLatin1String("key")).toString();
    const QString kind = claimedKey.value(QLatin1String("fallback")).toBool()
                             ? QStringLiteral("fallback")
                             : QStringLiteral("otk");
    const QString signature = claimedKey.value(QLatin1String("signature")).toString();
    if (!isValidKey(key) ||
        !CryptoBridge::verify(
            device.ed,
            keySignatureMessage(device.userId, device.deviceId, kind, keyId, key).toUtf8(),
            signature)) {
        if (error)
            *error = QStringLiteral("one-time key signature does not match the device");
        return false;
    }
    auto session = CryptoBridge::createOutbound(account.get(), device.curve, key, error);
    if (!session)
        return false;
    addSession(device.curve, std::move(session));
    return true;
}

std::optional<MessengerCrypto::EncryptedCopy>
MessengerCrypto::encryptFor(const Device &device, const QByteArray &plaintext, QString *error)
{
    const auto it = sessions.find(device.curve);
    if (it == sessions.end() || it->second.empty()) {
        if (error)
            *error = QStringLiteral("no session");
        return std::nullopt;
    }
    auto &list = it->second;
    // Most recently used; between equals the later created; between full
    // ties the earlier in the list.
    auto chosen = list.begin();
    for (auto entry = list.begin() + 1; entry != list.end(); ++entry) {
        if (entry->lastUsed > chosen->lastUsed ||
            (entry->lastUsed == chosen->lastUsed && entry->created > chosen->created))
            chosen = entry;
    }
    int type = -1;
    const QString body = CryptoBridge::encrypt(chosen->session.get(), plaintext, &type, error);
    if (body.isEmpty())
        return std::nullopt;
    chosen->lastUsed = now();
    return EncryptedCopy{device.userId, device.deviceId, type, body};
}

MessengerCrypto::DecryptResult MessengerCrypto::decrypt(const Device &device, int type,
                                                        const QString &body)
{
    DecryptResult result;
    if (!account) {
        result.error = QStringLiteral("not open");
        return result;
    }
    if (type == 0) {
        auto &list = sessionsFor(device.curve);
        for (SessionEntry &entry : list) {
            if (!CryptoBridge::matchesPrekey(entry.session.get(), body))
                continue;
            result.ok = CryptoBridge::decrypt(entry.session.get(), 0, body, &result.plaintext,
                                              &result.error);
            if (result.ok)
                entry.lastUsed = now();
            return result;
        }
        auto session = CryptoBridge::createInbound(account.get(), device.curve, body,
                                                   &result.plaintext, &result.error);
        if (session) {
            addSession(device.curve, std::move(session));
            result.ok = true;
            result.newSession = true;
        }
        return result;
    }
    if (type == 1) {
        result.error = QStringLiteral("no session");
        auto &list = sessionsFor(device.curve);
        std::vector<SessionEntry *> order;
        for (SessionEntry &entry : list)
            order.push_back(&entry);
        std::stable_sort(
            order.begin(), order.end(),
            [](const SessionEntry *a, const SessionEntry *b) { return a->lastUsed > b->lastUsed; });
        for (SessionEntry *entry : order) {
            QString failure;
            if (CryptoBridge::decrypt(entry->session.get(), 1, body, &result.plaintext, &failure)) {
                entry->lastUsed = now();
                result.ok = true;
                result.error.clear();
                return result;
            }
            result.error = failure;
        }
        return result;
    }
    result.error = QStringLiteral("unknown message type");
    return result;
}

QByteArray MessengerCrypto::sealEnvelope(const Device &recipient, const QJsonObject &payload) const
{
    QJsonObject envelope = payload;
    envelope.insert(QStringLiteral("v"), 1);
    envelope.insert(QStringLiteral("from"), userId);
    envelope.insert(QStringLiteral("from_dev"), deviceId);
    envelope.insert(QStringLiteral("from_ed"), CryptoBridge::ed25519Key(account.get()));
    envelope.insert(QStringLiteral("to_user"), recipient.userId);
    envelope.insert(QStringLiteral("to_dev"), recipient.deviceId);
    envelope.insert(QStringLiteral("to_ed"), recipient.ed);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

MessengerCrypto::OpenedEnvelope MessengerCrypto::openEnvelope(const QByteArray &plaintext,
                                                              const Device &sender,
                                                              const QString &messageId) const
{
    OpenedEnvelope result;
    auto refuse = [&result](const char *word) {
        result.error = QString::fromLatin1(word);
        return result;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plaintext, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refuse("unreadable");
    const QJsonObject envelope = document.object();
    auto text = [&envelope](const char *name) {
        const QJsonValue value = envelope.value(QLatin1String(name));
        return value.isString() ? value.toString() : QString();
    };
    if (!hasInteger(envelope, "v", 1))
        return refuse("version");
    if (!hasInteger(envelope, "from", sender.userId) || text("from_dev") != sender.deviceId ||
        text("from_ed") != sender.ed)
        return refuse("sender");
    if (!hasInteger(envelope, "to_user", userId) || text("to_dev") != deviceId ||
        text("to_ed") != CryptoBridge::ed25519Key(account.get()))
        return refuse("recipient");
    if (text("mid") != messageId)
        return refuse("message id");
    const QString kind = text("kind");
    if (kind != QLatin1String("dummy")) {
        if (kind != QLatin1String("text"))
            return refuse("kind");
        bool ok = false;
        const qint64 peer = wholeNumber(envelope.value(QLatin1String("peer")), &ok);
        const bool fromOwnDevice = sender.userId == userId;
        if (!ok || peer <= 0 || (fromOwnDevice && peer == userId) ||
            (!fromOwnDevice && peer != userId))
            return refuse("conversation");
        const QString body = text("body");
        if (body.trimmed().isEmpty() || body.size() > kBodyLimit)
            return refuse("body");
        const QJsonValue ts = envelope.value(QLatin1String("ts"));
        if (!ts.isDouble() || ts.toDouble() < 1.0 ||
            fromBase64(text("fk")).size() != kFrankingKeyBytes)
            return refuse("franking");
    }
    result.ok = true;
    result.payload = envelope;
    return result;
}

QByteArray MessengerCrypto::frankingMessage(const QString &messageId, int senderUserId,
                                            int peerUserId, qint64 timeMs, const QString &text)
{
    QByteArray message(MessengerLabels::franking.data(),
                       qsizetype(MessengerLabels::franking.size()));
    message += '|' + messageId.toUtf8() + '|' + QByteArray::number(senderUserId) + '|' +
               QByteArray::number(peerUserId) + '|' + QByteArray::number(timeMs) + '|';
    message += text.toUtf8();
    return message;
}

QString MessengerCrypto::hmacBase64(const QByteArray &key, const QByteArray &message)
{
    return toBase64(QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256));
}

QString MessengerCrypto::newMessageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}
