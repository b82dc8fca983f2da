/*
 * Drives the messenger side of a chat test from two directions: directly on the devserver's areas,
 * and through a second process that talks to the same server. Commands go to that process as lines
 * on its standard input, and its answers come back as one JSON object per line, queued until
 * takePeerEvent() picks them out. The queue fills only while the event loop runs, so a test has to
 * poll for an event rather than ask once. Additional devices live in this process and stay
 * registered objects until the control is destroyed.
 */
#include "ChatTestControl.h"

#include "DevServerFixture.h"
#include "MessengerPeer.h"
#include "TestEnvironment.h"

#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/MessengerArea.h"
#include "platform/PeerText.h"

#include <QJsonDocument>
#include <QProcessEnvironment>

ChatTestControl::ChatTestControl(DevServerFixture &fixture, QObject *parent)
    : DevServerTestControl(fixture, parent)
{
    // Standard output carries only the JSON events; with merged channels the log text would land
    // between them and break the parsing.
    m_peer.setProcessChannelMode(QProcess::SeparateChannels);
    m_peer.setReadChannel(QProcess::StandardOutput);
    connect(&m_peer, &QProcess::readyReadStandardOutput, this, [this] {
        // One signal can bring several lines or part of one. An unfinished line stays in the
        // process buffer until its newline arrives.
        while (m_peer.canReadLine()) {
            m_events.append(QJsonDocument::fromJson(m_peer.readLine()).object());
            // m_taken runs parallel to m_events: each event appended needs its flag at the same
            // index. Neither list shrinks, so indices stay valid.
            m_taken.append(false);
        }
    });
    connect(&m_peer, &QProcess::readyReadStandardError, this,
            [this] { m_log += m_peer.readAllStandardError(); });
}

ChatTestControl::~ChatTestControl()
{
    m_devices.clear();
    if (m_peer.state() == QProcess::NotRunning)
        return;
    m_peer.write("quit\n");
    // The peer has 5 seconds to leave by itself after "quit"; then it is killed and waited for up
    // to 2 seconds more, so that the QProcess member is not destroyed around a running process.
    if (!m_peer.waitForFinished(5000))
        m_peer.kill();
    m_peer.waitForFinished(2000);
}

int ChatTestControl::addChatUser(const QString &email, const QString &password,
                                 const QString &username, int friendOf)
{
    const int id = server().accounts().addUser(email, password, username).id;
    if (friendOf > 0)
        server().area<CommunityArea>()->addFriendship(friendOf, id, true);
    server().area<MessengerArea>()->setAgeConfirmed(id, true);
    return id;
}

QString ChatTestControl::shownBody(const QString &written) const
{
    return PeerText::message(written);
}

void ChatTestControl::block(int blocker, int blocked)
{
    server().area<CommunityArea>()->block(blocker, blocked);
    // Sent after the block is stored, so a launcher that asks the server on hearing this finds the
    // new state.
    server().hub().sendToUser(blocked, {{"type", "friend_removed"}});
}

void ChatTestControl::befriend(int a, int b)
{
    CommunityArea *area = server().area<CommunityArea>();
    // A block has a direction, so both are lifted before the friendship is looked at. The check
    // below keeps a second call from adding the same friendship twice.
    area->unblock(a, b);
    area->unblock(b, a);
    if (!area->areFriends(a, b))
        area->addFriendship(a, b, true);
}

void ChatTestControl::setAgeConfirmed(int userId, bool confirmed)
{
    server().area<MessengerArea>()->setAgeConfirmed(userId, confirmed);
}

void ChatTestControl::setAgeBlocked(int userId, bool blocked)
{
    server().area<MessengerArea>()->setAgeBlocked(userId, blocked);
}

void ChatTestControl::setPolicy(int userId, const QVariantMap &fields, bool push)
{
    MessengerArea *area = server().area<MessengerArea>();
    area->setPolicy(userId, QJsonObject::fromVariantMap(fields));
    if (push)
        area->pushPolicy(userId);
}

QVariantList ChatTestControl::reports() const
{
    QVariantList out;
    for (const MessengerArea::Report &report : server().area<MessengerArea>()->reports()) {
        QVariantMap map = report.body.toVariantMap();
        map.insert(QStringLiteral("verified"), report.verified);
        out.append(map);
    }
    return out;
}

QString ChatTestControl::addChatDevice(int userId)
{
    // Folders are numbered by the devices kept so far: the first is devices/0, the second
    // devices/1. A device that fails to register is not kept, so the next call uses its number
    // again.
    const QString folder =
        TestEnvironment::root() + QStringLiteral("/devices/%1").arg(m_devices.size());
    auto device = std::make_unique<MessengerPeer>(server(), userId, folder);
    if (!device->registerDevice())
        return {};
    const QString id = device->crypto().deviceId();
    m_devices.push_back(std::move(device));
    return id;
}

QStringList ChatTestControl::chatDevices(int userId) const
{
    QStringList ids;
    for (const MessengerArea::Device &d : server().area<MessengerArea>()->devicesOf(userId))
        ids.append(d.deviceId);
    return ids;
}

bool ChatTestControl::removeChatDevice(int userId, const QString &deviceId)
{
    // Only its token is used: the request is the user's own.
    MessengerPeer user(server(), userId, TestEnvironment::root() + QStringLiteral("/unused"));
    // Stays 0 unless the request fills in a status, and so counts as a failure below.
    int status = 0;
    user.request("DELETE", QStringLiteral("/api/messenger/devices/") + deviceId, {}, &status);
    return status == 200;
}

void ChatTestControl::setReachable(bool reachable)
{
    fixture().setReachable(reachable);
}

bool ChatTestControl::startPeer()
{
    // A peer that is still starting counts as running too, so repeated calls never start a second
    // process.
    if (m_peer.state() != QProcess::NotRunning)
        return true;
    // The peer's own home folder, beside the test's.
    const QString home = TestEnvironment::root() + QStringLiteral("/peer");
    // Starts from the test's own environment and then redirects every folder variable, so the peer
    // does not share settings or keys with the launcher under test. XDG_DATA_HOME, for example,
    // becomes <root>/peer/xdg_data_home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(name), home + "/" + QString::fromLatin1(name).toLower());
    env.insert(QStringLiteral("QUARNS_API_URL"), server().apiUrl());
    env.insert(QStringLiteral("QUARNS_WS_URL"), server().wsUrl());
    // An inherited value would otherwise reach the peer along with the rest of the test's
    // environment.
    env.remove(QStringLiteral("QUARNS_CONFIG"));
    m_peer.setProcessEnvironment(env);
    m_peer.start(TestEnvironment::builtProgram(QStringLiteral("tests/messenger/messenger_driver")),
                 {});
    return m_peer.waitForStarted(10000);
}

void ChatTestControl::peerCommand(const QString &line)
{
    // The newline ends the command; the line itself must not contain another, or the peer would
    // read two.
    m_peer.write(line.toUtf8() + "\n");
}

QVariantMap ChatTestControl::takePeerEvent(const QString &type, const QVariantMap &fields)
{
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const QJsonObject &event = m_events.at(i);
        // Skipped events stay untaken, so a test can take events of different types in another
        // order than they came. With two untaken events of one type and no fields given, the first
        // call returns the older and the second call the newer.
        if (m_taken.at(i) || event.value(QLatin1String("event")).toString() != type)
            continue;
        bool all = true;
        // Only the named fields are compared; others in the event do not matter. A field the event
        // lacks gives an invalid value, which does not match a set one.
        for (auto it = fields.begin(); it != fields.end() && all; ++it)
            all = event.value(it.key()).toVariant() == it.value();
        if (all) {
            m_taken[i] = true;
            return event.toVariantMap();
        }
    }
    return {};
}
