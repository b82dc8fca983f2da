import QtQuick
import QtQuick.Controls
import QtTest
import QuarnsLauncher

// The two views in a page stack as the main window hosts them, worked with
// the keyboard alone: a new user registers, comes back to the sign-in page
// with the notice, signs in with a confirmation code and leaves the page.
TestCase {
    id: testCase
    name: "SignInFlow"
    width: 800
    height: 900
    visible: true
    when: windowShown

    readonly property string noticeText: "Account created. We've sent you an email – confirm the address, then you can sign in."

    Component {
        id: hostComponent

        Item {
            id: host
            width: testCase.width
            height: testCase.height

            property string pendingLoginNotice: ""
            property alias stack: stack

            StackView {
                id: stack
                anchors.fill: parent
                focus: true
                initialItem: loginPage
                pushEnter: Transition {}
                pushExit: Transition {}
                popEnter: Transition {}
                popExit: Transition {}
                replaceEnter: Transition {}
                replaceExit: Transition {}
            }

            Component {
                id: loginPage
                LoginView {
                    noticeMessage: host.pendingLoginNotice
                    onLoginSuccessful: {
                        host.pendingLoginNotice = ""
                        stack.replace(null, mainPage)
                    }
                    onRegisterRequested: stack.push(registerPage)
                }
            }

            Component {
                id: registerPage
                RegisterView {
                    onRegistered: {
                        host.pendingLoginNotice = testCase.noticeText
                        stack.pop()
                    }
                    onCancelled: stack.pop()
                }
            }

            Component {
                id: mainPage
                Rectangle {
                    objectName: "mainLayout"
                }
            }
        }
    }

    function init() {
        // Every warning fails the test, except the one Qt's HTTP server in the
        // in-process devserver prints when a client closes during a WebSocket
        // handshake (a sign-out right after a sign-in does that).
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        signinTest.reset()
    }

    function cleanup() {
        signinTest.reset()
    }

    function type(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function makeHost() {
        const host = createTemporaryObject(hostComponent, testCase)
        verify(host)
        waitForRendering(host)
        return host
    }

    function item(view, name) {
        const found = findChild(view, name)
        verify(found, name)
        return found
    }

    function test_register_and_sign_in_with_the_keyboard_alone() {
        const host = makeHost()
        const login = host.stack.currentItem
        verify(item(login, "emailField").activeFocus)

        // To the register link and on.
        keyClick(Qt.Key_Backtab)
        verify(item(login, "registerLink").activeFocus)
        keyClick(Qt.Key_Return)
        const register = host.stack.currentItem
        verify(register !== login)
        compare(host.stack.depth, 2)

        keyClick(Qt.Key_Tab)
        type("flow@example.test")
        keyClick(Qt.Key_Tab)
        type("Flow Player")
        keyClick(Qt.Key_Tab)
        type("Flow")
        keyClick(Qt.Key_Tab)
        type("0020")
        keyClick(Qt.Key_Tab)
        type("Secret123")
        keyClick(Qt.Key_Tab)
        type("Secret123")
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Space)
        tryCompare(register, "idState", "available", 3000)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        verify(item(register, "registerButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryCompare(host.stack, "depth", 1, 5000)
        compare(host.stack.currentItem, login)
        verify(signinTest.hasUser("flow@example.test"))

        // Back on the same sign-in page, with the notice and the keyboard.
        tryCompare(item(login, "noticeLine"), "visible", true)
        compare(item(login, "noticeLine").text, noticeText)
        tryCompare(item(login, "registerLink"), "activeFocus", true)
        verify(signinTest.requireChallenge("flow@example.test", "email"))
        keyClick(Qt.Key_Tab)
        verify(item(login, "emailField").activeFocus)
        type("flow@example.test")
        keyClick(Qt.Key_Return)
        type("Secret123")
        keyClick(Qt.Key_Return)
        // The code step is built when the server asks for the code.
        tryVerify(() => findChild(login, "codeField") !== null, 5000)
        tryCompare(item(login, "codeField"), "activeFocus", true, 5000)
        type(signinTest.lastEmailCode("flow@example.test"))
        keyClick(Qt.Key_Return)
        tryVerify(() => host.stack.currentItem.objectName === "mainLayout", 5000)
        compare(host.pendingLoginNotice, "")
        verify(sessionManager.isLoggedIn)
        compare(sessionManager.friendId, "FLOW#0020")
    }

    // Going back from the registration page with the keyboard; a sign-in
    // that completes meanwhile still leaves the sign-in page.
    function test_sign_in_page_keeps_listening_under_the_registration() {
        const host = makeHost()
        const login = host.stack.currentItem
        type("kept@example.test")
        item(login, "registerLink").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(host.stack.depth, 2)
        const register = host.stack.currentItem
        item(register, "backLink").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(host.stack.depth, 1)
        compare(item(login, "emailField").text, "kept@example.test")
        tryCompare(item(login, "registerLink"), "activeFocus", true)

        keyClick(Qt.Key_Return)
        compare(host.stack.depth, 2)
        authService.loginSuccess("Restored", "REST#0001")
        compare(host.stack.depth, 1)
        compare(host.stack.currentItem.objectName, "mainLayout")
    }
}
