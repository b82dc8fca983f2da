import QtQuick
import QuarnsLauncher

// Runs the verified launcher update, which ends the launcher at once. While
// a game installs, updates, is checked or uninstalled it first says that
// this stops (and that games in play run on) and asks; otherwise it goes
// ahead without a question.
ConfirmDialog {
    id: dialog

    // What a confirmation goes on with; kept until the next ask().
    property var pendingAction: null
    // The services asked what the restart stops; null for none.
    property var updater: typeof gameUpdater !== "undefined" ? gameUpdater : null
    property var games: typeof gamesService !== "undefined" ? gamesService : null

    // `action` defaults to running the installer.
    function ask(action) {
        pendingAction = action || function () { autoUpdater.installAndRestart() }
        const installs = StoppedWork.installsLine(updater, games, true)
        const uninstalls = StoppedWork.uninstallsLine(games)
        if (installs === "" && uninstalls === "") {
            pendingAction()
            return
        }
        text = [qsTr("The launcher closes to install the update."), installs, uninstalls,
                StoppedWork.runningGamesLine(games)].filter(line => line !== "").join("\n\n")
        open()
    }

    title: qsTr("Restart now?")
    confirmText: qsTr("Restart now")
    onConfirmed: {
        if (pendingAction)
            pendingAction()
    }
}
