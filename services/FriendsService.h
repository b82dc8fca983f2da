#pragma once

#include "core/EventPace.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class FriendListModel;

// The signed-in user's friendships: accepted friends with their live
// presence, open requests both ways, blocked players, and the game and server
// invites friends send over the channel. Presence stays current by reloading
// the whole list after friend events, paced (see reloadForEvent). While the channel is down no
// event arrives, so presence is shown as "unknown" until the channel is back and the list has been
// reloaded.
class FriendsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(FriendListModel *friendsModel READ friendsModel CONSTANT)
    Q_PROPERTY(FriendListModel *pendingModel READ pendingModel CONSTANT)
    Q_PROPERTY(FriendListModel *blockedModel READ blockedModel CONSTANT)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(int incomingCount READ incomingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(QVariantList invites READ invites NOTIFY invitesChanged)
    Q_PROPERTY(int inviteCount READ inviteCount NOTIFY invitesChanged)
    // False while the channel that keeps presence current is down.
    Q_PROPERTY(bool presenceLive READ presenceLive NOTIFY presenceLiveChanged)

public:
    // Page sizes of the two list requests; every page is fetched.
    static constexpr int kFriendsPageSize = 50;
    static constexpr int kBlockedPageSize = 100;
    // A server that keeps announcing further pages is not followed forever.
    static constexpr int kMaxPages = 200;
    static constexpr int kMaxInvites = 20;
    // While friend events keep coming, the list is reloaded at most this
    // often.
    static constexpr int kEventSpacingMs = EventPace::kSpacingMs;

    explicit FriendsService(QObject *parent = nullptr);
    ~FriendsService() override;

    FriendListModel *friendsModel() const { return m_friendsModel; }
    FriendListModel *pendingModel() const { return m_pendingModel; }
    FriendListModel *blockedModel() const { return m_blockedModel; }
    int pendingCount() const;
    int incomingCount() const;
    QVariantList invites() const { return m_invites; }
    int inviteCount() const;
    bool presenceLive() const { return m_presenceLive; }

    Q_INVOKABLE void fetchFriends();
    Q_INVOKABLE void fetchBlocked();
    // The actions return a number of their own (never 0) that comes back
    // with actionFinished, so the view that started one can follow it; the
    // signals per action below reach every view.
    Q_INVOKABLE int sendRequest(const QString &friendId);
    Q_INVOKABLE int acceptRequest(int friendshipId);
    Q_INVOKABLE int declineRequest(int friendshipId);
    Q_INVOKABLE int removeFriend(int friendshipId);
    Q_INVOKABLE int blockUser(int userId);
    Q_INVOKABLE int unblockUser(int userId);
    Q_INVOKABLE int setMuted(int userId, bool muted);
    Q_INVOKABLE int inviteFriend(int userId, const QString &kind, const QVariant &target);
    Q_INVOKABLE void fetchCard(int userId);
    Q_INVOKABLE void dismissInvite(int index);
    Q_INVOKABLE QVariantList playersOfGame(int gameId) const;
    Q_INVOKABLE QVariantMap friendInfo(int userId) const;
    // An accepted friend of the friends list (the players whose chat the
    // views offer).
    bool isFriend(int userId) const;

    // Tests shorten the spacing of reloadForEvent, or drive the pace's
    // clock and timer.
    void setEventSpacing(int milliseconds);
    EventPace &eventPace() { return m_eventPace; }
    // A reload of the friends list is waiting for its time, under way, or
    // due after the one under way.
    bool isReloading() const;
    // A refusal of a friendship action that says the list it was taken
    // from is out of date (the request is no longer open, the friendship
    // is gone, already there, or forbidden now).
    static bool refusedForChangedList(const QJsonObject &reply);

    // The highest page number a list reply announces; 1 when it names none.
    static int lastPageOf(const QJsonObject &reply);
    // One GameInvite record from an "invite" message of the channel.
    // "at" is the local time of arrival as "HH:mm"; "received_at" the same
    // moment as a date and time, which the bell shows as an age beside its
    // other notices.
    static QVariantMap inviteFromMessage(const QJsonObject &message, const QDateTime &arrivedAt);

public Q_SLOTS:
    void handleWsMessage(const QJsonObject &message);
    // A friend event of the channel (presence, request, acceptance,
    // removal, a change made on another computer of the account), or a
    // refusal that says the list changed: reloads the list (with the
    // blocked list when that changed elsewhere), paced (EventPace) from the
    // end of the last paced reload with all its pages.
    void reloadForEvent();
    void clear();
    // The channel is lost (false) or authenticated again (true); coming back
    // reloads the lists for their presence.
    void setPresenceLive(bool live);

Q_SIGNALS:
    void requestSent();
    void requestAccepted();
    void requestDeclined();
    void friendRemoved();
    void pendingCountChanged();
    void invitesChanged();
    void error(const QString &message);
    // For the views; the service itself never raises it.
    void friendRequestNotification(const QString &fromUsername, const QString &fromFriendId);
    void blockedChanged();
    void mutedChanged(int userId, bool muted);
    void inviteSent(int userId);
    void inviteFailed(int userId, const QString &message);
    void inviteReceived(const QVariantMap &invite);
    void cardLoaded(int userId, const QVariantMap &card);
    void cardFailed(int userId, const QString &message);
    void presenceChanged();
    void presenceLiveChanged();
    // After the signal of the action: its outcome, with the failure text
    // (as in error or inviteFailed) when ok is false.
    void actionFinished(int request, bool ok, const QString &message);
    // After actionFinished: the server refused the action because the
    // list it was taken from is out of date; the list is reloaded.
    void actionRefusedForChangedList(int request);

private:
    // `requests`: the pages asked for.
    using ListDone = std::function<void(bool ok, const QJsonArray &rows, const QJsonObject &failure,
                                        int requests)>;
    struct PagedFetch;
    struct ListsReload;

    void fetchAllPages(const QString &endpoint, ListDone done);
    void fetchPage(std::shared_ptr<PagedFetch> fetch);
    // Loads every page of the friends list, and with `withBlocked` of the
    // blocked list beside it, and shows them once both are in; `paced`: the
    // event pace's reload, whose end (of both) it is told.
    void loadLists(bool withBlocked, bool paced);
    // Whether a list shown differs from the one before.
    bool applyLists(const ListsReload &reload, quint64 friendsRequest, quint64 blockedRequest);
    // Whether the list differed from the one shown.
    bool applyFriendList(const QJsonArray &friendships);
    void addInvite(const QVariantMap &invite);
    // Runs the action's reply handler only while the same account is signed
    // in as when it was sent.
    std::function<void(bool, const QJsonObject &)>
    current(std::function<void(bool, const QJsonObject &)> handler);
    // The reply handler of one action: runs the handler (as current() does),
    // then reports the outcome under the action's number, the failure text
    // taken from the reply or the fallback.
    std::function<void(bool, const QJsonObject &)>
    action(int request, const QString &fallback,
           std::function<void(bool, const QJsonObject &, const QString &failure)> handler);

    FriendListModel *m_friendsModel;
    FriendListModel *m_pendingModel;
    FriendListModel *m_blockedModel;
    QVariantList m_invites;
    // Raised at sign-out; replies to requests of an earlier value are dropped.
    quint64 m_generation = 0;
    // Overlapping reloads: only a list newer than the one shown is applied.
    quint64 m_friendsRequested = 0;
    quint64 m_friendsApplied = 0;
    quint64 m_blockedRequested = 0;
    quint64 m_blockedApplied = 0;
    int m_lastRequest = 0;
    bool m_presenceLive = true;
    // Friends list requests under way.
    int m_friendsLoading = 0;
    // The lists as the server sent them last.
    QJsonArray m_shownFriendships;
    QJsonArray m_shownBlocked;
    // The account's blocked list changed elsewhere (or could not be had
    // with the last reload): the next paced reload brings it too.
    bool m_blockedDue = false;
    EventPace m_eventPace;
};
