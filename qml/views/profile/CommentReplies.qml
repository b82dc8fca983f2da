import QtQuick

// How the comment wall follows the profile service's answers and the
// inbox: pages matched to the shown profile, posts to the profile they were
// written on, moderations shown at once. The state is the page's.
Item {
    id: replies

    // The profile page (ProfileView).
    required property var host

    visible: false

    Connections {
        target: profileService
        function onCommentsLoaded(userId, listing, more, canWrite, permission, append) {
            if (userId !== replies.host.targetId)
                return
            if (append) {
                if (!replies.host.olderPending)
                    return
                replies.host.olderPending = false
                const known = {}
                for (const c of replies.host.comments)
                    known[c.id] = true
                replies.host.comments = replies.host.comments.concat(
                    replies.host.withoutReported(listing.filter(c => !known[c.id])))
            } else {
                replies.host.comments = replies.host.withoutReported(listing)
            }
            replies.host.hasMore = more
            replies.host.writeAccess = canWrite
            replies.host.commentPermission = permission
            replies.host.commentsLoading = false
            replies.host.commentsFailedFirst = false
        }
        function onCommentsFailed(userId, message) {
            if (userId !== replies.host.targetId)
                return
            if (replies.host.commentsLoading)
                replies.host.commentsFailedFirst = true
            replies.host.commentsLoading = false
            replies.host.olderPending = false
            replies.host.notice = message
        }
        function onCommentAdded(userId, comment) {
            const next = Object.assign({}, replies.host.postingTo)
            delete next[userId]
            replies.host.postingTo = next
            if (userId !== replies.host.targetId) {
                const kept = Object.assign({}, replies.host.drafts)
                delete kept[userId]
                replies.host.drafts = kept
                return
            }
            replies.host.clearComposer()
            replies.host.notice = ""
            replies.host.comments = [comment].concat(replies.host.comments)
        }
        function onCommentDeleted(commentId) {
            replies.host.setBusy(commentId, false)
            replies.host.comments = replies.host.comments.filter(c => c.id !== commentId)
        }
        function onCommentHiddenChanged(commentId, hidden) {
            replies.host.setBusy(commentId, false)
            replies.host.comments = replies.host.comments.map(c => c.id === commentId
                                              ? Object.assign({}, c, { "hidden": hidden }) : c)
        }
        // A comment reported once offers no second report, also after the
        // wall was loaded again.
        function onCommentReported(commentId, message) {
            replies.host.notice = message
            replies.host.markReported(commentId)
        }
        function onPermissionSaved(value) {
            replies.host.commentPermission = value
            replies.host.reloadComments()
        }
        function onActionFailed(message) {
            // The failure names no action: every pending one ends.
            replies.host.postingTo = {}
            replies.host.busyComments = {}
            replies.host.notice = message
        }
    }

    Connections {
        target: inboxService
        function onChanged() {
            if (!replies.host.current || !replies.host.isOwn)
                return
            const count = inboxService.commentCount
            if (count > 0 && count > replies.host.seenCommentCount)
                replies.host.reloadComments()
            replies.host.seenCommentCount = count
        }
    }
}
