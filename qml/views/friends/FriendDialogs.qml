import QtQuick
import QuarnsLauncher

// The popups that belong to a person in the friends views: the profile card,
// the friend menu and the confirmation before removing or blocking. Popups
// belong to the window they are shown in, so every window that lists people
// holds its own instance, clipboard access included.
Item {
    id: dialogs
    objectName: "friendDialogs"

    property string pendingAction: ""
    property int pendingActionId: 0

    readonly property alias friendMenu: friendMenu
    readonly property alias profileCard: profileCard
    readonly property alias confirmDialog: confirmDialog

    width: 0
    height: 0

    function showProfile(userId) {
        if (userId > 0)
            profileCard.showUser(userId)
    }

    function showMenu(item, x, y, m) {
        friendMenu.userId = m.userId
        friendMenu.friendshipId = m.id
        friendMenu.username = m.username
        friendMenu.friendId = m.friendId || ""
        friendMenu.muted = m.muted
        friendMenu.online = m.status === "online" || m.status === "in_game"
        friendMenu.presenceKnown = m.status !== "unknown" && friendsService.presenceLive
        friendMenu.popup(item, x, y)
    }

    function askRemove(friendshipId, name) {
        pendingAction = "remove"
        pendingActionId = friendshipId
        confirmDialog.title = qsTr("Remove %1?").arg(Bidi.isolate(name))
        confirmDialog.text = qsTr("You will no longer be friends. Either of you can send a new request later.")
        confirmDialog.confirmText = qsTr("Remove")
        confirmDialog.open()
    }

    function askBlock(userId, name) {
        pendingAction = "block"
        pendingActionId = userId
        confirmDialog.title = qsTr("Block %1?").arg(Bidi.isolate(name))
        confirmDialog.text = qsTr("The friendship ends. %1 can no longer send you friend requests or invites and won't see when you are online. They are not told. You can undo this under \"Blocked\" at the bottom of the friends list.").arg(Bidi.isolate(name))
        confirmDialog.confirmText = qsTr("Block")
        confirmDialog.open()
    }

    function copyText(text) {
        clipboardEdit.text = text
        clipboardEdit.selectAll()
        clipboardEdit.copy()
        clipboardEdit.text = ""
    }

    // This window's way to the clipboard.
    TextEdit {
        id: clipboardEdit
        objectName: "clipboardEdit"
        visible: false
        textFormat: TextEdit.PlainText
    }

    FriendMenu {
        id: friendMenu
        objectName: "friendMenu"
        onProfileRequested: profileService.openProfile(friendMenu.userId)
        onCopyFriendIdRequested: dialogs.copyText(friendMenu.friendId)
        onRemoveRequested: dialogs.askRemove(friendMenu.friendshipId, friendMenu.username)
        onBlockRequested: dialogs.askBlock(friendMenu.userId, friendMenu.username)
    }

    ProfileCard {
        id: profileCard
        objectName: "profileCard"
        onRemoveRequested: (friendshipId, username) => {
            profileCard.close()
            dialogs.askRemove(friendshipId, username)
        }
        onBlockRequested: (userId, username) => {
            profileCard.close()
            dialogs.askBlock(userId, username)
        }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "confirmDialog"
        onConfirmed: {
            if (dialogs.pendingAction === "remove")
                friendsService.removeFriend(dialogs.pendingActionId)
            else if (dialogs.pendingAction === "block")
                friendsService.blockUser(dialogs.pendingActionId)
            dialogs.pendingAction = ""
        }
    }
}
