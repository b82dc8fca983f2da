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
    // Counts the asks to show the own comment wall (the bell's "new comments
    // on your profile"); each new one scrolls the wall into view.
    property int commentsAsked: 0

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
    readonly property alias banner: scroller.banner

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
    // The comment link last worked from the keyboard ({ id, name }): a wall
    // built anew after its action gives the keyboard back to that comment.
    property var keyLink: null
    // The last ask to show the wall that was acted on, and whether the wall
    // is held at the top of the view while the sections above it still load
    // and grow; the user's own scrolling ends the hold.
    property int commentsShownFor: 0
    property bool holdingComments: false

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
        keyLink = null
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
            askOwnProgress()
        scroller.contentY = 0
    }

    // Asks once however many reasons to ask came together (a load, the tab
    // shown again, "My profile" chosen) in one turn of the event loop.
    function askOwnProgress() {
        Qt.callLater(fetchOwnProgress)
    }

    function fetchOwnProgress() {
        progressService.fetchProgress()
    }

    // The texts that come from the server in the interface language (the
    // achievements and the title) are asked for again in the new one.
    function languageChanged() {
        if (targetId <= 0 || errorText !== "")
            return
        profileService.loadProfile(targetId)
        progressService.fetchAchievements(targetId)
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
            next[composerOwner] = scroller.wall.composerText()
        scroller.wall.setComposerText(next[targetId] || "")
        delete next[targetId]
        drafts = next
        composerOwner = targetId
    }

    function clearComposer() {
        scroller.wall.setComposerText("")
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

    function showComments() {
        if (commentsAsked <= commentsShownFor || !isOwn)
            return
        commentsShownFor = commentsAsked
        holdingComments = true
        holdComments()
    }

    function holdComments() {
        if (!holdingComments)
            return
        const top = scroller.wall.mapToItem(scroller.contentItem, 0, 0).y
        scroller.contentY = Math.max(0, Math.min(top, scroller.contentHeight - scroller.height))
    }

    onCommentsAskedChanged: showComments()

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
                askOwnProgress()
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
        holdingComments = false
        if (completed)
            load()
    }
    Component.onCompleted: {
        completed = true
        load()
        showComments()
    }

    onCurrentChanged: {
        if (!current) {
            holdingComments = false
            return
        }
        if (errorText !== "") {
            load()
            return
        }
        if (staleReload !== "")
            refresh(staleReload)
        // The own figures each time the own profile is shown again.
        if (isOwn)
            askOwnProgress()
        if (isOwn && inboxService.commentCount > 0
                && inboxService.commentCount > seenCommentCount) {
            seenCommentCount = inboxService.commentCount
            reloadComments()
        }
    }

    // --- Replies -------------------------------------------------------

    // The profile's own replies, the own name and friendship changes.
    ProfileReplies {
        host: page
    }

    // The comment wall's replies and the inbox.
    CommentReplies {
        host: page
    }

    // --- Layout --------------------------------------------------------

    ProfileSections {
        id: scroller
        objectName: "profileScroller"
        anchors.fill: parent
        host: page
        onMovementStarted: page.holdingComments = false
        onContentHeightChanged: page.holdComments()
        onHeightChanged: page.holdComments()
        onTitlePickerRequested: dialogs.openTitlePicker()
        onFramePickerRequested: dialogs.openFramePicker()
        onBannerPickerRequested: dialogs.openBannerPicker()
    }

    // Tab through the page scrolls the focused control into view.
    FocusReveal {
        flickable: scroller
    }

    // The wall moves down while the header and the achievements fill in.
    Connections {
        target: scroller.wall
        function onYChanged() { page.holdComments() }
    }

    // The scroll bar takes over from the hold.
    Connections {
        target: scroller.ScrollBar.vertical
        function onPressedChanged() { page.holdingComments = false }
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
