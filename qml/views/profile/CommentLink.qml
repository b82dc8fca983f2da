import QtQuick
import QuarnsLauncher

// A small text link of a comment entry; mouse only, as the entry's links are.
Text {
    id: link

    property color hoverColor: Theme.accent
    // A request of this link is under way: it does nothing and looks idle.
    property bool inert: false

    signal clicked()

    textFormat: Text.PlainText
    font.pixelSize: Theme.fontSizeSmall
    color: area.containsMouse && !inert ? hoverColor : Theme.textMuted
    opacity: inert ? 0.6 : 1.0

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
