import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The friends page's row under "+ Add Friend": the Friend ID field and its
// send button. Return in the field sends like the button; the page decides
// whether a request goes out.
Rectangle {
    id: row

    required property bool compact
    // A request of this row is under way: the button waits for its answer.
    required property bool busy

    readonly property alias field: addFriendInput
    readonly property alias sendButton: sendBtn
    readonly property bool holdsFocus: addFriendInput.activeFocus || sendBtn.activeFocus

    signal sendRequested()

    implicitHeight: addGrid.implicitHeight + 2 * Theme.spacingSmall
    radius: Theme.borderRadiusSmall
    color: Theme.surface

    // In the narrow strip the button goes below the field, so the field and
    // its hint get the whole width.
    GridLayout {
        id: addGrid
        anchors.fill: parent
        anchors.margins: Theme.spacingSmall
        columns: row.compact ? 1 : 2
        columnSpacing: Theme.spacingSmall
        rowSpacing: Theme.spacingSmall

        TextInput {
            id: addFriendInput
            objectName: "addFriendInput"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(32, addPlaceholder.implicitHeight + 4)
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            activeFocusOnTab: true
            selectByMouse: true
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textPrimary
            selectionColor: Theme.accentDark
            // Return sends like the button; the keypad's Enter does nothing.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return) {
                    event.accepted = true
                    row.sendRequested()
                }
            }

            // Wraps rather than being cut off where the field is narrow.
            // The row opens with the cursor in the field: the example stays
            // until something is typed.
            Text {
                id: addPlaceholder
                objectName: "addPlaceholder"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: addFriendInput.text === ""
                textFormat: Text.PlainText
                text: qsTranslate("FriendsView", "Enter Friend ID  e.g. Zerov#1234")
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textMuted
            }
        }

        CustomButton {
            id: sendBtn
            objectName: "sendBtn"
            Layout.preferredHeight: 32
            Layout.alignment: row.compact ? Qt.AlignRight : Qt.AlignVCenter
            enabled: addFriendInput.text.trim() !== "" && !row.busy
            text: qsTranslate("FriendsView", "Send Request")
            onClicked: row.sendRequested()
        }
    }
}
