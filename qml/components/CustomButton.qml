import QtQuick
import QuarnsLauncher

// The launcher's push button: filled (default), flat, outline or play look.
// Drawn from plain items so every state takes its colours from Theme.
Rectangle {
    id: button

    property alias text: buttonText.text
    property bool flat: false
    property bool outline: false
    property bool play: false

    signal clicked()

    implicitWidth: buttonText.implicitWidth + 2 * Theme.spacingLarge
    implicitHeight: 40
    radius: Theme.borderRadiusSmall
    activeFocusOnTab: enabled

    // One rule for every state; assigning the colour anywhere else would end it.
    color: {
        if (flat || outline)
            return enabled && mouseArea.pressed ? Theme.surfaceLight : "transparent"
        if (!enabled)
            return Theme.surfaceLight
        if (mouseArea.pressed)
            return play ? Theme.playDark : Theme.accentDark
        if (play)
            return mouseArea.containsMouse ? Theme.playHover : Theme.play
        return mouseArea.containsMouse ? Theme.accentHover : Theme.accent
    }
    Behavior on color {
        ColorAnimation { duration: Theme.animationDuration }
    }

    border.width: activeFocus ? 2 : (outline ? 1 : 0)
    border.color: activeFocus ? Theme.accentHover
                              : outline ? (enabled ? Theme.accent : Theme.surfaceLight)
                                        : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: text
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

    Text {
        id: buttonText
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSizeNormal
        font.bold: true
        color: !button.enabled ? Theme.textMuted
                               : (button.flat || button.outline) ? Theme.accent : Theme.onAccent
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (button.enabled) button.clicked()
    }

    // On a filled button the focus border has nearly the fill's colour
    // (PLAY is accent on accent), so a ring 3 px outside shows the focus
    // against the page.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: button.radius + 3
        color: "transparent"
        border.width: 2
        border.color: Theme.accentHover
        visible: button.activeFocus && !button.flat && !button.outline
    }
}
