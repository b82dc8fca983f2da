/*
 * Loads the friends and blocked lists page by page through ApiClient, sorts the friendships by
 * status into the models the views read, and keeps the game and server invites that arrive over
 * the channel. The actions leave the models untouched; those that change a list fetch it again
 * after the server agrees. Replies pass a generation check, so clear() silences the ones still
 * under way, and a request number per list keeps an older list from replacing a newer one. Channel
 * events go through m_eventPace, which calls back into loadLists when a reload is due, while user
 * actions and a returning channel call loadLists directly.
 */
#include "services/FriendsService.h"

#include "core/Log.h"
#include "network/ApiClient.h"
#include "platform/PeerText.h"
#include "services/FailureText.h"
#include "services/Friend.h"
#include "services/FriendListModel.h"
#include "services/ShownText.h"

#include <QPointer>
#include <QSet>
#include <QTime>

#include <utility>

// State of one run through all pages of a list. The reply callbacks share it through a shared_ptr,
// so it lives until the last callback lets go of it. The generation is the one at the start of the
// run, so a sign-out between two pages ends the run.
struct FriendsService::PagedFetch {
    QString endpoint;
    quint64 generation = 0;
    int page = 1;
    QJsonArray rows;
    ListDone done;
};

// The three models are children of the service and are deleted with it.
FriendsService::FriendsService(QObject *parent)
    : QObject(parent)
    , m_friendsModel(new FriendListModel(this))
    , m_pendingModel(new FriendListModel(this))
    , m_blockedModel(new FriendListModel(this))
    , m_eventPace([this] {
        // Reads and lowers the flag in one step. A blocked list change reported while this reload
        // is under way raises it again, and the following paced reload then brings that list once
        // more.
        loadLists(std::exchange(m_blockedDue, false), true);
        return true;
    })
{
    // Both pendingCount and incomingCount are announced through this one signal, as both are
    // computed from the pending model.
    connect(m_pendingModel, &FriendListModel::countChanged, this,
            &FriendsService::pendingCountChanged);
}

FriendsService::~FriendsService() = default;

int FriendsService::pendingCount() const
{
    return m_pendingModel->count();
}

// Counts the requests others sent to this user. The rows were filed under the server's status
// "pending"; the direction comes from Friend::friendshipStatus().
int FriendsService::incomingCount() const
{
    int n = 0;
    for (int row = 0; row < m_pendingModel->count(); ++row) {
        if (m_pendingModel->get(row)->friendshipStatus() == QLatin1String("incoming"))
            ++n;
    }
    return n;
}

// Muted invites stay in the list but do not count: with three invites, one of them muted, the
// result is 2. An invite without a "muted" value counts.
int FriendsService::inviteCount() const
{
    int n = 0;
    for (const QVariant &invite : m_invites) {
        if (!invite.toMap().value("muted").toBool())
            ++n;
    }
    return n;
}

// Wraps a reply handler so that it runs only if the service still exists and nobody has signed out
// since the wrapping. The generation is taken here and not when the reply comes, so wrap at the
// moment of sending. Handlers may capture a plain `this` because the QPointer is checked before
// they are called.
std::function<void(bool, const QJsonObject &)>
FriendsService::current(std::function<void(bool, const QJsonObject &)> handler)
{
    QPointer<FriendsService> self(this);
    const quint64 generation = m_generation;
    return [self, generation, handler](bool ok, const QJsonObject &reply) {
        if (self && self->m_generation == generation)
            handler(ok, reply);
    };
}

// --- Lists -----------------------------------------------------------------

int FriendsService::lastPageOf(const QJsonObject &reply)
{
    // The page count may stand at the top level or under "meta". toInt() gives 0 for a missing
    // value, so {"meta":{"last_page":4}} gives 4 and an empty reply gives 1, which ends the paging
    // after the first page.
    int last = reply.value("last_page").toInt();
    if (last <= 0)
        last = reply.value("meta").toObject().value("last_page").toInt();
    return last > 0 ? last : 1;
}

// Calls `done` once, with the rows of all pages or with the failure of the first page that failed.
// After a sign-out or the end of the service `done` is not called at all, so nothing that must
// happen in those cases may depend on it.
void FriendsService::fetchAllPages(const QString &endpoint, ListDone done)
{
    auto fetch = std::make_shared<PagedFetch>();
    fetch->endpoint = endpoint;
    fetch->generation = m_generation;
    fetch->done = std::move(done);
    fetchPage(fetch);
}

// Asks for one page and, from its reply, for the next, so pages are requested strictly one after
// another and the rows keep the server's order.
void FriendsService::fetchPage(std::shared_ptr<PagedFetch> fetch)
{
    QString endpoint = fetch->endpoint;
    // The first page is asked for without a page parameter. "&page=" can be appended because the
    // endpoints passed in already carry a query string.
    if (fetch->page > 1)
        endpoint += QStringLiteral("&page=%1").arg(fetch->page);
    QPointer<FriendsService> self(this);
    ApiClient::instance().get(endpoint, [self, fetch](bool ok, const QJsonObject &reply) {
        if (!self || self->m_generation != fetch->generation)
            return;
        if (!ok) {
            // Rows of earlier pages are dropped: a partial list would look as if the remaining
            // friends were gone. As pages run from 1 without gaps, the page number is also the
            // number of requests made; a failure on page 3 reports 3.
            fetch->done(false, {}, reply, fetch->page);
            return;
        }
        const QJsonArray data = reply.value("data").toArray();
        for (const QJsonValue &row : data)
            fetch->rows.append(row);
        // An empty page ends the run even if the reply announces more. At kMaxPages the run also
        // ends, and the rows gathered so far are reported as a success.
        if (!data.isEmpty() && fetch->page < lastPageOf(reply) && fetch->page < kMaxPages) {
            ++fetch->page;
            self->fetchPage(fetch);
            return;
        }
        fetch->done(true, fetch->rows, {}, fetch->page);
    });
}

void FriendsService::fetchFriends()
{
    // Friends list alone and outside the event pace, so a user's action shows its result without
    // waiting for the spacing.
    loadLists(false, false);
}

// The two lists of one reload, kept until both are in.
struct FriendsService::ListsReload {
    // Fetches still to finish, successful or not; the lists are applied when this reaches 0.
    int waiting = 0;
    // Pages asked for over both lists, handed to the event pace as the cost of the reload.
    int requests = 0;
    bool friendsOk = false;
    QJsonArray friends;
    QJsonObject friendsFailure;
    bool withBlocked = false;
    bool blockedOk = false;
    QJsonArray blocked;
};

void FriendsService::loadLists(bool withBlocked, bool paced)
{
    ++m_friendsLoading;
    // Numbers rise with each request. If reloads 4 and 5 overlap and 5 is applied first, 4 is
    // later found not to be greater than m_friendsApplied, and its friends list is ignored.
    const quint64 friendsRequest = ++m_friendsRequested;
    const quint64 blockedRequest = withBlocked ? ++m_blockedRequested : 0;
    auto reload = std::make_shared<ListsReload>();
    reload->withBlocked = withBlocked;
    // Set before either fetch starts, so the end of the first list cannot be taken for the end of
    // the whole reload.
    reload->waiting = withBlocked ? 2 : 1;
    // Shared ending of both fetches; the one that finishes last does the work. It uses a plain
    // `this`, which holds because fetchPage checks the service and the generation before calling
    // back.
    const auto done = [this, reload, friendsRequest, blockedRequest, paced] {
        if (--reload->waiting > 0)
            return;
        // Lowered before the lists are applied, so slots reached by the signals of applyLists no
        // longer find this reload counted.
        --m_friendsLoading;
        const bool changed = applyLists(*reload, friendsRequest, blockedRequest);
        // A list that could not be had is not tried again by itself: the
        // next event or the user asks anew.
        if (paced)
            m_eventPace.answered(changed ? EventPace::Outcome::Changed
                                         : EventPace::Outcome::Nothing,
                                 reload->requests);
    };
    fetchAllPages(
        QStringLiteral("/api/friends/list?status=all&per_page=%1").arg(kFriendsPageSize),
        [reload, done](bool ok, const QJsonArray &rows, const QJsonObject &failure, int requests) {
            reload->friendsOk = ok;
            reload->friends = rows;
            reload->friendsFailure = failure;
            reload->requests += requests;
            done();
        });
    if (!withBlocked)
        return;
    fetchAllPages(
        QStringLiteral("/api/friends/list?status=blocked&per_page=%1").arg(kBlockedPageSize),
        [reload, done](bool ok, const QJsonArray &rows, const QJsonObject &, int requests) {
            reload->blockedOk = ok;
            reload->blocked = rows;
            reload->requests += requests;
            done();
        });
}

// Decides for each list whether it may be shown, then shows what may be in an order that avoids a
// player appearing twice. A friends list overtaken by a newer one does not hold back a blocked
// list that is still current.
bool FriendsService::applyLists(const ListsReload &reload, quint64 friendsRequest,
                                quint64 blockedRequest)
{
    // A newer list is already shown: this one has nothing to add.
    const bool friendsCurrent = friendsRequest > m_friendsApplied;
    const bool friendsShown = friendsCurrent && reload.friendsOk;
    // The blocked list also needs the friends list to have succeeded. Shown alone, it could name a
    // player whom the old friends list still shows as a friend.
    const bool blockedShown = reload.withBlocked && reload.friendsOk && reload.blockedOk &&
                              blockedRequest > m_blockedApplied;
    // The failure of an overtaken request stays quiet, since a newer list is on screen. A failed
    // blocked list raises no error either; it is marked as due instead.
    if (friendsCurrent && !reload.friendsOk)
        Q_EMIT error(failureText(reload.friendsFailure, tr("Failed to load friends")));
    // The blocked list that could not be had (or was held back with the
    // friends list that failed) comes with the next reload.
    if (reload.withBlocked && !blockedShown && blockedRequest > m_blockedApplied)
        m_blockedDue = true;
    if (!friendsShown && !blockedShown)
        return false;

    // A player who moved from one list to the other is never shown in both
    // for a moment: the list that lets go of the player goes first.
    bool blockedFirst = false;
    // Order matters only when both lists are replaced. Say player 7 is in the blocked model now
    // and appears in the new friends rows: the blocked list goes first, so 7 leaves it before
    // joining the other. Without such a player the friends list goes first, which covers a friend
    // who has just been blocked.
    if (blockedShown && friendsShown) {
        QSet<int> blocked;
        for (int row = 0; row < m_blockedModel->count(); ++row)
            blocked.insert(m_blockedModel->get(row)->userId());
        for (const QJsonValue &value : reload.friends) {
            if (blocked.contains(FriendListModel::userIdOf(value.toObject()))) {
                blockedFirst = true;
                break;
            }
        }
    }
    const auto showBlocked = [&] {
        // Compared before m_shownBlocked is overwritten; afterwards the two would always be equal.
        const bool changed = reload.blocked != m_shownBlocked;
        m_blockedApplied = blockedRequest;
        m_shownBlocked = reload.blocked;
        m_blockedModel->setFriends(reload.blocked);
        return changed;
    };
    bool changed = false;
    if (blockedShown && blockedFirst)
        changed = showBlocked();
    if (friendsShown) {
        m_friendsApplied = friendsRequest;
        // The call stands left of the || so that it runs even when `changed` is already true; the
        // other way round the friends list would be skipped.
        changed = applyFriendList(reload.friends) || changed;
    }
    if (blockedShown && !blockedFirst)
        changed = showBlocked() || changed;
    return changed;
}

void FriendsService::fetchBlocked()
{
    // Draws from the same counter as loadLists, so a blocked list fetched alone and one from a
    // full reload are ordered against each other.
    const quint64 request = ++m_blockedRequested;
    fetchAllPages(
        QStringLiteral("/api/friends/list?status=blocked&per_page=%1").arg(kBlockedPageSize),
        [this, request](bool ok, const QJsonArray &rows, const QJsonObject &, int) {
            // A failure leaves the shown list as it is, without an error signal. A list older than
            // the shown one is dropped.
            if (!ok || request <= m_blockedApplied)
                return;
            m_blockedApplied = request;
            m_shownBlocked = rows;
            m_blockedModel->setFriends(rows);
        });
}

void FriendsService::reloadForEvent()
{
    m_eventPace.event();
}

void FriendsService::setEventSpacing(int milliseconds)
{
    m_eventPace.setSpacing(milliseconds);
}

bool FriendsService::isReloading() const
{
    // The pace knows its own reloads, waiting or running; m_friendsLoading adds those started
    // directly. A fetchBlocked() on its own does not count.
    return m_eventPace.waiting() || m_eventPace.fetching() || m_friendsLoading > 0;
}

// Other failures, such as a 500 or a reply without "_status" (read as 0), say nothing about the
// list and cause no reload.
bool FriendsService::refusedForChangedList(const QJsonObject &reply)
{
    const int status = reply.value("_status").toInt();
    return status == 403 || status == 404 || status == 409 || status == 410;
}

bool FriendsService::applyFriendList(const QJsonArray &friendships)
{
    // Compares the raw rows, so a difference in presence, in row order or in a row of a status
    // shown in neither model counts as a change. This is what the event pace is told.
    const bool changed = friendships != m_shownFriendships;
    m_shownFriendships = friendships;
    QJsonArray accepted;
    QJsonArray pending;
    for (const QJsonValue &value : friendships) {
        const QString status = value.toObject().value("status").toString();
        if (status == QLatin1String("accepted"))
            accepted.append(value);
        else if (status == QLatin1String("pending"))
            pending.append(value);
    }
    m_friendsModel->setFriends(accepted);
    m_pendingModel->setFriends(pending);
    // A list that arrives while the channel is down is right about who is a
    // friend, but its presence would not be kept current.
    if (!m_presenceLive) {
        m_friendsModel->forgetPresence();
        m_pendingModel->forgetPresence();
    }
    Q_EMIT presenceChanged();
    return changed;
}

void FriendsService::setPresenceLive(bool live)
{
    if (m_presenceLive == live)
        return;
    // Set before the reload starts, because applyFriendList reads it and would otherwise throw
    // away the presence that the reload is meant to bring. Until the new list is in, the presence
    // stays forgotten.
    m_presenceLive = live;
    Q_EMIT presenceLiveChanged();
    if (live) {
        // Events missed while the channel was down are in the new lists.
        loadLists(true, false);
        return;
    }
    // The friends themselves stay listed; a lost channel makes their presence unreliable, not the
    // friendships.
    m_friendsModel->forgetPresence();
    m_pendingModel->forgetPresence();
    Q_EMIT presenceChanged();
}

// --- Actions ---------------------------------------------------------------

std::function<void(bool, const QJsonObject &)>
FriendsService::action(int request, const QString &fallback,
                       std::function<void(bool, const QJsonObject &, const QString &)> handler)
{
    // The order is fixed: the action's own signals first, then actionFinished, then the refusal
    // and its reload. A view can therefore rely on the specific signal having come before the
    // general one. After a sign-out none of them is sent, so a view must not wait for
    // actionFinished across clear().
    return current([this, request, fallback, handler](bool ok, const QJsonObject &reply) {
        const QString failure = ok ? QString() : failureText(reply, fallback);
        handler(ok, reply, failure);
        Q_EMIT actionFinished(request, ok, failure);
        // The list the action was taken from no longer holds (changed on
        // another computer of the account, say): the list follows.
        if (!ok && refusedForChangedList(reply)) {
            Q_EMIT actionRefusedForChangedList(request);
            reloadForEvent();
        }
    });
}

int FriendsService::sendRequest(const QString &friendId)
{
    // Drawn before sending, so the reply handler and the caller hold the same number. The first
    // action gets 1. clear() does not reset the counter, so a number is not given out again to the
    // next account.
    const int request = ++m_lastRequest;
    ApiClient::instance().post(QStringLiteral("/api/friends/request"),
                               QJsonObject{{"friend_id", friendId}},
                               action(request, tr("Failed to send friend request"),
                                      [this](bool ok, const QJsonObject &, const QString &failure) {
                                          if (!ok) {
                                              Q_EMIT error(failure);
                                              return;
                                          }
                                          Q_EMIT requestSent();
                                          // The new request belongs in the
                                          // pending list at once.
                                          fetchFriends();
                                      }));
    return request;
}

// Takes the id of the friendship, not of the user. The player moves from the pending to the
// friends model when the reloaded list is applied.
int FriendsService::acceptRequest(int friendshipId)
{
    const int request = ++m_lastRequest;
    ApiClient::instance().post(QStringLiteral("/api/friends/accept"),
                               QJsonObject{{"friendship_id", friendshipId}},
                               action(request, tr("Failed to accept request"),
                                      [this](bool ok, const QJsonObject &, const QString &failure) {
                                          if (!ok) {
                                              Q_EMIT error(failure);
                                              return;
                                          }
                                          Q_EMIT requestAccepted();
                                          fetchFriends();
                                      }));
    return request;
}

int FriendsService::declineRequest(int friendshipId)
{
    const int request = ++m_lastRequest;
    ApiClient::instance().post(QStringLiteral("/api/friends/decline"),
                               QJsonObject{{"friendship_id", friendshipId}},
                               action(request, tr("Failed to decline request"),
                                      [this](bool ok, const QJsonObject &, const QString &failure) {
                                          if (!ok) {
                                              Q_EMIT error(failure);
                                              return;
                                          }
                                          Q_EMIT requestDeclined();
                                          fetchFriends();
                                      }));
    return request;
}

// Also takes the friendship's id, here as part of the path. The row disappears with the reload, so
// a refused removal leaves nothing to restore.
int FriendsService::removeFriend(int friendshipId)
{
    const int request = ++m_lastRequest;
    ApiClient::instance().del(QStringLiteral("/api/friends/remove/%1").arg(friendshipId),
                              action(request, tr("Failed to remove friend"),
                                     [this](bool ok, const QJsonObject &, const QString &failure) {
                                         if (!ok) {
                                             Q_EMIT error(failure);
                                             return;
                                         }
                                         Q_EMIT friendRemoved();
                                         fetchFriends();
                                     }));
    return request;
}

// Takes a user id, unlike accept, decline and remove: the player need not have a friendship with
// this user.
int FriendsService::blockUser(int userId)
{
    const int request = ++m_lastRequest;
    ApiClient::instance().post(QStringLiteral("/api/friends/block"),
                               QJsonObject{{"user_id", userId}},
                               action(request, tr("Failed to block player"),
                                      [this](bool ok, const QJsonObject &, const QString &failure) {
                                          if (!ok) {
                                              Q_EMIT error(failure);
                                              return;
                                          }
                                          // Together, so the player is never
                                          // shown as friend and blocked.
                                          loadLists(true, false);
                                          Q_EMIT blockedChanged();
                                      }));
    return request;
}

int FriendsService::unblockUser(int userId)
{
    const int request = ++m_lastRequest;
    ApiClient::instance().post(
        QStringLiteral("/api/friends/unblock"), QJsonObject{{"user_id", userId}},
        action(request, tr("Failed to unblock player"),
               [this](bool ok, const QJsonObject &reply, const QString &failure) {
                   if (!ok) {
                       Q_EMIT error(failure);
                       // The reload that action() starts after a refusal brings the blocked list
                       // only if m_blockedDue is set. The refusal concerns exactly that list, so
                       // it is fetched here as well.
                       if (refusedForChangedList(reply))
                           fetchBlocked();
                       return;
                   }
                   fetchBlocked();
                   Q_EMIT blockedChanged();
               }));
    return request;
}

int FriendsService::setMuted(int userId, bool muted)
{
    const int request = ++m_lastRequest;
    ApiClient::instance().post(
        QStringLiteral("/api/friends/mute"), QJsonObject{{"user_id", userId}, {"muted", muted}},
        action(request, tr("Failed to change notifications"),
               [this, userId, muted](bool ok, const QJsonObject &, const QString &failure) {
                   if (!ok) {
                       Q_EMIT error(failure);
                       return;
                   }
                   fetchFriends();
                   // The signal carries the new value because the friends model may still hold the
                   // old one until the reload is in.
                   Q_EMIT mutedChanged(userId, muted);
               }));
    return request;
}

// Failures are reported through inviteFailed with the user id and not through error, so a view can
// show them beside the right friend. An invite changes no list, so nothing is reloaded.
int FriendsService::inviteFriend(int userId, const QString &kind, const QVariant &target)
{
    const int request = ++m_lastRequest;
    QJsonObject body{{"user_id", userId}, {"kind", kind}};
    // Servers are keyed by text, games by number.
    if (kind == QLatin1String("server"))
        body.insert("key", target.toString());
    else
        body.insert("id", target.toInt());
    ApiClient::instance().post(
        QStringLiteral("/api/friends/invite"), body,
        action(request, tr("Could not send the invite"),
               [this, userId](bool ok, const QJsonObject &, const QString &failure) {
                   if (ok)
                       Q_EMIT inviteSent(userId);
                   else
                       Q_EMIT inviteFailed(userId, failure);
               }));
    return request;
}

void FriendsService::fetchCard(int userId)
{
    ApiClient::instance().get(
        QStringLiteral("/api/users/%1/card").arg(userId),
        current([this, userId](bool ok, const QJsonObject &reply) {
            if (ok)
                Q_EMIT cardLoaded(userId,
                                  ShownText::record(reply.value("user").toObject()).toVariantMap());
            else
                Q_EMIT cardFailed(userId, replyFailureText(reply, tr("Profile not available")));
        }));
}

// --- Invites and channel messages ---------------------------------------------

QVariantMap FriendsService::inviteFromMessage(const QJsonObject &message,
                                              const QDateTime &arrivedAt)
{
    // A server is named by its text key; a number from an older server stays
    // a number. Either way it is kept as sent.
    const QJsonValue server = message.value("server_id");
    // 0 stands for "no server": it remains when the message has no server_id or one that is
    // neither text nor number.
    QVariant serverId = 0;
    if (server.isString())
        serverId = server.toString();
    else if (server.isDouble())
        serverId = server.toInt();
    return QVariantMap{
        {"from_user_id", message.value("from_user_id").toInt()},
        // What the sender wrote reaches the bell, the desktop's notice and
        // the log: one line each, bounded.
        {"from_username", ShownText::name(message.value("from_username").toString())},
        {"from_friend_id", PeerText::line(message.value("from_friend_id").toString())},
        {"kind", message.value("kind").toString()},
        {"title", PeerText::line(message.value("title").toString())},
        {"game_id", message.value("game_id").toInt()},
        {"server_id", serverId},
        {"connect_url", message.value("connect_url").toString()},
        {"muted", message.value("muted").toBool()},
        {"at", arrivedAt.toString(QStringLiteral("HH:mm"))},
        {"received_at", arrivedAt},
    };
}

// Messages of other types are ignored here. Friend events are not applied from their content; they
// only ask for a paced reload, so several in a row can share one.
void FriendsService::handleWsMessage(const QJsonObject &message)
{
    const QString type = message.value("type").toString();
    // "friends_changed", "blocked_changed": a change made on another computer
    // of the account.
    if (type == QLatin1String("friend_removed") || type == QLatin1String("friends_changed")) {
        reloadForEvent();
    } else if (type == QLatin1String("blocked_changed")) {
        // A block there also ended the friendship: both lists come again.
        m_blockedDue = true;
        reloadForEvent();
    } else if (type == QLatin1String("invite")) {
        addInvite(inviteFromMessage(message, QDateTime::currentDateTime()));
    }
}

// Puts the invite in front and removes earlier ones for the same target from the same sender, so a
// repeated invite moves to the top with its new title and time.
void FriendsService::addInvite(const QVariantMap &invite)
{
    auto same = [&invite](const QVariantMap &other) {
        for (const char *key : {"from_user_id", "kind", "game_id"}) {
            if (other.value(key) != invite.value(key))
                return false;
        }
        // Compared as text, so a server sent once as the number 12 and once as "12" counts as the
        // same.
        return other.value("server_id").toString() == invite.value("server_id").toString();
    };
    // Runs from the end because removeAt() shifts the later entries down; going forward would skip
    // the one after each removal.
    for (qsizetype i = m_invites.size() - 1; i >= 0; --i) {
        if (same(m_invites.at(i).toMap()))
            m_invites.removeAt(i);
    }
    m_invites.prepend(invite);
    // New invites go in front, so the last entry is the oldest: a 21st invite pushes out the one
    // that came first.
    while (m_invites.size() > kMaxInvites)
        m_invites.removeLast();
    Q_EMIT invitesChanged();

    const bool muted = invite.value("muted").toBool();
    logInfo(QStringLiteral("Invite from ") + invite.value("from_username").toString() +
            QStringLiteral(" to ") + invite.value("title").toString() +
            (muted ? QStringLiteral(" (muted)") : QString()));
    // A muted invite is kept and logged, and invitesChanged has told the views; it merely raises
    // no inviteReceived.
    if (!muted)
        Q_EMIT inviteReceived(invite);
}

// The index is the position in the current list, newest first. A new invite moves the others down,
// so an index must not be kept across invitesChanged.
void FriendsService::dismissInvite(int index)
{
    if (index < 0 || index >= m_invites.size())
        return;
    m_invites.removeAt(index);
    Q_EMIT invitesChanged();
}

// --- Reading the lists ---------------------------------------------------------

QVariantList FriendsService::playersOfGame(int gameId) const
{
    QVariantList players;
    if (gameId <= 0)
        return players;
    for (int row = 0; row < m_friendsModel->count(); ++row) {
        const Friend *f = m_friendsModel->get(row);
        if (f->friendshipStatus() == QLatin1String("accepted") &&
            f->status() == QLatin1String("in_game") && f->currentGameId() == gameId)
            players.append(QVariantMap{{"userId", f->userId()},
                                       {"username", f->username()},
                                       {"avatarUrl", f->avatarUrl()}});
    }
    return players;
}

QVariantMap FriendsService::friendInfo(int userId) const
{
    // Without a match the map holds just these two entries, so read "found" before the other
    // fields.
    QVariantMap info{{"found", false}, {"userId", userId}};
    if (userId <= 0)
        return info;
    for (int row = 0; row < m_friendsModel->count(); ++row) {
        const Friend *f = m_friendsModel->get(row);
        if (f->userId() != userId)
            continue;
        if (f->friendshipStatus() == QLatin1String("accepted")) {
            info.insert("found", true);
            info.insert("friendshipId", f->id());
            info.insert("username", f->username());
            info.insert("friendId", f->friendId());
            info.insert("status", f->status());
            info.insert("avatarUrl", f->avatarUrl());
            info.insert("currentGameName", f->currentGameName());
            info.insert("muted", f->muted());
        }
        // The first row with this user id decides, even if it is not an accepted friendship.
        break;
    }
    return info;
}

// Answers from the list loaded last, so it is false for everyone after clear() until a new list is
// in.
bool FriendsService::isFriend(int userId) const
{
    if (userId <= 0)
        return false;
    for (int row = 0; row < m_friendsModel->count(); ++row) {
        const Friend *f = m_friendsModel->get(row);
        if (f->userId() == userId && f->friendshipStatus() == QLatin1String("accepted"))
            return true;
    }
    return false;
}

void FriendsService::clear()
{
    // Replies still on their way belong to the account that just left;
    // they are dropped unseen, so none of them counts as loading.
    ++m_generation;
    m_eventPace.reset();
    m_friendsLoading = 0;
    m_blockedDue = false;
    m_shownFriendships = {};
    m_shownBlocked = {};
    m_friendsModel->clear();
    m_pendingModel->clear();
    m_blockedModel->clear();
    if (!m_invites.isEmpty()) {
        m_invites.clear();
        Q_EMIT invitesChanged();
    }
    // Nothing is shown, so nothing is out of date; the next session's
    // channel tells anew.
    if (!m_presenceLive) {
        // Set directly and not through setPresenceLive(true), which would start loading lists
        // although nobody is signed in.
        m_presenceLive = true;
        Q_EMIT presenceLiveChanged();
    }
    Q_EMIT presenceChanged();
}
