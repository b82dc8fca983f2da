/*
 * Keeps friendships, blocks and presence in memory and serves the friend routes and the user card
 * from them. A request passes the sign-in wrapper and, for the actions named in failableActions, a
 * failure switch; its handler then changes m_friendships or m_blocks and pushes channel messages
 * to the users concerned. Presence comes in from hub signals or setPresence, is stored in
 * m_presence and goes out to accepted friends. Install must run before a helper uses m_server;
 * announcePresence alone checks for that. Pointers from friendship() and friendshipBetween() point
 * into m_friendships, so they must not be used after an entry is added or removed.
 */
#include "devserver/CommunityArea.h"

#include "devserver/AuthArea.h"
#include "devserver/DevWebSocketHub.h"

#include <QJsonValue>

#include <algorithm>

namespace {

// Converts to UTC first, so the text ends in "Z" whatever zone the value had: 14:00 at +02:00
// reads 12:00:00Z. Milliseconds are dropped, and an invalid time gives an empty string.
QString isoTime(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODate);
}

// Sort key for the friends list, lower first. A status other than "in_game" and "online" ranks
// with the offline friends.
int presenceRank(const QString &status)
{
    if (status == QLatin1String("in_game"))
        return 0;
    if (status == QLatin1String("online"))
        return 1;
    return 2;
}

} // namespace

void CommunityArea::install(DevServer &server)
{
    // The handlers and helpers reach the accounts and the hub through this pointer, so the server
    // has to outlive their use.
    m_server = &server;
    installFriends(server);
    installProfiles(server);
    installProgress(server);
    installInbox(server);
    // "auth_success" lists the friends who are online.
    if (auto *auth = server.area<AuthArea>())
        auth->setOnlineFriendsProvider([this](int userId) { return onlineFriends(userId); });
}

// Pending requests are skipped, as presence is for accepted friends. The game fields are 0 and
// empty unless the friend is in a game, because setPresence drops them for other states.
QJsonArray CommunityArea::onlineFriends(int userId) const
{
    QJsonArray out;
    for (const Friendship &f : m_friendships) {
        if (!f.accepted || !f.involves(userId))
            continue;
        const int other = f.other(userId);
        // A user without an entry gets a default Presence, whose status is "offline", and is left
        // out below.
        const Presence p = m_presence.value(other);
        if (p.status == QLatin1String("offline"))
            continue;
        out.append(QJsonObject{{"user_id", other},
                               {"status", p.status},
                               {"game_id", p.gameId},
                               {"game_name", p.gameName}});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Controls

int CommunityArea::addFriendship(int requester, int addressee, bool accepted)
{
    // Does not look for an existing entry between the two; the request route checks with
    // friendshipBetween before it calls this.
    Friendship f;
    f.id = m_nextFriendshipId++;
    f.requester = requester;
    f.addressee = addressee;
    f.accepted = accepted;
    f.createdAt = QDateTime::currentDateTimeUtc();
    // A pending request keeps an invalid acceptedAt until the accept route fills it in.
    if (accepted)
        f.acceptedAt = f.createdAt;
    // Appending may move the list's storage, so a Friendship pointer fetched earlier is stale from
    // here on.
    m_friendships.append(f);
    return f.id;
}

int CommunityArea::block(int blocker, int blocked)
{
    // Ends an accepted friendship as well as an open request, whichever side asked. No channel
    // message is sent here; the block route does that.
    if (Friendship *f = friendshipBetween(blocker, blocked))
        removeFriendship(f->id);
    // Blocking twice is harmless: the second call returns the id of the first block and adds
    // nothing. as_const keeps the loop from detaching the list.
    for (const Block &b : std::as_const(m_blocks)) {
        if (b.blocker == blocker && b.blocked == blocked)
            return b.id;
    }
    Block b{m_nextBlockId++, blocker, blocked};
    m_blocks.append(b);
    return b.id;
}

// Lifts the block in this one direction only. The friendship that the block ended does not come
// back, and a missing block is no error.
void CommunityArea::unblock(int blocker, int blocked)
{
    m_blocks.removeIf([&](const Block &b) { return b.blocker == blocker && b.blocked == blocked; });
}

void CommunityArea::setPresence(int userId, const QString &status, int gameId,
                                const QString &gameName)
{
    Presence p;
    p.status = status;
    // A game is kept only while the status is "in_game", so going back to "online" clears the
    // previous one.
    if (status == QLatin1String("in_game")) {
        p.gameId = gameId;
        // The title is looked up only when no name was given and the id is positive: id 7 without
        // a lookup becomes "Game 7", while id 0 leaves the name empty.
        p.gameName = gameName.isEmpty() && gameId > 0 ? gameTitle(gameId) : gameName;
    }
    // Must be stored before announcing, since announcePresence reads the entry back from
    // m_presence.
    m_presence.insert(userId, p);
    announcePresence(userId);
}

QString CommunityArea::presenceOf(int userId) const
{
    return m_presence.value(userId).status;
}

// Each side has its own mute flag, so muting never changes what the other side has set. Without an
// entry between the two nothing happens.
void CommunityArea::setMuted(int userId, int otherUserId, bool muted)
{
    if (Friendship *f = friendshipBetween(userId, otherUserId)) {
        if (f->requester == userId)
            f->requesterMuted = muted;
        else
            f->addresseeMuted = muted;
    }
}

QString CommunityArea::gameTitle(int gameId) const
{
    // An empty title from the lookup means unknown and falls through to the generic name, so the
    // result is never empty.
    if (m_gameTitle) {
        const QString title = m_gameTitle(gameId);
        if (!title.isEmpty())
            return title;
    }
    return QStringLiteral("Game %1").arg(gameId);
}

CommunityArea::InviteTarget CommunityArea::serverTarget(const QString &key) const
{
    // An empty title marks the key as unknown. The fallback then shows the key itself and has no
    // connect URL.
    if (m_serverTarget) {
        InviteTarget target = m_serverTarget(key);
        if (!target.title.isEmpty())
            return target;
    }
    return {key, {}};
}

QStringList CommunityArea::failableActions()
{
    // These names must match the ones passed to failable() in installFriends. The list and request
    // routes have no switch.
    return {QStringLiteral("accept"), QStringLiteral("decline"), QStringLiteral("remove"),
            QStringLiteral("block"),  QStringLiteral("unblock"), QStringLiteral("mute"),
            QStringLiteral("invite"), QStringLiteral("card")};
}

void CommunityArea::setActionFailure(const QString &action, int status, const QString &message)
{
    // A second call for the same action replaces the earlier status and message.
    m_failures.insert(action, Failure{status, message});
}

// Wraps a handler so that a switched-on failure answers in its place and the handler never runs.
// The switch is looked up on each request, not when the route is installed, so it can be turned on
// and off while the server runs.
DevServer::Handler CommunityArea::failable(const QString &action, DevServer::Handler handler) const
{
    return [this, action, handler](const DevRequest &r) {
        const auto failure = m_failures.constFind(action);
        if (failure == m_failures.constEnd())
            return handler(r);
        QJsonObject body;
        if (!failure->message.isEmpty())
            body.insert("message", failure->message);
        return DevReply{failure->status, body, {}};
    };
}

// ---------------------------------------------------------------------------
// Friendships

CommunityArea::Friendship *CommunityArea::friendship(int id)
{
    // Returns a pointer into the list, or null when no entry has the id. A missing or non-numeric
    // id in a request becomes 0, which matches nothing because ids count up from 100.
    for (Friendship &f : m_friendships) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

// Finds the entry whichever of the two sent the request, accepted or still pending.
CommunityArea::Friendship *CommunityArea::friendshipBetween(int a, int b)
{
    for (Friendship &f : m_friendships) {
        // The involves() test is needed because other() returns the requester for a stranger too:
        // in a friendship from 1 to 2, other(3) is 1, so 3 and 1 would look connected.
        if (f.involves(a) && f.other(a) == b)
            return &f;
    }
    return nullptr;
}

// Pending requests do not count, unlike in friendshipBetween.
bool CommunityArea::areFriends(int a, int b) const
{
    for (const Friendship &f : m_friendships) {
        if (f.accepted && f.involves(a) && f.other(a) == b)
            return true;
    }
    return false;
}

// Looks in one direction only; a caller that cares about both asks twice with the ids swapped.
bool CommunityArea::isBlocked(int blocker, int blocked) const
{
    for (const Block &b : m_blocks) {
        if (b.blocker == blocker && b.blocked == blocked)
            return true;
    }
    return false;
}

// Takes the id by value, so callers may pass f->id although the entry f points to is gone
// afterwards.
void CommunityArea::removeFriendship(int id)
{
    m_friendships.removeIf([id](const Friendship &f) { return f.id == id; });
}

// The same friendship reads differently for each side: the other user, the mute flag and the
// direction all depend on the viewer, who must be one of the two. An account that cannot be found
// leaves empty strings.
QJsonObject CommunityArea::friendshipRecord(const Friendship &f, int viewer) const
{
    const int other = f.other(viewer);
    const DevUser *user = m_server->accounts().user(other);
    QJsonObject o{
        {"id", f.id},
        {"status", f.accepted ? "accepted" : "pending"},
        {"other_user_id", other},
        {"username", user ? user->username : QString()},
        {"user_friend_id", user ? user->friendId : QString()},
        {"avatar_url", user ? user->avatarUrl : QString()},
        {"muted", f.mutedBy(viewer)},
        {"created_at", isoTime(f.createdAt)},
    };
    if (f.accepted) {
        // Presence is shared only between friends.
        const Presence p = m_presence.value(other);
        o.insert("user_status", p.status);
        if (p.status == QLatin1String("in_game")) {
            o.insert("current_game_id", p.gameId);
            o.insert("current_game", p.gameName);
        }
    } else {
        // For a request from 1 to 2, viewer 2 sees "incoming" and viewer 1 sees "outgoing".
        o.insert("direction", f.addressee == viewer ? "incoming" : "outgoing");
    }
    return o;
}

QJsonObject CommunityArea::blockedRecord(const Block &b) const
{
    const DevUser *user = m_server->accounts().user(b.blocked);
    return QJsonObject{
        {"id", b.id},
        {"status", "blocked"},
        {"other_user_id", b.blocked},
        {"username", user ? user->username : QString()},
        {"user_friend_id", user ? user->friendId : QString()},
        {"avatar_url", user ? user->avatarUrl : QString()},
    };
}

// "blocked" is answered from m_blocks, and only with blocks the viewer made. "accepted" and
// "pending" filter the friendships; any other status, also an empty one, returns both kinds
// together.
QJsonArray CommunityArea::friendsListFor(int viewer, const QString &status) const
{
    QJsonArray out;
    if (status == QLatin1String("blocked")) {
        for (const Block &b : m_blocks) {
            if (b.blocker == viewer)
                out.append(blockedRecord(b));
        }
        return out;
    }
    // Open requests first, then friends playing, online, offline, by name.
    QList<const Friendship *> rows;
    // Collects pointers instead of copies for sorting. They stay valid because nothing here
    // changes m_friendships.
    for (const Friendship &f : m_friendships) {
        if (!f.involves(viewer))
            continue;
        if (status == QLatin1String("accepted") && !f.accepted)
            continue;
        if (status == QLatin1String("pending") && f.accepted)
            continue;
        rows.append(&f);
    }
    // Compares in lower case so that capitals do not affect the order. A missing account sorts as
    // an empty name, ahead of the others in its group.
    auto name = [this, viewer](const Friendship *f) {
        const DevUser *u = m_server->accounts().user(f->other(viewer));
        return u ? u->username.toLower() : QString();
    };
    // Presence decides only between accepted friends; open requests go by name alone, so the order
    // does not give away a requester's presence. A pending Zoe, an online Ben and an offline Ava
    // come out as Zoe, Ben, Ava.
    std::stable_sort(rows.begin(), rows.end(), [&](const Friendship *a, const Friendship *b) {
        if (a->accepted != b->accepted)
            return !a->accepted;
        const int ra = presenceRank(m_presence.value(a->other(viewer)).status);
        const int rb = presenceRank(m_presence.value(b->other(viewer)).status);
        if (a->accepted && ra != rb)
            return ra < rb;
        return name(a) < name(b);
    });
    for (const Friendship *f : rows)
        out.append(friendshipRecord(*f, viewer));
    return out;
}

void CommunityArea::announcePresence(int userId)
{
    // Presence may be set before install; it is stored then, but there is no hub yet to announce
    // it through.
    if (!m_server)
        return;
    const Presence p = m_presence.value(userId);
    const QJsonObject message{
        {"type", "friend_status"}, {"user_id", userId},       {"status", p.status},
        {"game_id", p.gameId},     {"game_name", p.gameName},
    };
    // Goes to accepted friends only. Mute flags are not consulted here; clients get them with the
    // friend records.
    for (const Friendship &f : std::as_const(m_friendships)) {
        if (f.accepted && f.involves(userId))
            m_server->hub().sendToUser(f.other(userId), message);
    }
}

void CommunityArea::tellOtherLaunchers(const DevRequest &request, const char *change)
{
    m_server->hub().sendToOtherConnections(request.userId, request.bearer,
                                           {{"type", QLatin1String(change)}});
}

// Answers from the viewer's side. A block is checked before the friendships, and only the viewer's
// own block is reported; one set by the other user does not show up as "blocked".
QString CommunityArea::relation(int viewer, int userId) const
{
    if (viewer == userId)
        return QStringLiteral("self");
    if (isBlocked(viewer, userId))
        return QStringLiteral("blocked");
    for (const Friendship &f : m_friendships) {
        if (!f.involves(viewer) || f.other(viewer) != userId)
            continue;
        if (f.accepted)
            return QStringLiteral("friend");
        return f.addressee == viewer ? QStringLiteral("incoming") : QStringLiteral("outgoing");
    }
    return QStringLiteral("none");
}

QJsonObject CommunityArea::userCard(int viewer, int userId) const
{
    // The account must exist, as the pointer is used unchecked. The card route makes sure of that
    // before calling.
    const DevUser *user = m_server->accounts().user(userId);
    QJsonObject card{
        {"id", userId},
        {"username", user->username},
        {"avatar_url", user->avatarUrl},
        {"friend_id", user->friendId},
    };
    if (const Member *m = memberIf(userId))
        card.insert("member_since", isoTime(m->memberSince));
    const QString rel = relation(viewer, userId);
    // For strangers and for the viewer's own card the field is left out rather than sent as "none"
    // or "self".
    if (rel != QLatin1String("none") && rel != QLatin1String("self"))
        card.insert("relation", rel);
    // An open request also puts its id on the card, because accept, decline and remove are
    // addressed by friendship id. Presence and the friends-since date follow only once it is
    // accepted.
    for (const Friendship &f : m_friendships) {
        if (!f.involves(viewer) || f.other(viewer) != userId)
            continue;
        card.insert("friendship_id", f.id);
        card.insert("muted", f.mutedBy(viewer));
        if (f.accepted) {
            const Presence p = m_presence.value(userId);
            card.insert("status", p.status);
            if (p.status == QLatin1String("in_game"))
                card.insert("current_game", p.gameName);
            card.insert("friends_since", isoTime(f.acceptedAt));
        }
    }
    return card;
}

void CommunityArea::installFriends(DevServer &server)
{
    DevWebSocketHub &hub = server.hub();
    // The hub is the context object of these connections, so they end with the hub and not with
    // this area. The lambdas capture this, so the area must live as long as the hub emits.
    QObject::connect(&hub, &DevWebSocketHub::userOnline, &hub,
                     [this](int userId) { setPresence(userId, QStringLiteral("online")); });
    QObject::connect(&hub, &DevWebSocketHub::userOffline, &hub,
                     [this](int userId) { setPresence(userId, QStringLiteral("offline")); });
    // The launcher reports the running game; other areas may watch the same
    // message type, so this listens beside the typed handlers.
    QObject::connect(&hub, &DevWebSocketHub::messageReceived, &hub,
                     [this](int userId, const QJsonObject &message) {
                         if (userId == 0 ||
                             message.value("type").toString() != QLatin1String("status_update"))
                             return;
                         const QString status = message.value("status").toString();
                         // An empty status would otherwise be stored and count as not offline in
                         // onlineFriends.
                         if (status.isEmpty())
                             return;
                         // The status is taken as sent. No game name is passed, so setPresence
                         // fills it in through gameTitle.
                         setPresence(userId, status, message.value("game_id").toInt());
                     });

    server.route("GET", "/api/friends/list", DevServer::signedIn([this](const DevRequest &r) {
                     const QString status = r.query.queryItemValue("status");
                     // Without the parameter a page holds 50 entries. A given value is clamped:
                     // 500 becomes 100, and 0 or text that is not a number becomes 1.
                     const int perPage = std::clamp(r.query.hasQueryItem("per_page")
                                                        ? r.query.queryItemValue("per_page").toInt()
                                                        : 50,
                                                    1, 100);
                     // A missing or unreadable page converts to 0 and is raised to the first page.
                     const int page = std::max(1, r.query.queryItemValue("page").toInt());
                     const QJsonArray all = friendsListFor(r.userId, status);
                     const int total = int(all.size());
                     // Rounds up: 101 entries at 50 per page give (101 + 49) / 50 = 3 pages. An
                     // empty list still reports one page.
                     const int lastPage = std::max(1, (total + perPage - 1) / perPage);
                     QJsonArray data;
                     // Page 3 of those 101 entries runs from index 100 up to min(101, 150) and
                     // holds one entry. A page past the end yields an empty array, not an error.
                     for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
                         data.append(all.at(i));
                     return DevReply::ok({
                         {"data", data},
                         {"current_page", page},
                         {"last_page", lastPage},
                         {"per_page", perPage},
                         {"total", total},
                     });
                 }));

    server.route(
        "POST", "/api/friends/request", DevServer::signedIn([this](const DevRequest &r) {
            const QString friendId = r.json.value("friend_id").toString().trimmed();
            const DevUser *target = nullptr;
            // Friend IDs are compared without regard to case, after trimming. An empty ID never
            // matches, so it ends in the 404 below.
            for (int id : m_server->accounts().userIds()) {
                const DevUser *u = m_server->accounts().user(id);
                if (!friendId.isEmpty() && u->friendId.compare(friendId, Qt::CaseInsensitive) == 0)
                    target = u;
            }
            if (!target)
                return DevReply::error(404, QStringLiteral("No player has this Friend ID."));
            if (target->id == r.userId)
                return DevReply::error(422, QStringLiteral("You cannot add yourself."));
            // Refuses in both directions with the same text, so the sender cannot tell from it who
            // blocked whom.
            if (isBlocked(r.userId, target->id) || isBlocked(target->id, r.userId))
                return DevReply::error(
                    403, QStringLiteral("You cannot send a friend request to this player."));
            // Keeps a pair to a single entry: a request is refused even when the open one came
            // from the other side, which has to be accepted instead.
            if (const Friendship *f = friendshipBetween(r.userId, target->id)) {
                if (f->accepted)
                    return DevReply::error(409, QStringLiteral("You are already friends."));
                return DevReply::error(
                    409, f->requester == r.userId
                             ? QStringLiteral("You already sent this player a request.")
                             : QStringLiteral("This player already sent you a request."));
            }
            const int id = addFriendship(r.userId, target->id, false);
            const DevUser *me = m_server->accounts().user(r.userId);
            m_server->hub().sendToUser(target->id, {
                                                       {"type", "friend_request"},
                                                       {"from_user_id", r.userId},
                                                       {"from_username", me->username},
                                                       {"from_friend_id", me->friendId},
                                                       {"friendship_id", id},
                                                   });
            // The target has been told above; this brings the sender's own other launchers up to
            // date.
            tellOtherLaunchers(r);
            return DevReply::ok({{"message", "Friend request sent."}, {"friendship_id", id}});
        }));

    server.route("POST", "/api/friends/accept",
                 DevServer::signedIn(failable("accept", [this](const DevRequest &r) {
                     Friendship *f = friendship(r.json.value("friendship_id").toInt());
                     // Only the addressee can accept, so a requester cannot confirm their own
                     // request. An unknown id, someone else's request and one already accepted all
                     // get the same 404.
                     if (!f || f->accepted || f->addressee != r.userId)
                         return DevReply::error(404,
                                                QStringLiteral("This request is no longer open."));
                     f->accepted = true;
                     f->acceptedAt = QDateTime::currentDateTimeUtc();
                     const DevUser *me = m_server->accounts().user(r.userId);
                     // Reading f here is fine because accepting changes the entry in place and
                     // leaves the list's storage alone.
                     m_server->hub().sendToUser(f->requester, {
                                                                  {"type", "friend_accepted"},
                                                                  {"user_id", r.userId},
                                                                  {"username", me->username},
                                                                  {"friend_id", me->friendId},
                                                              });
                     tellOtherLaunchers(r);
                     return DevReply::ok({{"message", "Friend request accepted."}});
                 })));

    server.route("POST", "/api/friends/decline",
                 DevServer::signedIn(failable("decline", [this](const DevRequest &r) {
                     Friendship *f = friendship(r.json.value("friendship_id").toInt());
                     if (!f || f->accepted || f->addressee != r.userId)
                         return DevReply::error(404,
                                                QStringLiteral("This request is no longer open."));
                     // Copied out first, because f dangles once removeFriendship has run.
                     const int requester = f->requester;
                     removeFriendship(f->id);
                     // The requester gets the same message as for an ended friendship; declining
                     // has no type of its own.
                     m_server->hub().sendToUser(requester, {{"type", "friend_removed"}});
                     tellOtherLaunchers(r);
                     return DevReply::ok({{"message", "Friend request declined."}});
                 })));

    server.route("DELETE", "/api/friends/remove/(?<id>\\d+)",
                 DevServer::signedIn(failable("remove", [this](const DevRequest &r) {
                     Friendship *f = friendship(r.match.captured("id").toInt());
                     // Either side may remove, and a pending entry qualifies too, so this is also
                     // how a requester withdraws a request.
                     if (!f || !f->involves(r.userId))
                         return DevReply::error(404,
                                                QStringLiteral("This friendship does not exist."));
                     // Has to be read before the removal, which invalidates f.
                     const int other = f->other(r.userId);
                     removeFriendship(f->id);
                     m_server->hub().sendToUser(other, {{"type", "friend_removed"}});
                     tellOtherLaunchers(r);
                     return DevReply::ok({{"message", "Friend removed."}});
                 })));

    server.route("POST", "/api/friends/block",
                 DevServer::signedIn(failable("block", [this](const DevRequest &r) {
                     const int other = r.json.value("user_id").toInt();
                     if (!m_server->accounts().user(other))
                         return DevReply::error(404, QStringLiteral("This player does not exist."));
                     if (other == r.userId)
                         return DevReply::error(422, QStringLiteral("You cannot block yourself."));
                     // Must be asked before block(), which removes the entry and with it the
                     // answer.
                     const bool hadFriendship = friendshipBetween(r.userId, other) != nullptr;
                     block(r.userId, other);
                     // The blocked user hears only that a friendship or request ended. If there
                     // was none, nothing is sent to them.
                     if (hadFriendship)
                         m_server->hub().sendToUser(other, {{"type", "friend_removed"}});
                     tellOtherLaunchers(r, "blocked_changed");
                     return DevReply::ok({{"message", "Player blocked."}});
                 })));

    server.route("POST", "/api/friends/unblock",
                 DevServer::signedIn(failable("unblock", [this](const DevRequest &r) {
                     const int other = r.json.value("user_id").toInt();
                     // The size before and after shows whether a block was there; unblock()
                     // returns nothing, so it could not tell the 404 case apart.
                     const auto before = m_blocks.size();
                     m_blocks.removeIf([&](const Block &b) {
                         return b.blocker == r.userId && b.blocked == other;
                     });
                     if (m_blocks.size() == before)
                         return DevReply::error(404, QStringLiteral("This player is not blocked."));
                     tellOtherLaunchers(r, "blocked_changed");
                     return DevReply::ok({{"message", "Player unblocked."}});
                 })));

    server.route("POST", "/api/friends/mute",
                 DevServer::signedIn(failable("mute", [this](const DevRequest &r) {
                     const int other = r.json.value("user_id").toInt();
                     // Narrower than setMuted, which would also set the flag on an open request.
                     if (!areFriends(r.userId, other))
                         return DevReply::error(404,
                                                QStringLiteral("This player is not your friend."));
                     // A missing or non-boolean value reads as false and therefore unmutes.
                     const bool muted = r.json.value("muted").toBool();
                     setMuted(r.userId, other, muted);
                     tellOtherLaunchers(r);
                     return DevReply::ok({{"muted", muted}});
                 })));

    server.route(
        "POST", "/api/friends/invite",
        DevServer::signedIn(failable("invite", [this](const DevRequest &r) {
            const int other = r.json.value("user_id").toInt();
            const QString kind = r.json.value("kind").toString();
            if (kind != QLatin1String("game") && kind != QLatin1String("server"))
                return DevReply::error(422, QStringLiteral("Unknown invite kind."));
            // Checked before the online test, so only friends can learn from the answer that a
            // player is offline.
            if (!areFriends(r.userId, other))
                return DevReply::error(403, QStringLiteral("You can only invite friends."));
            const DevUser *target = m_server->accounts().user(other);
            if (!m_server->hub().isOnline(other))
                return DevReply::error(409, QStringLiteral("%1 is offline.").arg(target->username));
            const DevUser *me = m_server->accounts().user(r.userId);
            // "muted" is the receiver's view: whether they muted the sender. The invite is
            // delivered either way and carries the flag along. The friendship pointer cannot be
            // null here, as areFriends has just found the entry.
            QJsonObject invite{
                {"type", "invite"},
                {"from_user_id", r.userId},
                {"from_username", me->username},
                {"from_friend_id", me->friendId},
                {"kind", kind},
                {"muted", friendshipBetween(other, r.userId)->mutedBy(other)},
            };
            if (kind == QLatin1String("game")) {
                // A missing or non-numeric id becomes 0 and is refused. Any positive id passes, as
                // gameTitle has a fallback name for unknown games.
                const int gameId = r.json.value("id").toInt();
                if (gameId <= 0)
                    return DevReply::error(422, QStringLiteral("Unknown game."));
                invite.insert("game_id", gameId);
                invite.insert("title", gameTitle(gameId));
            } else {
                const QString key = r.json.value("key").toString();
                if (key.isEmpty())
                    return DevReply::error(422, QStringLiteral("Unknown server."));
                // A key the lookup does not know is still sent, with the key as title and an empty
                // connect URL.
                const InviteTarget target = serverTarget(key);
                invite.insert("server_id", key);
                invite.insert("title", target.title);
                invite.insert("connect_url", target.connectUrl);
            }
            m_server->hub().sendToUser(other, invite);
            return DevReply::ok({{"message", "Invite sent."}});
        })));

    server.route("GET", "/api/users/(?<id>\\d+)/card",
                 DevServer::signedIn(failable("card", [this](const DevRequest &r) {
                     const int id = r.match.captured("id").toInt();
                     // A viewer blocked by the profile's owner gets the same answer as for an
                     // account that does not exist. The reverse case passes: a viewer who blocked
                     // the owner still gets the card, with the relation "blocked".
                     if (!m_server->accounts().user(id) || isBlocked(id, r.userId))
                         return DevReply::error(404, QStringLiteral("Profile not available."));
                     return DevReply::ok({{"user", userCard(r.userId, id)}});
                 })));
}
