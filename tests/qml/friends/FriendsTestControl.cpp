/*
 * Lets a friends test play the other players: it sets their state directly in the devserver's
 * areas, or acts as them over HTTP and WebSocket with tokens issued on the spot. The server runs
 * in this same process, so anything that waits for its answer has to keep the event loop turning.
 * Connected peers collect what the server sends them until reset(), which also clears the action
 * failures before the base class does its own part.
 */
#include "tests/qml/friends/FriendsTestControl.h"

#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/GamesArea.h"
#include "DevServerFixture.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

FriendsTestControl::FriendsTestControl(DevServerFixture &fixture, QObject *parent)
    : DevServerTestControl(fixture, parent)
{
}

FriendsTestControl::~FriendsTestControl() = default;

void FriendsTestControl::reset()
{
    // Abort closes at once, without a closing handshake. It comes before the clear because a
    // peer's message list is destroyed ahead of its socket, and the socket's handler writes into
    // that list.
    for (const auto &peer : m_peers)
        peer->socket->abort();
    m_peers.clear();
    server().area<CommunityArea>()->clearActionFailures();
    DevServerTestControl::reset();
}

void FriendsTestControl::setPresence(int userId, const QString &status, const QString &gameName)
{
    server().area<CommunityArea>()->setPresence(userId, status, 0, gameName);
}

void FriendsTestControl::setMuted(int userId, int otherUserId, bool muted)
{
    server().area<CommunityArea>()->setMuted(userId, otherUserId, muted);
}

void FriendsTestControl::failFriendAction(const QString &action, int status, const QString &message)
{
    server().area<CommunityArea>()->setActionFailure(action, status, message);
}

void FriendsTestControl::dropRequests(const QString &method, const QString &path)
{
    // The override stays in force for each matching request; this control's own calls, such as
    // those of acceptAs(), are subject to it as well.
    DevOverride drop;
    drop.dropConnection = true;
    server().setOverride(method.toLatin1(), path, drop);
}

void FriendsTestControl::addGame(int gameId, const QString &title)
{
    // The slug is just the title in lower case, so "Sky Race" becomes "sky race" with its space
    // kept.
    server().area<GamesArea>()->addGame(QJsonObject{{"id", gameId},
                                                    {"title", title},
                                                    {"slug", title.toLower()},
                                                    {"version", "1.0.0"},
                                                    {"executable_path", "Game.exe"}});
}

void FriendsTestControl::addServer(const QString &key, const QString &title)
{
    server().area<GamesArea>()->addServer(
        QJsonObject{{"id", key}, {"title", title}, {"status", "online"}});
}

int FriendsTestControl::acceptAs(int userId)
{
    // Lives only for this call. Each request is waited for before the next is sent, so none is
    // under way when the manager is destroyed.
    QNetworkAccessManager nam;
    const QByteArray bearer = "Bearer " + server().accounts().issueTokens(userId).access.toUtf8();
    const auto call = [&](const QByteArray &method, const QString &path, const QJsonObject &body) {
        QNetworkRequest request(QUrl(server().apiUrl() + path));
        request.setRawHeader("Authorization", bearer);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.sendCustomRequest(request, method, QJsonDocument(body).toJson());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The nested loop is what lets the in-process server receive the request and answer it;
        // blocking here would wait forever. The check avoids entering the loop after the finished
        // signal has already gone by.
        if (!reply->isFinished())
            loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        // An empty object stands for failure, so callers need no separate error value. An answer
        // without a JSON object in it looks the same to them.
        return ok ? answer : QJsonObject();
    };
    int accepted = 0;
    // A failed request gives an empty list here, and acceptAs() then returns 0. The request asks
    // for a page of 50 entries.
    const QJsonArray list =
        call("GET", "/api/friends/list?status=all&per_page=50", {}).value("data").toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject f = v.toObject();
        // The list has every status and both directions. Requests this player sent are passed
        // over, since only the receiver can accept: with one incoming and two outgoing pending
        // entries, one is accepted.
        if (f.value("status").toString() != "pending" ||
            f.value("direction").toString() != "incoming")
            continue;
        if (!call("POST", "/api/friends/accept", {{"friendship_id", f.value("id").toInt()}})
                 .isEmpty())
            ++accepted;
    }
    return accepted;
}

void FriendsTestControl::connectPeer(int userId)
{
    auto peer = std::make_unique<Peer>();
    peer->userId = userId;
    peer->socket = std::make_unique<QWebSocket>();
    // The handlers keep this plain pointer. It stays valid when m_peers grows, because the vector
    // moves the owning pointers and not the Peer objects.
    Peer *p = peer.get();
    const QString token = server().accounts().issueTokens(userId).access;
    // The token can go out only once the socket is open, so it is sent from the connected signal.
    // The socket is also the context object, which ends both connections with it.
    QObject::connect(p->socket.get(), &QWebSocket::connected, p->socket.get(), [p, token] {
        p->socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token}}).toJson()));
    });
    QObject::connect(p->socket.get(), &QWebSocket::textMessageReceived, p->socket.get(),
                     [p](const QString &text) {
                         p->received.append(QJsonDocument::fromJson(text.toUtf8()).object());
                     });
    // Returns before the connection is made; the caller waits for peerOnline().
    p->socket->open(QUrl(server().wsUrl()));
    m_peers.push_back(std::move(peer));
}

bool FriendsTestControl::peerOnline(int userId) const
{
    return server().hub().isOnline(userId);
}

QVariantList FriendsTestControl::peerMessages(int userId, const QString &type) const
{
    QVariantList out;
    // A player connected twice has two entries here, and the messages of the earlier connection
    // all come before those of the later one.
    for (const auto &peer : m_peers) {
        if (peer->userId != userId)
            continue;
        for (const QJsonObject &message : peer->received) {
            if (message.value("type").toString() == type)
                out.append(message.toVariantMap());
        }
    }
    return out;
}
