import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// A small muted note under a field or choice of the sign-in and
// registration forms.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: Theme.fontSizeSmall - 1
    color: Theme.textMuted
}
