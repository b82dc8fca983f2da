import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher
import "../../style/ServerTime.js" as ServerTime

// The community tab's page: one player's public profile (the own one when no
// player is chosen) with its header, achievements and comment wall, and the
// pickers of the own banner, title and frame. The page keeps what it loaded
// while other tabs are shown; which replies it takes is decided by the shown
// player's id.
Rectangle {
    id: page

    // --- Inputs from the host ------------------------------------------
    property int userId: 0
    // The community tab is the current tab of the main window.
    property bool current: true
    // "Now" for the ages of comments; tests fix it.
    property var now: function() { return Date.now() }

    signal profileRequested(int userId)
    signal copyRequested(string text)

    // --- The shown profile ---------------------------------------------
    readonly property int ownId: sessionManager && sessionManager.userId > 0 ? sessionManager.userId : 0
    readonly property int targetId: userId > 0 ? userId : ownId
    readonly property bool isOwn: targetId > 0 && targetId === ownId
    property var profil: ({})
    property bool loading: false
    property string errorText: ""

    // The banner's look, as the header derives it from the profile.
    readonly property alias banner: header.banner

    // The achievements list of the progress service belongs to the profile
    // asked for last; until its reply has come the tiles stay empty.
    property bool achievementsReady: false

    // The header's friendship action under way ("send", "accept", "decline",
    // "unblock"), or empty.
    property string friendAction: ""
    // A friendship changed while another tab was shown: "full" or "profile".
    property string staleReload: ""

    // --- The comment wall ----------------------------------------------
    property var comments: []
    property bool hasMore: false
    property bool commentsLoading: false
    property var writeAccess: ({})
    property string commentPermission: ""
    property string notice: ""
    // The first page failed: no empty-state line then.
    property bool commentsFailedFirst: false
    // An older page is under way; a page asked for before a reload is
    // dropped, since the reload's first page replaces the list.
    property bool olderPending: false
    // Moderations under way, by comment id; their links are inert.
    property var busyComments: ({})
    // Posts under way, by profile id, and the drafts of the other profiles,
    // so a comment written for one profile is never posted to another.
    property var postingTo: ({})
    property var drafts: ({})
    property int composerOwner: 0
    readonly property bool sending: postingTo[targetId] === true
    // The inbox's count of new comments at the last look at the own wall.
    property int seenCommentCount: 0
    // Comments this player reported while the page lived, by id: a reload
    // does not offer their report again.
    property var reportedComments: ({})

    color: Theme.background

    // --- Functions -----------------------------------------------------

    function load() {
        if (targetId <= 0)
            return
        // Worked out here: a load for a new targetId runs before the
        // binding of isOwn has followed it.
        const own = targetId === ownId
        keepDraft()
        profil = {}
        errorText = ""
        comments = []
        hasMore = false
        writeAccess = {}
        commentPermission = ""
        notice = ""
        commentsFailedFirst = false
        olderPending = false
        busyComments = {}
        friendAction = ""
        staleReload = ""
        achievementsReady = false
        loading = true
        commentsLoading = true
        if (own)
            seenCommentCount = inboxService.commentCount
        profileService.loadProfile(targetId)
        profileService.loadComments(targetId, 0)
        progressService.fetchAchievements(targetId)
        // The own level, XP and achievement count move while one plays: an
        // achievement won since sign-in must not show beside the old count.
        if (own)
            progressService.fetchProgress()
        scroller.contentY = 0
    }

    // The first page again without emptying the wall first.
    function reloadComments() {
        olderPending = false
        profileService.loadComments(targetId, 0)
    }

    function loadOlder() {
        if (olderPending || comments.length === 0)
            return
        olderPending = true
        profileService.loadComments(targetId, comments[comments.length - 1].id)
    }

    function keepDraft() {
        if (composerOwner === targetId)
            return
        const next = Object.assign({}, drafts)
        if (composerOwner > 0)
            next[composerOwner] = wall.composerText()
        wall.setComposerText(next[targetId] || "")
        delete next[targetId]
        drafts = next
        composerOwner = targetId
    }

    function clearComposer() {
        wall.setComposerText("")
    }

    function post(text) {
        if (sending || targetId <= 0)
            return
        const next = Object.assign({}, postingTo)
        next[targetId] = true
        postingTo = next
        profileService.addComment(targetId, text)
    }

    // The list with every comment reported here marked as not reportable.
    function withoutReported(list) {
        if (Object.keys(reportedComments).length === 0)
            return list
        return list.map(c => reportedComments[c.id] === true
                        ? Object.assign({}, c, { "can_report": false }) : c)
    }

    function markReported(commentId) {
        const next = Object.assign({}, reportedComments)
        next[commentId] = true
        reportedComments = next
        comments = withoutReported(comments)
    }

    function setBusy(commentId, busy) {
        const next = Object.assign({}, busyComments)
        if (busy)
            next[commentId] = true
        else
            delete next[commentId]
        busyComments = next
    }

    function friendRequest(action) {
        if (friendAction !== "")
            return
        friendAction = action
        if (action === "send")
            friendsService.sendRequest(profil.friend_id || "")
        else if (action === "accept")
            friendsService.acceptRequest(profil.friendship_id || 0)
        else if (action === "decline")
            friendsService.declineRequest(profil.friendship_id || 0)
        else if (action === "unblock")
            friendsService.unblockUser(targetId)
    }

    // The shown profile again after a friendship change: what is shown stays
    // until the answers replace it, and a failure is only a notice.
    function refresh(kind) {
        staleReload = ""
        if (targetId <= 0)
            return
        profileService.loadProfile(targetId)
        if (kind === "full") {
            reloadComments()
            progressService.fetchAchievements(targetId)
            if (isOwn)
                progressService.fetchProgress()
        }
    }

    // A friendship changed somewhere in the launcher. The header's action
    // stays busy until the new relation has arrived.
    function friendshipChanged(kind) {
        if (!current) {
            friendAction = ""
            if (staleReload !== "full")
                staleReload = kind
            return
        }
        refresh(kind)
    }

    function wann(iso) {
        const a = ServerTime.age(iso, now())
        switch (a.unit) {
        case "now": return qsTr("just now")
        case "min": return qsTr("%1 min ago").arg(a.count)
        case "h": return qsTr("%1 h ago").arg(a.count)
        case "d": return qsTr("%1 d ago").arg(a.count)
        case "date": return Dates.day(a.count)
        }
        return ""
    }

    // Loads once the page is complete, not for each initial property.
    property bool completed: false
    onTargetIdChanged: {
        if (completed)
            load()
    }
    Component.onCompleted: {
        completed = true
        load()
    }

    onCurrentChanged: {
        if (!current)
            return
        if (errorText !== "") {
            load()
            return
        }
        if (staleReload !== "")
            refresh(staleReload)
        if (isOwn && inboxService.commentCount > 0
                && inboxService.commentCount > seenCommentCount) {
            seenCommentCount = inboxService.commentCount
            reloadComments()
        }
    }

    // --- Replies -------------------------------------------------------

    Connections {
        target: profileService
        function onProfileLoaded(userId, profile) {
            if (userId !== page.targetId)
                return
            page.profil = profile
            page.loading = false
            page.friendAction = ""
        }
        function onProfileFailed(userId, message) {
            if (userId !== page.targetId)
                return
            page.friendAction = ""
            // A refresh of a shown profile keeps the page; the failure is a notice.
            if (!page.loading && Object.keys(page.profil).length > 0) {
                page.notice = message
                return
            }
            page.errorText = message
            page.loading = false
            page.commentsLoading = false
        }
        function onOpenRequested(userId) {
            const own = userId <= 0 || userId === page.ownId
            if (page.errorText !== "" && (own ? page.isOwn : userId === page.targetId))
                page.load()
        }
    }

    // The comment wall's replies and the inbox.
    CommentReplies {
        host: page
    }

    // The own name changed (name-change dialog or settings): the header
    // shows it at once, and the profile and the wall, whose own comments
    // carry the name too, are asked for again.
    Connections {
        target: authService
        function onNicknameUpdated(nickname) {
            if (!page.isOwn)
                return
            if (Object.keys(page.profil).length > 0)
                page.profil = Object.assign({}, page.profil, { "username": nickname })
            page.refresh("full")
        }
    }

    Connections {
        target: progressService
        function onError(message) { page.notice = message }
        function onAchievementsChanged() { page.achievementsReady = true }
        function onChoiceSaved(kind) {
            if (page.isOwn)
                page.load()
        }
    }

    Connections {
        target: friendsService
        function onRequestAccepted() { page.friendshipChanged("full") }
        function onFriendRemoved() { page.friendshipChanged("full") }
        function onBlockedChanged() { page.friendshipChanged("full") }
        function onRequestSent() { page.friendshipChanged("profile") }
        function onRequestDeclined() { page.friendshipChanged("profile") }
        function onError(message) {
            page.friendAction = ""
            if (page.current)
                page.notice = message
        }
    }

    // --- Layout --------------------------------------------------------

    Flickable {
        id: scroller
        objectName: "profileScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 2 * Theme.spacingLarge
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // A press on the page outside its controls takes the keyboard focus
        // from wherever it was (the navigation bar's Back, say), so typing
        // after a missed click goes nowhere. The press itself goes on to the
        // scroller.
        MouseArea {
            width: scroller.width
            height: scroller.contentHeight
            onPressed: (mouse) => {
                page.forceActiveFocus(Qt.MouseFocusReason)
                mouse.accepted = false
            }
        }

        Column {
            id: column
            width: Math.min(880, page.width - 2 * Theme.spacingLarge)
            x: Math.max(Theme.spacingLarge, (page.width - width) / 2)
            y: Theme.spacingLarge
            spacing: Theme.spacingLarge

            Text {
                objectName: "errorLine"
                width: parent.width
                visible: page.errorText !== ""
                text: page.errorText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textSecondary
            }

            ProfileHeader {
                id: header
                objectName: "profileHeader"
                width: parent.width
                visible: page.errorText === ""
                profil: page.profil
                isOwn: page.isOwn
                loading: page.loading
                ownProgress: progressService.progress
                ownName: sessionManager ? sessionManager.username : ""
                friendAction: page.friendAction
                onCopyRequested: (text) => page.copyRequested(text)
                onFriendActionRequested: (action) => page.friendRequest(action)
                onTitlePickerRequested: dialogs.openTitlePicker()
                onFramePickerRequested: dialogs.openFramePicker()
                onBannerPickerRequested: dialogs.openBannerPicker()
            }

            AchievementsSection {
                objectName: "achievementsSection"
                width: parent.width
                visible: page.errorText === ""
                entries: page.achievementsReady ? progressService.achievements : []
                waiting: !page.achievementsReady
                unlockedCount: header.progressData.achievementsUnlocked || 0
                totalCount: header.progressData.achievementsTotal || 0
            }

            CommentWall {
                id: wall
                objectName: "commentWall"
                width: parent.width
                visible: page.errorText === ""
                host: page
            }
        }
    }

    // Tab through the page scrolls the focused control into view.
    FocusReveal {
        flickable: scroller
    }

    // --- Dialogs and pickers -------------------------------------------

    ProfileDialogs {
        id: dialogs
        busyComments: page.busyComments
        onDeleteConfirmed: (commentId) => {
            page.setBusy(commentId, true)
            profileService.deleteComment(commentId)
        }
    }

    function askDelete(commentId) { dialogs.askDelete(commentId) }
    function askReport(commentId) { dialogs.askReport(commentId) }

    function toggleHidden(comment) {
        if (busyComments[comment.id] === true)
            return
        setBusy(comment.id, true)
        profileService.setCommentHidden(comment.id, !(comment.hidden === true))
    }
}
