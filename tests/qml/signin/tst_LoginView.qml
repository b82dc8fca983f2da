import QtQuick
import QtTest
import QuarnsLauncher

// The sign-in view against the real sign-in service and the stand-in server:
// signing in, the confirmation step, the restore of a stored sign-in, a
// server that does not answer, and the keyboard.
TestCase {
    id: testCase
    name: "LoginView"
    width: 800
    height: 900
    visible: true
    when: windowShown

    readonly property string password: "demo-password"
    readonly property string noticeText: "Account created. We've sent you an email – confirm the address, then you can sign in."
    property int accounts: 0

    Component {
        id: viewComponent
        LoginView {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // Spies on the service live as long as it does: a spy that went away
    // would stay connected to it.
    SignalSpy {
        id: loginFailedSpy
        target: authService
        signalName: "loginFailed"
    }

    SignalSpy {
        id: registerSuccessSpy
        target: authService
        signalName: "registerSuccess"
    }

    SignalSpy {
        id: verifyFailedSpy
        target: authService
        signalName: "verifyFailed"
    }

    function init() {
        // Every warning fails the test, except the one Qt's HTTP server in the
        // in-process devserver prints when a client closes during a WebSocket
        // handshake (a sign-out right after a sign-in does that).
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        signinTest.reset()
        qmlTest.setLanguage("en")
        loginFailedSpy.clear()
        registerSuccessSpy.clear()
        verifyFailedSpy.clear()
    }

    function cleanup() {
        signinTest.reset()
        qmlTest.setLanguage("en")
    }

    // A fresh account; method "email" or "totp" asks for a code.
    function newAccount(method) {
        ++accounts
        const email = "player" + accounts + "@example.test"
        const id = signinTest.addAccount(email, password, "Player" + accounts, "")
        signinTest.requireChallenge(email, method || "")
        return { id: id, email: email }
    }

    function makeView(properties) {
        const view = createTemporaryObject(viewComponent, testCase, properties || {})
        verify(view)
        waitForRendering(view)
        return view
    }

    function item(view, name) {
        const found = findChild(view, name)
        verify(found, name)
        return found
    }

    // The code step is built the first time the server asks for a code.
    function codeStepItem(view, name) {
        tryVerify(() => findChild(view, name) !== null, 5000, name)
        return findChild(view, name)
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase,
                                     { target: target, signalName: signalName })
    }

    function type(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // Types into the field that has the focus after clicking it.
    function fill(view, name, text) {
        const field = item(view, name)
        mouseClick(field)
        verify(field.activeFocus, name)
        field.selectAll()
        type(text)
        compare(field.text, text)
    }

    function signInWithForm(view, email, remember) {
        fill(view, "emailField", email)
        fill(view, "passwordField", password)
        if (item(view, "rememberBox").checked !== remember)
            mouseClick(item(view, "rememberRow"))
        keyClick(Qt.Key_Return)
    }

    // The card's logo is decoded at the size it is shown at, from the file
    // drawn at that size where one pixel is one pixel.
    function test_logo_is_decoded_at_its_shown_size() {
        const view = makeView()
        const logo = item(view, "logo")
        tryCompare(logo, "status", Image.Ready)
        compare(logo.sourceSize, Qt.size(104, 104))
        compare(String(logo.source), Screen.devicePixelRatio === 1 ? "qrc:/branding/logo-104.png"
                                                                   : "qrc:/branding/logo-256.png")
        compare(logo.implicitWidth, 104)
    }

    function test_signs_in_with_the_form_data() {
        return [
            { tag: "not remembered", remember: false },
            { tag: "remembered", remember: true }
        ]
    }

    function test_signs_in_with_the_form(data) {
        const account = newAccount()
        const view = makeView()
        const succeeded = spy(view, "loginSuccessful")
        const button = item(view, "loginButton")
        compare(view.restoring, false)
        compare(button.text, "Sign in")
        verify(!button.enabled)
        verify(!item(view, "rememberBox").checked)
        verify(!item(view, "rememberHint").visible)
        verify(item(view, "emailField").activeFocus)

        // Return in the e-mail field moves on and sends nothing.
        type(account.email)
        keyClick(Qt.Key_Return)
        verify(item(view, "passwordField").activeFocus)
        verify(!button.enabled)
        type(password)
        verify(button.enabled)
        if (data.remember) {
            mouseClick(item(view, "rememberRow"), item(view, "rememberRow").width - 5, 11)
            verify(item(view, "rememberHint").visible)
        }
        item(view, "passwordField").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(view.loading, true)
        compare(button.text, "Signing in …")
        verify(!button.enabled)
        // A second Return while the request runs sends nothing more.
        keyClick(Qt.Key_Return)
        succeeded.wait()
        compare(succeeded.count, 1)
        compare(view.loading, false)
        compare(signinTest.requestCount("POST", "/api/auth/login"), 1)
        const body = signinTest.requestBodies("POST", "/api/auth/login")[0]
        compare(body.email, account.email)
        compare(body.password, password)
        compare(body.supports_challenge, true)
        verify(sessionManager.isLoggedIn)
        compare(signinTest.hasStoredSession(), data.remember)
    }

    // Texts go out exactly as typed: spaces count and nothing is trimmed.
    function test_fields_are_sent_as_typed() {
        const view = makeView()
        const failed = loginFailedSpy
        fill(view, "emailField", " ")
        fill(view, "passwordField", " pass word ")
        verify(item(view, "loginButton").enabled)
        mouseClick(item(view, "loginButton"))
        failed.wait()
        const body = signinTest.requestBodies("POST", "/api/auth/login")[0]
        compare(body.email, " ")
        compare(body.password, " pass word ")
    }

    function test_refused_sign_in_shows_the_error_and_hides_the_notice() {
        const account = newAccount()
        const view = makeView({ noticeMessage: noticeText })
        const notice = item(view, "noticeLine")
        const error = item(view, "errorLine")
        verify(notice.visible)
        verify(!error.visible)
        verify(Qt.colorEqual(notice.color, Theme.success))

        fill(view, "emailField", account.email)
        fill(view, "passwordField", "wrong")
        mouseClick(item(view, "rememberRow"))
        keyClick(Qt.Key_Return)
        tryCompare(error, "visible", true)
        compare(error.text, "Wrong e-mail address or password.")
        verify(!notice.visible)
        compare(view.loading, false)
        compare(item(view, "emailField").text, account.email)
        compare(item(view, "passwordField").text, "wrong")
        verify(item(view, "rememberBox").checked)
        verify(item(view, "loginButton").enabled)
        verify(!signinTest.hasStoredSession())

        // A new registration hands the notice over again, the same text
        // included; it stands above the earlier error.
        const registered = registerSuccessSpy
        authService.registerUser("fresh" + (++accounts) + "@example.test", "Fresh", "long-password",
                                 "", 0, true)
        registered.wait()
        verify(notice.visible)
        verify(error.visible)
        // The column places its lines when it is next polished.
        tryVerify(() => notice.y < error.y)
        // The card grows with both lines and keeps the button inside it.
        const card = item(view, "loginColumn").parent
        const button = item(view, "loginButton")
        const link = item(view, "registerLink")
        verify(card.height >= 480)
        tryVerify(() => link.mapToItem(card, 0, link.height).y <= card.height)
        verify(button.mapToItem(card, 0, 0).y > 0)
    }

    function test_confirmation_code_data() {
        return [
            { tag: "e-mail code", method: "email", maxLength: 6 },
            { tag: "authenticator code", method: "totp", maxLength: 11 }
        ]
    }

    // Right and wrong codes: a refused code keeps the step with the code
    // selected; the right one signs in and, trusted, stores the device.
    function test_confirmation_code(data) {
        const account = newAccount(data.method)
        const view = makeView()
        const succeeded = spy(view, "loginSuccessful")
        signInWithForm(view, account.email, false)
        const codeField = codeStepItem(view, "codeField")
        tryCompare(item(view, "codeColumn"), "visible", true)
        verify(!item(view, "loginColumn").visible)
        verify(codeField.activeFocus)
        compare(codeField.maximumLength, data.maxLength)
        if (data.method === "email")
            compare(item(view, "codeExplanation").text,
                    "You're signing in on this computer for the first time. We've sent a 6-digit code to p***@example.test.")
        else
            compare(item(view, "codeExplanation").text,
                    "Enter the code from your authenticator app. No phone handy? A recovery code works too.")
        verify(item(view, "trustBox").checked)
        verify(item(view, "trustHint").visible)

        const code = data.method === "email" ? signinTest.lastEmailCode(account.email)
                                             : signinTest.authenticatorCode(account.id)
        compare(code.length, 6)
        const wrong = (code[0] === "1" ? "2" : "1") + code.substring(1)
        const confirm = item(view, "confirmButton")
        type(wrong.substring(0, 5))
        verify(!confirm.enabled)
        keyClick(Qt.Key_Return)
        compare(signinTest.requestCount("POST", "/api/auth/login/verify"), 0)
        type(wrong.substring(5))
        verify(confirm.enabled)
        keyClick(Qt.Key_Return)
        compare(confirm.text, "Verifying …")
        verify(!confirm.enabled)
        tryCompare(item(view, "codeErrorLine"), "visible", true)
        compare(item(view, "codeErrorLine").text, "The code is not correct.")
        compare(codeField.selectedText, wrong)
        verify(codeField.activeFocus)
        verify(item(view, "codeColumn").visible)

        // Typing replaces the selected code; the error stays until Confirm.
        type(code)
        compare(codeField.text, code)
        verify(item(view, "codeErrorLine").visible)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        verify(!item(view, "codeErrorLine").visible)
        succeeded.wait()
        compare(succeeded.count, 1)
        const bodies = signinTest.requestBodies("POST", "/api/auth/login/verify")
        compare(bodies.length, 2)
        compare(bodies[1].code, code)
        compare(bodies[1].trust_device, true)
        compare(signinTest.trustedDeviceCount(account.id), 1)
    }

    // A longer recovery code fits an authenticator step; white space at the
    // ends does not count towards the six characters.
    function test_code_length_rules() {
        const account = newAccount("email")
        const view = makeView()
        signInWithForm(view, account.email, false)
        const codeField = codeStepItem(view, "codeField")
        const confirm = item(view, "confirmButton")
        tryCompare(codeField, "activeFocus", true)
        type(" 12345")
        verify(!confirm.enabled)
        type("6")
        compare(codeField.text, " 12345")
        codeField.text = "1234567890"
        compare(codeField.text, "123456")
        verify(confirm.enabled)

        // The same step switched to the authenticator starts afresh.
        view.challenge = "totp"
        codeField.text = "ABCD-EFGH-1"
        compare(codeField.text, "ABCD-EFGH-1")
        verify(confirm.enabled)
        codeField.text = "  1234  "
        verify(!confirm.enabled)
    }

    function test_confirmation_ends_without_success_data() {
        return [
            { tag: "expired", status: 400, message: "This sign-in has expired. Please sign in again.",
              shown: "This sign-in has expired. Please sign in again." },
            { tag: "no answer", status: 0, message: "",
              shown: "Server not reachable - please try again." }
        ]
    }

    // The step is over: back to the form with the error, the e-mail kept
    // and the password emptied and focused.
    function test_confirmation_ends_without_success(data) {
        const account = newAccount("email")
        const view = makeView()
        signInWithForm(view, account.email, false)
        tryCompare(codeStepItem(view, "codeField"), "activeFocus", true)
        if (data.status !== 0) {
            signinTest.answer("POST", "/api/auth/login/verify", data.status,
                              { message: data.message })
        } else {
            signinTest.setTransferTimeout(300)
            signinTest.neverAnswer("POST", "/api/auth/login/verify")
        }
        type(signinTest.lastEmailCode(account.email))
        keyClick(Qt.Key_Return)
        tryCompare(item(view, "loginColumn"), "visible", true, 5000)
        verify(!item(view, "codeColumn").visible)
        compare(item(view, "errorLine").text, data.shown)
        compare(item(view, "emailField").text, account.email)
        compare(item(view, "passwordField").text, "")
        verify(item(view, "passwordField").activeFocus)
        compare(view.loading, false)
        verify(!sessionManager.isLoggedIn)
    }

    // An untrusted computer is sent as such: the server records no device,
    // and the next sign-in asks for a code again.
    function test_confirmation_without_trusting_the_computer() {
        const account = newAccount("email")
        const view = makeView()
        const succeeded = spy(view, "loginSuccessful")
        signInWithForm(view, account.email, false)
        tryCompare(codeStepItem(view, "codeField"), "activeFocus", true)
        mouseClick(item(view, "trustRow"))
        verify(!item(view, "trustBox").checked)
        verify(!item(view, "trustHint").visible)
        item(view, "codeField").forceActiveFocus()
        type(signinTest.lastEmailCode(account.email))
        keyClick(Qt.Key_Return)
        succeeded.wait()
        const bodies = signinTest.requestBodies("POST", "/api/auth/login/verify")
        compare(bodies.length, 1)
        compare(bodies[0].trust_device, false)
        compare(signinTest.trustedDeviceCount(account.id), 0)

        authService.logout()
        tryVerify(() => !sessionManager.isLoggedIn, 5000)
        const again = makeView()
        signInWithForm(again, account.email, false)
        tryCompare(codeStepItem(again, "codeColumn"), "visible", true, 5000)
    }

    // A confirmation asked for without a method could never be answered:
    // the form stays with an error, and the service holds no challenge a
    // later confirmation could use.
    function test_confirmation_without_method() {
        const account = newAccount()
        const view = makeView()
        signinTest.answer("POST", "/api/auth/login", 200,
                          { challenge_token: "token-without-method", challenge: "", email_hint: "" })
        signInWithForm(view, account.email, false)
        tryCompare(item(view, "errorLine"), "visible", true, 5000)
        compare(item(view, "errorLine").text,
                "The sign-in could not be completed. Please try again.")
        verify(item(view, "loginColumn").visible)
        compare(view.challenge, "")
        compare(view.loading, false)
        compare(item(view, "emailField").text, account.email)
        verify(item(view, "loginButton").enabled)
        verify(!sessionManager.isLoggedIn)

        verifyFailedSpy.clear()
        authService.verifyLogin("123456", true)
        compare(verifyFailedSpy.count, 1)
        compare(signinTest.requestCount("POST", "/api/auth/login/verify"), 0)

        // The next attempt goes through as usual.
        const succeeded = spy(view, "loginSuccessful")
        signInWithForm(view, account.email, false)
        succeeded.wait()
    }

    // The host puts back the form of the last sign-in after the server ended
    // that session: the e-mail and the choice, with the focus on the
    // password.
    function test_resumed_form() {
        const view = makeView()
        view.resumeSignIn("player@example.test", true)
        compare(item(view, "emailField").text, "player@example.test")
        verify(item(view, "rememberBox").checked)
        verify(item(view, "rememberHint").visible)
        verify(item(view, "passwordField").activeFocus)
        compare(view.email, "player@example.test")
        verify(view.staySignedIn)
        view.resumeSignIn("", false)
        compare(item(view, "emailField").text, "")
        verify(!item(view, "rememberBox").checked)
    }

    // The back link leaves the step and the service forgets the challenge.
    function test_back_link_leaves_the_step() {
        const account = newAccount("email")
        const view = makeView()
        const failed = verifyFailedSpy
        signInWithForm(view, account.email, false)
        tryCompare(codeStepItem(view, "codeField"), "activeFocus", true)
        type("123")
        // Tab: field, trust row, (disabled confirm skipped), back link.
        keyClick(Qt.Key_Tab)
        verify(item(view, "trustRow").activeFocus)
        verify(Qt.colorEqual(item(view, "trustBox").border.color, Theme.accentHover))
        compare(item(view, "trustBox").border.width, 2)
        keyClick(Qt.Key_Space)
        verify(!item(view, "trustBox").checked)
        verify(!item(view, "trustHint").visible)
        keyClick(Qt.Key_Tab)
        verify(item(view, "backLink").activeFocus)
        verify(item(view, "backLink").font.underline)
        keyClick(Qt.Key_Tab)
        verify(item(view, "codeField").activeFocus)
        keyClick(Qt.Key_Backtab)
        verify(item(view, "backLink").activeFocus)
        keyClick(Qt.Key_Backtab)
        verify(item(view, "trustRow").activeFocus)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Return)
        verify(item(view, "loginColumn").visible)
        verify(item(view, "passwordField").activeFocus)
        compare(item(view, "passwordField").text, "")

        // The challenge is gone at the service: a late confirmation fails.
        authService.verifyLogin("123456", false)
        compare(failed.count, 1)
        compare(failed.signalArguments[0][1], false)

        // The next challenge in this view keeps the unticked box.
        type(password)
        keyClick(Qt.Key_Return)
        tryCompare(codeStepItem(view, "codeColumn"), "visible", true)
        compare(item(view, "codeField").text, "")
        verify(!item(view, "trustBox").checked)
    }

    // A sign-in remembered in one run is restored at the next start.
    function test_remembered_sign_in_is_restored_at_the_next_start() {
        const account = newAccount()
        const first = makeView()
        const firstDone = spy(first, "loginSuccessful")
        signInWithForm(first, account.email, true)
        firstDone.wait()
        verify(signinTest.hasStoredSession())
        first.destroy()
        signinTest.endProcessKeepingStoredSession()
        verify(!sessionManager.isLoggedIn)

        const view = makeView()
        const done = spy(view, "loginSuccessful")
        const button = item(view, "loginButton")
        compare(view.restoring, true)
        compare(button.text, "Restoring your session …")
        verify(item(view, "rememberBox").checked)
        verify(item(view, "rememberHint").visible)
        // The form can be filled but nothing can be sent.
        fill(view, "emailField", account.email)
        fill(view, "passwordField", password)
        verify(!button.enabled)
        keyClick(Qt.Key_Return)
        compare(signinTest.requestCount("POST", "/api/auth/login"), 1)

        authService.restoreSession()
        done.wait()
        compare(view.restoring, false)
        verify(sessionManager.isLoggedIn)
        compare(sessionManager.username, "Player" + accounts)
        compare(signinTest.requestCount("POST", "/api/auth/login"), 1)
    }

    function test_restore_that_cannot_succeed_shows_the_form_data() {
        return [
            { tag: "empty file", content: "", reason: "Die gespeicherte Anmeldung gilt nicht mehr - bitte neu anmelden." },
            { tag: "foreign file", content: "not from this computer", reason: "Die gespeicherte Anmeldung gilt nicht mehr - bitte neu anmelden." },
            { tag: "no answer", content: null, reason: "Server nicht erreichbar - die Anmeldung bleibt gespeichert. Neuer Versuch in 30 Sekunden." }
        ]
    }

    // Whatever the stored sign-in holds, the view never waits for ever: an
    // unusable file or a server that does not answer gives the form back.
    function test_restore_that_cannot_succeed_shows_the_form(data) {
        if (data.content === null) {
            const account = newAccount()
            const first = makeView()
            const firstDone = spy(first, "loginSuccessful")
            signInWithForm(first, account.email, true)
            firstDone.wait()
            first.destroy()
            signinTest.endProcessKeepingStoredSession()
            signinTest.setTransferTimeout(300)
            signinTest.neverAnswer("POST", "/api/auth/refresh")
        } else {
            verify(signinTest.writeStoredSessionFile(data.content))
        }
        const view = makeView({ noticeMessage: noticeText })
        compare(view.restoring, true)
        fill(view, "emailField", "someone@example.test")
        fill(view, "passwordField", "something")
        verify(!item(view, "loginButton").enabled)

        authService.restoreSession()
        tryCompare(view, "restoring", false, 5000)
        compare(item(view, "loginButton").text, "Sign in")
        verify(item(view, "loginButton").enabled)
        compare(item(view, "errorLine").text, data.reason)
        verify(item(view, "noticeLine").visible)
        verify(!sessionManager.isLoggedIn)
        compare(signinTest.hasStoredSession(), data.content === null)
    }

    // A stored sign-in that the server no longer takes gives the form back
    // with the account's e-mail address (kept with the stored sign-in, not
    // with this run's last sign-in), so the password alone signs in.
    function test_refused_stored_sign_in_fills_the_email() {
        // This run signed another account in before.
        const other = newAccount()
        const first = makeView()
        const firstDone = spy(first, "loginSuccessful")
        signInWithForm(first, other.email, false)
        firstDone.wait()
        first.destroy()
        signinTest.endProcessKeepingStoredSession()
        compare(authService.accountEmail, other.email)

        const account = newAccount()
        verify(signinTest.storeSignIn(account.id, account.email))
        signinTest.forgetSessions(account.id)
        signinTest.endProcessKeepingStoredSession()
        const view = makeView()
        compare(view.restoring, true)
        compare(item(view, "emailField").text, "")
        item(view, "emailField").forceActiveFocus()

        authService.restoreSession()
        tryCompare(view, "restoring", false, 5000)
        compare(item(view, "errorLine").text, "The session has expired. Please sign in again.")
        compare(item(view, "emailField").text, account.email)
        verify(item(view, "passwordField").activeFocus)
        verify(!signinTest.hasStoredSession())

        const done = spy(view, "loginSuccessful")
        type(password)
        keyClick(Qt.Key_Return)
        done.wait()
        compare(sessionManager.username, "Player" + accounts)
    }

    // An address typed while the restore ran stays.
    function test_refused_stored_sign_in_keeps_a_typed_email() {
        const account = newAccount()
        verify(signinTest.storeSignIn(account.id, account.email))
        signinTest.forgetSessions(account.id)
        signinTest.endProcessKeepingStoredSession()
        const view = makeView()
        fill(view, "emailField", "someone@example.test")
        authService.restoreSession()
        tryCompare(view, "restoring", false, 5000)
        compare(item(view, "emailField").text, "someone@example.test")
        compare(authService.accountEmail, account.email)
    }

    function test_restore_failure_with_empty_reason_shows_no_error() {
        verify(signinTest.writeStoredSessionFile("x"))
        const view = makeView()
        compare(view.restoring, true)
        authService.sessionRestoreFailed("")
        compare(view.restoring, false)
        verify(!item(view, "errorLine").visible)
    }

    // A sign-in that never gets an answer ends with the service's text
    // once the transfer gives up, and the form can be sent again.
    function test_sign_in_without_answer() {
        const account = newAccount()
        signinTest.setTransferTimeout(300)
        signinTest.neverAnswer("POST", "/api/auth/login")
        const view = makeView()
        signInWithForm(view, account.email, false)
        compare(item(view, "loginButton").text, "Signing in …")
        tryCompare(item(view, "errorLine"), "text", "Login failed", 5000)
        compare(view.loading, false)
        verify(item(view, "loginButton").enabled)
        compare(item(view, "loginButton").text, "Sign in")
    }

    // A session the server ended shows the page again with the reason; the
    // next sign-in clears it.
    function test_session_ended_by_the_server_says_why() {
        const account = newAccount()
        const view = makeView()
        const done = spy(view, "loginSuccessful")
        signInWithForm(view, account.email, false)
        tryCompare(done, "count", 1, 5000)
        verify(!item(view, "errorLine").visible)

        signinTest.forgetSessions(account.id)
        authService.refreshToken()
        tryCompare(item(view, "errorLine"), "text",
                   "Your session has ended. Please sign in again.", 5000)
        verify(!sessionManager.isLoggedIn)
        compare(view.loading, false)

        signInWithForm(view, account.email, false)
        tryCompare(done, "count", 2, 5000)
        verify(!item(view, "errorLine").visible)
    }

    // A sign-in that completes elsewhere (a restore retried by the service)
    // also leaves the page.
    function test_any_sign_in_leaves_the_page() {
        const view = makeView()
        const done = spy(view, "loginSuccessful")
        authService.loginSuccess("Someone", "SOME#0001")
        compare(done.count, 1)
    }

    // The closed Tab chain of the form, with disabled or hidden entries
    // passed over, and the keys of the links and the row.
    function test_keyboard_chain_of_the_form() {
        const view = makeView()
        const registerSpy = spy(view, "registerRequested")
        const order = ["emailField", "passwordField", "forgotLink", "rememberRow", "registerLink"]
        verify(item(view, "emailField").activeFocus)
        for (let i = 1; i <= order.length; ++i) {
            keyClick(Qt.Key_Tab)
            verify(item(view, order[i % order.length]).activeFocus, "Tab to " + order[i % order.length])
        }
        for (let i = order.length - 1; i >= 0; --i) {
            keyClick(Qt.Key_Backtab)
            verify(item(view, order[i]).activeFocus, "Shift+Tab to " + order[i])
        }

        // Filled in, the button joins the chain.
        type("a")
        keyClick(Qt.Key_Tab)
        type("b")
        item(view, "rememberRow").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(item(view, "loginButton").activeFocus)
        compare(item(view, "loginButton").border.width, 2)
        keyClick(Qt.Key_Tab)
        verify(item(view, "registerLink").activeFocus)
        verify(item(view, "registerLink").font.underline)
        keyClick(Qt.Key_Backtab)
        verify(item(view, "loginButton").activeFocus)

        // Links and the row work with the keys and show their focus.
        item(view, "forgotLink").forceActiveFocus()
        verify(item(view, "forgotLink").font.underline)
        keyClick(Qt.Key_Return)
        compare(signinTest.openedUrls(), ["https://account.quarns.net/passwort-vergessen"])
        keyClick(Qt.Key_Tab)
        const box = item(view, "rememberBox")
        compare(box.border.width, 2)
        keyClick(Qt.Key_Space)
        verify(box.checked)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        verify(!box.checked)
        keyClick(Qt.Key_Return)
        verify(box.checked)
        item(view, "registerLink").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(registerSpy.count, 1)
        keyClick(Qt.Key_Return)
        compare(registerSpy.count, 2)
    }

    // The pointer reaches the same: the forgot link a little beyond its
    // text, the whole row of the box, the register link.
    function test_mouse_on_links_and_row() {
        const view = makeView()
        const registerSpy = spy(view, "registerRequested")
        const forgot = item(view, "forgotLink")
        mouseClick(forgot, -3, -3)
        compare(signinTest.openedUrls().length, 1)
        mouseMove(forgot, forgot.width / 2, forgot.height / 2)
        verify(forgot.font.underline)
        verify(Qt.colorEqual(forgot.color, Theme.accentHover))

        const row = item(view, "rememberRow")
        mouseClick(row, row.width - 2, row.height / 2)
        verify(item(view, "rememberBox").checked)
        mouseClick(row, 4, row.height / 2)
        verify(!item(view, "rememberBox").checked)

        mouseClick(item(view, "registerLink"))
        compare(registerSpy.count, 1)
    }

    // A page lower than the card (the window at its smallest, long messages)
    // scrolls: the focused item is brought into sight, so the register link
    // at the bottom stays reachable. A page that holds the card keeps it
    // centred and still.
    function test_card_taller_than_the_page_scrolls() {
        const view = makeView({ noticeMessage: noticeText })
        view.height = 570
        view.errorMessage = "Server nicht erreichbar - die Anmeldung bleibt gespeichert. Neuer Versuch in 30 Sekunden."
        const flick = item(view, "flick")
        const card = item(view, "card")
        waitForRendering(view)
        verify(card.height > view.height)
        verify(flick.interactive)
        compare(flick.contentY, 0)
        const inSight = (name) => {
            const target = item(view, name)
            const top = target.mapToItem(view, 0, 0).y
            return top >= 0 && top + target.height <= view.height
        }
        verify(inSight("emailField"))
        verify(!inSight("registerLink"))

        keyClick(Qt.Key_Backtab)
        verify(item(view, "registerLink").activeFocus)
        tryVerify(() => inSight("registerLink"))
        keyClick(Qt.Key_Tab)
        verify(item(view, "emailField").activeFocus)
        tryVerify(() => inSight("emailField"))

        view.height = testCase.height
        verify(!flick.interactive)
        compare(flick.contentY, 0)
        fuzzyCompare(card.mapToItem(view, 0, 0).y, (view.height - card.height) / 2, 1)
    }

    function test_german_texts() {
        const view = makeView()
        verify(qmlTest.setLanguage("de"))
        compare(item(view, "loginButton").text, "Anmelden")
        compare(item(view, "forgotLink").text, "Passwort vergessen?")
        compare(item(view, "registerLink").text, "Noch kein Konto? Jetzt registrieren")
        view.challenge = "email"
        view.emailHint = "c***@example.test"
        compare(item(view, "codeExplanation").text,
                "Du meldest dich zum ersten Mal an diesem Rechner an. Wir haben dir einen 6-stelligen Code an c***@example.test geschickt.")
        compare(item(view, "confirmButton").text, "Bestätigen")
    }
}
