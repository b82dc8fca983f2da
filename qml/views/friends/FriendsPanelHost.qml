import QtQuick
import QuarnsLauncher

// Where the friends panel is: docked open in the main layout, or in a window
// of its own (it stays "open" while detached). Holds the panel's one
// description for both places and brings the panel up wherever a chat is
// chosen. The dock's flag outlives a sign-out; the detached window closes
// with the session, since nothing in it can act without one.
Item {
    id: host

    // Null only in test runners without a messenger.
    required property QtObject messenger

    property bool open: false
    property bool detached: false

    // For the dock in the main layout; the detached window has its own.
    readonly property Component panel: panelComponent
    readonly property alias window: friendsWindow

    // The friends button and Ctrl+F: a detached panel comes to the front.
    function toggle() {
        if (detached) {
            friendsWindow.raise()
            friendsWindow.requestActivate()
            return
        }
        open = !open
    }

    // It loads from its file, so that the sign-in page's first frame does not
    // wait for the friends and chat views.
    Component {
        id: panelComponent

        Loader {
            id: panel
            objectName: "friendsPanel"
            source: Qt.resolvedUrl("FriendsPanel.qml")

            Binding {
                target: panel.item
                when: panel.item !== null
                property: "detached"
                value: host.detached
            }

            Connections {
                target: panel.item
                function onCloseRequested() { host.open = false }
                function onDetachRequested() { host.detached = true }
                function onDockRequested() {
                    host.detached = false
                    host.open = true
                }
            }
        }
    }

    // A chat opened anywhere shows the panel it lives in.
    Connections {
        target: host.messenger
        // Every choice of a chat, also of the one already open while the
        // strip is closed.
        function onChatRequested(userId) {
            if (host.detached) {
                friendsWindow.raise()
                friendsWindow.requestActivate()
            } else {
                host.open = true
            }
        }
    }

    // The session ended, by the user or by the server: the detached window
    // goes as if the user closed it, so no list of nobody's friends and no
    // action that can only fail is left on the screen.
    function closeDetached() {
        if (!host.detached)
            return
        friendsWindow.close()
    }

    Connections {
        target: authService
        function onLogoutCompleted() { host.closeDetached() }
        function onSessionEnded() { host.closeDetached() }
    }

    FriendsWindow {
        id: friendsWindow
        detached: host.detached
        panel: panelComponent
        onClosedByUser: {
            host.detached = false
            host.open = false
        }
    }
}
