import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The launcher's one main window: the menu bar, the update banner, and a
// content stack that shows the sign-in flow or, once signed in, the main
// layout. It also holds what must be reachable from anywhere: the tray icon,
// the settings and friends windows and the shared dialogs.
ApplicationWindow {
    id: root

    // Travels from the registration view back to the sign-in view.
    property alias pendingLoginNotice: mainStack.pendingLoginNotice
    // The menu bar and the tray menu choose a tab through the window; only
    // the main layout knows the pages.
    signal navigateRequested(string view)

    // Closing and quitting.
    property bool quitting: false
    // The chat a click on the tray's message opens (0: none).
    property alias trayChatPeer: notices.trayChatPeer
    // Where tray messages go and whether a tray exists. Tests hand in a
    // stand-in; the desktop session decides for the real icon.
    property var notifier: trayHost.item
    // Where notices go without a tray: the desktop's notifications.
    property var desktopNotices: notices.desktopNotifier
    // What quitting does; tests record it instead.
    property var quitAction: function () { Qt.quit() }

    // Updates.
    property string dismissedUpdateVersion: ""

    // The friends panel: docked open, or in its own window (it stays "open"
    // while detached). An open dock outlives a sign-out; the detached window
    // closes with the session.
    property alias friendsOpen: friendsHost.open
    property alias friendsDetached: friendsHost.detached
    readonly property int friendsPanelWidth: haveConfig ? appConfig.friendsPanelWidth : 340

    readonly property bool haveConfig: typeof appConfig !== "undefined" && appConfig !== null
    // Null only in test runners without a messenger.
    property var messenger: messengerService

    readonly property alias mainStack: mainStack
    readonly property alias updateBanner: updateBanner
    // The popups are built the first time they open, then kept; null until
    // then.
    readonly property alias updateDialog: popups.updateDialog
    readonly property alias aboutDialog: popups.aboutDialog
    // Built the first time it opens, then kept; null until then.
    readonly property alias settingsWindow: settingsLoader.item
    readonly property alias friendsWindow: friendsHost.window
    readonly property alias bugReport: popups.bugReport
    readonly property alias linkFailedNotice: popups.linkFailedNotice
    readonly property alias quitConfirm: popups.quitConfirm
    readonly property alias tray: trayHost.item
    readonly property alias firstFrameShown: firstFrame.shown

    function copyText(text) {
        clipboardHelper.text = text
        clipboardHelper.selectAll()
        clipboardHelper.copy()
        clipboardHelper.deselect()
    }

    function quitApp() {
        quitting = true
        quitAction()
    }

    // The user's Quit (the menu, Ctrl+Q, the tray, the update popup, a
    // close without a tray): while an install, update or file check runs,
    // it says first what stops and waits for the answer, in the window
    // brought forward. True when it asks.
    function askQuit() {
        if (!popups.askQuit())
            return false
        if (!root.visible || root.visibility === Window.Minimized)
            showFromTray()
        return true
    }

    function hideToTray() {
        if (settingsLoader.item)
            settingsLoader.item.close()
        root.hide()
        if (haveConfig && !appConfig.trayHintShown) {
            notifier.notify(qsTr("Still running"),
                            qsTr("Rovuvur Ozideduz keeps running here. Right-click the icon to quit."),
                            6000)
            appConfig.trayHintShown = true
        }
    }

    function showFromTray() {
        if (root.visibility === Window.Minimized)
            root.showNormal()
        else
            root.show()
        root.raise()
        root.requestActivate()
    }

    function openSettings() {
        settingsLoader.active = true
        const settingsWindow = settingsLoader.item
        if (!settingsWindow.visible) {
            settingsWindow.x = root.x + Math.max(0, (root.width - settingsWindow.width) / 2)
            settingsWindow.y = root.y + Math.max(0, (root.height - settingsWindow.height) / 2)
        }
        settingsWindow.show()
        settingsWindow.raise()
        settingsWindow.requestActivate()
    }

    function toggleFriends() {
        friendsHost.toggle()
    }

    function openUsernameDialog() {
        popups.openUsernameDialog()
    }

    width: Math.min(1280, Screen.desktopAvailableWidth - 40)
    height: Math.min(800, Screen.desktopAvailableHeight - 80)
    minimumWidth: Math.min(1024, Screen.desktopAvailableWidth - 40)
    minimumHeight: Math.min(600, Screen.desktopAvailableHeight - 80)
    visible: !startHidden
    title: qsTr("Rovuvur Ozideduz")
    color: Theme.background

    // The palette follows the setting for the whole run, in every window.
    Binding {
        target: Theme
        property: "name"
        value: root.haveConfig ? appConfig.theme : "originalBlue"
    }

    onClosing: (close) => {
        if (quitting) {
            close.accepted = true
        } else if (haveConfig && appConfig.closeToTray && notifier && notifier.available) {
            close.accepted = false
            hideToTray()
        } else {
            // Without a tray, closing means quitting; otherwise the process
            // would go on running with no window and no icon. The window
            // stays while the question is open.
            close.accepted = !askQuit()
        }
    }

    menuBar: AppMenuBar {
        id: appMenuBar
        messenger: root.messenger
        onSettingsRequested: root.openSettings()
        onQuitRequested: root.askQuit()
        onViewRequested: (view) => root.navigateRequested(view)
        onFriendsRequested: root.toggleFriends()
        onBugReportRequested: popups.openBugReport()
        onAboutRequested: popups.openAbout()
        onCopyFriendIdRequested: root.copyText(sessionManager.friendId)
        onUpdateCheckRequested: updateBanner.checkNow()
    }

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.openSettings()
    }

    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: root.askQuit()
    }

    Shortcut {
        sequence: "Ctrl+F"
        enabled: sessionManager.isLoggedIn
        onActivated: root.toggleFriends()
    }

    UpdateBanner {
        id: updateBanner
        objectName: "updateBanner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        dismissedVersion: root.dismissedUpdateVersion
        popupOpen: popups.updateDialogShown
        onDismissed: (version) => root.dismissedUpdateVersion = version
        onDismissalLifted: root.dismissedUpdateVersion = ""
    }

    // "Stay signed in" or the trusted computer could not be saved, or a
    // sign-out could not remove the stored sign-in.
    SignInSaveNotice {
        id: signInSaveNotice
        objectName: "signInSaveNotice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: updateBanner.visible ? updateBanner.bottom : parent.top
        z: 100
        radius: 0
        closable: true
        signInError: authService.signInSaveError
        trustError: authService.trustSaveError
        // The stored sign-in's, then the chat's (its device and files).
        signOutError: [authService.signOutError,
                       root.messenger ? root.messenger.signOutError : ""]
                      .filter(text => text !== undefined && text !== "").join("\n")
    }

    ContentStack {
        id: mainStack
        objectName: "mainStack"

        anchors.top: signInSaveNotice.visible ? signInSaveNotice.bottom
                   : updateBanner.visible ? updateBanner.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        friendsOpen: root.friendsOpen
        friendsDetached: root.friendsDetached
        friendsPanelWidth: root.friendsPanelWidth
        friendsPanel: friendsHost.panel
        onFriendsToggleRequested: root.toggleFriends()
        onSettingsRequested: root.openSettings()
        onCopyRequested: (text) => root.copyText(text)
        onChangeUsernameRequested: root.openUsernameDialog()
        onBringToFrontRequested: root.showFromTray()
    }

    onNavigateRequested: (view) => {
        if (mainStack.signedInShown)
            mainStack.currentItem.showTab(view)
    }

    // The server ended the session (the user did not sign out): the
    // settings window goes, so the sign-in page is in front.
    Connections {
        target: authService
        function onSessionEnded() {
            if (settingsLoader.item)
                settingsLoader.item.close()
        }
    }

    FriendsPanelHost {
        id: friendsHost
        messenger: root.messenger
    }

    // No key reaches what the window no longer shows.
    ShownFocusGuard {}

    // Messages and invites the user is not looking at.
    WindowNotices {
        id: notices
        messenger: root.messenger
        notifier: root.notifier
        desktopNotices: root.desktopNotices
        window: root
        friendsDetached: root.friendsDetached
        friendsWindow: root.friendsWindow
        onShowRequested: root.showFromTray()
    }

    // Work the first frame does not need waits for it: the tray here; the
    // program's start restores a stored sign-in on `firstFrameShown`.
    FirstFrame {
        id: firstFrame
        window: root
    }

    // Shown for the whole run where the desktop has a tray.
    TrayHost {
        id: trayHost
        windowShown: firstFrame.shown
        signedIn: sessionManager.isLoggedIn
        onShowRequested: root.showFromTray()
        onMessageClicked: notices.open(notices.trayChatPeer)
        onTabRequested: (tab) => {
            root.showFromTray()
            root.navigateRequested(tab)
        }
        onFriendsRequested: {
            root.showFromTray()
            if (!root.friendsOpen)
                root.toggleFriends()
        }
        onQuitRequested: root.askQuit()
    }

    WindowPopups {
        id: popups
        copyText: root.copyText
        onUpdatePostponed: (version) => root.dismissedUpdateVersion = version
        onQuitRequested: root.quitApp()
    }

    TextEdit {
        id: clipboardHelper
        visible: false
        textFormat: TextEdit.PlainText
    }

    // Not built with the window: the sign-in page's first frame does not
    // wait for a window nobody has opened yet.
    Loader {
        id: settingsLoader
        active: false
        sourceComponent: Component {
            // Declared in the window, it would have had it as its transient
            // parent by itself.
            SettingsWindow {
                transientParent: root
            }
        }
    }
}
