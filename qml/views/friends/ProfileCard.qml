import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The short card of another player: what the server hands out for that
// player and the actions that fit the relationship. Removing and blocking go
// up as signals (the owner asks first); the other actions keep the card open
// and busy until the friends service answers: a success closes it (or, for
// mute and invites, leaves it open), a failure shows in its error line.
ModalFrame {
    id: cardRoot

    property int userId: 0
    property var card: ({})
    property bool loading: false
    property string errorText: ""
    // The last failure of an action started here; the card stays readable.
    property string actionError: ""
    // The friends service's number of the action under way, 0 when none,
    // and whether its success closes the card.
    property int pendingRequest: 0
    property bool closeOnSuccess: false

    readonly property string relationship: cardRoot.card.relation || ""
    // While the channel is down the card's presence may be old news: it is
    // unknown, like every other presence shown then.
    readonly property bool presenceKnown: friendsService.presenceLive
    readonly property string status: presenceKnown ? (cardRoot.card.status || "offline") : "unknown"
    readonly property bool online: status === "online" || status === "in_game"
    readonly property bool busy: pendingRequest !== 0
    readonly property bool contentShown: !loading && errorText === ""
    readonly property string presenceText: {
        if (status === "unknown")
            return qsTr("Status unknown")
        if (status === "in_game")
            return (cardRoot.card.current_game || "") !== ""
                   ? qsTr("Playing %1").arg(Bidi.isolate(cardRoot.card.current_game)) : qsTr("In game")
        return online ? qsTr("Online") : qsTr("Offline")
    }
    readonly property color presenceColor: status === "in_game" ? Theme.inGame
                                           : online ? Theme.online : Theme.textMuted
    readonly property string relationText: relationship === "incoming"
                                            ? qsTr("Sent you a friend request")
                                            : relationship === "outgoing"
                                              ? qsTr("Friend request pending")
                                              : relationship === "blocked" ? qsTr("Blocked") : ""

    signal removeRequested(int friendshipId, string username)
    signal blockRequested(int userId, string username)

    function showUser(id) {
        userId = id
        cardRoot.card = {}
        errorText = ""
        actionError = ""
        pendingRequest = 0
        loading = true
        friendsService.fetchCard(id)
        open()
    }

    // Follows one request of the friends service until it is answered.
    function follow(request, closes) {
        actionError = ""
        closeOnSuccess = closes
        pendingRequest = request
    }

    preferredWidth: 440

    Connections {
        target: friendsService
        function onCardLoaded(id, loaded) {
            if (id !== cardRoot.userId)
                return
            cardRoot.card = loaded
            cardRoot.loading = false
        }
        function onCardFailed(id, message) {
            if (id !== cardRoot.userId)
                return
            cardRoot.errorText = message
            cardRoot.loading = false
        }
        function onMutedChanged(id, muted) {
            if (id === cardRoot.userId && cardRoot.opened)
                friendsService.fetchCard(cardRoot.userId)
        }
        function onBlockedChanged() {
            if (cardRoot.opened)
                friendsService.fetchCard(cardRoot.userId)
        }
        function onActionFinished(request, ok, message) {
            if (request === 0 || request !== cardRoot.pendingRequest)
                return
            cardRoot.pendingRequest = 0
            if (!ok)
                cardRoot.actionError = message
            else if (cardRoot.closeOnSuccess)
                cardRoot.close()
        }
    }

    Text {
        objectName: "loadingLine"
        visible: cardRoot.loading
        textFormat: Text.PlainText
        text: qsTr("Loading profile…")
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textMuted
    }

    Text {
        objectName: "errorLine"
        Layout.fillWidth: true
        visible: text !== ""
        textFormat: Text.PlainText
        text: cardRoot.errorText !== "" ? cardRoot.errorText : cardRoot.actionError
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.error
    }

    RowLayout {
        objectName: "head"
        Layout.fillWidth: true
        visible: cardRoot.contentShown
        spacing: Theme.spacing

        Avatar {
            size: 72
            name: cardRoot.card.username || ""
            url: cardRoot.card.avatar_url || ""
            status: cardRoot.relationship === "friend" ? cardRoot.status : ""
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            Text {
                objectName: "nameText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: cardRoot.card.username || ""
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeLarge
                font.bold: true
                color: Theme.textPrimary
            }

            CopyableText {
                objectName: "friendIdText"
                text: cardRoot.card.friend_id || ""
                font.pixelSize: Theme.fontSizeSmall + 1
                color: Theme.textSecondary
            }

            Text {
                objectName: "presenceLine"
                visible: cardRoot.relationship === "friend"
                textFormat: Text.PlainText
                text: cardRoot.presenceText
                font.pixelSize: Theme.fontSizeSmall
                color: cardRoot.presenceColor
            }

            Text {
                objectName: "relationLine"
                visible: cardRoot.relationship !== "friend"
                textFormat: Text.PlainText
                text: cardRoot.relationText
                font.pixelSize: Theme.fontSizeSmall
                color: cardRoot.relationship === "blocked" ? Theme.error : Theme.warning
            }
        }
    }

    GridLayout {
        objectName: "facts"
        visible: cardRoot.contentShown
        columns: 2
        columnSpacing: Theme.spacing
        rowSpacing: 4

        Text {
            textFormat: Text.PlainText
            text: qsTr("Member since")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }
        Text {
            objectName: "memberSinceValue"
            textFormat: Text.PlainText
            text: (cardRoot.card.member_since || "") !== ""
                  ? Dates.longDayOrText(cardRoot.card.member_since) : "–"
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
        }
        Text {
            visible: (cardRoot.card.friends_since || "") !== ""
            textFormat: Text.PlainText
            text: qsTr("Friends since")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }
        Text {
            objectName: "friendsSinceValue"
            visible: (cardRoot.card.friends_since || "") !== ""
            textFormat: Text.PlainText
            text: Dates.longDayOrText(cardRoot.card.friends_since || "")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
        }
        Text {
            objectName: "notificationsLabel"
            visible: cardRoot.card.muted === true
            textFormat: Text.PlainText
            text: qsTr("Notifications")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }
        Text {
            visible: cardRoot.card.muted === true
            textFormat: Text.PlainText
            text: qsTr("Muted")
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
        }
    }

    Flow {
        objectName: "actions"
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall - Theme.spacing
        visible: cardRoot.contentShown
        spacing: Theme.spacingSmall

        CustomButton {
            id: inviteButton
            objectName: "inviteButton"
            visible: cardRoot.relationship === "friend"
            enabled: cardRoot.online && !cardRoot.busy
            text: qsTr("Invite ▾")
            onClicked: cardMenu.popup(inviteButton, 0, inviteButton.height)
        }
        CustomButton {
            objectName: "muteButton"
            visible: cardRoot.relationship === "friend"
            enabled: !cardRoot.busy
            outline: true
            text: cardRoot.card.muted === true ? qsTr("Unmute") : qsTr("Mute")
            onClicked: cardRoot.follow(friendsService.setMuted(cardRoot.userId, cardRoot.card.muted !== true),
                                   false)
        }
        CustomButton {
            objectName: "removeButton"
            visible: cardRoot.relationship === "friend"
            enabled: !cardRoot.busy
            outline: true
            text: qsTr("Remove")
            onClicked: cardRoot.removeRequested(cardRoot.card.friendship_id || 0, cardRoot.card.username || "")
        }
        CustomButton {
            objectName: "acceptButton"
            visible: cardRoot.relationship === "incoming"
            enabled: !cardRoot.busy
            text: qsTr("Accept")
            onClicked: cardRoot.follow(friendsService.acceptRequest(cardRoot.card.friendship_id || 0), true)
        }
        CustomButton {
            objectName: "declineButton"
            visible: cardRoot.relationship === "incoming"
            enabled: !cardRoot.busy
            outline: true
            text: qsTr("Decline")
            onClicked: cardRoot.follow(friendsService.declineRequest(cardRoot.card.friendship_id || 0), true)
        }
        CustomButton {
            objectName: "cancelRequestButton"
            visible: cardRoot.relationship === "outgoing"
            enabled: !cardRoot.busy
            outline: true
            text: qsTr("Cancel request")
            onClicked: cardRoot.follow(friendsService.removeFriend(cardRoot.card.friendship_id || 0), true)
        }
        CustomButton {
            objectName: "blockButton"
            visible: cardRoot.relationship !== "" && cardRoot.relationship !== "blocked"
            enabled: !cardRoot.busy
            flat: true
            text: qsTr("Block")
            onClicked: cardRoot.blockRequested(cardRoot.userId, cardRoot.card.username || "")
        }
        CustomButton {
            objectName: "unblockButton"
            visible: cardRoot.relationship === "blocked"
            enabled: !cardRoot.busy
            text: qsTr("Unblock")
            onClicked: cardRoot.follow(friendsService.unblockUser(cardRoot.userId), true)
        }
        CustomButton {
            objectName: "viewProfileButton"
            visible: cardRoot.userId > 0 && cardRoot.errorText === ""
            text: qsTr("View profile")
            onClicked: {
                profileService.openProfile(cardRoot.userId)
                cardRoot.close()
            }
        }
        CustomButton {
            objectName: "forumProfileButton"
            visible: (cardRoot.card.friend_id || "") !== ""
            flat: true
            text: qsTr("Forum profile")
            onClicked: safeUrl.openWebLink(Links.forumProfile(cardRoot.card.friend_id))
        }
    }

    RowLayout {
        Layout.fillWidth: true

        Item {
            Layout.fillWidth: true
        }

        CustomButton {
            objectName: "closeButton"
            flat: true
            text: qsTr("Close")
            onClicked: cardRoot.close()
        }
    }

    FriendMenu {
        id: cardMenu
        objectName: "cardMenu"
        userId: cardRoot.userId
        username: cardRoot.card.username || ""
        muted: cardRoot.card.muted === true
        online: cardRoot.online
        presenceKnown: cardRoot.presenceKnown
        friendshipId: cardRoot.card.friendship_id || 0
        showProfile: false
        showCopyFriendId: false
        onRemoveRequested: cardRoot.removeRequested(cardRoot.card.friendship_id || 0, cardRoot.card.username || "")
        onBlockRequested: cardRoot.blockRequested(cardRoot.userId, cardRoot.card.username || "")
        onServiceRequested: (request) => cardRoot.follow(request, false)
    }
}
