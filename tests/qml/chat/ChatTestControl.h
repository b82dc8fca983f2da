#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

class MessengerPeer;

// The devserver control of the chat view tests (`chatTest`) with the
// messenger's side of the server and the peer: a messenger_driver process
// (the real messenger of a second launcher) signed in as another account.
class ChatTestControl : public DevServerTestControl {
    Q_OBJECT

public:
    explicit ChatTestControl(DevServerFixture &fixture, QObject *parent = nullptr);
    ~ChatTestControl() override;

    // An account that signs in by e-mail and password, the friend of
    // `friendOf` (when > 0), with the age confirmed; returns its id.
    Q_INVOKABLE int addChatUser(const QString &email, const QString &password,
                                const QString &username, int friendOf = 0);
    // What the server does when `blocker`'s launcher blocks `blocked`: the
    // friendship ends and `blocked`'s launchers hear of it.
    Q_INVOKABLE void block(int blocker, int blocked);
    // Both blocks lifted and the two friends again; nobody is told.
    Q_INVOKABLE void befriend(int a, int b);
    Q_INVOKABLE void setAgeConfirmed(int userId, bool confirmed);
    Q_INVOKABLE void setAgeBlocked(int userId, bool blocked);
    // Merged into the user's messenger policy (a null value leaves a field
    // out); an empty map restores the default. `push` tells the user's
    // launchers over the channel.
    Q_INVOKABLE void setPolicy(int userId, const QVariantMap &fields, bool push = false);
    // The reports the server received, oldest first: the request body with
    // "verified" (whether the franking commitment matched) added.
    Q_INVOKABLE QVariantList reports() const;

    // A chat device of the user in this process, registered with its keys
    // published, as another computer of that user would be; its id. Its
    // inbox is never read.
    Q_INVOKABLE QString addChatDevice(int userId);
    // The body of a message with this text as the chat list model hands it
    // to its row (empty when nothing of it is visible).
    Q_INVOKABLE QString shownBody(const QString &written) const;
    // The user's chat devices as the server lists them.
    Q_INVOKABLE QStringList chatDevices(int userId) const;
    // The user removes that device, as from the settings of another
    // computer; the user's launchers hear of it over the channel.
    Q_INVOKABLE bool removeChatDevice(int userId, const QString &deviceId);
    // False: the launcher finds no server at all (every request is refused
    // before it leaves), as with no network; true: the server again.
    Q_INVOKABLE void setReachable(bool reachable);

    // The peer: started once, then driven by command lines (see
    // messenger_driver.cpp); its events arrive as JSON objects.
    Q_INVOKABLE bool startPeer();
    Q_INVOKABLE void peerCommand(const QString &line);
    // Takes the first event of this type not taken before whose fields
    // match; an empty map when none came yet.
    Q_INVOKABLE QVariantMap takePeerEvent(const QString &type, const QVariantMap &fields = {});
    // The end of the peer's log, for a failing test's message.
    Q_INVOKABLE QString peerLog() const { return QString::fromUtf8(m_log.right(3000)); }

private:
    std::vector<std::unique_ptr<MessengerPeer>> m_devices;
    QProcess m_peer;
    QList<QJsonObject> m_events;
    QList<bool> m_taken;
    QByteArray m_log;
};
