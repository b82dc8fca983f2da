import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// The page of the "servers" tab: the maker's community game servers as
// poster tiles or banner rows, with the status, players and wipe age the web
// service reports and the ping this computer measures itself. The page
// loads the list once it is built, gives up waiting after a while, and
// while it is shown and the launcher is active measures pings and reloads
// silently. Joining hands a server's connect link to the desktop.
Rectangle {
    id: view

    // The servers of the last list delivered, in the server's order, as the
    // service's rows (count, get(row), recordOf(id)): the page reads them
    // there rather than turning every list into a script array.
    readonly property var serverList: gamesService.serverModel
    readonly property int serverCount: serverList.count
    readonly property int onlineCount: serverList.onlineCount
    property string loadState: "loading"
    // The failure text of the error screen: the service's text, or the
    // view's own give-up text, which follows the interface language.
    property string loadFailure: ""
    property bool loadTimedOut: false
    readonly property string loadError: loadTimedOut ? qsTr("The server did not respond.")
                                                     : loadFailure
    property string activeGamePathPickerKey: ""
    property string activeGamePathPickerTitle: ""
    // The outcome of the last join, kept as what happened rather than as a
    // translated text: { kind, title, scheme } or null.
    property var joinOutcome: null
    readonly property string statusMessage: describeJoin(joinOutcome)
    readonly property bool tileMode: appConfig.serversView !== "list"

    // Times and the activity test are properties so tests can shorten and
    // drive them.
    property int waitInterval: 20000
    property int pingInterval: 30000
    property int reloadInterval: 60000
    property bool applicationActive: Qt.application.state === Qt.ApplicationActive
    property var clock: () => Date.now()
    property string imageStore: Links.serverImages
    property string accountSite: Links.accountSite

    readonly property bool polling: visible && loadState === "ready" && applicationActive
    readonly property alias details: detailsPopup
    readonly property alias extGameFolderBrowser: folderDialog

    color: Theme.background

    function reload(still) {
        if (!still) {
            loadState = "loading"
            loadFailure = ""
            loadTimedOut = false
            joinOutcome = null
            waitTimer.restart()
        }
        gamesService.fetchServers()
    }

    function statusColor(status) { return Theme[Helpers.statusColorKey(status)] }
    function statusText(status) { return Helpers.statusText(status) }
    function imageUrl(u) { return Helpers.imageUrl(u, imageStore) }
    function pingValue(server) {
        return Helpers.pingValue(view.serverList.pingOf(Helpers.text(server ? server.id : "")))
    }
    function pingText(server) { return Helpers.pingText(!!server && typeof server.ping === "object" && server.ping !== null, pingValue(server)) }
    function pingLevel(server) { return Helpers.pingLevel(pingValue(server)) }
    function pingColor(server) { return Theme[Helpers.pingColorKey(pingLevel(server))] }
    function playerText(server) { return Helpers.playerText(server.players, server.maxPlayers) }
    function playerRatio(server) { return Helpers.playerRatio(server.players, server.maxPlayers) }
    function wipeText(server) { return Helpers.wipeText(server.wipeAt, clock()) }
    function canConnect(server) { return Helpers.canConnect(server) }

    function connectToServer(server) {
        const title = Helpers.text(server.title)
        const link = Helpers.text(server.connectUrl)
        if (link === "") {
            joinOutcome = { kind: "noAddress", title: title }
            return
        }
        if (!safeUrl.isConnectLink(link)) {
            joinOutcome = { kind: "refused", title: title }
            return
        }
        joinOutcome = { kind: "connecting", title: title }
        if (!safeUrl.openConnectLink(link))
            joinOutcome = { kind: "noProgram", title: title, scheme: Helpers.linkScheme(link) }
    }

    function describeJoin(outcome) {
        if (!outcome)
            return ""
        switch (outcome.kind) {
        case "noAddress":
            return qsTr("No connect address is set for %1.").arg(outcome.title)
        case "refused":
            return qsTr("The connect address of %1 is not opened for security reasons. Please report this to support.").arg(outcome.title)
        case "connecting":
            return qsTr("Connecting to %1 …").arg(outcome.title)
        case "noProgram":
            return qsTr("No program found for \"%1\". Is the game or TeamSpeak installed?").arg(outcome.scheme)
        }
        return ""
    }

    // The folder the player accepted in the folder dialog.
    function acceptGameFolder(folderUrl) {
        const path = appConfig.localPathFromUrl(String(folderUrl))
        if (path !== "" && activeGamePathPickerKey !== "")
            appConfig.setExternalGamePath(activeGamePathPickerKey, path)
    }

    function openGameFolderPicker(gameKey, title, currentPath) {
        activeGamePathPickerKey = gameKey
        activeGamePathPickerTitle = title
        folderDialog.open(currentPath)
    }

    // A new list's ping round starts once the frame showing the list is
    // drawn: a long list's lookups and first results would otherwise hold
    // that frame back. Without a window to draw in, it starts at once.
    property bool pingAwaitsFrame: false
    function pingAfterNextFrame() {
        if (view.Window.window && view.Window.window.visible) {
            pingAwaitsFrame = true
            view.Window.window.update()
            pingFrameFallback.restart()
        } else {
            gamesService.pingServers()
        }
    }
    function startAwaitedPing() {
        if (!pingAwaitsFrame)
            return
        pingAwaitsFrame = false
        pingFrameFallback.stop()
        gamesService.pingServers()
    }
    Connections {
        target: view.Window.window
        enabled: view.pingAwaitsFrame
        // Emitted on the GUI thread as a frame begins; the call queued here
        // runs once that frame is synchronised and drawn.
        function onAfterAnimating() { Qt.callLater(view.startAwaitedPing) }
    }
    // A hidden or minimised window may draw no frame.
    Timer {
        id: pingFrameFallback
        interval: 250
        onTriggered: view.startAwaitedPing()
    }

    Component.onCompleted: reload(false)

    onVisibleChanged: {
        if (visible && loadState === "ready")
            gamesService.pingServers()
    }

    Connections {
        target: view.serverList

        function onDelivered() {
            waitTimer.stop()
            view.loadState = view.serverList.count > 0 ? "ready" : "empty"
            view.pingAfterNextFrame()
            // Two records without an id are not the same server.
            const shownId = Helpers.text(detailsPopup.server ? detailsPopup.server.id : "")
            if (detailsPopup.opened && shownId !== "") {
                const record = view.serverList.recordOf(shownId)
                if (record.id !== undefined)
                    detailsPopup.server = record
            }
        }
    }

    Connections {
        target: gamesService

        function onServersFailed(message) {
            waitTimer.stop()
            if (view.loadState === "ready")
                return
            view.loadTimedOut = false
            view.loadFailure = message
            view.loadState = "error"
        }
    }

    Timer {
        id: waitTimer
        objectName: "waitTimer"
        interval: view.waitInterval
        onTriggered: {
            if (view.loadState === "loading") {
                view.loadFailure = ""
                view.loadTimedOut = true
                view.loadState = "error"
            }
        }
    }

    Timer {
        objectName: "pingTimer"
        interval: view.pingInterval
        repeat: true
        running: view.polling
        onTriggered: gamesService.pingServers()
    }

    Timer {
        objectName: "reloadTimer"
        interval: view.reloadInterval
        repeat: true
        running: view.polling
        onTriggered: view.reload(true)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacing

        ServerHead {
            Layout.fillWidth: true
            // A narrow page keeps its grid as wide as the page.
            Layout.minimumWidth: 0
            loadState: view.loadState
            serverCount: view.serverCount
            onlineCount: view.onlineCount
            tileMode: view.tileMode
            onModePicked: (mode) => appConfig.serversView = mode
            onRefreshRequested: view.reload(false)
        }

        Text {
            objectName: "statusLine"
            Layout.fillWidth: true
            visible: view.statusMessage !== ""
            text: view.statusMessage
            textFormat: Text.PlainText
            // A server's long title takes no more of the page than this.
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.warning
        }

        // The load-state screen, the tiles and the list share one place,
        // laid out whichever of them shows: a view gets its list at its
        // final size, and builds only the delegates that size holds. The
        // chosen view stays shown, empty, under the load-state screen: one
        // shown as the list arrives would have the renderer walk every new
        // delegate's nodes again in the first frame.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ServerTiles {
                id: tileView
                objectName: "tileView"
                anchors.fill: parent
                visible: view.tileMode
                // Only the chosen mode builds delegates; a hidden tab keeps them.
                model: view.loadState === "ready" && view.tileMode ? view.serverList : null
                imageStore: view.imageStore
                clock: view.clock
                onConnectRequested: (server) => view.connectToServer(server)
                onDetailsRequested: (server) => detailsPopup.openFor(server)
            }

            ServerRows {
                id: listView
                objectName: "listView"
                anchors.fill: parent
                visible: !view.tileMode
                model: view.loadState === "ready" && !view.tileMode ? view.serverList : null
                imageStore: view.imageStore
                clock: view.clock
                onConnectRequested: (server) => view.connectToServer(server)
                onDetailsRequested: (server) => detailsPopup.openFor(server)
            }

            ServerLoadState {
                anchors.fill: parent
                visible: view.loadState !== "ready"
                loadState: view.loadState
                loadError: view.loadError
                onReloadRequested: view.reload(false)
            }
        }
    }

    ServerBlocks.PlayerIconPreload {
        objectName: "playerIconPreload"
    }

    ServerDetailsPopup {
        id: detailsPopup
        page: view
        imageStore: view.imageStore
        accountSite: view.accountSite
        clock: view.clock
        onConnectRequested: (server) => view.connectToServer(server)
        onFolderRequested: (gameKey, title, currentPath) =>
                           view.openGameFolderPicker(gameKey, title, currentPath)
    }

    FolderPicker {
        id: folderDialog
        title: qsTr("Choose the install folder for %1").arg(view.activeGamePathPickerTitle)
        onChosen: (folder) => view.acceptGameFolder(folder)
    }
}
