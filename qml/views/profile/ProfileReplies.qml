import QtQuick

// How the page follows the answers about the shown profile: the profile
// itself, the own name, the progress service's achievements and choices,
// friendship changes anywhere in the launcher and a switch of the interface
// language. The state is the page's.
Item {
    id: replies

    // The profile page (ProfileView).
    required property var host

    visible: false

    Connections {
        target: profileService
        function onProfileLoaded(userId, profile) {
            if (userId !== replies.host.targetId)
                return
            replies.host.profil = profile
            replies.host.loading = false
            replies.host.friendAction = ""
        }
        function onProfileFailed(userId, message) {
            if (userId !== replies.host.targetId)
                return
            replies.host.friendAction = ""
            // A refresh of a shown profile keeps the page; the failure is a notice.
            if (!replies.host.loading && Object.keys(replies.host.profil).length > 0) {
                replies.host.notice = message
                return
            }
            replies.host.errorText = message
            replies.host.loading = false
            replies.host.commentsLoading = false
        }
        function onOpenRequested(userId) {
            const own = userId <= 0 || userId === replies.host.ownId
            if (replies.host.errorText !== ""
                    && (own ? replies.host.isOwn : userId === replies.host.targetId))
                replies.host.load()
            else if (own && replies.host.isOwn)
                replies.host.askOwnProgress()
        }
    }

    // The own name changed (name-change dialog or settings): the header
    // shows it at once, and the profile and the wall, whose own comments
    // carry the name too, are asked for again.
    Connections {
        target: authService
        function onNicknameUpdated(nickname) {
            if (!replies.host.isOwn)
                return
            if (Object.keys(replies.host.profil).length > 0)
                replies.host.profil = Object.assign({}, replies.host.profil, { "username": nickname })
            replies.host.refresh("full")
        }
    }

    Connections {
        target: progressService
        function onError(message) { replies.host.notice = message }
        function onAchievementsChanged() { replies.host.achievementsReady = true }
        function onChoiceSaved(kind) {
            if (replies.host.isOwn)
                replies.host.load()
        }
    }

    Connections {
        target: typeof localization !== "undefined" ? localization : null
        function onLanguageChanged() { replies.host.languageChanged() }
    }

    Connections {
        target: friendsService
        function onRequestAccepted() { replies.host.friendshipChanged("full") }
        function onFriendRemoved() { replies.host.friendshipChanged("full") }
        function onBlockedChanged() { replies.host.friendshipChanged("full") }
        function onRequestSent() { replies.host.friendshipChanged("profile") }
        function onRequestDeclined() { replies.host.friendshipChanged("profile") }
        function onError(message) {
            replies.host.friendAction = ""
            if (replies.host.current)
                replies.host.notice = message
        }
    }
}
