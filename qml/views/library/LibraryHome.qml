import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The library's home page: the number of owned games and the games of the
// current search as tiles. A tile's click chooses its game.
Item {
    id: home

    required property Item library

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingLarge

        RowLayout {
            Layout.fillWidth: true

            Text {
                textFormat: Text.PlainText
                text: qsTranslate("LibraryView", "My Games")
                font.pixelSize: Theme.fontSizeTitle
                font.bold: true
                color: Theme.textPrimary
            }

            Item { Layout.fillWidth: true }

            Text {
                objectName: "gameCount"
                textFormat: Text.PlainText
                text: home.library.games.length === 1
                      ? qsTranslate("LibraryView", "1 game")
                      : qsTranslate("LibraryView", "%1 games").arg(home.library.games.length)
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textSecondary
            }
        }

        GridView {
            id: gameGrid
            objectName: "gameGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cellWidth: 240
            cellHeight: 320
            model: home.library.filteredGames

            delegate: GameCard {
                required property var modelData
                // One look at the install state serves both lines of the tile.
                readonly property var local: home.library.localState(modelData.id)

                width: 220
                height: 300
                title: modelData.title ? String(modelData.title)
                                       : qsTranslate("LibraryView", "Unknown")
                installed: local.installed === true
                version: local.version ? local.version
                         : modelData.installed_version ? String(modelData.installed_version)
                         : modelData.version ? String(modelData.version) : ""
                friendsPlaying: {
                    void home.library.presenceCounter
                    if (typeof friendsService === "undefined" || !friendsService)
                        return 0
                    return friendsService.playersOfGame(modelData.id).length
                }
                onClicked: home.library.selectRequested(modelData.id)
            }

            Text {
                objectName: "emptyLibraryText"
                anchors.centerIn: parent
                visible: home.library.games.length === 0
                textFormat: Text.PlainText
                text: qsTranslate("LibraryView", "Your library is empty.")
                font.pixelSize: Theme.fontSizeLarge
                color: Theme.textMuted
            }
        }
    }
}
