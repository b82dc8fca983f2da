import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import QuarnsLauncher

// The frame every dialog of the launcher shares: modal over the dimmed
// window, centred on it, closed by Escape and by a press beside it, with the
// same padding, border and title. What a dialog declares inside goes below
// the title, in one column.
//
// Each dialog keeps its own colour (`fill`) and its own width rule: at most
// `preferredWidth`, and narrower when the item that bounds it (`bounds`: the
// window unless the dialog names another, such as the item it is declared
// in) leaves less than that beside a margin of `sideMargin`.
Popup {
    id: frame

    property string title: ""
    property real preferredWidth: 420
    property color fill: Theme.background
    property Item bounds: T.Overlay.overlay
    property real sideMargin: 2 * Theme.spacingLarge
    // The width taken as the bounds' when there are none.
    property real boundsFallbackWidth: preferredWidth + sideMargin
    default property alias content: column.data

    // The popup stays a child of the item it is declared in (so that item
    // can bound its width) and is centred on the window's overlay.
    anchors.centerIn: T.Overlay.overlay
    width: Math.max(0, Math.min(preferredWidth,
                                (bounds ? bounds.width : boundsFallbackWidth) - sideMargin))
    padding: Theme.spacingLarge
    // Between the title and the dialog's own items.
    spacing: Theme.spacing
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: frame.fill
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
