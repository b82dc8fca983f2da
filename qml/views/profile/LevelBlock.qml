import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// Level, experience bar and experience text of the profile header.
ColumnLayout {
    id: block

    required property var progressData
    required property bool isOwn

    readonly property real share: Math.max(0, Math.min(1, Number(progressData.progress) || 0))

    spacing: 4

    Text {
        objectName: "levelText"
        text: qsTranslate("ProfileView", "Level %1").arg(block.progressData.level || 0)
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontSizeLarge
        font.bold: true
        color: Theme.textPrimary
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSmall

        Rectangle {
            id: track
            objectName: "xpTrack"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            height: 8
            radius: 4
            color: Theme.backgroundDark

            Rectangle {
                objectName: "xpFill"
                width: track.width * block.share
                height: parent.height
                radius: 4
                color: Theme.accent
            }
        }

        Text {
            objectName: "xpText"
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            text: {
                const p = block.progressData
                if (!block.isOwn)
                    return qsTranslate("ProfileView", "%1 XP").arg(p.xp || 0)
                if (p.xpForNext === 0)
                    return qsTranslate("ProfileView", "Max level")
                return qsTranslate("ProfileView", "%1 / %2 XP").arg(p.xpIntoLevel || 0).arg(p.xpForNext || 0)
            }
        }
    }
}
