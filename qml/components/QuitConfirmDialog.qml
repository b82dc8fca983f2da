import QtQuick
import QuarnsLauncher

// Quits as Log out signs out: at once when that stops nothing, otherwise
// after saying what stops (installs, updates, file checks and uninstalls
// under way) and that games in play run on. SIGTERM and the installer's
// quit request do not come here: they end the launcher at once.
ConfirmDialog {
    id: dialog

    // The services asked what quitting stops; null for none.
    property var updater: typeof gameUpdater !== "undefined" ? gameUpdater : null
    property var games: typeof gamesService !== "undefined" ? gamesService : null

    // Quitting goes ahead (at once, or confirmed).
    signal quitAccepted()

    // True when it asks, so the quit waits for the answer.
    function ask() {
        const installs = StoppedWork.installsLine(updater, games, true)
        const uninstalls = StoppedWork.uninstallsLine(games)
        if (installs === "" && uninstalls === "") {
            quitAccepted()
            return false
        }
        text = [installs, uninstalls, StoppedWork.runningGamesLine(games)].filter(line => line !== "").join("\n\n")
        open()
        return true
    }

    title: qsTr("Quit?")
    confirmText: qsTr("Quit")
    onConfirmed: quitAccepted()
}
