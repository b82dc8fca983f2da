import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "LibraryRules.js" as Rules

// One game in the sidebar: its initial, its title and, while a transfer of
// the game runs, a thin progress bar. A left click chooses the game, a
// right click opens its category menu.
Rectangle {
    id: row

    required property Item library
    // The game's LibraryGameRecord.
    required property var game

    readonly property bool isSelected: game.id === library.selectedGameId
    readonly property bool isInstalled: library.localState(game.id).installed === true
    readonly property var progressData: library.progressById[game.id]
    readonly property string shownTitle: game.title ? String(game.title)
                                                    : qsTranslate("LibraryView", "Unknown")

    objectName: "row-" + game.id
    radius: Theme.borderRadiusSmall
    color: isSelected ? Theme.surfaceLight : area.containsMouse ? Theme.sidebarItemHover
                                                                : "transparent"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingSmall
        anchors.rightMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Rectangle {
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            radius: 4
            color: Theme.backgroundDark

            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: Rules.initialOf(row.game.title, "?")
                font.pixelSize: Theme.fontSizeSmall + 1
                font.bold: true
                color: row.isInstalled ? Theme.accent : Theme.textMuted
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: row.shownTitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontSizeSmall + 1
                font.bold: row.isSelected
                color: row.isInstalled || row.isSelected ? Theme.textPrimary : Theme.textMuted
            }

            Rectangle {
                objectName: "rowProgress"
                Layout.fillWidth: true
                Layout.preferredHeight: 3
                visible: row.progressData !== undefined
                radius: 1.5
                color: Theme.backgroundDark

                Rectangle {
                    readonly property real fraction: {
                        const v = Number(row.progressData)
                        return isNaN(v) ? 0 : Math.max(0, Math.min(1, v))
                    }
                    width: parent.width * fraction
                    height: parent.height
                    radius: 1.5
                    color: Theme.accent
                }
            }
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
                row.library.selectRequested(row.game.id)
            else
                row.library.openGameMenu(row.game.id, row.game.title ? String(row.game.title) : "")
        }
    }
}
