import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// What the main window shows while a user is signed in: the navigation bar,
// the six tab pages, the friends dock over the pages, and a navigation
// history like a web browser's (tab, game in the library, profile in the
// community tab). A new layout is built at every sign-in, so the history
// starts afresh each time.
Item {
    id: shell

    // From the main window: the friends panel's state and its one component.
    property bool friendsOpen: false
    property bool friendsDetached: false
    property int friendsPanelWidth: 340
    property Component friendsPanel: null

    signal friendsToggleRequested()
    signal settingsRequested()
    signal copyRequested(string text)
    signal changeUsernameRequested()
    // A profile was asked for: the window comes to the front.
    signal bringToFrontRequested()

    readonly property var tabs: ["shop", "library", "servers", "news", "friends", "community"]
    // Starts on the start tab, read once (Component.onCompleted): a change
    // of the setting does not move a running layout.
    property var history: [{ "tab": "library", "game": 0, "user": 0 }]
    property int position: 0
    readonly property var currentEntry: history[position]
    readonly property string tab: currentEntry.tab
    property int gameInLibrary: 0
    property int profileInTab: 0
    readonly property bool canGoBack: position > 0
    readonly property bool canGoForward: position < history.length - 1
    readonly property int historyLimit: 50
    // Counts the asks for the own comment wall (the bell's new comments).
    property int ownCommentsAsked: 0

    function initialTab() {
        const start = typeof appConfig !== "undefined" && appConfig ? appConfig.startTab : "library"
        return tabs.indexOf(start) >= 0 ? start : "library"
    }

    function navigate(target) {
        const here = history[position]
        const entry = { "tab": target.tab, "game": target.game || 0, "user": target.user || 0 }
        if (here.tab === entry.tab && (here.game || 0) === entry.game
                && (here.user || 0) === entry.user)
            return
        const next = history.slice(0, position + 1)
        next.push(entry)
        if (next.length > historyLimit)
            next.shift()
        history = next
        position = next.length - 1
        entryShown()
    }

    function showTab(tabKey) {
        if (tabs.indexOf(tabKey) < 0)
            return
        navigate({
            "tab": tabKey,
            "game": tabKey === "library" ? gameInLibrary : 0,
            "user": tabKey === "community" ? profileInTab : 0
        })
    }

    function back() {
        if (position > 0) {
            position -= 1
            entryShown()
        }
    }

    function forward() {
        if (position < history.length - 1) {
            position += 1
            entryShown()
        }
    }

    // The library and the community tab remember what they showed last.
    function entryShown() {
        const entry = history[position]
        if (entry.tab === "community")
            profileInTab = entry.user || 0
        if (entry.tab === "library")
            gameInLibrary = entry.game || 0
    }

    function openProfile(userId) {
        const own = userId <= 0 || userId === sessionManager.userId
        navigate({ "tab": "community", "game": 0, "user": own ? 0 : userId })
        bringToFrontRequested()
    }

    function openGame(gameId) {
        const owned = gamesService.ownedGames.some(game => game.id === gameId)
        if (owned)
            navigate({ "tab": "library", "game": gameId })
        else
            showTab("library")
    }

    objectName: "mainLayout"

    Component.onCompleted: history = [{ "tab": initialTab(), "game": 0, "user": 0 }]

    Connections {
        target: profileService
        function onOpenRequested(userId) { shell.openProfile(userId) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NavBar {
            id: navBar
            objectName: "navBar"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.navBarHeight
            currentTab: shell.tab
            canGoBack: shell.canGoBack
            canGoForward: shell.canGoForward
            friendsOpen: shell.friendsOpen || shell.friendsDetached
            onTabRequested: (tabKey) => shell.showTab(tabKey)
            onBackRequested: shell.back()
            onForwardRequested: shell.forward()
            onFriendsToggled: shell.friendsToggleRequested()
            onSettingsRequested: shell.settingsRequested()
            onCopyRequested: (text) => shell.copyRequested(text)
            onChangeUsernameRequested: shell.changeUsernameRequested()
            onGameRequested: (gameId) => shell.openGame(gameId)
            // The profile service has shown the own profile already.
            onOwnCommentsRequested: shell.ownCommentsAsked += 1
        }

        StackLayout {
            id: pages
            objectName: "pages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: Math.max(0, shell.tabs.indexOf(shell.tab))

            LazyPage {
                objectName: "shopPage"
                shown: pages.currentIndex === 0
                sourceComponent: Component { ShopView {} }
            }

            LibraryView {
                objectName: "libraryPage"
                selectedGameId: shell.tab === "library" ? shell.currentEntry.game : shell.gameInLibrary
                onSelectRequested: (gameId) => shell.navigate({ "tab": "library", "game": gameId })
            }

            LazyPage {
                objectName: "serversPage"
                shown: pages.currentIndex === 2
                sourceComponent: Component { ServerView {} }
            }

            LazyPage {
                objectName: "newsPage"
                shown: pages.currentIndex === 3
                sourceComponent: Component { NewsView {} }
            }

            LazyPage {
                objectName: "friendsPage"
                shown: pages.currentIndex === 4
                sourceComponent: Component { FriendsView {} }
            }

            LazyPage {
                objectName: "communityPage"
                shown: pages.currentIndex === 5
                sourceComponent: Component {
                    ProfileView {
                        userId: shell.profileInTab
                        commentsAsked: shell.ownCommentsAsked
                        // The page follows friendship changes only while its tab is current.
                        current: pages.currentIndex === 5
                        onProfileRequested: (userId) => profileService.openProfile(userId)
                        onCopyRequested: (text) => shell.copyRequested(text)
                    }
                }
            }
        }
    }

    // The friends dock lies over the pages (it does not push them aside),
    // below the navigation bar.
    Item {
        id: friendsDock
        objectName: "friendsDock"

        readonly property bool shownOpen: shell.friendsOpen && !shell.friendsDetached

        y: Theme.navBarHeight
        z: 50
        width: widthDrag.pressed ? widthDrag.draggedWidth : shell.friendsPanelWidth
        height: shell.height - Theme.navBarHeight
        x: shownOpen ? shell.width - width : shell.width
        visible: !shell.friendsDetached && x < shell.width

        Behavior on x {
            enabled: !widthDrag.pressed
            NumberAnimation {
                duration: Theme.animationDuration
                easing.type: Easing.OutCubic
            }
        }

        Loader {
            objectName: "dockPanel"
            anchors.fill: parent
            active: friendsDock.shownOpen
            sourceComponent: shell.friendsPanel
        }

        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Theme.surfaceLight
        }

        MouseArea {
            id: widthDrag
            objectName: "widthDrag"

            property real startX: 0
            property int startWidth: 0
            property int draggedWidth: 340

            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 6
            enabled: typeof appConfig !== "undefined" && appConfig !== null
                     && appConfig.friendsPanelResizable
            cursorShape: enabled ? Qt.SizeHorCursor : Qt.ArrowCursor

            onPressed: (mouse) => {
                startX = mapToItem(null, mouse.x, mouse.y).x
                startWidth = appConfig.friendsPanelWidth
                draggedWidth = startWidth
            }
            onPositionChanged: (mouse) => {
                const dx = mapToItem(null, mouse.x, mouse.y).x - startX
                draggedWidth = Math.max(260, Math.min(560, Math.round(startWidth - dx)))
            }
            // Stored once, on release, not on every pixel of the drag.
            onReleased: appConfig.friendsPanelWidth = draggedWidth
        }
    }

    // The open dock hides what it lies over from the keyboard as well.
    CoverTabGuard {
        cover: friendsDock
        area: pages
        active: friendsDock.shownOpen
    }

    // The mouse's back and forward buttons, over everything; other buttons
    // reach the items below.
    MouseArea {
        objectName: "sideButtons"
        anchors.fill: parent
        z: 1000
        acceptedButtons: Qt.BackButton | Qt.ForwardButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.BackButton)
                shell.back()
            else if (mouse.button === Qt.ForwardButton)
                shell.forward()
        }
    }

    Shortcut {
        sequences: HistoryKeys.back
        onActivated: shell.back()
    }

    Shortcut {
        sequences: HistoryKeys.forward
        onActivated: shell.forward()
    }
}
