import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import QuarnsLauncher

// The frame every dialog of the launcher shares: modal over the dimmed
// window, centred, closed by Escape and by a press beside it, with the same
// padding, background and title. What a dialog declares inside goes below
// the title, in one column.
Popup {
    id: frame

    property string title: ""
    // Narrower when the window is; never wider than this.
    property real preferredWidth: 420
    default property alias content: column.data

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(preferredWidth, parent.width - 2 * Theme.spacingLarge) : preferredWidth
    padding: Theme.spacingLarge
    // Between the title and the dialog's own items.
    spacing: Theme.spacing
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: Theme.background
        radius: Theme.borderRadius
        border.width: 1
        border.color: Theme.surfaceLight
    }

    contentItem: ColumnLayout {
        id: column
        spacing: frame.spacing

        Text {
            objectName: "title"
            Layout.fillWidth: true
            visible: frame.title !== ""
            textFormat: Text.PlainText
            text: frame.title
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontSizeLarge
            font.bold: true
            color: Theme.textPrimary
        }
    }
}
