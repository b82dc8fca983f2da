#pragma once

#include "devserver/DevServer.h"
#include "messenger/MessengerCrypto.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <functional>
#include <memory>

// Another player's chat device for service tests, in the same process: its
// own keys (the real MessengerCrypto) and its own HTTP client with that
// player's token, so it does not share the launcher's single API client.
class MessengerPeer {
public:
    MessengerPeer(DevServer &server, int userId, const QString &folder);

    // Changes a sender may make to a message that a well-behaved one never
    // does: to the payload before it is sealed, to the device it is sealed
    // for, to the send request.
    struct Tamper {
        std::function<void(QJsonObject &payload)> payload;
        std::function<void(MessengerCrypto::Device &recipient)> sealedFor;
        std::function<void(QJsonObject &request)> request;
    };

    // Registers the device and, unless told not to, publishes its keys, as
    // a launcher does once it has stored them.
    bool registerDevice(bool publish = true);
    bool publishKeys();
    // Sends a text to the user's devices (and none of its own); returns the
    // message id, or empty.
    QString sendText(int toUserId, const QString &text, qint64 at = 0, const Tamper &tamper = {});
    // As a launcher sends: to the user's devices and to this account's
    // other devices (which store it as their own message).
    QString sendTextAsAccount(int toUserId, const QString &text);
    QJsonObject request(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                        int *status = nullptr);

    MessengerCrypto &crypto() { return *m_crypto; }
    int userId() const { return m_userId; }

private:
    QString send(int toUserId, const QString &text, qint64 at, const Tamper &tamper,
                 bool ownDevicesToo);

    DevServer &m_server;
    int m_userId;
    QString m_token;
    std::unique_ptr<MessengerCrypto> m_crypto;
    QNetworkAccessManager m_nam;
};
