import QtQuick
import QuarnsLauncher

// A row of exclusive options for a setting with a few fixed values. The row
// never writes `value`: the owner writes the setting on `picked`, and the
// highlight follows once the setting reports its new value.
Row {
    id: choice

    property var options: []
    property string value: ""
    // Off by default: the row is worked with the mouse. On, each option is
    // in the Tab order, shows the focus with a frame and is picked with
    // Space, Return or Enter.
    property bool keyboard: false

    signal picked(string value)

    spacing: 2

    Repeater {
        model: choice.options

        delegate: Rectangle {
            id: segment

            required property var modelData
            required property int index
            readonly property bool isActive: choice.value === modelData.value

            width: caption.implicitWidth + 2 * Theme.spacing
            height: 30
            radius: Theme.borderRadiusSmall
            color: isActive ? Theme.accent
                            : mouseArea.containsMouse ? Theme.surfaceLight : Theme.backgroundDark
            Behavior on color {
                ColorAnimation { duration: Theme.animationDuration }
            }

            Accessible.role: Accessible.RadioButton
            Accessible.name: caption.text
            Accessible.checked: isActive
            Accessible.onPressAction: choice.picked(segment.modelData.value)

            activeFocusOnTab: choice.keyboard
            border.width: activeFocus ? 2 : 0
            border.color: Theme.accentHover
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                        || event.key === Qt.Key_Enter) {
                    event.accepted = true
                    choice.picked(segment.modelData.value)
                } else {
                    event.accepted = false
                }
            }

            Text {
                id: caption
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: segment.modelData.label
                font.pixelSize: Theme.fontSizeSmall
                font.bold: segment.isActive
                color: segment.isActive ? Theme.textPrimary : Theme.textSecondary
            }

            MouseArea {
                id: mouseArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: choice.picked(segment.modelData.value)
            }
        }
    }
}
