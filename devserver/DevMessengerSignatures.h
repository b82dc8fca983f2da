#pragma once

#include <QJsonObject>
#include <QString>

// The development server's check of what chat devices sign: the device
// signature and the binding to a sign-in session at registration, and the
// signature of every uploaded key. Built on the clients' shared label
// definitions (messenger/MessengerLabels.h), so server and clients can never
// disagree about a signed text.
namespace DevMessengerSignatures {

QString deviceSignatureText(int userId, const QString &deviceId, const QString &curve,
                            const QString &ed);
QString bindingText(int userId, const QString &deviceId, qint64 sessionId);
QString keySignatureText(int userId, const QString &deviceId, const QString &kind,
                         const QString &keyId, const QString &key);

// Ed25519 over the UTF-8 bytes of text; key and signature in base64.
bool verify(const QString &ed25519Key, const QString &text, const QString &signature);

// A registration body ("device_id", "curve25519", "ed25519", "signature",
// "bind_signature") whose two signatures hold for this user and session.
bool registrationValid(int userId, qint64 sessionId, const QJsonObject &body);

// One uploaded key ("key_id", "key", "signature") of kind "otk" or
// "fallback", signed by the device's Ed25519 key.
bool keyValid(int userId, const QString &deviceId, const QString &ed25519Key, const QString &kind,
              const QJsonObject &key);

} // namespace DevMessengerSignatures
