import QtQuick
import QuarnsLauncher

// The page of one owned game: whether and where it is installed, and the
// install, update, verify, play, open-folder and uninstall actions. An
// install, update or verification is a job of the updater that runs to its
// end without the page; the page shows the game's job, follows the job's own
// signals and passes on the user's choices.
Rectangle {
    id: gamePage

    property int gameId: 0
    property string gameTitle: qsTr("Game Title")
    property string gameDescription: ""
    property string gameVersion: ""
    property string serverInstalledVersion: ""
    property string executablePath: ""

    property bool gameInstalled: false
    property string installedVersion: ""
    property string localPath: ""
    // Where localPath leads when it is a link (an uninstall removes only
    // the link); empty otherwise.
    property string linkTarget: ""
    property string statusMessage: ""
    property bool statusIsError: false
    property alias playingFriends: players.friends
    property string installDialogSelectedPath: ""

    // The game's install job (GameInstallJob), running or stopped; null
    // without one. A job that ended stays here until the page has shown how
    // it ended (the updater lets it go as it ends).
    property QtObject job: null
    // The job whose end the page has shown.
    property QtObject endShown: null
    readonly property bool downloading: job !== null && job.running
    readonly property bool downloadPaused: downloading && job.paused
    readonly property real downloadProgress: job !== null ? job.progress : 0
    readonly property real bytesReceived: job !== null ? job.bytesReceived : 0
    readonly property real bytesTotal: job !== null ? job.bytesTotal : 0
    // Files are being received (not the check, not the install step): only
    // then can the transfer rate mean anything.
    readonly property bool transferring: downloading && job.transferring
    // The manifest is asked for or the folder compared with it: nothing to
    // count yet.
    readonly property bool checking: downloading && job.stage === "checking"
    // The last job shown was a verification (kept after it ended, for its
    // result text).
    property bool verifying: false
    // Every game the launcher started is guarded until its own process ends.
    readonly property bool gameRunning: gameId > 0
                                        && (gamesService.runningGameIds.indexOf(gameId) >= 0
                                            || gamesService.otherSessionGameIds.indexOf(gameId) >= 0)
    // What the last job was started with, for "Try again".
    property var lastStart: null
    // The last job failed and may be started again.
    property bool retryOffered: false
    // What the last report to the server was about, for its failure text.
    property bool lastReportWasUninstall: false
    // The version of the install marker; empty without one.
    property string markerVersion: ""
    // An update stopped before its end (the launcher was killed, the
    // download failed or was cancelled): some files are of the installed
    // version, others of updatingTo. The update is offered first, and PLAY
    // asks before it starts such a game.
    property bool updateUnfinished: false
    property string updatingTo: ""
    // The status line holds a refusal because the game runs (or says that
    // it runs already): it goes when the game ends.
    property bool statusFromRunningGame: false
    // The game's folder is being deleted (an uninstall, or what an
    // unfinished first installation left); nothing else starts meanwhile.
    readonly property bool uninstalling: gameId > 0
                                         && (uninstall.revision, gamesService.isUninstalling(gameId))
    // An uninstall stopped before its end (killed, failed, signed out): the
    // game cannot be played, and finishing deletes the rest.
    property bool uninstallUnfinished: false
    // That stopped uninstall was "Remove files" of what an unfinished first
    // installation left: the game was never installed there.
    property bool removeFilesUnfinished: false
    // A first installation stopped before its end: its files are there but
    // the game is not installed. Install continues it; "Remove files"
    // deletes what it left.
    property bool installUnfinished: false
    // The game shares its folder with files of the user's: an uninstall
    // takes only the game's.
    property bool sharedFolder: false
    // The last check of the files stopped before its end.
    property bool checkUnfinished: false
    // Files of the player's that stand in place of the game's, kept when a
    // check or an update asked: how many, and some of their names.
    property int keptCount: 0
    property string keptNames: ""
    // What the user's launcher in another login session does with the game
    // now ("install", "update", "verify", "uninstall", "removeFiles",
    // "start", "other"; "" for nothing), and that in the player's words.
    // The game's lock, which it holds, refuses every action here but "Open
    // folder", so none is offered meanwhile.
    property string otherSession: ""
    property string otherSessionText: ""
    // The note is the service's text: it is read again in a new language.
    readonly property string shownLanguage: Qt.uiLanguage

    // Offered only when the server's version is newer, by the updater's rule.
    readonly property bool updateAvailable: gameInstalled && gameVersion !== ""
                                            && installedVersion !== ""
                                            && gameUpdater.isNewerVersion(gameVersion,
                                                                          installedVersion)
    readonly property alias playerText: players.text
    // The measured rate ("3 kB/s", "2.5 MB/s"); empty while there is no
    // honest figure.
    readonly property string rateText: SizeFormat.rate(meter.bytesPerSecond)
    readonly property alias dialogs: dialogs

    signal localStateChanged()
    // What the page read from the disk (GamesService::localInstall), so the
    // library's lists can follow where they know otherwise.
    signal localStateRead(var state)

    color: Theme.background

    function formatBytes(n) { return SizeFormat.size(n) }

    function refreshLocalState() {
        const s = gamesService.localInstall(gameId)
        gameInstalled = s.installed === true
        localPath = s.path || ""
        linkTarget = s.linkTarget || ""
        markerVersion = s.version ? s.version : ""
        installedVersion = markerVersion !== "" ? markerVersion
                                                : (gameInstalled ? serverInstalledVersion : "")
        updateUnfinished = gameInstalled && s.updateUnfinished === true
        updatingTo = updateUnfinished && s.updatingTo ? s.updatingTo : ""
        uninstallUnfinished = s.uninstallUnfinished === true
        removeFilesUnfinished = s.removeFilesUnfinished === true
        installUnfinished = s.installUnfinished === true
        sharedFolder = s.shared === true
        checkUnfinished = s.checkUnfinished === true
        keptCount = s.keptCount ? s.keptCount : 0
        keptNames = s.kept || ""
        otherSession = s.otherSession ? s.otherSession : ""
        otherSessionText = s.otherSessionText ? s.otherSessionText : ""
        if (gameId > 0)
            localStateRead(s)
        answers.read(s)
    }

    // What the page shows of the game now, which an answer carries.
    function askedState() { return answers.current() }

    function init() {
        statusMessage = ""
        statusIsError = false
        statusFromRunningGame = false
        retryOffered = false
        lastStart = null
        verifying = false
        jobs.refreshJob()
        refreshLocalState()
        players.refresh()
    }

    function showStatus(text, isError) {
        statusMessage = text
        statusIsError = isError === true
        statusFromRunningGame = false
        if (!statusIsError)
            retryOffered = false
    }

    // The game ended: a line that said it runs is over. Where "Try again"
    // was offered, the line says that it works now.
    function gameEnded() {
        if (!statusFromRunningGame)
            return
        statusFromRunningGame = false
        if (retryOffered && lastStart !== null) {
            statusMessage = qsTr("%1 has ended - you can try again now.").arg(gameTitle)
            statusIsError = false
        } else {
            showStatus("", false)
        }
    }

    // Starts a job as described by `start` ({ verify } or { folder, version }),
    // on the state `asked` ({ state, version }; else as the page shows it now).
    function run(start, asked) {
        const on = asked ? asked : answers.current()
        showStatus("", false)
        retryOffered = false
        lastStart = start
        const started = start.verify ? gameUpdater.verify(gameId, on.state, on.version)
                                     : gameUpdater.install(gameId, start.folder, start.version,
                                                           on.state, on.version)
        if (started === null && gameUpdater.startRefusal(gameId) !== "") {
            fail(gameUpdater.startRefusal(gameId))
            statusFromRunningGame = gameRunning
        }
        jobs.refreshJob()
    }

    function fail(message) {
        verifying = false
        showStatus(message, true)
        retryOffered = lastStart !== null
        // A stopped installation may have taken its files away again.
        refreshLocalState()
        localStateChanged()
    }

    function retry() {
        if (lastStart !== null)
            run(lastStart)
    }

    function promptInstallOrDownload() {
        if (gameInstalled) {
            startDownload(installedVersion)
            return
        }
        // Where the files of the stopped installation are, which it fetches
        // no second time.
        if (installUnfinished) {
            run({ "folder": localPath, "version": "" })
            return
        }
        installDialogSelectedPath = appConfig.gameInstallDir(gameId)
        dialogs.openInstall()
    }

    // An install into the folder last chosen on this page (else the game's
    // folder), or an update from fromVersion.
    function startDownload(fromVersion) {
        const folder = lastStart !== null && lastStart.folder ? lastStart.folder
                                                               : appConfig.gameInstallDir(gameId)
        run({ "folder": folder, "version": fromVersion })
    }

    function verifyFiles() {
        run({ "verify": true })
    }

    // An update that stopped halfway is finished by comparing every file
    // with the server's list: the newer version when the server has one,
    // else the installed version's files are checked.
    function finishUpdate() {
        if (updateAvailable)
            startDownload("")
        else
            verifyFiles()
    }

    // The chosen folder goes into the settings only once the game is
    // installed there.
    function confirmInstall() {
        const folder = installDialogSelectedPath.trim()
        // Not into someone else's files: the popup says why and stays.
        if (folder !== "" && gamesService.installFolderRefusal(gameId, folder) !== "") {
            dialogs.checkFolder()
            return
        }
        // On the state the popup was opened on.
        const asked = answers.takeFrom(dialogs.installDialog)
        dialogs.closeInstall()
        run({ "folder": folder !== "" ? folder : appConfig.gameInstallDir(gameId), "version": "" },
            asked)
    }

    function play() {
        if (uninstalling || uninstallUnfinished || installUnfinished)
            return
        if (gameRunning) {
            showStatus(qsTr("%1 is already running.").arg(gameTitle), false)
            statusFromRunningGame = true
            return
        }
        // Half of its files new, half old: the player decides.
        if (updateUnfinished) {
            dialogs.openPlayUnfinished()
            return
        }
        launch()
    }

    function launch() {
        showStatus("", false)
        const error = gamesService.launchGame(gameId, executablePath)
        if (error !== "") {
            showStatus(error, true)
            // A start file that is gone may mean the whole folder is.
            refreshLocalState()
        }
    }

    function openFolder() {
        if (!gamesService.openInstallFolder(gameId))
            refreshLocalState()
    }

    // The uninstall question's answer; also finishes an uninstall that
    // stopped and removes what an unfinished installation left.
    // It acts on the state the question was opened on.
    function confirmUninstall() {
        const asked = answers.takeFrom(dialogs.uninstallDialog)
        dialogs.closeUninstall()
        uninstall.start(asked)
    }

    function pause() {
        if (job !== null)
            job.pause()
    }

    function resume() {
        if (job !== null)
            job.resume()
    }

    function cancel() {
        if (job !== null)
            job.cancel()
        refreshLocalState()
        localStateChanged()
    }

    // The bar's cancel button. What a download has received is lost with
    // it, so the page asks first; a check that has downloaded nothing yet
    // stops at once.
    function askCancel() {
        if (job === null)
            return
        if (checking)
            cancel()
        else
            dialogs.openCancelDownload()
    }

    // A job that ends by itself leaves nothing to cancel. What it did shows
    // as it stops: an installation reads installed in the same step as it
    // stops installing.
    onDownloadingChanged: {
        if (downloading)
            return
        dialogs.closeCancelDownload()
        refreshLocalState()
    }

    onGameIdChanged: init()
    onShownLanguageChanged: if (otherSession !== "") refreshLocalState()
    onGameRunningChanged: if (!gameRunning) gameEnded()
    // A new game's record may arrive after its id: the fallback follows it.
    onServerInstalledVersionChanged: installedVersion = markerVersion !== ""
                                                        ? markerVersion
                                                        : (gameInstalled ? serverInstalledVersion : "")
    Component.onCompleted: init()

    GameUninstall {
        id: uninstall
        page: gamePage
    }

    GameAnswers {
        id: answers
        page: gamePage
    }

    TransferRateMeter {
        id: meter
        running: gamePage.downloading && !gamePage.downloadPaused && gamePage.transferring
    }

    GameJobFollow {
        id: jobs
        page: gamePage
        meter: meter
    }

    GamePlayers {
        id: players
        gameId: gamePage.gameId
    }

    Connections {
        target: gamesService
        // The launcher in another session began, changed or ended its work:
        // what it did to the folder shows, with what may be done now, and
        // this launcher's last result line, which no longer speaks of the
        // game as it is then, goes.
        function onOtherSessionWorkChanged() {
            const before = JSON.stringify(answers.current())
            const line = gamePage.statusMessage
            gamePage.refreshLocalState()
            if (JSON.stringify(answers.current()) !== before && gamePage.statusMessage === line
                    && !gamePage.downloading)
                gamePage.showStatus("", false)
        }
        // Also work there that was over before this launcher looked (this
        // launcher's own locks come here too, so its result line stays).
        function onLocalStatesChanged() { gamePage.refreshLocalState() }
        function onInstallStatusUpdateFailed(id, message) {
            if (id !== gamePage.gameId)
                return
            gamePage.showStatus(gamePage.lastReportWasUninstall
                            ? qsTr("Uninstalled, but the server wasn't updated: %1").arg(message)
                            : qsTr("Installed, but the server wasn't updated: %1").arg(message),
                            true)
        }
    }

    // The keyboard opened the page: its main button takes the focus.
    function focusMainAction() { pageLayout.focusMainAction() }

    GamePageLayout {
        id: pageLayout
        anchors.fill: parent
        page: gamePage
        rateText: gamePage.rateText
    }

    GamePageDialogs {
        id: dialogs
        anchors.fill: parent
        page: gamePage
    }
}
