import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The Library tab: the owned games in a sidebar grouped by the user's own
// categories and by install state, and beside it the home page of tiles or
// the chosen game's page. The main window owns the choice of game (its
// history moves between games); the view reports clicks by selectRequested
// and shows the selectedGameId it is given.
Rectangle {
    id: view

    // How many games are owned; the games themselves are the row model's,
    // taken from the service's lists.
    readonly property int gameCount: rowModel.gameCount
    property int selectedGameId: 0
    property string filter: ""
    // Counters that make bindings ask the disk, and the friends list, again.
    property int localRevision: 0
    property int presenceCounter: 0
    // Counts the updater's changes of jobs, so the tiles ask for theirs again.
    property int jobsRevision: 0
    // Game id -> fraction received; replaced whole (setProgress).
    property var progressById: ({})
    // Game id -> what the user's launcher in another login session does
    // with it ("install", "uninstall", ...), as the games service follows it.
    readonly property var otherSessionWork: gamesService.otherSessionWork !== undefined
                                            ? gamesService.otherSessionWork : ({})
    // Group key -> true for a collapsed group; replaced whole (toggleGroup).
    property var collapsed: ({})

    signal selectRequested(int gameId)

    // The record of the chosen game; null for none (or one not owned).
    readonly property var selectedGame: {
        void rowModel.gameCount // asked again for every new list of games
        return selectedGameId !== 0 ? rowModel.recordOf(selectedGameId) : null
    }
    readonly property var categories: typeof categoriesService !== "undefined" && categoriesService
                                      ? categoriesService.categories : []
    // The sidebar's rows and the home page's games (`rowModel.matches`);
    // `groups` lists the sidebar's groups (key, categoryId, name, title,
    // games) when asked.
    readonly property alias rowModel: rowModel
    property alias groups: rowModel.groups

    // The category menus, the name dialog and what waits for a new category.
    readonly property alias menus: menus
    readonly property alias sidebar: sidebar
    readonly property alias home: home

    color: Theme.background

    // The game's install state on this computer, read from the disk once
    // per game and revision: a search keystroke over thousands of games asks
    // no folder twice, and every increment of localRevision reads afresh.
    // The cache object is changed in place, so filling it notifies nothing.
    readonly property var localCache: ({ "revision": -1, "known": ({}) })
    function localState(gameId) {
        const revision = localRevision
        const cache = localCache
        if (cache.revision !== revision) {
            cache.revision = revision
            cache.known = {}
        }
        if (cache.known[gameId] === undefined)
            cache.known[gameId] = gamesService.localInstall(gameId)
        return cache.known[gameId]
    }

    // What a game's page read from the disk. Where the lists know otherwise
    // (the folder was deleted or changed outside the launcher), every list
    // reads again.
    function noteLocalState(gameId, state) {
        const known = localState(gameId)
        if (known.installed !== state.installed || known.version !== state.version
                || known.state !== state.state
                || rowModel.isInstalled(gameId) !== (state.installed === true))
            localRevision += 1
    }

    function setProgress(gameId, value) {
        const copy = Object.assign({}, progressById)
        if (value < 0)
            delete copy[gameId]
        else
            copy[gameId] = value
        progressById = copy
    }

    function isOpen(key) {
        return collapsed[key] !== true
    }

    function toggleGroup(key) {
        const copy = Object.assign({}, collapsed)
        copy[key] = isOpen(key)
        collapsed = copy
    }

    // The keyboard's way from the search to a game: Return opens the first
    // match; Down shows the matches as tiles with the first one current.
    function openFirstMatch() {
        openByKeyboard(rowModel.matches.gameIdAt(0))
    }

    // A game opened from the keyboard: once its page shows, its main button
    // takes the focus (the search field or the tile that had it is hidden
    // or no longer where the eye is).
    property int keyboardOpened: 0
    function openByKeyboard(gameId) {
        if (gameId === 0)
            return
        keyboardOpened = gameId
        selectRequested(gameId)
        focusOpenedPage()
    }
    function focusOpenedPage() {
        const page = pageLoader.item
        if (keyboardOpened === 0 || selectedGameId !== keyboardOpened || page === null
                || page.gameId !== keyboardOpened)
            return
        keyboardOpened = 0
        page.focusMainAction()
    }
    onSelectedGameIdChanged: {
        if (selectedGameId !== keyboardOpened)
            keyboardOpened = 0
        else
            Qt.callLater(focusOpenedPage)
    }

    function focusTiles() {
        if (rowModel.matches.count === 0)
            return
        if (selectedGame !== null)
            selectRequested(0)
        Qt.callLater(home.focusFirstTile)
    }

    function openGameMenu(gameId, title) {
        menus.openGameMenu(gameId, title)
    }

    function openCategoryMenu(categoryId, name) {
        menus.openCategoryMenu(categoryId, name)
    }

    function newCategory() {
        menus.newCategory()
    }

    Component.onCompleted: {
        gamesService.fetchLibrary()
        if (typeof categoriesService !== "undefined" && categoriesService)
            categoriesService.fetch()
    }

    Connections {
        target: gameUpdater
        function onJobsChanged() { view.jobsRevision += 1 }
        function onDownloadProgress(gameId, received, total) {
            view.setProgress(gameId, total > 0 ? received / total : 0)
        }
        function onInstallComplete(gameId) {
            view.setProgress(gameId, -1)
            view.localRevision += 1
        }
        function onNoUpdateAvailable(gameId) {
            view.setProgress(gameId, -1)
            view.localRevision += 1
        }
        function onError(gameId, message) { view.setProgress(gameId, -1) }
        function onDownloadCancelled(gameId) { view.setProgress(gameId, -1) }
    }

    // An uninstall began or ended, here or in another session, or a
    // launcher's work on a game's folder or the games' folders in the
    // settings changed: every list reads its game's state again.
    Connections {
        target: gamesService
        function onUninstallsChanged() { view.localRevision += 1 }
        function onOtherSessionWorkChanged() { view.localRevision += 1 }
        function onLocalStatesChanged() { view.localRevision += 1 }
    }

    Connections {
        target: typeof friendsService !== "undefined" ? friendsService : null
        function onPresenceChanged() { view.presenceCounter += 1 }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        LibrarySidebar {
            id: sidebar
            library: view
            Layout.fillHeight: true
            Layout.preferredWidth: Theme.sidebarWidth
        }

        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.surface
        }

        Item {
            id: rightSide
            Layout.fillWidth: true
            Layout.fillHeight: true

            LibraryHome {
                id: home
                anchors.fill: parent
                library: view
                visible: view.selectedGame === null
            }

            Loader {
                id: pageLoader
                objectName: "gamePageLoader"
                anchors.fill: parent
                active: view.selectedGame !== null
                sourceComponent: detailComponent
                onLoaded: view.focusOpenedPage()
            }
        }
    }

    Component {
        id: detailComponent

        GameDetailView {
            gameId: view.selectedGame ? view.selectedGame.id : 0
            gameTitle: view.selectedGame && view.selectedGame.title ? view.selectedGame.title : ""
            gameDescription: view.selectedGame && view.selectedGame.description
                             ? view.selectedGame.description : ""
            gameVersion: view.selectedGame && view.selectedGame.version
                         ? view.selectedGame.version : ""
            serverInstalledVersion: view.selectedGame && view.selectedGame.installed_version
                                    ? view.selectedGame.installed_version : ""
            executablePath: view.selectedGame && view.selectedGame.executable_path
                            ? view.selectedGame.executable_path : ""
            onLocalStateChanged: view.localRevision += 1
            onLocalStateRead: (state) => view.noteLocalState(gameId, state)
        }
    }

    // Takes the service's lists itself, so thousands of records never become
    // script objects; its `matches` are the home page's tiles.
    LibraryRowModel {
        id: rowModel
        librarySource: gamesService
        categories: view.categories
        filter: view.filter
        collapsed: view.collapsed
        installSource: gamesService
        localRevision: view.localRevision
        installedTitle: qsTr("INSTALLED (%1)")
        installableTitle: qsTr("INSTALLABLE (%1)")
    }

    LibraryMenus {
        id: menus
        library: view
    }
}
