/*
 * Rebuilds the texts a chat device signs and checks Ed25519 signatures over them with libsodium.
 * Each text is a label followed by its fields, joined with '|', so field order is part of what is
 * signed. registrationValid and keyValid read the fields from JSON, check key sizes and hand the
 * rebuilt text to verify. No state is kept, and malformed input ends in false.
 */
#include "devserver/DevMessengerSignatures.h"

#include "messenger/MessengerLabels.h"

#include <sodium.h>

namespace {

QString label(std::string_view text)
{
    // A string_view need not end in a null byte, so the length is passed along.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString joined(std::string_view start, const QStringList &fields)
{
    return label(start) + QLatin1Char('|') + fields.join(QLatin1Char('|'));
}

// Gives an empty array for bad input, which the callers' size checks then refuse. The URL-safe
// characters '-' and '_' count as bad here.
QByteArray strictBase64(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    for (char c : latin) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '='))
            return {};
    }
    return QByteArray::fromBase64(latin, QByteArray::AbortOnBase64DecodingErrors);
}

} // namespace

namespace DevMessengerSignatures {

QString deviceSignatureText(int userId, const QString &deviceId, const QString &curve,
                            const QString &ed)
{
    return joined(MessengerLabels::deviceSignature, {QString::number(userId), deviceId, curve, ed});
}

QString bindingText(int userId, const QString &deviceId, qint64 sessionId)
{
    // User 7, device D and session 42 give the label followed by "|7|D|42".
    return joined(MessengerLabels::deviceBinding,
                  {QString::number(userId), deviceId, QString::number(sessionId)});
}

QString keySignatureText(int userId, const QString &deviceId, const QString &kind,
                         const QString &keyId, const QString &key)
{
    return joined(MessengerLabels::keySignature,
                  {QString::number(userId), deviceId, kind, keyId, key});
}

bool verify(const QString &ed25519Key, const QString &text, const QString &signature)
{
    const QByteArray key = strictBase64(ed25519Key);
    const QByteArray sig = strictBase64(signature);
    const QByteArray message = text.toUtf8();
    // libsodium reads a fixed 32-byte key and 64-byte signature through bare pointers, so both
    // sizes must be checked before the call. sodium_init may be called repeatedly; only a negative
    // result is a failure.
    if (sodium_init() < 0 || key.size() != crypto_sign_PUBLICKEYBYTES ||
        sig.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       std::size_t(message.size()),
                                       reinterpret_cast<const unsigned char *>(key.constData())) ==
           0;
}

bool registrationValid(int userId, qint64 sessionId, const QJsonObject &body)
{
    // A missing or non-string field becomes an empty string and fails one of the checks below.
    const QString deviceId = body.value(QLatin1String("device_id")).toString();
    const QString curve = body.value(QLatin1String("curve25519")).toString();
    const QString ed = body.value(QLatin1String("ed25519")).toString();
    // Both signatures are checked with the key from the body. User and session come from the
    // caller, so a binding signed for another session does not match.
    return !deviceId.isEmpty() && strictBase64(curve).size() == 32 &&
           verify(ed, deviceSignatureText(userId, deviceId, curve, ed),
                  body.value(QLatin1String("signature")).toString()) &&
           verify(ed, bindingText(userId, deviceId, sessionId),
                  body.value(QLatin1String("bind_signature")).toString());
}

bool keyValid(int userId, const QString &deviceId, const QString &ed25519Key, const QString &kind,
              const QJsonObject &key)
{
    const QString keyText = key.value(QLatin1String("key")).toString();
    // The signed text holds the key as its base64 string, not the decoded bytes. The kind is part
    // of it too, so a signature made for "otk" fails as "fallback".
    return strictBase64(keyText).size() == 32 &&
           verify(ed25519Key,
                  keySignatureText(userId, deviceId, kind,
                                   key.value(QLatin1String("key_id")).toString(), keyText),
                  key.value(QLatin1String("signature")).toString());
}

} // namespace DevMessengerSignatures
