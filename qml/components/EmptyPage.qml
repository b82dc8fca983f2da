import QtQuick
import QuarnsLauncher

// What the shell shows in the place of a view that this version does not
// have yet: an empty page that says so, and nothing that looks like it works.
Rectangle {
    color: Theme.background

    Text {
        objectName: "emptyPageText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingLarge)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: qsTr("This page is not available yet.")
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textMuted
    }
}
