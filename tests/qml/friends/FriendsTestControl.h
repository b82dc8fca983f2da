#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QJsonObject>
#include <QList>

#include <memory>
#include <vector>

class QWebSocket;

// The friends views' control of the devserver, `dev`: besides the common
// controls, presence and mutes, the games and servers the friend menu offers,
// and another player's launcher reduced to its WebSocket channel, which
// records what the server sends it.
class FriendsTestControl : public DevServerTestControl {
    Q_OBJECT

public:
    explicit FriendsTestControl(DevServerFixture &fixture, QObject *parent = nullptr);
    ~FriendsTestControl() override;

    void reset() override;

    // "in_game" with an empty game name is a game the server does not name.
    Q_INVOKABLE void setPresence(int userId, const QString &status, const QString &gameName = {});
    Q_INVOKABLE void setMuted(int userId, int otherUserId, bool muted);

    // The devserver's failure switch of a friend action ("accept", "mute",
    // "invite", ...); reset() switches them all off.
    Q_INVOKABLE void failFriendAction(const QString &action, int status, const QString &message);

    // Every request that matches loses its connection without an answer,
    // as when the launcher is cut off, until clearOverrides().
    Q_INVOKABLE void dropRequests(const QString &method, const QString &path);

    Q_INVOKABLE void addGame(int gameId, const QString &title);
    Q_INVOKABLE void addServer(const QString &key, const QString &title);

    // The player accepts every friend request sent to them, through the
    // server's own route (which tells the requesters' launchers); returns
    // how many were accepted.
    Q_INVOKABLE int acceptAs(int userId);

    // Connects the player's channel (authenticated with a fresh token);
    // peerOnline() turns true once the server counts the player online.
    Q_INVOKABLE void connectPeer(int userId);
    Q_INVOKABLE bool peerOnline(int userId) const;
    // The messages of that type the player's channel received, oldest first.
    Q_INVOKABLE QVariantList peerMessages(int userId, const QString &type) const;

private:
    struct Peer {
        int userId = 0;
        std::unique_ptr<QWebSocket> socket;
        QList<QJsonObject> received;
    };
    std::vector<std::unique_ptr<Peer>> m_peers;
};
