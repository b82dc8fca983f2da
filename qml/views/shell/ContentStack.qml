import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The main window's content: the sign-in flow or, once signed in, the main
// layout. Its texts stay in the main window's catalogue context.
StackView {
    id: stack

    // Handed to the main layout each time it is shown.
    required property bool friendsOpen
    required property bool friendsDetached
    required property int friendsPanelWidth
    required property var friendsPanel

    // Travels from the registration view back to the sign-in view.
    property string pendingLoginNotice: ""
    // The "Stay signed in" choice of the last sign-in, for the sign-in page
    // shown after the server ended that session; the service keeps the
    // account's e-mail address, also for a sign-in restored at start.
    property bool lastStaySignedIn: false

    // True while the main layout is shown, false in the sign-in flow.
    readonly property bool signedInShown: currentItem !== null
                                          && currentItem.objectName === "mainLayout"

    // The main layout's requests, for the window.
    signal friendsToggleRequested()
    signal settingsRequested()
    signal copyRequested(string text)
    signal changeUsernameRequested()
    signal bringToFrontRequested()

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
            stack.showMainLayout()
    }

    // The main layout and the registration view are compiled when first
    // shown: a type named in the window is compiled with everything it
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
        const shell = stack.replace(null, lazyComponent("MainLayout.qml"), {
            friendsOpen: stack.friendsOpen,
            friendsDetached: stack.friendsDetached,
            friendsPanelWidth: stack.friendsPanelWidth,
            friendsPanel: stack.friendsPanel
        })
        shell.friendsOpen = Qt.binding(() => stack.friendsOpen)
        shell.friendsDetached = Qt.binding(() => stack.friendsDetached)
        shell.friendsPanelWidth = Qt.binding(() => stack.friendsPanelWidth)
        // The page's own signals: the connections go with the page.
        shell.friendsToggleRequested.connect(stack.friendsToggleRequested)
        shell.settingsRequested.connect(stack.settingsRequested)
        shell.copyRequested.connect(stack.copyRequested)
        shell.changeUsernameRequested.connect(stack.changeUsernameRequested)
        shell.bringToFrontRequested.connect(stack.bringToFrontRequested)
        return shell
    }

    function showRegisterView() {
        const page = stack.push(lazyComponent("../signin/RegisterView.qml"),
                                { objectName: "registerView" })
        page.registered.connect(() => {
            stack.pendingLoginNotice = qsTranslate("Main", "Account created. We've sent you an email – confirm the address, then you can sign in.")
            stack.pop()
        })
        page.cancelled.connect(() => stack.pop())
        return page
    }

    // Only the end of a session leaves the main layout for a new sign-in
    // view. A state change within the sign-in flow (a refused password, a
    // stored sign-in that is retried) keeps the form as typed and an open
    // registration view.
    Connections {
        target: sessionManager
        function onLoginStateChanged() {
            if (!sessionManager.isLoggedIn && stack.signedInShown)
                stack.replace(null, loginView)
        }
    }

    // The server ended the session (the user did not sign out): the sign-in
    // page that took the main layout's place keeps the form as it was at
    // the sign-in.
    Connections {
        target: authService
        function onSessionEnded() {
            const view = stack.currentItem
            if (view && view.objectName === "loginView")
                view.resumeSignIn(authService.accountEmail, stack.lastStaySignedIn)
        }
    }

    Component {
        id: loginView

        LoginView {
            objectName: "loginView"
            noticeMessage: stack.pendingLoginNotice
            onLoginSuccessful: {
                stack.pendingLoginNotice = ""
                stack.lastStaySignedIn = staySignedIn
                stack.showMainLayout()
            }
            onRegisterRequested: stack.showRegisterView()
        }
    }
}
