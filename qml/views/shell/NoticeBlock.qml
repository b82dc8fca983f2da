import QtQuick
import QuarnsLauncher

// A row of the bell's list that opens something: one or two lines of plain
// text.
Rectangle {
    id: block

    default property alias content: lines.data

    signal clicked()

    implicitHeight: lines.implicitHeight + 10
    radius: 4
    color: blockArea.containsMouse ? Theme.surfaceLight : "transparent"

    Column {
        id: lines
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
    }

    MouseArea {
        id: blockArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: block.clicked()
    }
}
