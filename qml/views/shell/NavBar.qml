import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher
import "../servers/ServerHelpers.js" as ServerHelpers

// The header strip of the main layout: back and forward, the six tabs, the
// Discord, friends and notification buttons and the account pill. The bar
// only reports what the user chose; the main window owns history and pages.
Rectangle {
    id: bar

    property string currentTab: "library"
    property bool canGoBack: false
    property bool canGoForward: false
    property bool friendsOpen: false

    signal tabRequested(string tab)
    signal backRequested()
    signal forwardRequested()
    signal friendsToggled()
    // For the host; no control of the bar emits it.
    signal settingsRequested()
    signal copyRequested(string text)
    signal changeUsernameRequested()
    signal gameRequested(int gameId)
    // The bell's count of new comments was chosen: the own profile is shown
    // (through the profile service); its comment wall is wanted in view.
    signal ownCommentsRequested()

    // Null only in test runners without a messenger.
    property var messenger: messengerService
    // Asked before the launcher's update restarts it.
    readonly property alias restartConfirm: restartConfirm
    readonly property bool connected: typeof wsClient !== "undefined" && wsClient !== null
                                      && wsClient.connected

    readonly property bool updateKnown: autoUpdater.updateAvailable
                                        || autoUpdater.updateState === "ready"

    // Only what the popup shows is counted: every support row, a count row
    // only when the popup shows it (the staff and forum rows need their
    // address), so the badge never stands over rows that are not there.
    readonly property int noticeCount: {
        let count = friendsService.incomingCount + friendsService.inviteCount
        count += inboxService.items.length
        for (const row of countRows) {
            if (row.shown)
                count += row.count
        }
        if (updateKnown)
            count += 1
        return count
    }

    readonly property var countRows: [
        {
            "count": inboxService.staffCount,
            "url": inboxService.staffUrl,
            "shown": inboxService.staffCount > 0 && inboxService.staffUrl !== "",
            "text": inboxService.staffCount === 1
                    ? qsTr("%1 support ticket waiting in the panel").arg(inboxService.staffCount)
                    : qsTr("%1 support tickets waiting in the panel").arg(inboxService.staffCount)
        },
        {
            "count": inboxService.forumCount,
            "url": inboxService.forumUrl,
            "shown": inboxService.forumCount > 0 && inboxService.forumUrl !== "",
            "text": inboxService.forumCount === 1
                    ? qsTr("%1 new forum notification").arg(inboxService.forumCount)
                    : qsTr("%1 new forum notifications").arg(inboxService.forumCount)
        },
        {
            "count": inboxService.commentCount,
            "url": "profile:own",
            "shown": inboxService.commentCount > 0,
            "text": inboxService.commentCount === 1
                    ? qsTr("%1 new comment on your profile").arg(inboxService.commentCount)
                    : qsTr("%1 new comments on your profile").arg(inboxService.commentCount)
        }
    ]

    readonly property string backPath: "M15 18l-6-6 6-6"
    readonly property string forwardPath: "M9 18l6-6-6-6"
    readonly property string bellPath: "M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9M10.3 21a1.9 1.9 0 0 0 3.4 0"
    readonly property string friendsPath: "M16 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2M13 7a4 4 0 1 1-8 0a4 4 0 1 1 8 0"
                                          + "M22 21v-2a4 4 0 0 0-3-3.87M16 3.13a4 4 0 0 1 0 7.75"
    readonly property string downPath: "M6 9l6 6 6-6"
    // The logo's outline with the two eyes as inner sub-paths (left open by
    // the even-odd fill). Every number and flag stands alone: the path reader
    // misreads arc flags that run into the next number.
    readonly property string discordPath: "M 19.3 5.3 C 17.9 4.6 16.4 4.1 14.9 3.9 L 14.3 5.1 "
        + "C 12.8 4.9 11.2 4.9 9.7 5.1 L 9.1 3.9 C 7.6 4.1 6.1 4.6 4.7 5.3 "
        + "C 2.2 9 1.5 12.6 1.8 16.2 C 3.5 17.5 5.2 18.3 6.9 18.8 L 8 17.1 "
        + "C 7.4 16.9 6.9 16.6 6.4 16.3 L 6.8 16 C 10.1 17.5 13.9 17.5 17.2 16 "
        + "L 17.6 16.3 C 17.1 16.6 16.6 16.9 16 17.1 L 17.1 18.8 "
        + "C 18.8 18.3 20.5 17.5 22.2 16.2 C 22.5 12.2 21.6 8.6 19.3 5.3 Z "
        + "M 8.6 14.3 A 1.7 1.9 0 1 1 8.6 10.5 A 1.7 1.9 0 1 1 8.6 14.3 Z "
        + "M 15.4 14.3 A 1.7 1.9 0 1 1 15.4 10.5 A 1.7 1.9 0 1 1 15.4 14.3 Z"

    readonly property var tabList: [
        { "key": "shop", "label": qsTr("SHOP") },
        { "key": "library", "label": qsTr("LIBRARY") },
        { "key": "servers", "label": qsTr("SERVERS") },
        { "key": "news", "label": qsTr("NEWS") },
        { "key": "friends", "label": qsTr("FRIENDS") },
        { "key": "community", "label": qsTr("COMMUNITY") }
    ]

    // "Now" for the notification rows' ages: it moves on while the popup
    // is open, so "just now" turns into "2 min ago" before the user's eyes.
    // Tests give their own clock and a shorter step.
    property var clock: function () { return Date.now() }
    property int clockInterval: 30000
    property double clockNow: clock()

    Timer {
        interval: bar.clockInterval
        repeat: true
        running: noticePopup.visible
        triggeredOnStart: true
        onTriggered: bar.clockNow = bar.clock()
    }

    // A short relative time for the notification rows; older than a day,
    // the day in the interface language.
    function timeAgo(d) {
        const date = Dates.toDate(d)
        if (date === null)
            return ""
        const time = date.getTime()
        // Read for the bindings' sake, which follow its steps; the clock
        // itself for the time of this call.
        const now = Math.max(bar.clockNow, bar.clock())
        const s = Math.max(0, (now - time) / 1000)
        if (s < 90)
            return qsTr("just now")
        if (s < 3600)
            return qsTr("%1 min ago").arg(Math.round(s / 60))
        if (s < 86400)
            return qsTr("%1 h ago").arg(Math.round(s / 3600))
        return Dates.day(time)
    }

    // For names and titles inside formatted text; & first, so the entities
    // added next are not escaped again.
    function esc(t) {
        return String(t).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    // Puts both texts into %1 and %2 in one pass, so a name that holds "%2"
    // itself is shown as it is instead of taking the second text.
    function fill(text, first, second) {
        return text.replace(/%([12])/g, (match, number) => number === "1" ? first : second)
    }

    // Why a server invite could not be followed, by invite (inviteKey); the
    // invite stays in the list until the user acts on it.
    property var inviteProblems: ({})

    // One invite among the list's: its sender, what it invites to and when
    // it came.
    function inviteKey(invite) {
        const at = invite.received_at ? new Date(invite.received_at).getTime() : 0
        return [invite.from_user_id, invite.kind, invite.game_id, invite.server_id, at].join("|")
    }

    // What keeps a server invite's link from opening, in the server page's
    // words; empty once it opened.
    function openServerInvite(invite) {
        const link = ServerHelpers.text(invite.connect_url)
        const title = Bidi.isolate(ServerHelpers.text(invite.title))
        if (link.trim() === "")
            return qsTranslate("ServerView", "No connect address is set for %1.").arg(title)
        if (!safeUrl.isConnectLink(link))
            return qsTranslate("ServerView", "The connect address of %1 is not opened for security reasons. Please report this to support.").arg(title)
        if (!safeUrl.openConnectLink(link))
            return qsTranslate("ServerView", "No program found for \"%1\". Is the game or TeamSpeak installed?").arg(ServerHelpers.linkScheme(link))
        return ""
    }

    // Runs in the bar's scope: dismissing the invitation destroys the row
    // that asked. An invite whose link did not open stays, and says why.
    function acceptInvite(invite, index) {
        const kind = invite.kind
        const gameId = invite.game_id
        if (kind === "server") {
            const problem = openServerInvite(invite)
            if (problem !== "") {
                const problems = Object.assign({}, inviteProblems)
                problems[inviteKey(invite)] = problem
                inviteProblems = problems
                return
            }
        }
        noticePopup.close()
        friendsService.dismissInvite(index)
        if (kind !== "server")
            gameRequested(gameId)
    }

    // Only the invites still listed keep their problem.
    Connections {
        target: friendsService
        function onInvitesChanged() {
            const listed = {}
            for (const invite of friendsService.invites) {
                const key = bar.inviteKey(invite)
                if (bar.inviteProblems[key] !== undefined)
                    listed[key] = bar.inviteProblems[key]
            }
            bar.inviteProblems = listed
        }
    }

    implicitHeight: Theme.navBarHeight
    color: Theme.navBar

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.surface
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacing
        anchors.rightMargin: Theme.spacing
        spacing: Theme.spacingSmall

        SymbolButton {
            id: backButton
            objectName: "backButton"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            symbol: bar.backPath
            tip: qsTr("Back (Alt+Left)")
            enabled: bar.canGoBack
            onClicked: bar.backRequested()
        }

        SymbolButton {
            id: forwardButton
            objectName: "forwardButton"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            symbol: bar.forwardPath
            tip: qsTr("Forward (Alt+Right)")
            enabled: bar.canGoForward
            onClicked: bar.forwardRequested()
        }

        Item {
            Layout.preferredWidth: Theme.spacingSmall
        }

        NavTabStrip {
            Layout.fillWidth: true
            Layout.fillHeight: true
            tabList: bar.tabList
            currentTab: bar.currentTab
            onTabRequested: (tab) => bar.tabRequested(tab)
        }

        SymbolButton {
            objectName: "discordButton"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            symbol: bar.discordPath
            filled: true
            hoverColor: Theme.discord
            tip: "Discord"
            onClicked: safeUrl.openWebLink(Links.discord)
        }

        SymbolButton {
            id: friendsButton
            objectName: "friendsButton"

            readonly property int unread: bar.messenger ? bar.messenger.unreadTotal : 0

            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            symbol: bar.friendsPath
            checked: bar.friendsOpen
            badge: unread
            tip: unread > 0 ? qsTr("Friends list (Ctrl+F) - %n unread message(s)", "", unread)
                            : qsTr("Friends list (Ctrl+F)")
            onClicked: bar.friendsToggled()
        }

        SymbolButton {
            id: bell
            objectName: "bell"
            Layout.preferredWidth: 38
            Layout.preferredHeight: 38
            symbol: bar.bellPath
            badge: bar.noticeCount
            checked: noticePopup.opened
            tip: bar.noticeCount > 0 ? qsTr("%1 new").arg(bar.noticeCount) : qsTr("Notifications")
            onClicked: {
                if (noticePopup.opened || noticePopup.visible) {
                    noticePopup.close()
                    return
                }
                inboxService.refresh()
                noticePopup.open()
            }

            NoticePopup {
                id: noticePopup
                navBar: bar
                x: bell.width - width
                y: bell.height + 6
                onProfileRequested: (userId) => friendDialogs.showProfile(userId)
            }
        }

        Item {
            Layout.preferredWidth: 2
        }

        AccountPill {
            connected: bar.connected
            downPath: bar.downPath
            onChangeUsernameRequested: bar.changeUsernameRequested()
            onCopyRequested: (text) => bar.copyRequested(text)
            onLogoutRequested: logoutConfirm.ask()
        }
    }

    LogoutConfirmDialog {
        id: logoutConfirm
        objectName: "logoutConfirm"
        messenger: bar.messenger
    }

    // The update row's "Restart": says first what the restart stops.
    RestartConfirmDialog {
        id: restartConfirm
        objectName: "restartConfirm"
    }

    // The profile card for names in the notifications; popups belong to
    // their window, so the bar holds its own instance.
    FriendDialogs {
        id: friendDialogs
    }
}
