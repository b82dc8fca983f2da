import QtQuick
import QuarnsLauncher

// A link of the sign-in form: reached by Tab, followed by a click, Return,
// Enter or Space, underlined while it has the focus (and, with
// `hoverEffect`, while the mouse is over it).
Text {
    id: link

    property bool hoverEffect: true

    signal activated()

    textFormat: Text.PlainText
    font.pixelSize: Theme.fontSizeSmall
    font.underline: (hoverEffect && area.containsMouse) || activeFocus
    color: hoverEffect && area.containsMouse ? Theme.accentHover : Theme.accent
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true
            link.activated()
        } else {
            event.accepted = false
        }
    }

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: link.activated()

    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: link.hoverEffect ? -4 : 0
        hoverEnabled: link.hoverEffect
        cursorShape: Qt.PointingHandCursor
        onClicked: link.activated()
    }
}
