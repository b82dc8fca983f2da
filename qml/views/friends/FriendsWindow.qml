import QtQuick
import QuarnsLauncher

// The friends panel detached into a window of its own; shown while
// `detached`. Closing it means done with it, not docking it again; the host
// closes it when the session ends.
Window {
    id: friendsWindow

    property bool detached: false
    // The panel's one description, shared with the dock.
    required property Component panel

    signal closedByUser()

    objectName: "friendsWindow"
    width: 380
    height: 640
    minimumWidth: 300
    minimumHeight: 400
    title: qsTranslate("Main", "Friends — Rovuvur Ozideduz")
    color: Theme.background
    visible: detached

    onClosing: friendsWindow.closedByUser()

    ShownFocusGuard {}

    Loader {
        id: detachedPanel
        objectName: "detachedPanel"
        anchors.fill: parent
        active: friendsWindow.detached
        sourceComponent: friendsWindow.panel
    }
}
