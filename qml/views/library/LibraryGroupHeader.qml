import QtQuick
import QuarnsLauncher

// The heading of one sidebar group: chevron and title. A left click opens
// or collapses the group; a right click on an own category opens its menu.
Rectangle {
    id: header

    required property Item library
    // The group map (key, categoryId, name, title, games).
    required property var group
    required property bool expanded

    objectName: "header-" + group.key
    radius: Theme.borderRadiusSmall
    color: area.containsMouse ? Theme.sidebarItemHover : "transparent"

    Row {
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingSmall
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6

        Text {
            textFormat: Text.PlainText
            text: header.expanded ? "▾" : "▸"
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }

        Text {
            objectName: "headerTitle"
            textFormat: Text.PlainText
            text: header.group.title
            font.pixelSize: Theme.fontSizeSmall
            font.bold: true
            font.letterSpacing: 1
            color: Theme.textMuted
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                header.library.toggleGroup(header.group.key)
            else if (header.group.categoryId > 0)
                header.library.openCategoryMenu(header.group.categoryId, header.group.name)
        }
    }
}
