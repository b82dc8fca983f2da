/*
 * Answers the messenger's HTTP routes and relays typing notices, with devices, inboxes, messages
 * and reports held in memory. A client first fetches the policy, which gives it a session id, then
 * registers a device with signatures over its keys and that id, and uploads keys that others
 * claim. Sending puts one item into the inbox of each addressed device; listing an inbox leaves
 * the items there, and acknowledging removes them and triggers the delivery notice. Web socket
 * pushes hold no content, only a hint to fetch again. install() has to run first, because the
 * pushes and the friendship check go through the server pointer it stores.
 */
#include "devserver/MessengerArea.h"

#include "devserver/CommunityArea.h"
#include "devserver/DevMessengerSignatures.h"
#include "devserver/DevWebSocketHub.h"
#include "messenger/MessengerLabels.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

#include <iterator>

#include <sodium.h>

namespace {
// The length is passed explicitly because a string_view need not end in a null byte; the result
// owns its copy.
QByteArray label(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}
} // namespace

// The clients' own labels: what one signs, the server checks.
const QByteArray MessengerArea::kDeviceLabel = label(MessengerLabels::deviceSignature);
const QByteArray MessengerArea::kBindingLabel = label(MessengerLabels::deviceBinding);
const QByteArray MessengerArea::kFrankingLabel = label(MessengerLabels::franking);

namespace {

QString isoNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Leaves out the padding, so a 32-byte key gives 43 characters and a 64-byte signature 86.
// report() compares a commitment as text, so the encoding has to stay the same as the clients'
// one.
QString toBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

// Builds the byte string that a signature covers: a label and the fields "7" and "abc" give
// label|7|abc. Signer and checker must use the same fields in the same order, or verification
// fails.
QByteArray joined(const QByteArray &label, const QStringList &fields)
{
    return label + '|' + fields.join(QLatin1Char('|')).toUtf8();
}

// An Ed25519 key pair whose secret half is wiped when it goes.
struct SigningKey {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // libsodium must be initialised before a key pair is made; addDemoDevices() calls
    // sodium_init() before it creates one of these.
    SigningKey() { crypto_sign_keypair(publicKey, secretKey); }
    ~SigningKey() { sodium_memzero(secretKey, sizeof secretKey); }
    // Copying is off so that the secret half exists in one object only and the destructor wipes
    // the sole copy.
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    QString publicBase64() const
    {
        return toBase64(QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey));
    }
    QString sign(const QString &text) const
    {
        const QByteArray message = text.toUtf8();
        // Left uninitialised because signing fills all 64 bytes. The length output is passed as
        // nullptr since an Ed25519 signature has a fixed size.
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(message.constData()),
                             size_t(message.size()), secretKey);
        return toBase64(signature);
    }
};

// The public half of a fresh Curve25519 pair; the secret half is not kept.
QString curvePublicKey()
{
    unsigned char publicKey[crypto_box_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_box_SECRETKEYBYTES];
    crypto_box_keypair(publicKey, secretKey);
    // The key call has to write a secret half somewhere, so it is wiped as soon as the pair
    // exists. Nothing encrypted for this public key can be opened here.
    sodium_memzero(secretKey, sizeof secretKey);
    return toBase64(QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey));
}

QJsonObject keyObject(const MessengerArea::OneTimeKey &k, bool fallback)
{
    // The fallback flag tells the claimer whether the key was used up by this claim or may be
    // handed out again.
    return {
        {"key_id", k.keyId}, {"key", k.key}, {"signature", k.signature}, {"fallback", fallback}};
}

} // namespace

// Puts the code into the body's "code" field as well as giving it to the common error reply, so a
// client can branch on it.
DevReply MessengerArea::fail(int status, const QString &code)
{
    DevReply reply = DevReply::error(status, code);
    reply.body.insert("code", code);
    return reply;
}

// Decodes strictly: one illegal character gives an empty array, not a partial result. Callers rely
// on that, since an empty array fails their length checks. Unpadded text, as toBase64() makes it,
// is accepted.
QByteArray MessengerArea::fromBase64(const QString &text)
{
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

bool MessengerArea::verify(const QString &ed25519, const QByteArray &message,
                           const QString &signature)
{
    const QByteArray key = fromBase64(ed25519);
    const QByteArray sig = fromBase64(signature);
    // The lengths are checked before the raw pointers are used, because libsodium reads exactly 32
    // key bytes and 64 signature bytes whatever the arrays hold. sodium_init() may be called
    // repeatedly; only a negative result is a failure.
    if (sodium_init() < 0 || key.size() != crypto_sign_PUBLICKEYBYTES ||
        sig.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(sig.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
               reinterpret_cast<const unsigned char *>(key.constData())) == 0;
}

QByteArray MessengerArea::frankingMessage(const QString &messageId, int sender, int peer, qint64 at,
                                          const QString &text)
{
    // Sender 7, peer 9, time 1000 and text "hi" give label|id|7|9|1000|hi. The text goes last, so
    // a '|' inside it comes after all the other fields. The reporter's client must build the same
    // bytes for the commitment to match.
    return kFrankingLabel + '|' + messageId.toUtf8() + '|' + QByteArray::number(sender) + '|' +
           QByteArray::number(peer) + '|' + QByteArray::number(at) + '|' + text.toUtf8();
}

QString MessengerArea::hmacBase64(const QByteArray &key, const QByteArray &message)
{
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state state;
    // The multi-part calls are used because they take a key of any length; report() demands 32
    // bytes itself.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(key.constData()),
                                size_t(key.size()));
    crypto_auth_hmacsha256_update(&state,
                                  reinterpret_cast<const unsigned char *>(message.constData()),
                                  size_t(message.size()));
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char *>(mac.data()));
    return toBase64(mac);
}

void MessengerArea::install(DevServer &server)
{
    m_server = &server;
    // Turns a member function into a route handler that runs behind the sign-in wrapper, so the
    // handlers can take r.userId as the caller. The handlers capture this, so the area must
    // outlive the server's routes.
    const auto bind = [this](DevReply (MessengerArea::*handler)(const DevRequest &)) {
        return DevServer::signedIn(
            [this, handler](const DevRequest &r) { return (this->*handler)(r); });
    };
    server.route("GET", "/api/messenger/policy", bind(&MessengerArea::policy));
    server.route("POST", "/api/messenger/age", bind(&MessengerArea::age));
    server.route("POST", "/api/messenger/devices", bind(&MessengerArea::registerDevice));
    server.route("GET", "/api/messenger/devices", bind(&MessengerArea::listDevices));
    // The id is one path segment, percent-encoded by the client ("/" too).
    server.route("DELETE", "/api/messenger/devices/(.+)", bind(&MessengerArea::removeDevice));
    server.route("POST", "/api/messenger/keys", bind(&MessengerArea::uploadKeys));
    server.route("POST", "/api/messenger/keys/claim", bind(&MessengerArea::claimKeys));
    server.route("POST", "/api/messenger/send", bind(&MessengerArea::send));
    server.route("GET", "/api/messenger/inbox", bind(&MessengerArea::inbox));
    server.route("POST", "/api/messenger/inbox/ack", bind(&MessengerArea::ack));
    server.route("POST", "/api/messenger/report", bind(&MessengerArea::report));
    server.route("POST", "/api/messenger/filter-hit", bind(&MessengerArea::filterHit));

    DevWebSocketHub &hub = server.hub();
    hub.onMessage("typing", [&hub](DevWebSocketHub::Connection &c, const QJsonObject &m) {
        const int to = m.value("to_user_id").toInt();
        // The sender's id comes from the connection and not from the message. A missing or
        // non-numeric target reads as 0 and is dropped, as is a notice to oneself. Nothing is
        // stored, so a peer who is offline misses it.
        if (c.userId > 0 && to > 0 && to != c.userId)
            hub.sendToUser(to, {{"type", "typing"}, {"from_user_id", c.userId}});
    });
}

void MessengerArea::seedDemo(DevServer &server)
{
    // The demo's people have confirmed their age already, so two launchers
    // can chat right after signing in.
    for (int id : server.accounts().userIds()) {
        m_ageConfirmed.insert(id);
        // This also announces the devices through the hub, so install() must have run before
        // seeding.
        addDemoDevices(id);
    }
}

void MessengerArea::setPolicy(int userId, const QJsonObject &fields)
{
    // Replaces the user's earlier overrides as a whole: after {"enabled": false}, a second call
    // with only "muted" brings "enabled" back to its default. Launchers are not told until
    // pushPolicy() is called.
    m_policy.insert(userId, fields);
}

void MessengerArea::setAgeConfirmed(int userId, bool confirmed)
{
    if (confirmed)
        m_ageConfirmed.insert(userId);
    else
        m_ageConfirmed.remove(userId);
}

// The block is kept apart from the confirmation and wins over it in registerDevice(). Devices that
// are already registered stay.
void MessengerArea::setAgeBlocked(int userId, bool blocked)
{
    if (blocked)
        m_ageBlocked.insert(userId);
    else
        m_ageBlocked.remove(userId);
}

void MessengerArea::pushPolicy(int userId)
{
    m_server->hub().sendToUser(userId, {{"type", "messenger_policy"}});
}

const QStringList &MessengerArea::demoDeviceIds()
{
    // addDemoDevices() pairs these with its own table by index, so both lists need the same length
    // and order.
    static const QStringList ids{QStringLiteral("demo-device-unnamed"),
                                 QStringLiteral("demo-device-markup"),
                                 QStringLiteral("demo-device-never-seen")};
    return ids;
}

void MessengerArea::addDemoDevices(int userId)
{
    struct Demo {
        QString name;
        int addedDaysAgo;
        qint64 lastSeenSecondsAgo; // < 0: never seen since
    };
    const Demo demos[] = {
        {QString(), 40, 3 * 86400},
        {QStringLiteral("<b>Gaming PC</b> & <a href=\"https://example.com\">laptop</a>"), 12, 3600},
        {QStringLiteral("Old Laptop"), 200, -1},
    };
    if (sodium_init() < 0)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The entry is created here when the user had no devices yet; the reference stays valid while
    // devices are added.
    auto &mine = m_devices[userId];
    for (qsizetype i = 0; i < qsizetype(std::size(demos)); ++i) {
        const Demo &demo = demos[i];
        // Each device gets its own identity pair, whose secret half is wiped at the end of the
        // pass. Both signatures below must therefore be made inside the loop.
        const SigningKey signing;
        Device d;
        d.deviceId = demoDeviceIds().at(i);
        d.curve25519 = curvePublicKey();
        d.ed25519 = signing.publicBase64();
        d.signature = signing.sign(DevMessengerSignatures::deviceSignatureText(
            userId, d.deviceId, d.curve25519, d.ed25519));
        d.name = demo.name;
        d.createdAt = now.addDays(-demo.addedDaysAgo).toString(Qt::ISODate);
        if (demo.lastSeenSecondsAgo >= 0)
            d.lastSeenAt = now.addSecs(-demo.lastSeenSecondsAgo).toString(Qt::ISODate);
        d.storeKey.resize(32);
        randombytes_buf(d.storeKey.data(), 32);
        // A fallback key only: every claim gets it, as from a computer that
        // has been offline for a long time.
        d.fallback.keyId = QStringLiteral("demo-fallback");
        d.fallback.key = curvePublicKey();
        d.fallback.signature = signing.sign(DevMessengerSignatures::keySignatureText(
            userId, d.deviceId, QStringLiteral("fallback"), d.fallback.keyId, d.fallback.key));
        // Stores under a fixed id, so a second call replaces the device with new keys and an empty
        // inbox. The device limit and the revoked ids are not consulted here.
        mine[d.deviceId] = d;
    }
    announceDevices(userId);
}

qint64 MessengerArea::sessionIdOf(int userId) const
{
    // Gives 0 for a user who has not fetched the policy yet; real ids start at 1000.
    return m_sessions.value(userId);
}

// Returns copies ordered by device id, so later changes to the devices do not show in the list. An
// unknown user gives an empty one.
QList<MessengerArea::Device> MessengerArea::devicesOf(int userId) const
{
    QList<Device> out;
    const auto it = m_devices.find(userId);
    if (it != m_devices.end()) {
        for (const auto &[id, d] : it->second)
            out.append(d);
    }
    return out;
}

const MessengerArea::Device *MessengerArea::device(int userId, const QString &deviceId) const
{
    // The cast lets both lookups share one search; the result is const again for the caller.
    return const_cast<MessengerArea *>(this)->findDevice(userId, deviceId);
}

// Uses find() so that a lookup never creates an entry. The pointer leads into a std::map node:
// adding other devices leaves it valid, removing this one does not.
MessengerArea::Device *MessengerArea::findDevice(int userId, const QString &deviceId)
{
    const auto it = m_devices.find(userId);
    if (it == m_devices.end())
        return nullptr;
    const auto d = it->second.find(deviceId);
    return d == it->second.end() ? nullptr : &d->second;
}

int MessengerArea::inboxSize(int userId, const QString &deviceId) const
{
    const Device *d = device(userId, deviceId);
    return d ? int(d->inbox.size()) : 0;
}

void MessengerArea::addRawItem(int userId, const QString &deviceId, const QJsonObject &item)
{
    Device *d = findDevice(userId, deviceId);
    if (!d)
        return;
    const double id = item.value("id").toDouble(-1);
    // Only a whole number from 0 up to 9e15 becomes the item's id: 7 is kept, while 1.5, a
    // negative number or a string gives -1. The range is tested before the cast because converting
    // a double that does not fit is undefined, and below 9e15 a double holds whole numbers
    // exactly.
    d->inbox.append({id >= 0 && id < 9e15 && id == qint64(id) ? qint64(id) : -1, item});
}

// Also answers true when the requirement is switched off or no community area is present, so a
// server without friendships can still exchange messages.
bool MessengerArea::friends(int a, int b) const
{
    if (!m_requireFriends)
        return true;
    const CommunityArea *community = m_server->area<CommunityArea>();
    return !community || community->areFriends(a, b);
}

QJsonObject MessengerArea::keyStock(const Device &d) const
{
    return {{"one_time_key_count", int(d.oneTimeKeys.size())},
            {"fallback_used", d.fallbackUsed},
            {"fallback_present", !d.fallback.key.isEmpty()}};
}

// Tells the user's own launchers and online friends to fetch the device list again, so that their
// next message addresses the right devices. With friendship not required, every online user is
// told.
void MessengerArea::announceDevices(int userId)
{
    const QJsonObject message{{"type", "messenger_devices"}, {"user_id", userId}};
    DevWebSocketHub &hub = m_server->hub();
    for (int other : hub.onlineUsers()) {
        if (other == userId || friends(userId, other))
            hub.sendToUser(other, message);
    }
}

DevReply MessengerArea::policy(const DevRequest &r)
{
    // The first user to ask gets 1000, the next new one 1001. Later requests keep the id, because
    // registerDevice() checks the binding signature against it.
    if (!m_sessions.contains(r.userId))
        m_sessions.insert(r.userId, m_nextSession++);
    QJsonObject p{
        {"version", "1"},
        {"enabled", true},
        {"filter", QJsonObject{{"blocked", QJsonArray{}},
                               {"flagged", QJsonArray{}},
                               {"exceptions", QJsonArray{}}}},
        {"links", QJsonArray{"quarns.net", "example.com"}},
        {"limits", QJsonObject{{"messages_per_minute", 30}}},
        {"age", QJsonObject{{"confirmed", m_ageConfirmed.contains(r.userId)},
                            {"blocked", m_ageBlocked.contains(r.userId)}}},
        {"session_id", double(m_sessions.value(r.userId))},
        {"retention_days", 30},
        {"history_hours", 48},
    };
    const QJsonObject fields = m_policy.value(r.userId);
    // Overrides replace top-level fields whole: a "limits" object given by a test removes the
    // default messages_per_minute unless it repeats it.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.value().isNull())
            p.remove(it.key()); // null leaves the field out

        else
            p.insert(it.key(), it.value());
    }
    return DevReply::ok(p);
}

DevReply MessengerArea::age(const DevRequest &r)
{
    if (!r.json.value("confirm").toBool())
        return fail(422, "invalid_request");
    // A blocked user gets a normal reply with "confirmed" false, and no confirmation is stored.
    const bool blocked = m_ageBlocked.contains(r.userId);
    if (!blocked)
        m_ageConfirmed.insert(r.userId);
    return DevReply::ok({{"confirmed", !blocked}, {"blocked", blocked}});
}

DevReply MessengerArea::registerDevice(const DevRequest &r)
{
    const int uid = r.userId;
    if (m_ageBlocked.contains(uid))
        return fail(403, "age_blocked");
    if (!m_ageConfirmed.contains(uid))
        return fail(403, "age_required");
    const QString id = r.json.value("device_id").toString();
    const QString curve = r.json.value("curve25519").toString();
    const QString ed = r.json.value("ed25519").toString();
    const QString sig = r.json.value("signature").toString();
    const QString bindSig = r.json.value("bind_signature").toString();
    if (id.isEmpty() || curve.isEmpty() || ed.isEmpty())
        return fail(422, "invalid_request");
    const QString user = QString::number(uid);
    // Both signatures are checked with the submitted identity key, so the client must hold its
    // secret half. The first ties the keys to the account and device id, the second ties the
    // device to the session id from policy().
    if (!verify(ed, joined(kDeviceLabel, {user, id, curve, ed}), sig) ||
        !verify(ed, joined(kBindingLabel, {user, id, QString::number(m_sessions.value(uid))}),
                bindSig))
        return fail(422, "invalid_signature");
    // A removed id stays refused for good, even with valid signatures; the client has to register
    // under another id.
    if (m_revoked.value(uid).contains(id))
        return fail(409, "device_revoked");
    auto &mine = m_devices[uid];
    Device *d = findDevice(uid, id);
    const bool isNew = !d;
    // The same id with the same keys is a repeat registration and only refreshes the device below.
    // Other keys are refused, not stored, since peers may already encrypt for the old ones.
    if (d && (d->curve25519 != curve || d->ed25519 != ed))
        return fail(409, "device_conflict");
    if (isNew) {
        // Only new devices count against the limit. With a limit of 5 and the three demo devices
        // present, two more fit and the next one is refused.
        if (int(mine.size()) >= m_maxDevices)
            return fail(409, "too_many_devices");
        Device fresh;
        fresh.deviceId = id;
        fresh.curve25519 = curve;
        fresh.ed25519 = ed;
        fresh.signature = sig;
        fresh.createdAt = isoNow();
        fresh.storeKey.resize(32);
        randombytes_buf(fresh.storeKey.data(), 32);
        // Points at the stored copy, not at the local one, so that the name and time set below end
        // up in the map.
        d = &(mine[id] = fresh);
    }
    d->name = r.json.value("name").toString().left(60);
    d->lastSeenAt = isoNow();
    QJsonObject reply = keyStock(*d);
    reply.insert("status", "bound");
    // The same store key is returned at each registration of the device. It keeps its padding,
    // unlike the other values, so 32 bytes give 44 characters.
    reply.insert("store_key", QString::fromLatin1(d->storeKey.toBase64()));
    // A repeat registration changes no keys, so peers need not fetch the list again.
    if (isNew)
        announceDevices(uid);
    return DevReply::ok(reply);
}

DevReply MessengerArea::listDevices(const DevRequest &r)
{
    // Without "user_id" the caller's own devices are listed. A value that is no number reads as 0
    // and gives an empty list unless such a user exists.
    const int uid =
        r.query.hasQueryItem("user_id") ? r.query.queryItemValue("user_id").toInt() : r.userId;
    QJsonArray list;
    for (const Device &d : devicesOf(uid)) {
        QJsonObject entry{{"device_id", d.deviceId}, {"curve25519", d.curve25519},
                          {"ed25519", d.ed25519},    {"signature", d.signature},
                          {"name", d.name},          {"created_at", d.createdAt}};
        // A device that was never seen since it was added has no such field.
        if (!d.lastSeenAt.isEmpty())
            entry.insert("last_seen_at", d.lastSeenAt);
        list.append(entry);
    }
    return DevReply::ok({{"devices", list}});
}

DevReply MessengerArea::removeDevice(const DevRequest &r)
{
    // Turns a segment such as "a%2Fb" back into the id "a/b", the form under which the device is
    // stored.
    const QString id = QUrl::fromPercentEncoding(r.match.captured(1).toUtf8());
    // Recorded before the lookup, so that attempts with an unknown id show up too.
    m_removalAttempts.append(id);
    auto &mine = m_devices[r.userId];
    if (mine.erase(id) == 0)
        return fail(404, "not_found");
    // Reached only when a device was really erased, so an unknown id is not barred from
    // registering later. The device's keys and inbox went with it.
    m_revoked[r.userId].insert(id);
    announceDevices(r.userId);
    return DevReply::ok({{"removed", true}});
}

DevReply MessengerArea::uploadKeys(const DevRequest &r)
{
    Device *d = findDevice(r.userId, r.json.value("device_id").toString());
    if (!d)
        return fail(403, "device_not_bound");
    for (const QJsonValue &v : r.json.value("one_time_keys").toArray()) {
        const QJsonObject k = v.toObject();
        // New keys go to the end and claims take from the front, which keeps the oldest first.
        d->oneTimeKeys.append({k.value("key_id").toString(), k.value("key").toString(),
                               k.value("signature").toString()});
    }
    const QJsonObject fb = r.json.value("fallback_key").toObject();
    // An upload without a fallback key leaves the old one and its used mark as they were; a new
    // one clears the mark.
    if (!fb.isEmpty()) {
        d->fallback = {fb.value("key_id").toString(), fb.value("key").toString(),
                       fb.value("signature").toString()};
        d->fallbackUsed = false;
    }
    return DevReply::ok(keyStock(*d));
}

DevReply MessengerArea::claimKeys(const DevRequest &r)
{
    const int uid = r.json.value("user_id").toInt();
    QJsonObject keys;
    for (const QJsonValue &v : r.json.value("device_ids").toArray()) {
        Device *d = findDevice(uid, v.toString());
        // An unknown device is left out of the answer, as is one with no key to give, so the
        // claimer must compare the reply with what it asked for.
        if (!d)
            continue;
        if (!d->oneTimeKeys.isEmpty()) {
            // A one-time key is removed as it is handed out, while the fallback stays. With one
            // key left, two claims get that key and then the fallback.
            keys.insert(d->deviceId, keyObject(d->oneTimeKeys.takeFirst(), false));
        } else if (!d->fallback.key.isEmpty()) {
            keys.insert(d->deviceId, keyObject(d->fallback, true));
            d->fallbackUsed = true;
        }
    }
    return DevReply::ok({{"keys", keys}});
}

DevReply MessengerArea::send(const DevRequest &r)
{
    const int from = r.userId;
    const QString fromDevice = r.json.value("device_id").toString();
    if (!findDevice(from, fromDevice))
        return fail(403, "device_not_bound");
    const int to = r.json.value("to_user_id").toInt();
    const QString kind = r.json.value("kind").toString();
    const QString messageId = r.json.value("message_id").toString();
    if (to <= 0 || messageId.isEmpty() || (kind != "text" && kind != "control"))
        return fail(422, "invalid_request");
    // Only texts need friendship; control messages pass without it.
    if (kind == "text" && !friends(from, to))
        return fail(403, "not_friends");
    const QJsonArray copies = r.json.value("copies").toArray();

    // As sets, the given and expected copies compare without regard to their order in the request.
    QSet<QPair<int, QString>> given;
    for (const QJsonValue &v : copies) {
        const QJsonObject c = v.toObject();
        given.insert({c.value("user_id").toInt(), c.value("device_id").toString()});
    }
    if (kind == "text") {
        // Every current device of the peer and every other device of the
        // sender gets a copy, or the sender learns that the devices changed.
        QSet<QPair<int, QString>> expected;
        // If user 7 sends from device a, also has b, and peer 9 has c, the expected set is (9, c)
        // and (7, b). A missing or an extra copy is refused.
        for (const Device &d : devicesOf(to))
            expected.insert({to, d.deviceId});
        for (const Device &d : devicesOf(from)) {
            if (d.deviceId != fromDevice)
                expected.insert({from, d.deviceId});
        }
        // A peer without devices is reported separately, even when the sender has other devices
        // that could take a copy.
        if (expected.isEmpty() || devicesOf(to).isEmpty())
            return fail(409, "peer_not_ready");
        if (given != expected)
            return fail(409, "devices_changed");
    } else if (copies.size() != 1 || !findDevice(given.begin()->first, given.begin()->second)) {
        // A control message goes to exactly one existing device. The count is tested first, so
        // that the set is not empty when its first element is read.
        return fail(409, "devices_changed");
    }

    const qint64 now = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    // One message per id, as the real service keeps it: posted again, it
    // reaches only devices that had no copy yet (new ones), and the answer
    // names the time it was taken first.
    Message *known = nullptr;
    if (kind == "text") {
        const auto it = m_messages.find(messageId);
        // The pointer into the hash stays valid because a message is inserted below only when none
        // was known. Control messages are not remembered, so posting one again delivers it again.
        if (it != m_messages.end() && it->from == from && it->to == to)
            known = &*it;
    }
    QSet<int> notify;
    for (const QJsonValue &v : copies) {
        const QJsonObject c = v.toObject();
        const QPair<int, QString> targetId{c.value("user_id").toInt(),
                                           c.value("device_id").toString()};
        if (known && known->copiedTo.contains(targetId))
            continue;
        // Not null here: for a text the targets equal the set of current devices, and for a
        // control message the lookup above succeeded.
        Device *target = findDevice(targetId.first, targetId.second);
        Item item;
        item.id = m_nextItemId++;
        item.body = {{"id", double(item.id)},
                     {"from_user_id", from},
                     {"to_user_id", to},
                     {"from_device_id", fromDevice},
                     {"message_id", messageId},
                     {"kind", kind},
                     {"type", c.value("type").toInt()},
                     {"body", c.value("body").toString()},
                     {"commitment", r.json.value("commitment").toString()},
                     {"created_at", double(now)}};
        target->inbox.append(item);
        notify.insert(targetId.first);
        if (known)
            known->copiedTo.insert(targetId);
    }
    // Kept so that ack() can find the sender, report() the commitment, and a repeated post the
    // devices already served.
    if (kind == "text" && !known) {
        Message m{from, to, r.json.value("commitment").toString(), false, now, {}};
        m.copiedTo = given;
        m_messages.insert(messageId, m);
    }
    // Collected as a set, so a user with several addressed devices is notified once.
    for (int user : notify)
        m_server->hub().sendToUser(user, {{"type", "messenger_inbox"}});
    return DevReply::ok(
        {{"created_at", double(known ? known->createdAt : now)}, {"message_id", messageId}});
}

DevReply MessengerArea::inbox(const DevRequest &r)
{
    Device *d = findDevice(r.userId, r.query.queryItemValue("device_id", QUrl::FullyDecoded));
    if (!d)
        return fail(403, "device_not_bound");
    // Fetching the inbox is what keeps a device's last-seen time current.
    d->lastSeenAt = isoNow();
    // A missing limit means 100, while 0, a negative or an unreadable one becomes 1 and 500
    // becomes 100.
    const int limit = std::clamp(
        r.query.hasQueryItem("limit") ? r.query.queryItemValue("limit").toInt() : 100, 1, 100);
    QJsonArray items;
    // Items are only listed, so the same page comes back until ack() removes them. With 130 items
    // and a limit of 100, "more" is true.
    for (qsizetype i = 0; i < d->inbox.size() && i < limit; ++i)
        items.append(d->inbox.at(i).body);
    QJsonObject reply{{"items", items}, {"more", d->inbox.size() > limit}, {"keys", keyStock(*d)}};
    // Runs last, so that it can alter every field of the finished reply.
    if (m_inboxTamper)
        m_inboxTamper(r.userId, reply);
    return DevReply::ok(reply);
}

DevReply MessengerArea::ack(const DevRequest &r)
{
    Device *d = findDevice(r.userId, r.json.value("device_id").toString());
    if (!d)
        return fail(403, "device_not_bound");
    QSet<qint64> ids;
    for (const QJsonValue &v : r.json.value("ids").toArray())
        ids.insert(qint64(v.toDouble()));
    QList<Item> kept;
    for (const Item &item : std::as_const(d->inbox)) {
        if (!ids.contains(item.id)) {
            kept.append(item);
            continue;
        }
        // The peer's first device that took the message delivers it.
        const QString mid = item.body.value("message_id").toString();
        auto m = m_messages.find(mid);
        // An acknowledgement by the sender's own other devices does not count as delivery, since
        // they are not the addressee. The flag makes the notice go out once, however many of the
        // peer's devices acknowledge.
        if (m != m_messages.end() && !m->delivered && m->to == r.userId) {
            m->delivered = true;
            m_server->hub().sendToUser(
                m->from,
                {{"type", "messenger_delivered"}, {"message_id", mid}, {"to_user_id", m->to}});
        }
    }
    d->inbox = kept;
    // Counts the distinct ids in the request and not the items removed, so acknowledging again
    // gives the same number.
    return DevReply::ok({{"acknowledged", int(ids.size())}});
}

DevReply MessengerArea::report(const DevRequest &r)
{
    const QString mid = r.json.value("message_id").toString();
    const auto m = m_messages.constFind(mid);
    // Only the addressee can report a message, and only against its real sender; each mismatch
    // gets the same 404.
    if (m == m_messages.constEnd() || m->to != r.userId ||
        m->from != r.json.value("reported_user_id").toInt())
        return fail(404, "not_found");
    const QByteArray key = fromBase64(r.json.value("franking_key").toString());
    const QByteArray message =
        frankingMessage(mid, m->from, m->to, qint64(r.json.value("sent_at").toDouble()),
                        r.json.value("body").toString());
    // The message text is not kept here, so the commitment is recomputed from the key, time and
    // text the reporter sends. Any change to one of them gives another MAC and the report fails.
    const bool verified = key.size() == 32 && hmacBase64(key, message) == m->commitment;
    // Stored before the outcome is answered, so that reports() also shows those that did not
    // match.
    m_reports.append({r.userId, r.json, verified});
    if (!verified)
        return fail(422, "report_mismatch");
    return DevReply::ok({{"verified", true}});
}

DevReply MessengerArea::filterHit(const DevRequest &r)
{
    // A new user's counter starts at 0, so the first hit answers 1. The count itself mutes nobody.
    const int hits = ++m_filterHits[r.userId];
    // Muting is read from the overrides set by setPolicy() and needs a non-empty object there; a
    // plain true does not count.
    const bool muted = !m_policy.value(r.userId).value("muted").toObject().isEmpty();
    return DevReply::ok({{"muted", muted}, {"hits", hits}});
}
