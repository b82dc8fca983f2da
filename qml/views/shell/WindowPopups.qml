import QtQuick
import QuarnsLauncher

// The main window's popups: the update prompt, the about box, the bug report,
// the notice for a web link the system could not open, the name change and
// the question before quitting.
// Each loads from its file (not by type name) the first time it is needed and
// is kept, so that neither it nor what it imports is compiled before the
// first frame. The popups place themselves on the window's overlay.
Item {
    id: popups

    // How the link notice copies the address it offers.
    required property var copyText

    // Null until first needed.
    readonly property alias updateDialog: updateDialogLoader.item
    readonly property alias aboutDialog: aboutDialogLoader.item
    readonly property alias bugReport: bugReportLoader.item
    readonly property alias linkFailedNotice: linkFailedNoticeLoader.item
    readonly property bool updateDialogShown: updateDialog !== null && updateDialog.visible
    readonly property alias quitConfirm: quitConfirmLoader.item

    // What the user chose in the update prompt.
    signal updatePostponed(string version)
    // Quitting goes ahead: it stops nothing, or the user confirmed what
    // it stops.
    signal quitRequested()

    // Builds a popup's loader on first use; returns the popup.
    function built(loader) {
        loader.active = true
        return loader.item
    }

    function openBugReport() { built(bugReportLoader).openFresh() }
    function openAbout() { built(aboutDialogLoader).open() }

    function openUsernameDialog() { built(usernameDialogLoader).open() }
    // True when it asks first (the quit waits for the answer).
    function askQuit() { return built(quitConfirmLoader).ask() }

    Loader {
        id: updateDialogLoader
        active: false
        source: Qt.resolvedUrl("UpdatePopup.qml")
        onLoaded: item.objectName = "updateDialog"
    }

    Connections {
        target: updateDialogLoader.item
        function onPostponed(version) { popups.updatePostponed(version) }
        function onQuitRequested() { popups.askQuit() }
    }

    Connections {
        target: autoUpdater
        function onStartupUpdateAvailable(version) {
            const dialog = popups.built(updateDialogLoader)
            dialog.version = version
            dialog.open()
        }
    }

    Loader {
        id: quitConfirmLoader
        active: false
        source: Qt.resolvedUrl("../../components/QuitConfirmDialog.qml")
        onLoaded: item.objectName = "quitConfirm"
    }

    Connections {
        target: quitConfirmLoader.item
        function onQuitAccepted() { popups.quitRequested() }
    }

    Loader {
        id: aboutDialogLoader
        active: false
        source: Qt.resolvedUrl("AboutPopup.qml")
        onLoaded: item.objectName = "aboutDialog"
    }

    Loader {
        id: bugReportLoader
        active: false
        source: Qt.resolvedUrl("BugReportDialog.qml")
        onLoaded: item.objectName = "bugReport"
    }

    Loader {
        id: usernameDialogLoader
        active: false
        source: Qt.resolvedUrl("../signin/ChangeUsernameDialog.qml")
    }

    // A web link or folder the system could not open is offered to copy
    // instead of the click seeming to do nothing.
    Loader {
        id: linkFailedNoticeLoader
        active: false
        source: Qt.resolvedUrl("LinkFailedNotice.qml")
        onLoaded: {
            item.objectName = "linkFailedNotice"
            item.copyText = popups.copyText
        }
    }

    Connections {
        target: typeof safeUrl !== "undefined" ? safeUrl : null
        ignoreUnknownSignals: true

        function onWebLinkFailed(link) {
            popups.built(linkFailedNoticeLoader).show(link, "link")
        }
        function onPathOpenFailed(path, isFolder) {
            popups.built(linkFailedNoticeLoader).show(path, isFolder ? "folder" : "file")
        }
    }
}
