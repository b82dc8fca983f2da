/*
 * Drives one account's chat device over HTTP against the devserver, blocking in each step until
 * the server has answered. registerDevice() has to come first, since it loads the keys that
 * publishing and sending work with. Both public send methods end in send(), which fetches the
 * device lists, opens the sessions still lacking, seals one copy per device and posts them
 * together. The account token and the crypto state are shared by all these steps, and everything
 * goes out through request().
 */
#include "MessengerPeer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>

MessengerPeer::MessengerPeer(DevServer &server, int userId, const QString &folder)
    : m_server(server)
    , m_userId(userId)
    , m_token(server.accounts().issueTokens(userId).access)
    , m_crypto(std::make_unique<MessengerCrypto>(folder, userId))
{
}

// Returns an empty object when the answer is no JSON object or none came in time; in the latter
// case the status is 0, so callers that compare with 200 take it as a failure.
QJsonObject MessengerPeer::request(const QByteArray &method, const QString &path,
                                   const QJsonObject &body, int *status)
{
    QNetworkRequest r(QUrl(m_server.apiUrl() + path));
    r.setRawHeader("Authorization", "Bearer " + m_token.toLatin1());
    r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = m_nam.sendCustomRequest(r, method, QJsonDocument(body).toJson());
    QSignalSpy done(reply, &QNetworkReply::finished);
    // wait() runs an event loop, which the network manager needs to make progress. Other slots and
    // timers can therefore run during a request.
    if (!reply->isFinished())
        done.wait(10000);
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

bool MessengerPeer::registerDevice(bool publish)
{
    if (!m_crypto->load())
        return false;
    // The session id goes into the registration payload, so the policy is fetched first. A failed
    // fetch leaves it at 0.
    const qint64 session =
        qint64(request("GET", "/api/messenger/policy").value("session_id").toDouble());
    QJsonObject body = m_crypto->registrationPayload(session);
    body.insert("name", "peer");
    int status = 0;
    const QJsonObject reply = request("POST", "/api/messenger/devices", body, &status);
    if (status != 200)
        return false;
    return !publish || publishKeys();
}

bool MessengerPeer::publishKeys()
{
    int status = 0;
    request("POST", "/api/messenger/keys", m_crypto->keysPayload(0, true), &status);
    if (status != 200)
        return false;
    // Keys are marked only after the server took them; a refused upload returns before this and
    // leaves them unmarked. False can also mean that only the save failed.
    m_crypto->markKeysPublished();
    return m_crypto->save();
}

QString MessengerPeer::sendText(int toUserId, const QString &text, qint64 at, const Tamper &tamper)
{
    return send(toUserId, text, at, tamper, false);
}

QString MessengerPeer::sendTextAsAccount(int toUserId, const QString &text)
{
    return send(toUserId, text, 0, {}, true);
}

QString MessengerPeer::send(int toUserId, const QString &text, qint64 at, const Tamper &tamper,
                            bool ownDevicesToo)
{
    QList<MessengerCrypto::Device> targets;
    for (const int user : ownDevicesToo ? QList<int>{toUserId, m_userId} : QList<int>{toUserId}) {
        const QJsonArray list =
            request("GET", user == m_userId
                               ? QString("/api/messenger/devices")
                               : QString("/api/messenger/devices?user_id=%1").arg(user))
                .value("devices")
                .toArray();
        const auto check = m_crypto->verifyDevices(user, list);
        QJsonArray ids;
        // Only devices without a session need a claimed key, so a second text to the same devices
        // normally claims none.
        for (const auto &d : check.devices) {
            if (!m_crypto->hasSession(d))
                ids.append(d.deviceId);
        }
        if (!ids.isEmpty()) {
            const QJsonObject keys = request("POST", "/api/messenger/keys/claim",
                                             {{"user_id", user}, {"device_ids", ids}})
                                         .value("keys")
                                         .toObject();
            for (const auto &d : check.devices) {
                if (keys.contains(d.deviceId))
                    m_crypto->startSession(d, keys.value(d.deviceId).toObject());
            }
        }
        targets += check.devices;
    }
    const QString id = MessengerCrypto::newMessageId();
    // Zero or a negative time means now.
    const qint64 ts = at > 0 ? at : QDateTime::currentMSecsSinceEpoch();
    const QByteArray fk = MessengerCrypto::randomBytes(32);
    QJsonObject payload{{"kind", "text"},   {"mid", id},    {"peer", toUserId},
                        {"ts", double(ts)}, {"body", text}, {"fk", MessengerCrypto::toBase64(fk)}};
    // The commitment below is computed from the original id, time and text, so a change to one of
    // these here makes payload and commitment disagree.
    if (tamper.payload)
        tamper.payload(payload);
    QJsonArray copies;
    for (const auto &d : std::as_const(targets)) {
        MessengerCrypto::Device sealedFor = d;
        if (tamper.sealedFor)
            tamper.sealedFor(sealedFor);
        // Only the envelope names the altered recipient; the encryption still goes to the real
        // device d. A device for which encryptFor() gives nothing is left out of the copies.
        const auto copy = m_crypto->encryptFor(d, m_crypto->sealEnvelope(sealedFor, payload));
        if (copy)
            copies.append(QJsonObject{{"user_id", copy->userId},
                                      {"device_id", copy->deviceId},
                                      {"type", copy->type},
                                      {"body", copy->body}});
    }
    QJsonObject body{
        {"device_id", m_crypto->deviceId()},
        {"message_id", id},
        {"to_user_id", toUserId},
        {"kind", "text"},
        {"commitment", MessengerCrypto::hmacBase64(
                           fk, MessengerCrypto::frankingMessage(id, m_userId, toUserId, ts, text))},
        {"copies", copies}};
    if (tamper.request)
        tamper.request(body);
    int status = 0;
    request("POST", "/api/messenger/send", body, &status);
    // Saved whatever the status, since sessions may have been started above even if the send was
    // refused.
    m_crypto->save();
    return status == 200 ? id : QString();
}
