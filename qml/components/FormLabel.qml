import QtQuick
import QuarnsLauncher

// The caption above a field of the sign-in and registration forms.
Text {
    textFormat: Text.PlainText
    font.pixelSize: Theme.fontSizeSmall
    color: Theme.textSecondary
}
