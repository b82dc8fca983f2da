import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The friends strip: the friends list, or the open conversation in its place,
// docked at the right edge of the main window or in the friends window. The
// host builds at most one strip; which page shows is the messenger's open
// chat alone, so the conversation survives closing, detaching and docking.
Rectangle {
    id: panel

    // Set by the host while the strip stands in a window of its own.
    property bool detached: false

    signal closeRequested()
    signal detachRequested()
    signal dockRequested()

    readonly property bool chatShown: messengerService.chatUserId > 0

    color: Theme.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.topBarHeight
            color: Theme.backgroundLight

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
                anchors.rightMargin: Theme.spacingSmall
                spacing: Theme.spacingSmall

                Text {
                    objectName: "panelTitle"
                    Layout.fillWidth: true
                    text: panel.chatShown ? qsTr("Chat") : qsTr("Friends")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontSizeLarge
                    font.bold: true
                    color: Theme.textPrimary
                }

                CustomButton {
                    objectName: "dockButton"
                    flat: true
                    Layout.preferredHeight: 30
                    text: panel.detached ? qsTr("Dock") : qsTr("Detach")
                    onClicked: panel.detached ? panel.dockRequested() : panel.detachRequested()
                }

                // In its own window the window's close button closes the strip.
                CustomButton {
                    objectName: "closeButton"
                    flat: true
                    visible: !panel.detached
                    Layout.preferredHeight: 30
                    text: "✕"
                    onClicked: panel.closeRequested()
                }
            }
        }

        // Both pages stay built: going back to the list fetches nothing again.
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: panel.chatShown ? 1 : 0

            FriendsView {
                objectName: "stripFriends"
                compact: true
            }

            ChatView {
                objectName: "stripChat"
            }
        }
    }
}
