import QtQuick
import QtQuick.Controls
import QuarnsLauncher

// A square button with a line icon, an optional corner badge and a tooltip,
// as used in the navigation bar (back, forward, Discord, friends, bell) and
// on the download bar (pause, resume, cancel).
Rectangle {
    id: button

    property string symbol: ""
    property string tip: ""
    property bool checked: false
    property int badge: 0
    property bool filled: false
    property color hoverColor: Theme.textPrimary
    property real iconSize: filled ? 20 : 22
    // The fill under the pointer; on a surface-coloured card, a lighter one.
    property color hoverFill: Theme.surface

    signal clicked()

    implicitWidth: 38
    implicitHeight: 38
    radius: Theme.borderRadiusSmall
    opacity: enabled ? 1 : 0.35
    activeFocusOnTab: enabled

    color: {
        if (!enabled)
            return "transparent"
        if (checked || mouseArea.pressed)
            return Theme.surfaceLight
        return mouseArea.containsMouse ? button.hoverFill : "transparent"
    }
    Behavior on color {
        ColorAnimation { duration: Theme.animationDuration }
    }

    border.width: activeFocus ? 2 : 0
    border.color: Theme.accentHover

    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: if (enabled) button.clicked()

    Keys.onPressed: (event) => {
        const activates = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                          || event.key === Qt.Key_Space
        if (activates && button.enabled) {
            event.accepted = true
            button.clicked()
        } else {
            event.accepted = false
        }
    }

    SvgIcon {
        anchors.centerIn: parent
        path: button.symbol
        size: button.iconSize
        filled: button.filled
        color: button.checked ? Theme.accent
                              : mouseArea.containsMouse ? button.hoverColor : Theme.textPrimary
        Behavior on color {
            ColorAnimation { duration: Theme.animationDuration }
        }
    }

    Rectangle {
        id: badgeCapsule
        objectName: "badge"
        visible: button.badge > 0
        anchors.right: parent.right
        anchors.rightMargin: -4
        anchors.top: parent.top
        anchors.topMargin: -2
        height: 18
        width: Math.max(18, badgeText.implicitWidth + 8)
        radius: 9
        color: Theme.warning
        border.width: 2
        border.color: Theme.navBar

        Text {
            id: badgeText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: button.badge > 9 ? "9+" : String(button.badge)
            font.pixelSize: 10
            font.bold: true
            color: Theme.backgroundDark
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: if (button.enabled) button.clicked()
    }

    StyledToolTip {
        objectName: "tip"
        visible: mouseArea.containsMouse && button.tip !== ""
        text: button.tip
    }
}
