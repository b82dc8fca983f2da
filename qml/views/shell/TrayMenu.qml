import QtQuick
import Qt.labs.platform as Platform

// The tray icon's menu: open the window, the library and the friends list
// (both only while signed in), and quit. It reports the choice; the tray
// passes it on. Texts stay in the main window's catalogue context.
Platform.Menu {
    id: menu

    property bool signedIn: false

    signal showRequested()
    signal tabRequested(string tab)
    signal friendsRequested()
    signal quitRequested()

    Platform.MenuItem {
        objectName: "trayOpen"
        text: qsTranslate("Main", "Open Rovuvur Ozideduz")
        onTriggered: menu.showRequested()
    }
    Platform.MenuItem {
        objectName: "trayLibrary"
        text: qsTranslate("Main", "Library")
        enabled: menu.signedIn
        onTriggered: menu.tabRequested("library")
    }
    Platform.MenuItem {
        objectName: "trayFriends"
        text: qsTranslate("Main", "Friends")
        enabled: menu.signedIn
        onTriggered: menu.friendsRequested()
    }
    Platform.MenuSeparator {}
    Platform.MenuItem {
        objectName: "trayQuit"
        text: qsTranslate("Main", "Quit")
        onTriggered: menu.quitRequested()
    }
}
