import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "LibraryRules.js" as Rules

// The library's home page: the number of owned games and the games of the
// current search as tiles. A tile's click chooses its game; from the search,
// the keyboard comes to the tiles (arrows move, Return opens, Up from the
// first row or Escape goes back to the search).
Item {
    id: home

    required property Item library

    readonly property alias grid: gameGrid

    // The first tile becomes the keyboard's.
    function focusFirstTile() {
        if (gameGrid.count === 0)
            return
        gameGrid.currentIndex = 0
        gameGrid.positionViewAtBeginning()
        gameGrid.forceActiveFocus()
    }

    function openCurrentTile() {
        home.library.openByKeyboard(home.library.rowModel.matches.gameIdAt(gameGrid.currentIndex))
    }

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
                // While a search hides some games, the tiles' number beside
                // the library's, so the count agrees with what is shown.
                readonly property int shown: home.library.rowModel.matches.count
                text: home.library.filter.trim() !== "" && shown !== home.library.gameCount
                      ? qsTranslate("LibraryView", "%1 of %2 games").arg(shown)
                                                                     .arg(home.library.gameCount)
                      : home.library.gameCount === 1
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
            keyNavigationEnabled: true
            currentIndex: -1
            readonly property int columns: Math.max(1, Math.floor(width / cellWidth))

            Keys.onReturnPressed: home.openCurrentTile()
            Keys.onEnterPressed: home.openCurrentTile()
            Keys.onSpacePressed: home.openCurrentTile()
            Keys.onEscapePressed: home.library.sidebar.searchField.forceActiveFocus()
            Keys.onUpPressed: (event) => {
                if (currentIndex < columns)
                    home.library.sidebar.searchField.forceActiveFocus()
                else
                    event.accepted = false
            }

            delegate: GameCard {
                required property int gameId
                required property var game
                // One look at the install state serves both lines of the tile.
                readonly property var local: home.library.localState(gameId)
                // The game's install job, running or stopped; null without one.
                readonly property QtObject job: (home.library.jobsRevision,
                                                 gameUpdater.job(gameId))

                width: 220
                height: 300
                // The version installed here, as the game page takes it.
                readonly property string installedVersion: local.version ? local.version
                                                           : installed && game.installed_version
                                                           ? String(game.installed_version) : ""

                title: game.title ? String(game.title) : qsTranslate("LibraryView", "Unknown")
                installed: local.installed === true
                // Installed without a version known here: the server's newest
                // says nothing of what the folder holds.
                version: installedVersion !== "" ? installedVersion
                         : !installed && game.version ? String(game.version) : ""
                note: Rules.elsewhereNote(home.library.otherSessionWork[String(gameId)])
                      || Rules.stateNote(local.state)
                // Offered as the game page offers it: a newer version on the
                // server, by the updater's rule.
                newVersion: installed && installedVersion !== "" && game.version
                            && gameUpdater.isNewerVersion(String(game.version), installedVersion)
                            ? String(game.version) : ""
                updateAvailable: newVersion !== ""
                friendsPlaying: {
                    void home.library.presenceCounter
                    if (typeof friendsService === "undefined" || !friendsService)
                        return 0
                    return friendsService.playersOfGame(gameId).length
                }
                activity: Rules.activityText(job, installed)
                activityProgress: job !== null ? job.progress : 0
                activityPaused: job !== null && job.active && job.paused
                running: gamesService.runningGameIds.indexOf(gameId) >= 0
                         || gamesService.otherSessionGameIds.indexOf(gameId) >= 0
                keyboardCurrent: GridView.isCurrentItem && gameGrid.activeFocus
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
