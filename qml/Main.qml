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
    property string pendingLoginNotice: ""
    // The e-mail and the "Stay signed in" choice of the last sign-in, for
    // the sign-in page shown after the server ended that session.
    property string lastSignInEmail: ""
    property bool lastStaySignedIn: false
    // The menu bar and the tray menu choose a tab through the window; only
    // the main layout knows the pages.
    signal navigateRequested(string view)

    // Closing and quitting.
    property bool quitting: false
    property int trayChatPeer: 0
    // Where tray messages go and whether a tray exists. Tests hand in a
    // stand-in; the desktop session decides for the real icon.
    property var notifier: trayHost.item
    // Where notices go without a tray: the desktop's notifications.
    property var desktopNotices: desktopNotifier
    // What quitting does; tests record it instead.
    property var quitAction: function () { Qt.quit() }

    // Updates.
    property string dismissedUpdateVersion: ""

    // The friends panel: docked open, or in its own window (it stays "open"
    // while detached). Both flags outlive a sign-out.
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

    // A chat message or an invite told outside the window: through the
    // tray's message where the desktop has a tray, else through the
    // desktop's notifications. `chatPeer` is the chat a click opens (0:
    // none).
    function announce(title, message, ms, chatPeer) {
        root.trayChatPeer = chatPeer
        if (notifier && notifier.available)
            notifier.notify(title, message, ms)
        else if (desktopNotices)
            desktopNotices.notify(title, message, ms, chatPeer)
    }

    // A click on such a notice.
    function openNotice(chatPeer) {
        root.showFromTray()
        if (chatPeer > 0 && root.messenger)
            root.messenger.openChat(chatPeer)
        root.trayChatPeer = 0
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
            // would go on running with no window and no icon.
            close.accepted = true
            quitApp()
        }
    }

    menuBar: AppMenuBar {
        id: appMenuBar
        messenger: root.messenger
        onSettingsRequested: root.openSettings()
        onQuitRequested: root.quitApp()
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
        onActivated: root.quitApp()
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
    }

    StackView {
        id: mainStack
        objectName: "mainStack"

        // True while the main layout is shown, false in the sign-in flow.
        readonly property bool signedInShown: currentItem !== null
                                              && currentItem.objectName === "mainLayout"

        anchors.top: updateBanner.visible ? updateBanner.bottom : parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // Empty transitions, not none: an unset one brings the default slide.
        pushEnter: Transition {}
        pushExit: Transition {}
        popEnter: Transition {}
        popExit: Transition {}
        replaceEnter: Transition {}
        replaceExit: Transition {}

        initialItem: sessionManager.isLoggedIn ? null : loginView
        Component.onCompleted: {
            if (sessionManager.isLoggedIn)
                root.showMainLayout()
        }
    }

    // The main layout and the registration view are compiled when first
    // shown: a type named in this file is compiled with everything it
    // imports before the first frame, and the sign-in page needs neither.
    property var lazyComponents: ({})

    function lazyComponent(file) {
        let component = lazyComponents[file]
        if (!component) {
            component = Qt.createComponent(file)
            if (component.status === Component.Error)
                console.error(component.errorString())
            lazyComponents[file] = component
        }
        return component
    }

    function showMainLayout() {
        const shell = mainStack.replace(null, lazyComponent("views/shell/MainLayout.qml"), {
            friendsOpen: root.friendsOpen,
            friendsDetached: root.friendsDetached,
            friendsPanelWidth: root.friendsPanelWidth,
            friendsPanel: friendsHost.panel
        })
        shell.friendsOpen = Qt.binding(() => root.friendsOpen)
        shell.friendsDetached = Qt.binding(() => root.friendsDetached)
        shell.friendsPanelWidth = Qt.binding(() => root.friendsPanelWidth)
        // The page's own signals: the connections go with the page.
        shell.friendsToggleRequested.connect(root.toggleFriends)
        shell.settingsRequested.connect(root.openSettings)
        shell.copyRequested.connect(root.copyText)
        shell.changeUsernameRequested.connect(root.openUsernameDialog)
        shell.bringToFrontRequested.connect(root.showFromTray)
        return shell
    }

    function showRegisterView() {
        const page = mainStack.push(lazyComponent("views/signin/RegisterView.qml"),
                                    { objectName: "registerView" })
        page.registered.connect(() => {
            root.pendingLoginNotice = qsTr("Account created. We've sent you an email – confirm the address, then you can sign in.")
            mainStack.pop()
        })
        page.cancelled.connect(() => mainStack.pop())
        return page
    }

    onNavigateRequested: (view) => {
        if (mainStack.signedInShown)
            mainStack.currentItem.showTab(view)
    }

    // Only the end of a session leaves the main layout for a new sign-in
    // view. A state change within the sign-in flow (a refused password, a
    // stored sign-in that is retried) keeps the form as typed and an open
    // registration view.
    Connections {
        target: sessionManager
        function onLoginStateChanged() {
            if (!sessionManager.isLoggedIn && mainStack.signedInShown)
                mainStack.replace(null, loginView)
        }
    }

    // The server ended the session (the user did not sign out): the sign-in
    // page that took the main layout's place keeps the form as it was at
    // the sign-in, and the settings window goes, so the page is in front.
    Connections {
        target: authService
        function onSessionEnded() {
            if (settingsLoader.item)
                settingsLoader.item.close()
            const view = mainStack.currentItem
            if (view && view.objectName === "loginView")
                view.resumeSignIn(root.lastSignInEmail, root.lastStaySignedIn)
        }
    }

    Component {
        id: loginView

        LoginView {
            objectName: "loginView"
            noticeMessage: root.pendingLoginNotice
            onLoginSuccessful: {
                root.pendingLoginNotice = ""
                root.lastSignInEmail = email
                root.lastStaySignedIn = staySignedIn
                root.showMainLayout()
            }
            onRegisterRequested: root.showRegisterView()
        }
    }

    FriendsPanelHost {
        id: friendsHost
        messenger: root.messenger
    }

    // A message the user is not looking at is told outside the window.
    Connections {
        target: root.messenger
        function onMessageArrived(peerUserId) {
            const friend = friendsService.friendInfo(peerUserId)
            if (friend.found !== true || friend.muted === true)
                return
            // The user is looking at that chat, in the main window or in the
            // detached friends window.
            const lookingAt = root.messenger.chatUserId === peerUserId
                              && (root.active || (root.friendsDetached && root.friendsWindow.active))
            if (lookingAt)
                return
            root.announce(qsTr("Message from %1").arg(friend.username),
                          qsTr("Open the friends list to read it."), 6000, peerUserId)
        }
    }

    Connections {
        target: friendsService
        function onInviteReceived(invite) {
            if (root.active)
                return
            // Both names in one pass: a sender named "%2" keeps that name.
            const message = qsTr("%1 invites you to %2.").replace(
                /%([12])/g, (match, number) => number === "1" ? invite.from_username : invite.title)
            root.announce(qsTr("Invite from %1").arg(invite.from_username), message, 8000, 0)
        }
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
        onMessageClicked: root.openNotice(root.trayChatPeer)
        onTabRequested: (tab) => {
            root.showFromTray()
            root.navigateRequested(tab)
        }
        onFriendsRequested: {
            root.showFromTray()
            if (!root.friendsOpen)
                root.toggleFriends()
        }
        onQuitRequested: root.quitApp()
    }

    // Its service is reached with the first notice, not at start.
    DesktopNotifier {
        id: desktopNotifier
    }

    Connections {
        target: root.desktopNotices
        function onClicked(tag) { root.openNotice(tag) }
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
