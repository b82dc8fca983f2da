import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// One entry of a StyledMenu. A hidden entry is 0 high so it leaves no gap;
// a checkable entry shows no box (a menu that must show a state puts it into
// the text).
MenuItem {
    id: item

    property bool bold: false
    property bool warn: false

    // Wide enough for the whole label; the menu takes its widest entry's.
    implicitWidth: Math.max(250, leftPadding + Math.ceil(label.implicitWidth) + 12
                                 + Math.ceil(arrowLabel.implicitWidth) + rightPadding + 1)
    implicitHeight: visible ? 30 : 0
    // The menu's arrow keys skip entries that take no Tab focus; a hidden
    // entry must not be highlighted, let alone triggered, unseen.
    focusPolicy: visible ? Qt.StrongFocus : Qt.NoFocus
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0

    indicator: Item {}
    arrow: Item {}

    contentItem: Item {
        Text {
            id: label
            objectName: "label"
            anchors.left: parent.left
            anchors.right: arrowLabel.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: item.text
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSizeSmall + 1
            font.bold: item.bold
            color: !item.enabled ? Theme.textMuted
                                 : item.highlighted ? Theme.onAccent
                                                    : item.warn ? Theme.error : Theme.textPrimary
        }

        Text {
            id: arrowLabel
            objectName: "arrowLabel"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: item.subMenu ? "›" : ""
            font.pixelSize: Theme.fontSizeNormal
            color: item.highlighted && item.enabled ? Theme.onAccent : Theme.textMuted
        }
    }

    background: Rectangle {
        x: 4
        width: item.width - 8
        height: item.height
        radius: 4
        color: item.highlighted && item.enabled ? Theme.accent : "transparent"
    }
}
