import QtQuick
import QuarnsLauncher

// One achievement: letter badge, title, two lines of description, points.
Rectangle {
    id: tile

    required property var modelData

    readonly property bool isUnlocked: modelData.unlocked === true
    readonly property bool isSecret: modelData.secret === true && !isUnlocked
    readonly property string title: modelData.title ? String(modelData.title) : ""

    width: 220
    height: 84
    radius: Theme.borderRadiusSmall
    color: Theme.backgroundDark
    opacity: isUnlocked ? 1.0 : 0.5

    Row {
        anchors.fill: parent
        anchors.margins: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Rectangle {
            width: 36
            height: 36
            radius: 6
            color: Theme.surfaceLight

            Text {
                objectName: "badgeText"
                anchors.centerIn: parent
                text: tile.isSecret || tile.title === ""
                      ? "?" : String.fromCodePoint(tile.title.codePointAt(0)).toUpperCase()
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeLarge
                font.bold: true
                color: tile.isUnlocked ? Theme.textPrimary : Theme.textMuted
            }
        }

        Column {
            width: parent.width - 36 - parent.spacing
            spacing: 2

            Text {
                objectName: "tileTitle"
                width: parent.width
                text: tile.isSecret ? qsTranslate("ProfileView", "Secret") : tile.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeNormal
                font.bold: true
                color: tile.isUnlocked ? Theme.textPrimary : Theme.textMuted
            }
            Text {
                objectName: "tileDescription"
                width: parent.width
                text: tile.isSecret || !tile.modelData.description ? ""
                                                                   : String(tile.modelData.description)
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
            }
            Text {
                objectName: "tileXp"
                text: qsTranslate("ProfileView", "+%1 XP").arg(tile.modelData.xp || 0)
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeSmall
                color: tile.isUnlocked ? Theme.success : Theme.textMuted
            }
        }
    }
}
