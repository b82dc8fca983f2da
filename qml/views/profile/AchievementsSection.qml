import QtQuick
import QuarnsLauncher

// The achievements of the shown profile as tiles; secret ones the player
// does not hold are veiled. Read-only.
Rectangle {
    id: section

    // The tiles of the shown profile; empty until its list has arrived.
    required property var entries
    // The shown profile's list has not arrived yet: no empty-state line.
    required property bool waiting
    required property int unlockedCount
    required property int totalCount

    height: inner.height + 2 * Theme.spacingLarge
    radius: Theme.borderRadius
    color: Theme.surface

    Column {
        id: inner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacing

        Text {
            objectName: "achievementsHeading"
            text: qsTranslate("ProfileView", "Achievements (%1/%2)").arg(section.unlockedCount)
                                                                   .arg(section.totalCount)
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeLarge
            font.bold: true
            color: Theme.textPrimary
        }

        Flow {
            objectName: "achievementTiles"
            width: parent.width
            spacing: Theme.spacingSmall

            Repeater {
                model: section.entries
                delegate: AchievementTile {}
            }
        }

        Text {
            objectName: "achievementsEmpty"
            visible: !section.waiting && section.entries.length === 0
            text: qsTranslate("ProfileView", "No achievements yet.")
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textMuted
        }
    }
}
