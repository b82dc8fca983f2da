import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QuarnsLauncher

// The main window's menu bar. Choices that concern the window go out as
// signals; choices that concern a service call it directly. Entries that need
// an account are disabled, not hidden, while nobody is signed in.
MenuBar {
    id: menuBar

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

    component MenuEntry: MenuItem {
        id: entry

        // Display only: the keys are shortcuts of the main window.
        property string shortcutText: ""

        implicitWidth: 250
        implicitHeight: 30
        leftPadding: 30
        rightPadding: 14
        topPadding: 0
        bottomPadding: 0

        indicator: Item {}
        arrow: Item {}

        contentItem: Item {
            Text {
                objectName: "checkMark"
                x: 10 - entry.leftPadding
                anchors.verticalCenter: parent.verticalCenter
                visible: entry.checkable && entry.checked
                textFormat: Text.PlainText
                text: "✓"
                font.pixelSize: 13
                font.bold: true
                color: entry.highlighted ? Theme.onAccent : Theme.accent
            }

            Text {
                objectName: "label"
                anchors.left: parent.left
                anchors.right: rightLabel.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: entry.text
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSizeSmall + 1
                color: !entry.enabled ? Theme.textMuted
                                      : entry.highlighted ? Theme.onAccent : Theme.textPrimary
            }

            Text {
                id: rightLabel
                objectName: "rightLabel"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: entry.subMenu ? "›" : entry.shortcutText
                font.pixelSize: entry.subMenu ? Theme.fontSizeNormal : Theme.fontSizeSmall
                color: entry.highlighted && entry.enabled ? Theme.onAccent : Theme.textMuted
            }
        }

        background: Rectangle {
            x: 4
            width: entry.width - 8
            height: entry.height
            radius: 4
            color: entry.highlighted && entry.enabled ? Theme.accent : "transparent"
        }
    }

    component DropdownMenu: Menu {
        id: dropdown

        // Which list of the bar's entries this menu shows. The entries are
        // compiled and built the first time a menu opens (or is asked for
        // them): together they cost more than the rest of the sign-in page.
        property string entriesName: ""
        property bool entriesBuilt: false

        function buildEntries() {
            if (entriesBuilt || entriesName === "")
                return
            entriesBuilt = true
            const list = menuBar.entries()[entriesName]
            for (let i = 0; i < list.length; ++i) {
                const entry = list[i]
                if (entry instanceof Menu)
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
        delegate: Component {
            MenuEntry {}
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
            implicitWidth: 250
            color: Theme.backgroundLight
            border.width: 1
            border.color: Theme.surfaceLight
            radius: 6
        }
    }

    component MenuDivider: MenuSeparator {
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle {
            implicitHeight: 1
            color: Theme.surfaceLight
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

    delegate: MenuBarItem {
        id: title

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

    // Built the first time it is asked for, then kept; null until then.
    // Not a child of the bar: every child item of a menu bar becomes one
    // more of its entries. Loaded from its file, so that it is not compiled
    // with the window.
    property Popup logoutConfirm: null

    function confirmLogout() {
        if (!logoutConfirm) {
            const component = Qt.createComponent(Qt.resolvedUrl("../../components/ConfirmDialog.qml"))
            logoutConfirm = component.createObject(menuBar, {
                objectName: "logoutConfirm",
                title: qsTr("Log out?"),
                text: qsTr("Your chat history on this computer will be deleted. Chats are end-to-end encrypted - the server has no copy. Your other devices keep theirs."),
                confirmText: qsTr("Log out")
            })
            logoutConfirm.confirmed.connect(authService.logout)
        }
        logoutConfirm.open()
    }
}
