import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// A tooltip in the theme's colours. The controls style's shared tooltip
// follows the desktop's palette, not the launcher's theme, so every tooltip
// of the launcher is one of these.
ToolTip {
    id: tip

    delay: 600
    padding: 6

    contentItem: Text {
        objectName: "tipText"
        textFormat: Text.PlainText
        text: tip.text
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textPrimary
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        objectName: "tipBackground"
        color: Theme.surface
        border.width: 1
        border.color: Theme.surfaceLight
        radius: Theme.borderRadiusSmall
    }
}
