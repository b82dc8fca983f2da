// MessengerCrypto: the device registration, the key upload and the checking
// of device lists.
#include "messenger/MessengerCrypto.h"

#include "messenger/MessengerLabels.h"

namespace {

// 32 bytes are 256 bits. At 6 bits a character that is 42 full characters and a 43rd for the last
// 4 bits, so 43 is the length of a key in Base64 without padding.
constexpr int kKeyBase64 = 43;
constexpr qsizetype kKeyBytes = 32;

QString label(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString pipe(const QString &a)
{
    return QLatin1Char('|') + a;
}

} // namespace

// Checks the text form first and then the decoded length. Both matter, because the text itself
// goes into the signed messages and the bytes into the key agreement.
bool MessengerCrypto::isValidKey(const QString &text)
{
    return text.size() == kKeyBase64 && fromBase64(text).size() == kKeyBytes;
}

// For user 7 and device D the result is the label followed by |7|D|curve|ed. registrationPayload()
// signs this text and verifyDevices() checks it, so a change of order or separator makes existing
// signatures fail.
QString MessengerCrypto::deviceSignatureMessage(int userId, const QString &deviceId,
                                                const QString &curve, const QString &ed)
{
    return label(MessengerLabels::deviceSignature) + pipe(QString::number(userId)) +
           pipe(deviceId) + pipe(curve) + pipe(ed);
}

// The kind is part of the signed text, so a signature made for "otk" does not verify as
// "fallback". startSession() rebuilds the same text from the claimed key and must agree with
// keysPayload() on each field.
QString MessengerCrypto::keySignatureMessage(int userId, const QString &deviceId,
                                             const QString &kind, const QString &keyId,
                                             const QString &key)
{
    return label(MessengerLabels::keySignature) + pipe(QString::number(userId)) + pipe(deviceId) +
           pipe(kind) + pipe(keyId) + pipe(key);
}

// Gives an empty object while no account is open. One signature covers the device's identity keys,
// the other ties the device to this session id, so a payload built for one session does not fit
// another.
QJsonObject MessengerCrypto::registrationPayload(qint64 sessionId) const
{
    if (!m_account.isOpen())
        return {};
    const QString curve = CryptoBridge::curve25519Key(m_account.get());
    const QString ed = CryptoBridge::ed25519Key(m_account.get());
    const QString binding = label(MessengerLabels::deviceBinding) + pipe(QString::number(userId)) +
                            pipe(m_deviceId) + pipe(QString::number(sessionId));
    return {
        {QStringLiteral("device_id"), m_deviceId},
        {QStringLiteral("curve25519"), curve},
        {QStringLiteral("ed25519"), ed},
        {QStringLiteral("signature"),
         CryptoBridge::sign(m_account.get(),
                            deviceSignatureMessage(userId, m_deviceId, curve, ed).toUtf8())},
        {QStringLiteral("bind_signature"), CryptoBridge::sign(m_account.get(), binding.toUtf8())},
    };
}

// May generate keys inside the account, which is why it is not const. Nothing is marked as
// published here; that is left to markKeysPublished(). The device file is not written either, so
// new keys last only once the caller saves.
QJsonObject MessengerCrypto::keysPayload(int serverCount, bool newFallbackWanted)
{
    if (!m_account.isOpen())
        return {};
    QJsonObject body{{QStringLiteral("device_id"), m_deviceId}};
    // With a maximum of 100 and 30 on the server, 70 are wanted. A negative count is taken as 0,
    // and a count above the maximum gives 0 instead of a negative number.
    const int wanted =
        std::max(0, CryptoBridge::maxOneTimeKeys(m_account.get()) - std::max(0, serverCount));
    QMap<QString, QString> unpublished = CryptoBridge::oneTimeKeys(m_account.get());
    // Keys still waiting for upload are used first: with 70 wanted and 20 waiting, 50 are
    // generated. The map is a copy, so it must be read again to include them.
    if (unpublished.size() < wanted) {
        CryptoBridge::generateOneTimeKeys(m_account.get(), wanted - int(unpublished.size()));
        unpublished = CryptoBridge::oneTimeKeys(m_account.get());
    }
    QJsonArray oneTimeKeys;
    // More keys may be waiting than are wanted now; the rest stay in the account for a later
    // upload.
    for (auto it = unpublished.cbegin(); it != unpublished.cend() && oneTimeKeys.size() < wanted;
         ++it) {
        oneTimeKeys.append(QJsonObject{
            {QStringLiteral("key_id"), it.key()},
            {QStringLiteral("key"), it.value()},
            {QStringLiteral("signature"),
             CryptoBridge::sign(m_account.get(),
                                keySignatureMessage(userId, m_deviceId, QStringLiteral("otk"),
                                                    it.key(), it.value())
                                    .toUtf8())},
        });
    }
    body.insert(QStringLiteral("one_time_keys"), oneTimeKeys);

    QMap<QString, QString> fallback = CryptoBridge::fallbackKey(m_account.get());
    // Three cases send a fallback key: the server asks for one, none was published yet, or one is
    // still waiting. A waiting key is sent again rather than replaced by a new one.
    if (newFallbackWanted || !m_account.fallbackPublished() || !fallback.isEmpty()) {
        if (fallback.isEmpty()) {
            CryptoBridge::generateFallbackKey(m_account.get());
            fallback = CryptoBridge::fallbackKey(m_account.get());
        }
        if (!fallback.isEmpty()) {
            const auto first = fallback.cbegin();
            body.insert(QStringLiteral("fallback_key"),
                        QJsonObject{
                            {QStringLiteral("key_id"), first.key()},
                            {QStringLiteral("key"), first.value()},
                            {QStringLiteral("signature"),
                             CryptoBridge::sign(m_account.get(),
                                                keySignatureMessage(userId, m_deviceId,
                                                                    QStringLiteral("fallback"),
                                                                    first.key(), first.value())
                                                    .toUtf8())},
                        });
        }
    }
    return body;
}

void MessengerCrypto::markKeysPublished()
{
    m_account.markPublished();
}

// Entries that fail the check are counted and left out; the rest become the user's new list. An
// empty list therefore replaces the known devices with none. The differences from the earlier list
// come back in the result.
MessengerCrypto::DeviceListCheck MessengerCrypto::verifyDevices(int user, const QJsonArray &list)
{
    DeviceListCheck check;
    // Must be read before replace() below stores the new list for this user.
    check.wasKnown = m_devices.knows(user);
    for (const QJsonValue &value : list) {
        // A value that is no object gives an empty one; its empty device id then fails the check
        // and it counts as invalid.
        const QJsonObject entry = value.toObject();
        const Device device{user, entry.value(QLatin1String("device_id")).toString(),
                            entry.value(QLatin1String("curve25519")).toString(),
                            entry.value(QLatin1String("ed25519")).toString()};
        // Signed for the user the list was fetched for, never for an id the
        // entry names itself.
        const bool passes =
            !device.deviceId.isEmpty() && isValidKey(device.curve) && isValidKey(device.ed) &&
            CryptoBridge::verify(
                device.ed,
                deviceSignatureMessage(user, device.deviceId, device.curve, device.ed).toUtf8(),
                entry.value(QLatin1String("signature")).toString());
        if (!passes) {
            ++check.invalid;
            continue;
        }
        // This device needs no session with itself. The test comes after the signature check, so a
        // bad entry under its own id still counts as invalid.
        if (user == userId && device.deviceId == m_deviceId)
            continue;
        check.devices.append(device);
    }
    const PeerDevices::Change change = m_devices.replace(user, check.devices);
    check.added = change.added;
    check.removed = change.removed;
    // Sessions are filed under the curve key, so those of keys no longer in use are dropped by
    // that key.
    for (const QString &key : change.staleKeys)
        m_sessions.drop(key);
    return check;
}

std::optional<MessengerCrypto::Device> MessengerCrypto::findDevice(int user,
                                                                   const QString &device) const
{
    return m_devices.find(user, device);
}

QList<MessengerCrypto::Device> MessengerCrypto::devicesOf(int user) const
{
    return m_devices.of(user);
}

bool MessengerCrypto::knowsUser(int user) const
{
    return m_devices.knows(user);
}
