import QtQuick
import QuarnsLauncher

// The game page's side of the game's install job: which job the page shows,
// the job's own signals, and the line its end leaves.
Item {
    id: follow

    required property Item page
    // Counts what the job has received, for the rate shown.
    required property TransferRateMeter meter

    function refreshJob() {
        const p = page
        const current = p.gameId > 0 ? gameUpdater.job(p.gameId) : null
        if (current === null && p.job !== null && p.job.gameId === p.gameId && !p.job.running
                && p.job !== p.endShown)
            return
        p.job = current
        if (p.job !== null)
            p.verifying = p.job.verifying
        // A question of the job waits for its answer here too.
        if (p.job !== null && p.job.asking)
            p.dialogs.openPlayersFiles()
    }

    // The job's end is read: the page lets go of it.
    function endRead() {
        page.endShown = page.job
        refreshJob()
    }

    // The job told the server itself; the page shows the result.
    function finishInstall() {
        const p = page
        p.lastReportWasUninstall = false
        p.refreshLocalState()
        // Files the player kept are not the game's: they were not replaced.
        p.showStatus(!p.verifying ? ""
                                  : p.keptCount > 0
                                    ? qsTranslate("GameDetailView", "The files you kept stay as they are; the other damaged or missing files were replaced.")
                                    : qsTranslate("GameDetailView", "Damaged or missing files were replaced."), false)
        p.verifying = false
        p.localStateChanged()
    }

    function finishWithoutDownload() {
        const p = page
        p.lastReportWasUninstall = false
        // As it was before the job: the page read the disk again as the job
        // stopped.
        const wasInstalled = !p.job.installsGame
        p.refreshLocalState()
        if (p.verifying)
            p.showStatus(qsTranslate("GameDetailView", "All files verified - nothing was missing or damaged."), false)
        else if (!wasInstalled && p.gameInstalled)
            p.showStatus(qsTranslate("GameDetailView", "All files were already there - the game is installed."), false)
        else
            p.showStatus(qsTranslate("GameDetailView", "Already up to date."), false)
        p.verifying = false
        if (p.gameInstalled && !wasInstalled)
            p.localStateChanged()
    }

    // A job came or went (one of another page's, or started elsewhere).
    Connections {
        target: gameUpdater
        function onJobsChanged() { follow.refreshJob() }
    }

    Connections {
        target: follow.page.job
        function onUpToDate() {
            follow.finishWithoutDownload()
            follow.endRead()
        }
        function onProgressChanged() {
            if (follow.page.job.stage === "downloading")
                follow.meter.addBytes(follow.page.job.bytesReceived)
        }
        function onInstalled() {
            follow.finishInstall()
            follow.endRead()
        }
        function onFailed(message) {
            follow.page.fail(message)
            follow.endRead()
        }
        function onCancelled() { follow.endRead() }
        function onAskingAboutPlayersFiles() { follow.page.dialogs.openPlayersFiles() }
        // A stopped update may take its mark away once its last file is
        // dealt with.
        function onStateChanged() {
            if (!follow.page.downloading)
                follow.page.refreshLocalState()
        }
    }
}
