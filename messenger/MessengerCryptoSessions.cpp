// MessengerCrypto: the session table, encryption for one device, decryption
// from one device, message envelopes and franking.
#include "messenger/MessengerCrypto.h"

#include "messenger/MessengerLabels.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUuid>

namespace {

// Compared with QString::size(), which counts UTF-16 units: an emoji outside the basic plane takes
// two of the 2000.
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
    // A missing field or a number written as a string, such as "5", ends here with ok still false.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // 3.5 is cut to 3, which differs from 3.5, so it is refused; 3.0 passes as 3.
    if (number != double(qint64(number)))
        return 0;
    *ok = true;
    return qint64(number);
}

// ok has to be tested too: a refused value comes back as 0 and would otherwise match an expected
// 0.
bool hasInteger(const QJsonObject &object, const char *name, qint64 expected)
{
    bool ok = false;
    const qint64 value = wholeNumber(object.value(QLatin1String(name)), &ok);
    return ok && value == expected;
}

} // namespace

bool MessengerCrypto::hasSession(const Device &device) const
{
    return m_sessions.has(device.curve);
}

// The claimed key must carry a signature by the device's ed key, over a text that names this user,
// device and kind. Only then is an outbound session made and filed under the device's curve key,
// where encryptFor() finds it.
bool MessengerCrypto::startSession(const Device &device, const QJsonObject &claimedKey,
                                   QString *error)
{
    if (!m_account.isOpen())
        return false;
    const QString keyId = claimedKey.value(QLatin1String("key_id")).toString();
    const QString key = claimedKey.value(QLatin1String("key")).toString();
    // A missing flag counts as "otk". A fallback key handed over without its flag fails the check
    // below, because its signature covers the word "fallback".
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
    auto session = CryptoBridge::createOutbound(m_account.get(), device.curve, key, error);
    if (!session)
        return false;
    m_sessions.add(device.curve, std::move(session), now());
    return true;
}

// Needs a session from startSession() or from a message decrypted earlier. Encrypting moves the
// session's ratchet forward, so the state must be saved afterwards or the next start would go on
// from an older one.
std::optional<MessengerCrypto::EncryptedCopy>
MessengerCrypto::encryptFor(const Device &device, const QByteArray &plaintext, QString *error)
{
    SessionStore::Entry *chosen = m_sessions.forSending(device.curve);
    if (!chosen) {
        if (error)
            *error = QStringLiteral("no session");
        return std::nullopt;
    }
    int type = -1;
    const QString body = CryptoBridge::encrypt(chosen->session.get(), plaintext, &type, error);
    // An empty body is the sign of failure. The session's time of use is then left as it was.
    if (body.isEmpty())
        return std::nullopt;
    chosen->lastUsed = now();
    return EncryptedCopy{device.userId, device.deviceId, type, body};
}

// Type 0 is an Olm pre-key message, which can open a new session; type 1 is a normal message and
// needs one that exists. A session that decrypts gets a new time of use. newSession is set only
// when a pre-key message created one.
MessengerCrypto::DecryptResult MessengerCrypto::decrypt(const Device &device, int type,
                                                        const QString &body)
{
    DecryptResult result;
    if (!m_account.isOpen()) {
        result.error = QStringLiteral("not open");
        return result;
    }
    if (type == 0) {
        for (SessionStore::Entry *entry : m_sessions.inOrder(device.curve)) {
            // The first session that matches the pre-key message decides. If decryption fails
            // there, the failure is returned and no second session is made from the same message.
            if (!CryptoBridge::matchesPrekey(entry->session.get(), body))
                continue;
            result.ok = CryptoBridge::decrypt(entry->session.get(), 0, body, &result.plaintext,
                                              &result.error);
            if (result.ok)
                entry->lastUsed = now();
            return result;
        }
        // Creating the inbound session also decrypts this message, so the plaintext is already
        // filled in and decrypt() must not run on it again.
        auto session = CryptoBridge::createInbound(m_account.get(), device.curve, body,
                                                   &result.plaintext, &result.error);
        if (session) {
            m_sessions.add(device.curve, std::move(session), now());
            result.ok = true;
            result.newSession = true;
        }
        return result;
    }
    if (type == 1) {
        // Stays as the answer only when the loop finds no session at all; otherwise the failure of
        // the last one tried takes its place.
        result.error = QStringLiteral("no session");
        // Nothing here tells which session a normal message belongs to, so they are tried in turn.
        // The failure of one is not final, and a success clears the error.
        for (SessionStore::Entry *entry : m_sessions.newestFirst(device.curve)) {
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

// Adds to the payload who sends and who receives, each with user id, device id and ed key;
// openEnvelope() compares these fields. They are inserted after the payload is copied, so a
// payload field of the same name, such as "from", is overwritten.
QByteArray MessengerCrypto::sealEnvelope(const Device &recipient, const QJsonObject &payload) const
{
    QJsonObject envelope = payload;
    envelope.insert(QStringLiteral("v"), 1);
    envelope.insert(QStringLiteral("from"), userId);
    envelope.insert(QStringLiteral("from_dev"), m_deviceId);
    envelope.insert(QStringLiteral("from_ed"), CryptoBridge::ed25519Key(m_account.get()));
    envelope.insert(QStringLiteral("to_user"), recipient.userId);
    envelope.insert(QStringLiteral("to_dev"), recipient.deviceId);
    envelope.insert(QStringLiteral("to_ed"), recipient.ed);
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

// Checks the decrypted content in turn against the sender device, this device and the message id
// it arrived under, then the content itself. The first mismatch ends it with a short word in error
// and an empty payload. Sessions are found by curve key alone, so the ed keys are compared here.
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
    // A missing or non-string field reads as empty text, so it fails any comparison with a value
    // that is not empty.
    auto text = [&envelope](const char *name) {
        const QJsonValue value = envelope.value(QLatin1String(name));
        return value.isString() ? value.toString() : QString();
    };
    if (!hasInteger(envelope, "v", 1))
        return refuse("version");
    if (!hasInteger(envelope, "from", sender.userId) || text("from_dev") != sender.deviceId ||
        text("from_ed") != sender.ed)
        return refuse("sender");
    if (!hasInteger(envelope, "to_user", userId) || text("to_dev") != m_deviceId ||
        text("to_ed") != CryptoBridge::ed25519Key(m_account.get()))
        return refuse("recipient");
    if (text("mid") != messageId)
        return refuse("message id");
    const QString kind = text("kind");
    // A "dummy" carries no message, so it needs no conversation, body or franking key. Its sender,
    // recipient and id were still checked above.
    if (kind != QLatin1String("dummy")) {
        if (kind != QLatin1String("text"))
            return refuse("kind");
        bool ok = false;
        const qint64 peer = wholeNumber(envelope.value(QLatin1String("peer")), &ok);
        // Take this user as 7. A copy from another device of user 7 must name the other side, say
        // 9, and not 7. A message from user 9 must name 7.
        const bool fromOwnDevice = sender.userId == userId;
        if (!ok || peer <= 0 || (fromOwnDevice && peer == userId) ||
            (!fromOwnDevice && peer != userId))
            return refuse("conversation");
        const QString body = text("body");
        // Trimming serves the test only; the body in the payload keeps its spaces.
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

// For message m from 7 to 9 at 1000 with text "hi", the label is followed by |m|7|9|1000|hi. The
// text comes last, so a '|' inside it shifts no field before it. The HMAC covers these exact
// bytes, so both sides must build them alike.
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
    // Qt takes the message first and the key second, the reverse of this method's own order.
    return toBase64(QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256));
}

// A random UUID of 32 hex digits and 4 hyphens, 36 characters in all.
QString MessengerCrypto::newMessageId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}
