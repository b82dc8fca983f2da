import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The entries of the menu bar's menus, one list per menu. Compiled and built
// the first time a menu opens, not with the window. Texts stay in the menu
// bar's catalogue context.
QtObject {
    required property AppMenuBar bar

    component MenuEntry: MenuItem {
        id: entry

        // Display only: the keys are shortcuts of the main window, named in
        // the portable form the window's shortcuts use ("Ctrl+Q"), and shown
        // as the interface language names them ("Strg+Q").
        property string shortcut: ""
        readonly property string shortcutText:
            shortcut.replace(/^Ctrl\+/, qsTranslate("AppMenuBar", "Ctrl") + "+")

        // Wide enough for the label and the keys whole, in either language;
        // the menu takes the width of its widest entry.
        implicitWidth: Math.max(250, leftPadding + Math.ceil(label.implicitWidth) + 12
                                     + Math.ceil(rightLabel.implicitWidth) + rightPadding + 1)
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
                id: label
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

    component MenuDivider: MenuSeparator {
        topPadding: 4
        bottomPadding: 4
        contentItem: Rectangle {
            implicitHeight: 1
            color: Theme.surfaceLight
        }
    }

    // Makes the title entry of a submenu.
    readonly property Component entryDelegate: Component {
        MenuEntry {}
    }

    property list<QtObject> maker: [
        MenuEntry {
            objectName: "settingsEntry"
            text: qsTranslate("AppMenuBar", "Settings…")
            shortcut: "Ctrl+,"
            onTriggered: bar.settingsRequested()
        },
        MenuEntry {
            objectName: "checkUpdatesEntry"
            text: qsTranslate("AppMenuBar", "Check for updates")
            enabled: autoUpdater.updateState !== "downloading"
            onTriggered: bar.updateCheckRequested()
        },
        MenuDivider {},
        MenuEntry {
            objectName: "logOutEntry"
            text: qsTranslate("AppMenuBar", "Log out")
            enabled: bar.loggedIn
            onTriggered: bar.confirmLogout()
        },
        MenuEntry {
            objectName: "quitEntry"
            text: qsTranslate("AppMenuBar", "Quit")
            shortcut: "Ctrl+Q"
            onTriggered: bar.quitRequested()
        }
    ]

    property list<QtObject> view: [
        MenuEntry {
            objectName: "shopEntry"
            text: qsTranslate("AppMenuBar", "Shop")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("shop")
        },
        MenuEntry {
            objectName: "libraryEntry"
            text: qsTranslate("AppMenuBar", "Library")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("library")
        },
        MenuEntry {
            objectName: "serversEntry"
            text: qsTranslate("AppMenuBar", "Servers")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("servers")
        },
        MenuEntry {
            objectName: "newsEntry"
            text: qsTranslate("AppMenuBar", "News")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("news")
        },
        MenuEntry {
            objectName: "friendsEntry"
            text: qsTranslate("AppMenuBar", "Friends")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("friends")
        },
        MenuDivider {},
        AppMenuBar.DropdownMenu {
            objectName: "themeMenu"
            title: qsTranslate("AppMenuBar", "Theme")

            // Exclusive: choosing the theme in use keeps it chosen instead of
            // unticking it.
            ButtonGroup {
                id: themeGroup
                exclusive: true
            }

            MenuEntry {
                objectName: "originalBlueEntry"
                text: qsTranslate("AppMenuBar", "Original Blue")
                checkable: true
                checked: appConfig.theme !== "dark"
                ButtonGroup.group: themeGroup
                onTriggered: appConfig.theme = "originalBlue"
            }
            MenuEntry {
                objectName: "darkEntry"
                text: qsTranslate("AppMenuBar", "Dark")
                checkable: true
                checked: appConfig.theme === "dark"
                ButtonGroup.group: themeGroup
                onTriggered: appConfig.theme = "dark"
            }
        }
    ]

    property list<QtObject> friends: [
        MenuEntry {
            objectName: "friendsListEntry"
            text: qsTranslate("AppMenuBar", "Friends list")
            shortcut: "Ctrl+F"
            enabled: bar.loggedIn
            onTriggered: bar.friendsRequested()
        },
        MenuEntry {
            objectName: "copyFriendIdEntry"
            text: qsTranslate("AppMenuBar", "Copy my Friend ID")
            enabled: bar.loggedIn && (sessionManager.friendId || "") !== ""
            onTriggered: bar.copyFriendIdRequested()
        }
    ]

    property list<QtObject> help: [
        MenuEntry {
            objectName: "bugReportEntry"
            text: qsTranslate("AppMenuBar", "Report a bug…")
            onTriggered: bar.bugReportRequested()
        },
        MenuEntry {
            objectName: "supportEntry"
            text: qsTranslate("AppMenuBar", "Help & support")
            onTriggered: safeUrl.openWebLink(Links.support)
        },
        MenuEntry {
            objectName: "discordEntry"
            text: qsTranslate("AppMenuBar", "Discord")
            onTriggered: safeUrl.openWebLink(Links.discord)
        },
        MenuDivider {},
        MenuEntry {
            objectName: "manageAccountEntry"
            text: qsTranslate("AppMenuBar", "Manage account")
            onTriggered: safeUrl.openWebLink(Links.account)
        },
        // The repair program reinstalls only an installed launcher: for any
        // other copy the entry says why it is not offered.
        MenuEntry {
            objectName: "repairEntry"
            readonly property bool installedCopy: autoUpdater.isInstalledCopy()
            enabled: installedCopy
            text: installedCopy ? qsTranslate("AppMenuBar", "Repair launcher…")
                                : qsTranslate("AppMenuBar", "Repair launcher (not installed)")
            onTriggered: autoUpdater.startRepair()
        },
        MenuDivider {},
        MenuEntry {
            objectName: "aboutEntry"
            text: qsTranslate("AppMenuBar", "About Rovuvur Ozideduz")
            onTriggered: bar.aboutRequested()
        }
    ]
}
