import QtQuick
import QuarnsLauncher

// A chat message or an invite the user is not looking at, told outside the
// window: through the tray's message where the desktop has a tray, else
// through the desktop's notifications; and what a click on such a notice
// opens. Its texts stay in the main window's catalogue context.
Item {
    id: notices

    // Null only in test runners without a messenger.
    required property var messenger
    // The tray's messages, and whether a tray exists.
    required property var notifier
    // The desktop's notifications, for a desktop without a tray.
    required property var desktopNotices
    // The main window and the detached friends window: whether the user
    // looks at one is read when a notice comes, since a window's `active`
    // does not tell a binding when the focus leaves its transient child.
    required property var window
    required property bool friendsDetached
    required property var friendsWindow

    // The chat a click on the tray's message opens (0: none); the tray's
    // message carries no tag of its own.
    property int trayChatPeer: 0
    // Its service is reached with the first notice, not at start.
    readonly property alias desktopNotifier: desktopNotifier

    // A click on a notice: the window comes forward first.
    signal showRequested()

    visible: false

    // `chatPeer` is the chat a click opens (0: none).
    function announce(title, message, ms, chatPeer) {
        notices.trayChatPeer = chatPeer
        // Names and titles are other players' words: cleaned and bounded on
        // either way out.
        const shownTitle = desktopNotifier.noticeTitle(title)
        const shownText = desktopNotifier.noticeText(message)
        if (notifier && notifier.available)
            notifier.notify(shownTitle, shownText, ms)
        else if (desktopNotices)
            desktopNotices.notify(shownTitle, shownText, ms, chatPeer)
    }

    function open(chatPeer) {
        notices.showRequested()
        if (chatPeer > 0 && notices.messenger)
            notices.messenger.openChat(chatPeer)
        notices.trayChatPeer = 0
    }

    Connections {
        target: notices.messenger
        function onMessageArrived(peerUserId) {
            const friend = friendsService.friendInfo(peerUserId)
            if (friend.found !== true || friend.muted === true)
                return
            // The user is looking at that chat, in the main window or in the
            // detached friends window.
            const lookingAt = notices.messenger.chatUserId === peerUserId
                              && (notices.window.active
                                  || (notices.friendsDetached && notices.friendsWindow.active))
            if (lookingAt)
                return
            notices.announce(qsTranslate("Main", "Message from %1").arg(friend.username),
                             qsTranslate("Main", "Open the friends list to read it."), 6000,
                             peerUserId)
        }
    }

    Connections {
        target: friendsService
        function onInviteReceived(invite) {
            if (notices.window.active)
                return
            // Both names in one pass: a sender named "%2" keeps that name.
            const message = qsTranslate("Main", "%1 invites you to %2.").replace(
                /%([12])/g, (match, number) => number === "1" ? invite.from_username : invite.title)
            notices.announce(qsTranslate("Main", "Invite from %1").arg(invite.from_username),
                             message, 8000, 0)
        }
    }

    DesktopNotifier {
        id: desktopNotifier
    }

    Connections {
        target: notices.desktopNotices
        function onClicked(tag) { notices.open(tag) }
    }
}
