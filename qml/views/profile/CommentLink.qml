import QtQuick
import QuarnsLauncher

// A small text link of a comment entry. It takes the keyboard like a button:
// Tab reaches it, Space, Return or Enter clicks it, and it is underlined and
// in its colour while it has the focus.
Text {
    id: link

    property color hoverColor: Theme.accent
    // A request of this link is under way: it does nothing and looks idle.
    property bool inert: false

    signal clicked()
    // Worked from the keyboard; `clicked` follows.
    signal keyPressed()

    textFormat: Text.PlainText
    font.pixelSize: Theme.fontSizeSmall
    font.underline: activeFocus
    color: (area.containsMouse || activeFocus) && !inert ? hoverColor : Theme.textMuted
    opacity: inert ? 0.6 : 1.0

    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!link.inert) {
                link.keyPressed()
                link.clicked()
            }
        } else {
            event.accepted = false
        }
    }

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: if (!link.inert) link.clicked()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: link.inert ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: {
            if (!link.inert)
                link.clicked()
        }
    }
}
