import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// An explanation under a setting, word-wrapped across the card.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: Theme.fontSizeSmall
    color: Theme.textMuted
}
