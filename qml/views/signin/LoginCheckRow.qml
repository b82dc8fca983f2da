import QtQuick
import QuarnsLauncher

// A check box with its label on the sign-in card ("Stay signed in", "Trust
// this computer"). A plain item rather than a layout row, so the pointer
// area covers the whole width without an empty cell; Return, Enter and
// Space toggle it like a click.
Item {
    id: row

    property alias text: label.text
    property alias checked: box.checked
    // The box's object name, for the tests and accessibility tools.
    property alias boxName: box.objectName

    function toggle() { box.checked = !box.checked }

    implicitHeight: 22
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true
            row.toggle()
        }
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: label.text
    Accessible.checkable: true
    Accessible.checked: box.checked
    Accessible.onToggleAction: row.toggle()
    Accessible.onPressAction: row.toggle()

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.spacingSmall

        Rectangle {
            id: box
            property bool checked: false
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: Theme.borderRadiusSmall
            color: checked ? Theme.accent : Theme.backgroundDark
            border.width: row.activeFocus ? 2 : 1
            border.color: row.activeFocus ? Theme.accentHover
                                          : checked ? Theme.accent : Theme.surfaceLight

            Text {
                anchors.centerIn: parent
                visible: box.checked
                text: "✓"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                color: Theme.textPrimary
            }
        }

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: row.toggle()
    }
}
