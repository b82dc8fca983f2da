import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The friends page: send a friend request by friend ID, answer open
// requests, see every friend with presence and unread messages, open a chat,
// the profile card or the friend menu from a row, and lift blocks. It stands
// in the friends tab and, with `compact`, in the friends strip; each instance
// carries its own dialogs, since the strip may be a window of its own.
Rectangle {
    id: view

    // The status line: one of the view's own texts by its kind, so that it
    // follows a language switch, or a service's text as it came ("message").
    property string statusKind: ""
    property string serviceMessage: ""
    // How long a success stays in the status line; tests shorten it.
    property int statusTimeout: 8000
    readonly property string statusMessage: {
        switch (statusKind) {
        case "requestSent": return qsTr("Friend request sent!")
        case "inviteSent": return qsTr("Invite sent.")
        case "muted": return qsTr("Notifications from this friend are muted.")
        case "unmuted": return qsTr("Notifications are on again.")
        case "message": return serviceMessage
        }
        return ""
    }

    // The status line holds the add-friend row's own failure: closing the
    // row takes it away.
    property bool statusFromAddRow: false

    function showStatus(kind, message) {
        serviceMessage = message || ""
        statusKind = kind
        statusFromAddRow = false
        // A success is news for a moment, not for the rest of the session;
        // a failure stays until something else is shown (unless the list
        // answers it, see onActionRefusedForChangedList).
        if (kind !== "" && kind !== "message")
            statusTimer.restart()
        else
            statusTimer.stop()
    }
    property bool showAddDialog: false
    property bool showBlocked: false
    property bool compact: false
    // The friends service's number of this view's friend request under way;
    // 0 when none. Only the view that sent a request takes its answer.
    property int pendingRequest: 0
    // The Friend ID that view's last request went to: once that player is
    // a friend, "Friend request sent!" is no news any more.
    property string requestedFriendId: ""

    function requestAccepted() {
        const wanted = requestedFriendId.toLowerCase()
        const friends = friendsService.friendsModel
        for (let i = 0; wanted !== "" && i < friends.count; ++i) {
            const f = friends.get(i)
            if (f && f.friendshipStatus === "accepted" && f.friendId.toLowerCase() === wanted)
                return true
        }
        return false
    }

    readonly property int gap: compact ? Theme.spacing : Theme.spacingLarge
    readonly property alias dialogs: dialogs

    function unreadOf(userId) {
        const counts = messengerService ? messengerService.unread : null
        return counts ? (counts[String(userId)] || 0) : 0
    }

    // A field nobody sees sends nothing: not after the row was closed, nor
    // while the page itself is hidden (a chat shown in its place).
    function sendRequest() {
        if (!addRow.field.visible || !addRow.sendButton.enabled)
            return
        requestedFriendId = addRow.field.text.trim()
        pendingRequest = friendsService.sendRequest(requestedFriendId)
    }

    // The row closes: what had the keyboard in it goes back to the button
    // that opens it, so the next keys land where the user can see them.
    onShowAddDialogChanged: {
        if (!showAddDialog && addRow.holdsFocus)
            addButton.forceActiveFocus(Qt.OtherFocusReason)
        if (!showAddDialog && statusFromAddRow)
            showStatus("")
    }

    // The pointer over the part of the page below the status line top: the
    // line keeps its height, so those rows stay under the pointer.
    HoverHandler {
        id: pagePointer
    }
    readonly property bool pointerBelowStatus: pagePointer.hovered
                                               && pagePointer.point.position.y >= gap + statusArea.y

    color: Theme.background

    Component.onCompleted: {
        friendsService.fetchFriends()
        friendsService.fetchBlocked()
    }

    Timer {
        id: statusTimer
        interval: view.statusTimeout
        onTriggered: view.showStatus("")
    }

    Connections {
        target: friendsService
        function onActionFinished(request, ok, message) {
            if (request === 0 || request !== view.pendingRequest)
                return
            view.pendingRequest = 0
            // The failure is in the line already (onError).
            if (!ok) {
                view.statusFromAddRow = view.statusKind === "message"
                return
            }
            view.showStatus("requestSent")
            addRow.field.text = ""
            view.showAddDialog = false
        }
        function onRequestAccepted() { view.showStatus("") }
        // The lists came again: the request may have been accepted meanwhile.
        function onPresenceChanged() {
            if (view.statusKind === "requestSent" && view.requestAccepted())
                view.showStatus("")
        }
        function onRequestDeclined() { view.showStatus("") }
        function onFriendRemoved() { view.showStatus("") }
        function onBlockedChanged() { view.showStatus("") }
        function onError(message) { view.showStatus("message", message) }
        // The refusal said the list was out of date, and the list comes
        // again, so it is news for a while, as a success is; the add
        // row's own refusal stays with the Friend ID it was about.
        function onActionRefusedForChangedList(request) {
            if (view.statusKind === "message" && !view.statusFromAddRow)
                statusTimer.restart()
        }
        function onInviteSent(userId) { view.showStatus("inviteSent") }
        function onInviteFailed(userId, message) { view.showStatus("message", message) }
        function onMutedChanged(userId, muted) { view.showStatus(muted ? "muted" : "unmuted") }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: view.gap
        spacing: view.gap

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Text {
                objectName: "pageTitle"
                visible: !view.compact
                textFormat: Text.PlainText
                text: qsTr("Friends")
                font.pixelSize: Theme.fontSizeTitle
                font.bold: true
                color: Theme.textPrimary
            }

            Item {
                Layout.fillWidth: true
            }

            Rectangle {
                objectName: "pendingBadge"
                visible: friendsService.pendingCount > 0
                Layout.preferredHeight: 22
                Layout.preferredWidth: pendingBadgeText.implicitWidth + 12
                radius: 11
                color: Theme.warning

                Text {
                    id: pendingBadgeText
                    objectName: "pendingBadgeText"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: qsTr("%1 pending").arg(friendsService.pendingCount)
                    font.pixelSize: Theme.fontSizeSmall
                    font.bold: true
                    color: Theme.background
                }
            }

            CustomButton {
                id: addButton
                objectName: "addButton"
                Layout.preferredHeight: 32
                // Less padding in the strip, which may be 260 px narrow.
                Layout.preferredWidth: implicitWidth
                                       - (view.compact ? 2 * (Theme.spacingLarge - Theme.spacingSmall) : 0)
                text: view.showAddDialog ? qsTr("Cancel") : qsTr("+ Add Friend")
                // The row opens with the cursor in its Friend ID field, the
                // next control on Tab's path; closed, the button keeps the
                // keyboard.
                onClicked: {
                    view.showAddDialog = !view.showAddDialog
                    if (view.showAddDialog)
                        addRow.field.forceActiveFocus(Qt.TabFocusReason)
                    else
                        addButton.forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }

        AddFriendRow {
            id: addRow
            objectName: "addRow"
            visible: view.showAddDialog
            Layout.fillWidth: true
            compact: view.compact
            busy: view.pendingRequest !== 0
            onSendRequested: view.sendRequest()
        }

        FriendsStatusLine {
            id: statusArea
            objectName: "statusArea"
            Layout.fillWidth: true
            text: view.statusMessage
            // A service's text is a failure; the view's own are successes.
            failure: view.statusKind === "message"
            held: view.pointerBelowStatus
        }

        FriendRequestsSection {
            Layout.fillWidth: true
            dialogs: view.dialogs
        }

        Rectangle {
            visible: friendsService.pendingModel.count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.surface
        }

        Text {
            objectName: "friendsHeading"
            textFormat: Text.PlainText
            text: qsTr("Friends (%1)").arg(friendsService.friendsModel.count)
            font.pixelSize: Theme.fontSizeNormal
            font.bold: true
            color: Theme.online
        }

        // The list takes what the other sections leave; its empty state lies
        // over it, centred.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The keyboard comes to the list by Tab and moves between
            // friends with the arrows; the current row has the focus (Return
            // opens its chat, the Menu key its menu) and stays in view.
            ListView {
                id: friendsList
                objectName: "friendsList"
                anchors.fill: parent
                clip: true
                spacing: 4
                boundsBehavior: Flickable.StopAtBounds
                model: friendsService.friendsModel
                activeFocusOnTab: count > 0
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                onCurrentIndexChanged: if (activeFocus && currentIndex >= 0)
                                           positionViewAtIndex(currentIndex, ListView.Contain)
                delegate: FriendItem {
                    id: friendRow
                    required property var model
                    required property int index
                    objectName: "friend-" + friendRow.model.userId
                    width: friendsList.width
                    focus: ListView.isCurrentItem
                    username: friendRow.model.username
                    friendId: friendRow.model.friendId
                    status: friendRow.model.status
                    currentGame: friendRow.model.currentGameName
                    avatarUrl: friendRow.model.avatarUrl
                    muted: friendRow.model.muted
                    hasMenu: true
                    unread: view.unreadOf(friendRow.model.userId)
                    onClicked: {
                        friendsList.currentIndex = friendRow.index
                        messengerService.openChat(friendRow.model.userId)
                    }
                    onProfileRequested: dialogs.showProfile(friendRow.model.userId)
                    onMenuRequested: (x, y) => dialogs.showMenu(friendRow, x, y, friendRow.model)
                }
            }

            // Within the list's width, wrapped: the German text is wider
            // than the narrow strip.
            Text {
                objectName: "emptyState"
                anchors.centerIn: parent
                width: parent.width
                visible: friendsList.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: qsTr("No friends yet.\nAdd friends using their Friend ID!")
                font.pixelSize: Theme.fontSizeLarge
                color: Theme.textMuted
            }
        }

        ColumnLayout {
            objectName: "blockedSection"
            visible: friendsService.blockedModel.count > 0
            Layout.fillWidth: true
            spacing: 4

            // It takes the keyboard like a button: Tab reaches it, Space,
            // Return or Enter open and close the section.
            Text {
                id: blockedHeading
                objectName: "blockedHeading"
                textFormat: Text.PlainText
                text: (view.showBlocked ? "▾ " : "▸ ")
                      + qsTr("Blocked (%1)").arg(friendsService.blockedModel.count)
                font.pixelSize: Theme.fontSizeSmall + 1
                font.bold: true
                font.underline: activeFocus
                color: activeFocus ? Theme.accent : Theme.textMuted
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: view.showBlocked = !view.showBlocked
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                            || event.key === Qt.Key_Enter) {
                        event.accepted = true
                        view.showBlocked = !view.showBlocked
                    } else {
                        event.accepted = false
                    }
                }

                MouseArea {
                    objectName: "blockedHeadingArea"
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.showBlocked = !view.showBlocked
                }
            }

            Repeater {
                objectName: "blockedRows"
                model: view.showBlocked ? friendsService.blockedModel : null
                delegate: RowLayout {
                    id: blockedRow
                    required property var model
                    Layout.fillWidth: true
                    spacing: Theme.spacingSmall

                    FriendItem {
                        objectName: "blocked-" + blockedRow.model.userId
                        Layout.fillWidth: true
                        activeFocusOnTab: true
                        profileByKey: true
                        username: blockedRow.model.username
                        avatarUrl: blockedRow.model.avatarUrl
                        friendId: ""
                        status: "offline"
                        presenceKnown: false
                        statusText: qsTr("Blocked")
                        onProfileRequested: dialogs.showProfile(blockedRow.model.userId)
                    }

                    CustomButton {
                        objectName: "unblockButton"
                        Layout.preferredHeight: 28
                        outline: true
                        text: qsTr("Unblock")
                        onClicked: friendsService.unblockUser(blockedRow.model.userId)
                    }
                }
            }
        }
    }

    FriendDialogs {
        id: dialogs
        objectName: "friendDialogs"
    }
}
