import QtQuick
import QuarnsLauncher

// The friends page's status line. Its room is kept even while it says
// nothing, so a text that comes or goes does not push the rows below it
// around; while `held` (the pointer is over those rows) it keeps the height
// it has, and a longer text is cut to it until the pointer leaves: a click
// aimed at a friend then lands on that friend.
Item {
    id: line

    required property string text
    // A service's failure (error colour) rather than the view's own news.
    required property bool failure
    property bool held: false

    readonly property real lineHeight: probe.implicitHeight
    readonly property real naturalHeight: Math.max(lineHeight,
                                                   label.text !== "" ? label.implicitHeight : 0)
    // The hold, and the height when it began (taken before the hold cuts
    // the text).
    property bool holding: false
    property real heldHeight: 0

    onHeldChanged: {
        if (held)
            heldHeight = naturalHeight
        holding = held
    }

    implicitHeight: holding ? heldHeight : naturalHeight

    // One line of the label's font, for the room kept.
    Text {
        id: probe
        visible: false
        textFormat: Text.PlainText
        text: "X"
        font.pixelSize: Theme.fontSizeSmall
    }

    Text {
        id: label
        objectName: "statusLine"
        width: line.width
        visible: text !== ""
        textFormat: Text.PlainText
        text: line.text
        wrapMode: Text.Wrap
        maximumLineCount: line.holding ? Math.max(1, Math.floor(line.heldHeight / line.lineHeight + 0.01))
                                       : 1000
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSizeSmall
        color: line.failure ? Theme.error : Theme.accent
    }
}
