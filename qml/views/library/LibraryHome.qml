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
                text: home.library.gameCount === 1
                      ? qsTranslate("LibraryView", "1 game")
                      : qsTranslate("LibraryView", "%1 games").arg(home.library.gameCount)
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
            // Tiles that scroll out are reused for those that scroll in, and none
            // are made ahead: a keystroke builds only what shows.
            reuseItems: true
            cacheBuffer: 0
            // The games of the current search.
            model: home.library.rowModel.matches

            delegate: GameCard {
                required property int gameId
                required property var game
                // One look at the install state serves both lines of the tile.
                readonly property var local: home.library.localState(gameId)

                width: 220
                height: 300
                title: game.title ? String(game.title) : qsTranslate("LibraryView", "Unknown")
                installed: local.installed === true
                version: local.version ? local.version
                         : game.installed_version ? String(game.installed_version)
                         : game.version ? String(game.version) : ""
                friendsPlaying: {
                    void home.library.presenceCounter
                    if (typeof friendsService === "undefined" || !friendsService)
                        return 0
                    return friendsService.playersOfGame(gameId).length
                }
                onClicked: home.library.selectRequested(gameId)
            }

            Text {
                objectName: "emptyLibraryText"
                anchors.centerIn: parent
                visible: home.library.gameCount === 0
                textFormat: Text.PlainText
                text: qsTranslate("LibraryView", "Your library is empty.")
                font.pixelSize: Theme.fontSizeLarge
                color: Theme.textMuted
            }
        }
    }
}
