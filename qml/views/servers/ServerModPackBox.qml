import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// The mod-pack box of the server details: what the pack is, that the
// launcher cannot install it, and the game folder the player has chosen.
Rectangle {
    id: box

    required property var server
    required property string currentPath

    signal folderRequested()

    readonly property bool hasPath: currentPath !== ""

    radius: Theme.borderRadiusSmall
    color: Theme.backgroundDark
    implicitHeight: lines.implicitHeight + 2 * Theme.spacing

    ColumnLayout {
        id: lines
        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacingSmall

        Text {
            objectName: "modPackLine"
            Layout.fillWidth: true
            text: Helpers.modPackLine(box.server.modPackName, box.server.modPackVersion,
                                      box.server.modPackSize)
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            elide: Text.ElideRight
        }

        Text {
            Layout.fillWidth: true
            text: qsTranslate("ServerView", "Mod pack downloads are not built into the launcher yet. Until then this server cannot be joined from here.")
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
        }

        RowLayout {
            id: pathRow
            objectName: "pathRow"
            Layout.fillWidth: true
            spacing: Theme.spacingSmall

            Text {
                text: qsTranslate("ServerView", "📁 Game folder:")
                font.bold: true
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
            }
            Text {
                objectName: "pathText"
                Layout.fillWidth: true
                text: box.hasPath ? box.currentPath : qsTranslate("ServerView", "Not set")
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
                elide: Text.ElideMiddle
            }
            CustomButton {
                objectName: "folderButton"
                Layout.preferredHeight: 28
                flat: box.hasPath
                outline: !box.hasPath
                text: box.hasPath ? qsTranslate("ServerView", "Change")
                                  : qsTranslate("ServerView", "Choose folder")
                onClicked: box.folderRequested()
            }
        }
    }
}
