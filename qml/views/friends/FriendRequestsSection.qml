import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The friends page's open requests: each with the sender's row and, for a
// request to this user, accept, decline and block. Its texts stay in the
// page's catalogue context.
ColumnLayout {
    id: section
    objectName: "pendingSection"

    // The profile card and the question before a block.
    required property Item dialogs

    visible: friendsService.pendingModel.count > 0
    spacing: Theme.spacingSmall

    Text {
        objectName: "pendingHeading"
        textFormat: Text.PlainText
        text: qsTranslate("FriendsView", "Pending Requests (%1)").arg(friendsService.pendingModel.count)
        font.pixelSize: Theme.fontSizeNormal
        font.bold: true
        color: Theme.warning
    }

    ListView {
        id: pendingList
        objectName: "pendingList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 200)
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        model: friendsService.pendingModel

        // Tab onto a button of a request below the fold scrolls it in.
        FocusReveal {
            flickable: pendingList
        }
        // The buttons stand beside the row; where the strip is too
        // narrow for both (it may be 260 px), they move below it, with
        // less padding.
        delegate: GridLayout {
            id: pendingRow
            required property var model
            readonly property bool incoming: model.friendshipStatus === "incoming"
            readonly property real buttonsWidth: acceptBtn.implicitWidth
                + (incoming ? declineBtn.implicitWidth + blockBtn.implicitWidth
                              + 2 * Theme.spacingSmall : 0)
            readonly property bool stacked: width < 160 + Theme.spacingSmall + buttonsWidth
            readonly property real narrowing: stacked
                                              ? 2 * (Theme.spacingLarge - Theme.spacingSmall) : 0
            objectName: "pending-" + model.userId
            width: pendingList.width
            columns: stacked ? 1 : 2
            columnSpacing: Theme.spacingSmall
            rowSpacing: 0

            FriendItem {
                Layout.fillWidth: true
                activeFocusOnTab: true
                profileByKey: true
                username: pendingRow.model.username
                friendId: pendingRow.model.friendId
                avatarUrl: pendingRow.model.avatarUrl
                // Presence is told only between friends: the row says what
                // the request is instead of a presence it does not know.
                status: "offline"
                presenceKnown: false
                statusText: pendingRow.incoming
                            ? qsTranslate("FriendsView", "Sent you a friend request")
                            : qsTranslate("FriendsView", "Friend request sent")
                onProfileRequested: section.dialogs.showProfile(pendingRow.model.userId)
            }

            RowLayout {
                id: buttons
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                Layout.rightMargin: pendingRow.stacked ? Theme.spacing : 0
                Layout.bottomMargin: pendingRow.stacked ? Theme.spacingSmall : 0
                spacing: Theme.spacingSmall

                CustomButton {
                    id: acceptBtn
                    objectName: "acceptButton"
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: implicitWidth - pendingRow.narrowing
                    enabled: pendingRow.incoming
                    text: pendingRow.incoming ? qsTranslate("FriendsView", "Accept") : qsTranslate("FriendsView", "Pending…")
                    onClicked: friendsService.acceptRequest(pendingRow.model.id)
                }
                CustomButton {
                    id: declineBtn
                    objectName: "declineButton"
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: implicitWidth - pendingRow.narrowing
                    visible: pendingRow.incoming
                    outline: true
                    text: qsTranslate("FriendsView", "Decline")
                    onClicked: friendsService.declineRequest(pendingRow.model.id)
                }
                CustomButton {
                    id: blockBtn
                    objectName: "blockButton"
                    Layout.preferredHeight: 28
                    Layout.preferredWidth: implicitWidth - pendingRow.narrowing
                    visible: pendingRow.incoming
                    flat: true
                    text: qsTranslate("FriendsView", "Block")
                    onClicked: section.dialogs.askBlock(pendingRow.model.userId,
                                                pendingRow.model.username)
                }
            }
        }
    }
}
