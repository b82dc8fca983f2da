import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The frame of one settings section: a rounded surface as wide as the
// settings column, with a heading and the section's rows in one column. It
// grows and shrinks with its rows; hidden, it takes no room in the column.
Rectangle {
    id: card

    required property string heading
    // The rows' column, named for tests ("generalColumn", ...).
    property alias columnName: column.objectName
    default property alias rows: column.data

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 2 * Theme.spacingLarge
    height: implicitHeight
    radius: Theme.borderRadius
    color: Theme.surface

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacing

        Text {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: card.heading
            font.pixelSize: Theme.fontSizeLarge
            font.bold: true
            color: Theme.textPrimary
        }
    }
}
