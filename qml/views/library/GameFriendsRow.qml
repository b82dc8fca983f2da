import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The game page's line of the friends who play the game: some of their
// pictures and who they are; hidden while none does.
Rectangle {
    id: row

    // The friends in the game (username, avatarUrl).
    required property var friends
    required property string playerText

    visible: friends.length > 0
    color: Theme.background

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 8
            Layout.preferredHeight: 8
            radius: 4
            color: Theme.success
        }

        Row {
            spacing: -8
            Repeater {
                model: row.friends.slice(0, 6)
                delegate: Avatar {
                    required property var modelData
                    size: 28
                    name: modelData.username || ""
                    url: modelData.avatarUrl || ""
                }
            }
        }

        Text {
            objectName: "playerText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            text: row.playerText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSizeSmall + 1
            color: Theme.textSecondary
        }
    }
}
