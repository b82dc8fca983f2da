import QtQuick
import QuarnsLauncher

// Where the friends panel is: docked open in the main layout, or in a window
// of its own (it stays "open" while detached). Holds the panel's one
// description for both places and brings the panel up wherever a chat is
// chosen. Both flags outlive a sign-out.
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

    // A detached friends window outlives a sign-out.
    Connections {
        target: authService
        function onLoginSuccess() {
            if (host.detached)
                friendsWindow.rebuildPanel()
        }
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
