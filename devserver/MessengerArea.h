#pragma once

#include "devserver/DevServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

// The messenger side of the stand-in: the moderation policy and the age
// confirmation, chat devices with signed identity and one-time keys, key
// claims, the per-device inboxes of encrypted copies, acknowledgements with
// delivery receipts, reports checked against the franking commitment, and
// the channel's typing relay. The server never sees a message text: it only
// stores and routes the copies it is given, as the real one does.
class MessengerArea : public DevArea {
public:
    // Labels of the signed texts; every client uses the same ones.
    static const QByteArray kDeviceLabel;   // 17 characters
    static const QByteArray kBindingLabel;  // 15 characters
    static const QByteArray kFrankingLabel; // 12 characters
    static constexpr int kMaxDevices = 5;

    struct OneTimeKey {
        QString keyId;
        QString key;
        QString signature;
    };
    struct Item {
        qint64 id = 0;
        QJsonObject body; // as the inbox lists it
    };
    struct Device {
        QString deviceId;
        QString curve25519;
        QString ed25519;
        QString signature;
        QString name;
        QString createdAt;
        QString lastSeenAt;
        QByteArray storeKey;
        QList<OneTimeKey> oneTimeKeys; // oldest first
        OneTimeKey fallback;
        bool fallbackUsed = false;
        QList<Item> inbox;
    };
    struct Message {
        int from = 0;
        int to = 0;
        QString commitment;
        bool delivered = false;
        // The server's time of the message: when it was first taken.
        qint64 createdAt = 0;
        // The devices that were given a copy: a post of the message once
        // more (the network repeated it, or the sender had no answer) gives
        // none of them a second one.
        QSet<QPair<int, QString>> copiedTo;
    };
    struct Report {
        int reporter = 0;
        QJsonObject body;
        bool verified = false;
    };

    void install(DevServer &server) override;
    void seedDemo(DevServer &server) override;

    // --- Controls for tests and the demo -------------------------------
    // Merged into the user's policy reply (e.g. {"enabled": false} or a
    // "filter"; null leaves a field out); an empty object restores the
    // default.
    void setPolicy(int userId, const QJsonObject &fields);
    void setAgeConfirmed(int userId, bool confirmed);
    void setAgeBlocked(int userId, bool blocked);
    // Friendship is required for sending when the community area is there.
    void setRequireFriends(bool require) { m_requireFriends = require; }
    // How many chat devices an account may have before a new one is refused
    // with "too_many_devices" (kMaxDevices unless a test lowers it).
    void setMaxDevices(int max) { m_maxDevices = max; }
    // The clock that times the messages the server takes (ms since the
    // epoch); tests set their own to send a message hours or days after
    // another. Empty: the system's clock.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Tells the user's launchers that the policy changed.
    void pushPolicy(int userId);
    // Three chat devices of other computers for the user, as the demo lists
    // them: one without a name, one whose name holds markup, one never seen
    // since it was added. Their keys are real and signed, so the user's
    // launcher encrypts for them as for any device; nobody reads their copies.
    void addDemoDevices(int userId);
    static const QStringList &demoDeviceIds();

    QList<Device> devicesOf(int userId) const;
    const Device *device(int userId, const QString &deviceId) const;
    int inboxSize(int userId, const QString &deviceId) const;
    // Puts an item into a device's inbox as it is, as a broken or hostile
    // server would list it. It is acknowledged under its "id" when that is
    // a whole number, else under none.
    void addRawItem(int userId, const QString &deviceId, const QJsonObject &item);
    // Changes every inbox answer before it goes, as a broken or hostile
    // relay would (one that always says there is more, say); empty: none.
    using InboxTamper = std::function<void(int userId, QJsonObject &reply)>;
    void setInboxTamper(InboxTamper tamper) { m_inboxTamper = std::move(tamper); }
    const QList<Report> &reports() const { return m_reports; }
    // Device ids of every removal request, as the server understood them.
    const QStringList &removalAttempts() const { return m_removalAttempts; }
    int filterHits(int userId) const { return m_filterHits.value(userId); }
    qint64 sessionIdOf(int userId) const;

    // Shared by the stand-in and its tests.
    static bool verify(const QString &ed25519, const QByteArray &message, const QString &signature);
    static QByteArray frankingMessage(const QString &messageId, int sender, int peer, qint64 at,
                                      const QString &text);
    static QString hmacBase64(const QByteArray &key, const QByteArray &message);
    static QByteArray fromBase64(const QString &text);

private:
    DevReply policy(const DevRequest &r);
    DevReply age(const DevRequest &r);
    DevReply registerDevice(const DevRequest &r);
    DevReply listDevices(const DevRequest &r);
    DevReply removeDevice(const DevRequest &r);
    DevReply uploadKeys(const DevRequest &r);
    DevReply claimKeys(const DevRequest &r);
    DevReply send(const DevRequest &r);
    DevReply inbox(const DevRequest &r);
    DevReply ack(const DevRequest &r);
    DevReply report(const DevRequest &r);
    DevReply filterHit(const DevRequest &r);

    Device *findDevice(int userId, const QString &deviceId);
    QJsonObject keyStock(const Device &d) const;
    void announceDevices(int userId);
    bool friends(int a, int b) const;
    static DevReply fail(int status, const QString &code);

    DevServer *m_server = nullptr;
    std::map<int, std::map<QString, Device>> m_devices;
    QHash<int, QSet<QString>> m_revoked;
    QHash<int, QJsonObject> m_policy;
    QSet<int> m_ageConfirmed;
    QSet<int> m_ageBlocked;
    QHash<int, qint64> m_sessions;
    QHash<QString, Message> m_messages;
    QList<Report> m_reports;
    QStringList m_removalAttempts;
    QHash<int, int> m_filterHits;
    qint64 m_nextItemId = 1;
    qint64 m_nextSession = 1000;
    bool m_requireFriends = true;
    int m_maxDevices = kMaxDevices;
    std::function<qint64()> m_clock;
    InboxTamper m_inboxTamper;
};
