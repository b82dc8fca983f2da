import QtQuick
import QuarnsLauncher

// The name of a setting at the left of its row. One line; a label that
// wraps is given a width and `wrapMode` where it is used.
Text {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontSizeNormal
    color: Theme.textSecondary
}
