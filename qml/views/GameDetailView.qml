import QtQuick
import QuarnsLauncher
import "library/LibraryRules.js" as Rules

// The page of one owned game: whether and where it is installed, and the
// install, update, verify, play, open-folder and uninstall actions. The
// updater decides what to download; the page starts a chain and moves it on
// (download after the check, install after the downloads) for its game.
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
    property bool downloading: false
    property real downloadProgress: 0.0
    property real bytesReceived: 0
    property real bytesTotal: 0
    property bool downloadPaused: false
    property bool verifying: false
    property string statusMessage: ""
    property bool statusIsError: false
    property var playingFriends: []
    property string installDialogSelectedPath: ""

    // Files are being received (not the check, not the install step): only
    // then can the transfer rate mean anything.
    property bool transferring: false
    // What the last report to the server was about, for its failure text.
    property bool lastReportWasUninstall: false
    // The version of the install marker; empty without one.
    property string markerVersion: ""

    // Offered only when the server's version is newer, by the updater's rule.
    readonly property bool updateAvailable: gameInstalled && gameVersion !== ""
                                            && installedVersion !== ""
                                            && gameUpdater.isNewerVersion(gameVersion,
                                                                          installedVersion)
    readonly property string playerText: {
        const n = playingFriends.length
        if (n === 0)
            return ""
        if (n === 1)
            return qsTr("%1 is playing right now").arg(playingFriends[0].username)
        if (n === 2) {
            // Both names in one pass: a name holding "%1" stays as it is.
            const names = [playingFriends[0].username, playingFriends[1].username]
            return qsTr("%1 and %2 are playing right now").replace(/%([12])/g,
                                                                   (m, i) => names[i - 1])
        }
        return qsTr("%1 and %2 others are playing right now").arg(playingFriends[0].username)
                                                             .arg(n - 1)
    }
    // The measured rate in MB/s; two decimals below 1 MB/s, so a slow but
    // running transfer never reads as 0.
    readonly property string rateText: {
        const rate = meter.bytesPerSecond
        if (rate < 0)
            return ""
        const mb = rate / 1048576
        return qsTr("%1 MB/s").arg(mb.toFixed(mb < 1 ? 2 : 1))
    }
    readonly property alias dialogs: dialogs

    signal localStateChanged()

    color: Theme.background

    function refreshPlayers() {
        playingFriends = typeof friendsService !== "undefined" && friendsService
                         ? friendsService.playersOfGame(gameId) : []
    }

    function formatBytes(n) { return SizeFormat.formatBytes(n) }

    function refreshLocalState() {
        const s = gamesService.localInstall(gameId)
        gameInstalled = s.installed === true
        localPath = s.path || ""
        markerVersion = s.version ? s.version : ""
        installedVersion = markerVersion !== "" ? markerVersion
                                                : (gameInstalled ? serverInstalledVersion : "")
    }

    function resetTransfer() {
        downloadPaused = false
        downloadProgress = 0
        bytesReceived = 0
        bytesTotal = 0
        transferring = false
    }

    function init() {
        statusMessage = ""
        statusIsError = false
        verifying = false
        resetTransfer()
        const stage = gameId > 0 ? gameUpdater.operationStage(gameId) : ""
        downloading = gameId > 0 && (gameUpdater.isBusy(gameId) || stage === "checking"
                                     || stage === "offered" || stage === "downloaded"
                                     || stage === "installing")
        downloadPaused = downloading && gameUpdater.isPaused(gameId)
        refreshLocalState()
        refreshPlayers()
        // A chain of this game that went on while its page was away is
        // continued, so nothing it fetched stays uninstalled.
        if (stage === "offered")
            gameUpdater.downloadUpdate(gameId)
        else if (stage === "downloaded")
            gameUpdater.installGame(gameId)
    }

    function showStatus(text, isError) {
        statusMessage = text
        statusIsError = isError === true
    }

    function promptInstallOrDownload() {
        if (gameInstalled) {
            startDownload(installedVersion)
            return
        }
        installDialogSelectedPath = appConfig.gameInstallDir(gameId)
        dialogs.openInstall()
    }

    function startDownload(fromVersion) {
        showStatus("", false)
        downloading = true
        resetTransfer()
        gameUpdater.checkForUpdate(gameId, fromVersion)
    }

    function verifyFiles() {
        verifying = true
        startDownload("")
    }

    function report(version, folder, uninstall) {
        lastReportWasUninstall = uninstall
        gamesService.setInstallStatus(gameId, version, folder)
    }

    function finishInstall() {
        downloading = false
        downloadPaused = false
        transferring = false
        refreshLocalState()
        showStatus(verifying ? qsTr("Damaged or missing files were replaced.") : "", false)
        verifying = false
        report(installedVersion, localPath, false)
        localStateChanged()
    }

    function finishWithoutDownload() {
        downloading = false
        transferring = false
        const wasInstalled = gameInstalled
        refreshLocalState()
        if (verifying)
            showStatus(qsTr("All files verified - nothing was missing or damaged."), false)
        else if (!wasInstalled && gameInstalled)
            showStatus(qsTr("All files were already there - the game is installed."), false)
        else
            showStatus(qsTr("Already up to date."), false)
        verifying = false
        if (gameInstalled && !wasInstalled) {
            report(installedVersion, localPath, false)
            localStateChanged()
        }
    }

    function confirmInstall() {
        const folder = installDialogSelectedPath.trim()
        if (folder !== "")
            appConfig.setGameInstallDir(gameId, folder)
        dialogs.closeInstall()
        startDownload("")
    }

    function folderChosen(url) {
        const path = appConfig.localPathFromUrl(String(url))
        if (path === "")
            return
        installDialogSelectedPath = Rules.gameFolderFor(path, gameId)
    }

    function play() {
        showStatus("", false)
        const error = gamesService.launchGame(gameId, executablePath)
        if (error !== "")
            showStatus(error, true)
    }

    function openFolder() {
        gamesService.openInstallFolder(gameId)
    }

    function confirmUninstall() {
        dialogs.closeUninstall()
        const errorText = gamesService.uninstallGame(gameId)
        if (errorText !== "") {
            showStatus(errorText, true)
            return
        }
        appConfig.setGameInstallDir(gameId, "")
        report("", "", true)
        refreshLocalState()
        showStatus(qsTr("%1 was uninstalled.").arg(gameTitle), false)
        localStateChanged()
    }

    function pause() {
        gameUpdater.pauseDownload(gameId)
        downloadPaused = true
    }

    function resume() {
        gameUpdater.resumeDownload(gameId)
        downloadPaused = false
    }

    function cancel() {
        gameUpdater.cancelDownload(gameId)
        downloading = false
        downloadPaused = false
        verifying = false
        transferring = false
    }

    onGameIdChanged: init()
    // A new game's record may arrive after its id: the fallback follows it.
    onServerInstalledVersionChanged: installedVersion = markerVersion !== ""
                                                        ? markerVersion
                                                        : (gameInstalled ? serverInstalledVersion : "")
    Component.onCompleted: init()

    TransferRateMeter {
        id: meter
        running: gamePage.downloading && !gamePage.downloadPaused && gamePage.transferring
    }

    Connections {
        target: typeof friendsService !== "undefined" ? friendsService : null
        function onPresenceChanged() { gamePage.refreshPlayers() }
    }

    Connections {
        target: gameUpdater
        function onUpdateAvailable(id, version, size) {
            if (id !== gamePage.gameId)
                return
            gamePage.bytesTotal = size
            gameUpdater.downloadUpdate(id)
        }
        function onNoUpdateAvailable(id) {
            if (id === gamePage.gameId)
                gamePage.finishWithoutDownload()
        }
        function onDownloadProgress(id, received, total) {
            if (id !== gamePage.gameId)
                return
            gamePage.downloading = true
            gamePage.transferring = true
            gamePage.bytesReceived = received
            gamePage.bytesTotal = total
            gamePage.downloadProgress = total > 0 ? received / total : 0
            meter.addBytes(received)
        }
        function onDownloadComplete(id, folder) {
            if (id !== gamePage.gameId)
                return
            gamePage.transferring = false
            gameUpdater.installGame(id)
        }
        function onInstallProgress(id, percent) {
            if (id !== gamePage.gameId)
                return
            gamePage.transferring = false
            gamePage.downloadProgress = percent / 100
        }
        function onInstallComplete(id) {
            if (id === gamePage.gameId)
                gamePage.finishInstall()
        }
        function onError(id, message) {
            if (id !== gamePage.gameId)
                return
            gamePage.downloading = false
            gamePage.downloadPaused = false
            gamePage.verifying = false
            gamePage.transferring = false
            gamePage.showStatus(message, true)
        }
    }

    Connections {
        target: gamesService
        function onInstallStatusUpdateFailed(id, message) {
            if (id !== gamePage.gameId)
                return
            gamePage.showStatus(gamePage.lastReportWasUninstall
                            ? qsTr("Uninstalled, but the server wasn't updated: %1").arg(message)
                            : qsTr("Installed, but the server wasn't updated: %1").arg(message),
                            true)
        }
    }

    GamePageLayout {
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
