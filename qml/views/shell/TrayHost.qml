import QtQuick

// Holds the launcher's tray icon (LauncherTray) and passes on what the user
// chooses in it. The icon is set up after the window's first frame: asking
// the desktop for its tray costs more than drawing the sign-in page.
Loader {
    id: host

    // Becomes true once the window has shown its first frame (FirstFrame).
    property bool windowShown: false
    property bool signedIn: false

    signal showRequested()
    signal messageClicked()
    signal tabRequested(string tab)
    signal friendsRequested()
    signal quitRequested()

    active: windowShown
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
}
