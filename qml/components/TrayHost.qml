import QtQuick
import QtQuick.Window

// Holds the launcher's tray icon (LauncherTray) and passes on what the user
// chooses in it. The icon is set up after the window's first frame: asking
// the desktop for its tray costs more than drawing the sign-in page. At once
// for a window that starts hidden, after 1 s if the window never draws.
Loader {
    id: host

    required property Window window
    property bool signedIn: false

    signal showRequested()
    signal messageClicked()
    signal tabRequested(string tab)
    signal friendsRequested()
    signal quitRequested()

    active: false
    // From its file, so that neither it nor the tray's module is compiled
    // with the window.
    source: Qt.resolvedUrl("LauncherTray.qml")

    Binding {
        target: host.item
        when: host.item !== null
        property: "signedIn"
        value: host.signedIn
    }

    Connections {
        target: host.item
        function onShowRequested() { host.showRequested() }
        function onMessageClicked() { host.messageClicked() }
        function onTabRequested(tab) { host.tabRequested(tab) }
        function onFriendsRequested() { host.friendsRequested() }
        function onQuitRequested() { host.quitRequested() }
    }

    Connections {
        target: host.window
        enabled: !host.active
        function onFrameSwapped() { host.active = true }
    }

    Timer {
        interval: 1000
        running: !host.active
        onTriggered: host.active = true
    }

    Component.onCompleted: {
        if (!window.visible)
            active = true
    }
}
