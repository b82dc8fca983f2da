#pragma once

#include "messenger/MessengerCrypto.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

// Chat devices in folders of their own under the messenger storage folder,
// and the server's part between them: device lists from registrations and
// one-time keys handed out oldest first.
namespace ChatDevices {

inline QString folderFor(int userId)
{
    return MessengerCrypto::storageRoot() + QLatin1Char('/') + QString::number(userId);
}

// A loaded device of a user in its own folder (a second device of the same
// user gets a folder of its own outside the storage folder).
inline std::unique_ptr<MessengerCrypto> create(int userId, const QString &folder = {})
{
    auto crypto =
        std::make_unique<MessengerCrypto>(folder.isEmpty() ? folderFor(userId) : folder, userId);
    QString error;
    if (!crypto->load(&error))
        qWarning() << "load failed:" << error;
    return crypto;
}

// The device-list entry the server returns for a registered device.
inline QJsonObject listEntry(const MessengerCrypto &crypto)
{
    QJsonObject entry = crypto.registrationPayload(1);
    entry.remove(QStringLiteral("bind_signature"));
    return entry;
}

inline MessengerCrypto::Device deviceOf(const MessengerCrypto &crypto)
{
    const QJsonObject entry = listEntry(crypto);
    return {crypto.userId, crypto.deviceId(), entry.value("curve25519").toString(),
            entry.value("ed25519").toString()};
}

// Uploads keys and hands out the oldest one, as the server does.
inline QJsonObject claimKey(MessengerCrypto &owner)
{
    const QJsonObject body = owner.keysPayload(0, false);
    owner.markKeysPublished();
    const QJsonArray keys = body.value("one_time_keys").toArray();
    if (keys.isEmpty()) {
        QJsonObject fallback = body.value("fallback_key").toObject();
        fallback.insert("fallback", true);
        return fallback;
    }
    QJsonObject key = keys.first().toObject();
    key.insert("fallback", false);
    return key;
}

// Makes each device know the other (and its own user's other devices).
inline void introduce(MessengerCrypto &a, MessengerCrypto &b)
{
    a.verifyDevices(b.userId, QJsonArray{listEntry(b)});
    b.verifyDevices(a.userId, QJsonArray{listEntry(a)});
}

} // namespace ChatDevices
