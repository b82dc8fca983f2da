import QtQuick
import QuarnsLauncher

// The game page's uninstall: the question's answer starts it (or finishes
// one that stopped, or removes what an unfinished installation left), the
// games service deletes the files on a thread of its own while the window
// stays live, and its end comes back here as a line for the player.
Item {
    id: uninstall

    required property Item page
    // Counts the service's uninstalls coming and going, so the page asks
    // again whether its game's runs.
    property int revision: 0
    // The game whose running removal takes what an unfinished installation
    // left (0 for none): its end says so.
    property int leftoversOf: 0

    // `asked`: what the question showed ({ state, version }); the service
    // deletes nothing where the game is no longer so.
    function start(asked) {
        const p = page
        leftoversOf = asked.state === "installUnfinished" || asked.state === "removeFilesUnfinished"
                      ? p.gameId : 0
        // The server hears of it once the folder is gone.
        p.lastReportWasUninstall = true
        const refusal = gamesService.uninstallGame(p.gameId, asked.state, asked.version)
        if (refusal !== "") {
            leftoversOf = 0
            p.showStatus(refusal, true)
            p.statusFromRunningGame = p.gameRunning
            // The game may have changed: the page shows it as it is now.
            p.refreshLocalState()
            p.localStateChanged()
            return
        }
        // With nothing to delete it has ended already, and said so.
        if (gamesService.isUninstalling(p.gameId))
            p.showStatus("", false)
        p.refreshLocalState()
    }

    function ended(outcome, message) {
        const p = page
        p.refreshLocalState()
        if (outcome === "removed")
            // What stayed (the user's files, a mount, another game's folder)
            // is named after it.
            p.showStatus((leftoversOf === p.gameId
                          ? qsTranslate("GameDetailView", "The files of the unfinished installation were removed.")
                          : qsTranslate("GameDetailView", "%1 was uninstalled.").arg(p.gameTitle))
                         + (message !== "" ? " " + message : ""), false)
        else if (outcome === "link")
            p.showStatus(message, false)
        else if (outcome === "failed" || outcome === "refused")
            p.showStatus(message, true)
        else
            p.showStatus("", false) // stopped: the page says that it did not finish
        if (leftoversOf === p.gameId)
            leftoversOf = 0
        p.localStateChanged()
    }

    Connections {
        target: gamesService
        function onUninstallsChanged() { uninstall.revision += 1 }
        function onUninstallEnded(gameId, outcome, message) {
            if (gameId === uninstall.page.gameId)
                uninstall.ended(outcome, message)
        }
    }
}
