import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The entries of the menu bar's menus, one list per menu. Compiled and built
// the first time a menu opens, not with the window. Texts stay in the menu
// bar's catalogue context.
QtObject {
    required property AppMenuBar bar

    property list<QtObject> maker: [
        AppMenuBar.MenuEntry {
            objectName: "settingsEntry"
            text: qsTranslate("AppMenuBar", "Settings…")
            shortcutText: "Ctrl+,"
            onTriggered: bar.settingsRequested()
        },
        AppMenuBar.MenuEntry {
            objectName: "checkUpdatesEntry"
            text: qsTranslate("AppMenuBar", "Check for updates")
            enabled: autoUpdater.updateState !== "downloading"
            onTriggered: bar.updateCheckRequested()
        },
        AppMenuBar.MenuDivider {},
        AppMenuBar.MenuEntry {
            objectName: "logOutEntry"
            text: qsTranslate("AppMenuBar", "Log out")
            enabled: bar.loggedIn
            onTriggered: {
                if (bar.messenger && bar.messenger.hasLocalHistory)
                    bar.confirmLogout()
                else
                    authService.logout()
            }
        },
        AppMenuBar.MenuEntry {
            objectName: "quitEntry"
            text: qsTranslate("AppMenuBar", "Quit")
            shortcutText: "Ctrl+Q"
            onTriggered: bar.quitRequested()
        }
    ]

    property list<QtObject> view: [
        AppMenuBar.MenuEntry {
            objectName: "shopEntry"
            text: qsTranslate("AppMenuBar", "Shop")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("shop")
        },
        AppMenuBar.MenuEntry {
            objectName: "libraryEntry"
            text: qsTranslate("AppMenuBar", "Library")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("library")
        },
        AppMenuBar.MenuEntry {
            objectName: "serversEntry"
            text: qsTranslate("AppMenuBar", "Servers")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("servers")
        },
        AppMenuBar.MenuEntry {
            objectName: "newsEntry"
            text: qsTranslate("AppMenuBar", "News")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("news")
        },
        AppMenuBar.MenuEntry {
            objectName: "friendsEntry"
            text: qsTranslate("AppMenuBar", "Friends")
            enabled: bar.loggedIn
            onTriggered: bar.viewRequested("friends")
        },
        AppMenuBar.MenuDivider {},
        AppMenuBar.DropdownMenu {
            objectName: "themeMenu"
            title: qsTranslate("AppMenuBar", "Theme")

            // Exclusive: choosing the theme in use keeps it chosen instead of
            // unticking it.
            ButtonGroup {
                id: themeGroup
                exclusive: true
            }

            AppMenuBar.MenuEntry {
                objectName: "originalBlueEntry"
                text: qsTranslate("AppMenuBar", "Original Blue")
                checkable: true
                checked: appConfig.theme !== "dark"
                ButtonGroup.group: themeGroup
                onTriggered: appConfig.theme = "originalBlue"
            }
            AppMenuBar.MenuEntry {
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
        AppMenuBar.MenuEntry {
            objectName: "friendsListEntry"
            text: qsTranslate("AppMenuBar", "Friends list")
            shortcutText: "Ctrl+F"
            enabled: bar.loggedIn
            onTriggered: bar.friendsRequested()
        },
        AppMenuBar.MenuEntry {
            objectName: "copyFriendIdEntry"
            text: qsTranslate("AppMenuBar", "Copy my Friend ID")
            enabled: bar.loggedIn && (sessionManager.friendId || "") !== ""
            onTriggered: bar.copyFriendIdRequested()
        }
    ]

    property list<QtObject> help: [
        AppMenuBar.MenuEntry {
            objectName: "bugReportEntry"
            text: qsTranslate("AppMenuBar", "Report a bug…")
            onTriggered: bar.bugReportRequested()
        },
        AppMenuBar.MenuEntry {
            objectName: "supportEntry"
            text: qsTranslate("AppMenuBar", "Help & support")
            onTriggered: safeUrl.openWebLink(Links.support)
        },
        AppMenuBar.MenuEntry {
            objectName: "discordEntry"
            text: qsTranslate("AppMenuBar", "Discord")
            onTriggered: safeUrl.openWebLink(Links.discord)
        },
        AppMenuBar.MenuDivider {},
        AppMenuBar.MenuEntry {
            objectName: "manageAccountEntry"
            text: qsTranslate("AppMenuBar", "Manage account")
            onTriggered: safeUrl.openWebLink(Links.account)
        },
        AppMenuBar.MenuEntry {
            objectName: "repairEntry"
            text: qsTranslate("AppMenuBar", "Repair launcher…")
            onTriggered: autoUpdater.startRepair()
        },
        AppMenuBar.MenuDivider {},
        AppMenuBar.MenuEntry {
            objectName: "aboutEntry"
            text: qsTranslate("AppMenuBar", "About Rovuvur Ozideduz")
            onTriggered: bar.aboutRequested()
        }
    ]
}
