import QtQuick
import QtQuick.Templates as T
import QuarnsLauncher

// The main window's menu bar. Choices that concern the window go out as
// signals; choices that concern a service call it directly. Entries that need
// an account are disabled, not hidden, while nobody is signed in.
//
// The bar, its titles and its menus are built on the controls' templates:
// the style's versions would be compiled and built before the first frame
// only to have their look replaced, and the entries' own types come with the
// entries (AppMenuEntries), the first time a menu opens.
T.MenuBar {
    id: menuBar

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    readonly property bool loggedIn: sessionManager.isLoggedIn
    // Null only in test runners without a messenger.
    property var messenger: messengerService

    signal settingsRequested()
    signal quitRequested()
    signal viewRequested(string view)
    signal friendsRequested()
    signal bugReportRequested()
    signal aboutRequested()
    signal copyFriendIdRequested()
    // "Check for updates": the window shows the answer, also "up to date".
    signal updateCheckRequested()

    component DropdownMenu: T.Menu {
        id: dropdown

        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                contentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 contentHeight + topPadding + bottomPadding)
        margins: 0
        overlap: 1

        // Which list of the bar's entries this menu shows. The entries are
        // compiled and built the first time a menu opens (or is asked for
        // them): together they cost more than the rest of the sign-in page.
        property string entriesName: ""
        property bool entriesBuilt: false
        // The widest shown entry's own width: the menu is at least that
        // wide, so no entry is cut in either language.
        readonly property real widestEntry: {
            let widest = 0
            for (let i = 0; i < count; ++i) {
                const entry = itemAt(i)
                if (entry && entry.visible)
                    widest = Math.max(widest, entry.implicitWidth)
            }
            return widest
        }

        function buildEntries() {
            if (entriesBuilt || entriesName === "")
                return
            entriesBuilt = true
            const lists = menuBar.entries()
            // A submenu's title entry is made from the delegate.
            delegate = lists.entryDelegate
            const list = lists[entriesName]
            for (let i = 0; i < list.length; ++i) {
                const entry = list[i]
                if (entry instanceof T.Menu)
                    addMenu(entry)
                else if (entry instanceof Item)
                    addItem(entry)
            }
            // Sized now, not a frame after the popup shows.
            contentItem.forceLayout()
        }

        onAboutToShow: buildEntries()

        topPadding: 4
        bottomPadding: 4

        // The menus are short; a window too low for one lets it scroll.
        contentItem: ListView {
            implicitHeight: contentHeight
            model: dropdown.contentModel
            interactive: Window.window
                         ? contentHeight + dropdown.topPadding + dropdown.bottomPadding > Window.window.height
                         : false
            clip: true
            currentIndex: dropdown.currentIndex
        }

        // Escape closes a menu of the bar the way a second click on its
        // title does. Closed by the popup alone while the mouse is still on
        // the title, the bar would stay in its open-on-hover state, and the
        // next click on another title would open that menu and close it at
        // once. Only the topmost menu takes the key (the others are behind
        // it), so a submenu's Escape closes just the submenu.
        Shortcut {
            sequences: [StandardKey.Cancel]
            enabled: dropdown.visible
            onActivated: {
                // The bar's title is the menu's parent; a submenu has none.
                // Away from the title the popup's own close resets the bar.
                const title = dropdown.parent
                if (title && title.menu === dropdown && title.highlighted && title.hovered)
                    title.triggered()
                if (dropdown.visible)
                    dropdown.close()
            }
        }

        background: Rectangle {
            implicitWidth: Math.max(250, dropdown.widestEntry)
            color: Theme.backgroundLight
            border.width: 1
            border.color: Theme.surfaceLight
            radius: 6
        }
    }

    background: Rectangle {
        implicitHeight: Theme.menuBarHeight
        color: Theme.menuBar

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.surface
        }
    }

    contentItem: Row {
        spacing: menuBar.spacing
        Repeater {
            model: menuBar.contentModel
        }
    }

    delegate: T.MenuBarItem {
        id: title

        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        leftPadding: 12
        rightPadding: 12
        topPadding: 5
        bottomPadding: 5

        readonly property bool lit: title.highlighted || (title.menu !== null && title.menu.visible)

        contentItem: Text {
            textFormat: Text.PlainText
            text: title.text
            font.pixelSize: Theme.fontSizeSmall + 1
            verticalAlignment: Text.AlignVCenter
            color: title.lit ? Theme.textPrimary : Theme.textSecondary
        }

        background: Rectangle {
            color: title.lit ? Theme.surface : "transparent"
        }
    }

    DropdownMenu {
        objectName: "makerMenu"
        title: qsTr("Dararer")
        entriesName: "maker"
    }

    DropdownMenu {
        objectName: "viewMenu"
        title: qsTr("View")
        entriesName: "view"
    }

    DropdownMenu {
        objectName: "friendsMenu"
        title: qsTr("Friends")
        entriesName: "friends"
    }

    DropdownMenu {
        objectName: "helpMenu"
        title: qsTr("Help")
        entriesName: "help"
    }

    // All the menus' entries (AppMenuEntries), built on first use and kept.
    property QtObject entryLists: null

    function entries() {
        if (!entryLists) {
            const component = Qt.createComponent(Qt.resolvedUrl("AppMenuEntries.qml"))
            entryLists = component.createObject(menuBar, { bar: menuBar })
        }
        return entryLists
    }

    // Signs out; asks first when that loses a chat history or stops work
    // under way. Built the first time it is asked for, then kept; null until
    // then. Not a child of the bar: every child item of a menu bar becomes
    // one more of its entries. Loaded from its file, so that it is not
    // compiled with the window.
    property T.Popup logoutConfirm: null

    function confirmLogout() {
        if (!logoutConfirm) {
            const component = Qt.createComponent(Qt.resolvedUrl("../../components/LogoutConfirmDialog.qml"))
            logoutConfirm = component.createObject(menuBar, { objectName: "logoutConfirm" })
            logoutConfirm.messenger = Qt.binding(() => menuBar.messenger)
        }
        logoutConfirm.ask()
    }
}
