import QtQuick
import QtTest
import QuarnsLauncher

// The registration view against the real sign-in service and the stand-in
// server: the friend-ID availability check, registering with and without a
// friend ID, refusals, a server that does not answer, the consent row and
// the keyboard.
TestCase {
    id: testCase
    name: "RegisterView"
    width: 800
    // The whole card fits, so the pointer reaches every item.
    height: 1200
    visible: true
    when: windowShown

    property int accounts: 0
    readonly property string hint: "A name made of letters, plus a number from 0010 to 9999. The combination must be unique — changeable every twelve months."

    Component {
        id: viewComponent
        RegisterView {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function initTestCase() {
        // NOVA#0042 belongs to someone already.
        signinTest.addAccount("owner@example.test", "Secret123", "Owner", "NOVA#0042")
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
    }

    function cleanup() {
        signinTest.reset()
        qmlTest.setLanguage("en")
    }

    function makeView() {
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view)
        waitForRendering(view)
        return view
    }

    function item(view, name) {
        const found = findChild(view, name)
        verify(found, name)
        return found
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase,
                                     { target: target, signalName: signalName })
    }

    function type(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    // Replaces the text of an input with typed keys.
    function fill(view, name, text) {
        const field = item(view, name)
        field.input.forceActiveFocus()
        field.input.selectAll()
        if (text === "")
            keyClick(Qt.Key_Delete)
        else
            type(text)
        compare(field.text, text)
    }

    function availabilityChecks() {
        return signinTest.requestQueryItems("GET", "/api/auth/friend-id/available")
    }

    // Everything but the friend ID filled in and the terms accepted.
    function fillForm(view, email) {
        fill(view, "emailField", email)
        fill(view, "nameField", "Nova Player")
        fill(view, "passwordField", "Secret123")
        fill(view, "password2Field", "Secret123")
        mouseClick(item(view, "legalBox"))
        verify(item(view, "legalBox").checked)
    }

    function newEmail() {
        return "new" + (++accounts) + "@example.test"
    }

    function test_starts_empty() {
        const view = makeView()
        compare(view.idState, "")
        compare(item(view, "availabilityLine").text, hint)
        verify(Qt.colorEqual(item(view, "availabilityLine").color, Theme.textMuted))
        verify(!item(view, "registerButton").enabled)
        verify(!item(view, "legalBox").checked)
        verify(!item(view, "mismatchLine").visible)
        verify(!item(view, "errorLine").visible)
        verify(!item(view, "emailField").input.activeFocus)
        verify(!item(view, "checkDelay").running)
        // The keyboard is in the view: Tab enters the first input.
        keyClick(Qt.Key_Tab)
        verify(item(view, "emailField").input.activeFocus)
    }

    function test_availability_data() {
        return [
            { tag: "free", name: "Nova", number: "0010", asked: "10", state: "available",
              text: "Available — Nova#0010", colour: "success" },
            { tag: "taken", name: "nova", number: "0042", asked: "42", state: "taken",
              text: "This combination is already taken. Try a different number.", colour: "warning" },
            { tag: "reserved", name: "Admin", number: "0010", asked: "10", state: "reserved",
              text: "Reserved. Are you the original owner? You can verify your identity — see the help pages for how. Numbers from 0010 upward are free to choose.",
              colour: "warning" },
            { tag: "invalid name", name: "No va", number: "0010", asked: "10", state: "invalid",
              text: "Name: 3–20 letters, no digits. Number: 0010 to 9999.", colour: "warning" },
            { tag: "invalid number", name: "Nova", number: "0000", asked: "0", state: "invalid",
              text: "Name: 3–20 letters, no digits. Number: 0010 to 9999.", colour: "warning" },
            { tag: "name too short", name: "No", number: "0010", asked: "", state: "",
              text: hint, colour: "textMuted" },
            { tag: "number too short", name: "Nova", number: "001", asked: "", state: "",
              text: hint, colour: "textMuted" }
        ]
    }

    // One request 500 ms after the last key, with the number read as a
    // decimal integer; the answer sets the line.
    function test_availability(data) {
        const view = makeView()
        fill(view, "tagField", data.name)
        fill(view, "numberField", data.number)
        verify(item(view, "checkDelay").running)
        compare(availabilityChecks().length, 0)
        if (data.asked !== "") {
            tryCompare(view, "idState", data.state, 3000)
            const checks = availabilityChecks()
            compare(checks.length, 1)
            compare(checks[0].tag, data.name)
            compare(checks[0].number, data.asked)
        } else {
            tryCompare(item(view, "checkDelay"), "running", false, 3000)
            wait(100)
            compare(availabilityChecks().length, 0)
            compare(view.idState, "")
        }
        compare(item(view, "availabilityLine").text, data.text)
        verify(Qt.colorEqual(item(view, "availabilityLine").color, Theme[data.colour]))
    }

    // A number of fewer than four digits is never asked about; once the
    // typing stops the page says why, with the number as it is written
    // (one below the range shows the range's start), in both languages. A
    // fourth digit takes the hint away at once.
    function test_shortNumberSaysWhy_data() {
        return [
            { tag: "three digits", number: "123", en: "The number has four digits, e.g. 0123.",
              de: "Die Nummer hat vier Ziffern, z. B. 0123." },
            { tag: "two digits", number: "42", en: "The number has four digits, e.g. 0042.",
              de: "Die Nummer hat vier Ziffern, z. B. 0042." },
            { tag: "below the range", number: "7", en: "The number has four digits, e.g. 0010.",
              de: "Die Nummer hat vier Ziffern, z. B. 0010." }
        ]
    }

    function test_shortNumberSaysWhy(data) {
        const view = makeView()
        const numberHint = item(view, "numberHint")
        verify(!numberHint.visible)
        fill(view, "tagField", "Nova")
        fill(view, "numberField", data.number)
        verify(!numberHint.visible, "not while the user types")
        tryCompare(numberHint, "visible", true, 3000)
        compare(numberHint.text, data.en)
        verify(Qt.colorEqual(numberHint.color, Theme.warning))
        compare(availabilityChecks().length, 0)
        verify(!item(view, "registerButton").enabled)
        verify(qmlTest.setLanguage("de"))
        compare(numberHint.text, data.de)
        verify(qmlTest.setLanguage("en"))

        fill(view, "numberField", "0123")
        verify(!numberHint.visible)
        tryCompare(view, "idState", "available", 3000)
        verify(!numberHint.visible)
    }

    // The register button waits for the check of exactly what stands in the
    // fields: an edit withdraws an earlier "available" at once.
    function test_edit_withdraws_availability() {
        const view = makeView()
        const button = item(view, "registerButton")
        fillForm(view, newEmail())
        fill(view, "tagField", "Nova")
        fill(view, "numberField", "0011")
        tryCompare(view, "idState", "available", 3000)
        verify(button.enabled)

        fill(view, "tagField", "Novb")
        compare(view.idState, "")
        verify(!button.enabled)
        compare(item(view, "availabilityLine").text, hint)
        tryCompare(view, "idState", "available", 3000)
        compare(item(view, "availabilityLine").text, "Available — Novb#0011")
        verify(button.enabled)
    }

    function test_answers_out_of_order_data() {
        return [
            // The newer check is answered first; the older, slower answer
            // (free) must not mark the current text.
            { tag: "newer answered first", second: "0042", state: "taken" },
            // The text became too short to ask; the older answer comes in
            // while nothing about the current text is known.
            { tag: "text shortened", second: "004", state: "" }
        ]
    }

    function test_answers_out_of_order(data) {
        const view = makeView()
        const button = item(view, "registerButton")
        fillForm(view, newEmail())
        signinTest.delay("GET", "/api/auth/friend-id/available", 1200)
        fill(view, "tagField", "Nova")
        fill(view, "numberField", "0010")
        tryVerify(() => availabilityChecks().length === 1, 3000)
        fill(view, "numberField", data.second)
        if (data.state !== "") {
            tryCompare(view, "idState", data.state, 3000)
            compare(availabilityChecks().length, 2)
        }
        // Well past the slow answer.
        wait(1500)
        compare(view.idState, data.state)
        verify(!button.enabled)
        if (data.state === "")
            compare(item(view, "availabilityLine").text, hint)
    }

    // Registration with a friend ID: everything as typed, the number as a
    // number, leading zeros dropped.
    function test_registers_with_friend_id() {
        const view = makeView()
        const registered = spy(view, "registered")
        const email = newEmail()
        const button = item(view, "registerButton")
        fillForm(view, email)
        fill(view, "tagField", "Nova")
        fill(view, "numberField", "0012")
        tryCompare(button, "enabled", true, 3000)
        signinTest.delay("POST", "/api/auth/register", 300)
        mouseClick(button)
        compare(view.loading, true)
        compare(button.text, "Creating …")
        verify(!button.enabled)
        registered.wait()
        compare(view.loading, false)
        const body = signinTest.requestBodies("POST", "/api/auth/register")[0]
        compare(body.email, email)
        compare(body.username, "Nova Player")
        compare(body.password, "Secret123")
        compare(body.friend_tag, "Nova")
        compare(body.friend_number, 12)
        compare(body.accept_legal, true)
        compare(signinTest.friendIdOf(email), "NOVA#0012")
    }

    function test_friend_number_is_never_unreadable_data() {
        return [
            { tag: "empty", text: "", value: 0 },
            { tag: "sign only", text: "+", value: 0 },
            { tag: "with a sign", text: "+123", value: 0 },
            { tag: "letters", text: "12a4", value: 0 },
            { tag: "leading zeros", text: "0010", value: 10 },
            { tag: "plain", text: "9999", value: 9999 }
        ]
    }

    function test_friend_number_is_never_unreadable(data) {
        const view = makeView()
        compare(view.friendNumber(data.text), data.value)
    }

    // The number part takes digits only: a typed sign is refused, so what
    // is checked, shown and registered is the same number.
    function test_number_refuses_a_sign() {
        const view = makeView()
        fill(view, "tagField", "Lyra")
        fill(view, "numberField", "")
        type("+00-77")
        compare(item(view, "numberField").text, "0077")
        tryCompare(view, "idState", "available", 3000)
        const checks = availabilityChecks()
        compare(checks.length, 1)
        compare(checks[0].number, "77")
        compare(item(view, "availabilityLine").text, "Available — Lyra#0077")
    }

    // Without a usable number the registration goes out without a friend
    // ID (the server picks one), never with an unreadable number.
    function test_registers_without_friend_id() {
        const view = makeView()
        const registered = spy(view, "registered")
        const email = newEmail()
        fillForm(view, email)
        fill(view, "tagField", "Nova")
        compare(item(view, "numberField").text, "")
        view.submit()
        registered.wait()
        const body = signinTest.requestBodies("POST", "/api/auth/register")[0]
        verify(!body.hasOwnProperty("friend_tag"))
        verify(!body.hasOwnProperty("friend_number"))
        verify(signinTest.friendIdOf(email).length > 0)
    }

    function test_refused_registration_data() {
        return [
            { tag: "refused", status: 0, shown: "This e-mail address is already registered." },
            { tag: "no answer", status: -1, shown: "Registration failed" }
        ]
    }

    // A refusal or no answer shows the error; the inputs stay, the button
    // is usable again at once, and the error goes with the next click.
    function test_refused_registration(data) {
        const email = newEmail()
        if (data.status === 0) {
            signinTest.addAccount(email, "Secret123", "Earlier", "")
        } else {
            signinTest.setTransferTimeout(300)
            signinTest.neverAnswer("POST", "/api/auth/register")
        }
        const view = makeView()
        const registered = spy(view, "registered")
        const button = item(view, "registerButton")
        fillForm(view, email)
        fill(view, "tagField", "Nova")
        fill(view, "numberField", "0013")
        tryCompare(button, "enabled", true, 3000)
        mouseClick(button)
        tryCompare(item(view, "errorLine"), "visible", true, 5000)
        compare(item(view, "errorLine").text, data.shown)
        compare(view.loading, false)
        verify(button.enabled)
        compare(view.idState, "available")
        compare(item(view, "emailField").text, email)
        fill(view, "nameField", "Nova Again")
        verify(item(view, "errorLine").visible)
        signinTest.reset()
        mouseClick(button)
        verify(!item(view, "errorLine").visible)
        // That answer belongs to this test.
        tryCompare(view, "loading", false, 5000)
        compare(registered.count, data.status === 0 ? 0 : 1)
    }

    // A check that gets no answer (the GET is sent twice) shows that it
    // could not be made, and the button stays disabled.
    function test_check_without_answer() {
        signinTest.setTransferTimeout(300)
        signinTest.neverAnswer("GET", "/api/auth/friend-id/available")
        const view = makeView()
        fillForm(view, newEmail())
        fill(view, "tagField", "Nova")
        fill(view, "numberField", "0014")
        tryCompare(view, "idState", "unreachable", 5000)
        compare(item(view, "availabilityLine").text, "Could not be checked right now.")
        verify(Qt.colorEqual(item(view, "availabilityLine").color, Theme.warning))
        verify(!item(view, "registerButton").enabled)
    }

    function test_enabling_rule() {
        const view = makeView()
        const button = item(view, "registerButton")
        fillForm(view, newEmail())
        fill(view, "tagField", "Nova")
        fill(view, "numberField", "0015")
        tryCompare(button, "enabled", true, 3000)
        fill(view, "emailField", "a@b")
        verify(!button.enabled)
        fill(view, "emailField", "a@bc")
        verify(button.enabled)
        fill(view, "nameField", "No")
        verify(!button.enabled)
        fill(view, "nameField", "Nov")
        verify(button.enabled)
        fill(view, "password2Field", "secret123")
        verify(!button.enabled)
        verify(item(view, "mismatchLine").visible)
        fill(view, "password2Field", "")
        verify(!item(view, "mismatchLine").visible)
        fill(view, "passwordField", "abcdefgh")
        fill(view, "password2Field", "abcdefgh")
        verify(button.enabled)
        fill(view, "passwordField", "abcdefg")
        fill(view, "password2Field", "abcdefg")
        verify(!button.enabled)
        fill(view, "passwordField", "abcdefgh")
        fill(view, "password2Field", "abcdefgh")
        mouseClick(item(view, "legalBox"))
        verify(!button.enabled)
        // Limits of the inputs.
        item(view, "nameField").text = "x".repeat(40)
        compare(item(view, "nameField").text.length, 30)
        item(view, "tagField").input.forceActiveFocus()
        item(view, "tagField").text = "y".repeat(25)
        compare(item(view, "tagField").text.length, 20)
        fill(view, "numberField", "")
        type("12345")
        compare(item(view, "numberField").text, "1234")
        fill(view, "numberField", "")
        type("1a2")
        compare(item(view, "numberField").text, "12")
    }

    // Consent: the box and the words toggle it, the links open their pages
    // through the link check and leave it alone.
    function test_consent_row_with_the_mouse() {
        const view = makeView()
        const box = item(view, "legalBox")
        const text = item(view, "consentText")
        mouseClick(box)
        verify(box.checked)
        let linkPoint = null
        let wordPoint = null
        for (let y = 2; y < text.height && (!linkPoint || !wordPoint); y += 3) {
            for (let x = 2; x < text.width; x += 3) {
                const link = text.linkAt(x, y)
                if (!linkPoint && link === authService.termsUrl())
                    linkPoint = Qt.point(x, y)
                if (!wordPoint && link === "" && x < 40)
                    wordPoint = Qt.point(x, y)
            }
        }
        verify(linkPoint)
        verify(wordPoint)
        mouseClick(text, wordPoint.x, wordPoint.y)
        verify(!box.checked)
        mouseClick(text, linkPoint.x, linkPoint.y)
        verify(!box.checked)
        compare(signinTest.openedUrls().length, 1)
        compare(signinTest.openedUrls()[0], authService.termsUrl())
        verify(authService.termsUrl().startsWith("https://support."))
        verify(authService.privacyUrl().endsWith("/datenschutz"))
    }

    // Every item of the view with the keyboard alone: the inputs, the box,
    // the two links, the button and the way back, in one Tab chain.
    function test_keyboard_chain() {
        const view = makeView()
        const cancelled = spy(view, "cancelled")
        const registered = spy(view, "registered")
        const email = newEmail()
        keyClick(Qt.Key_Tab)
        verify(item(view, "emailField").input.activeFocus)
        verify(item(view, "emailField").border.width === 1)
        type(email)
        keyClick(Qt.Key_Tab)
        type("Keyboard Player")
        keyClick(Qt.Key_Tab)
        verify(item(view, "tagField").input.activeFocus)
        type("Keys")
        keyClick(Qt.Key_Tab)
        verify(item(view, "numberField").input.activeFocus)
        type("0016")
        // Return in an input does nothing.
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Tab)
        type("Secret123")
        keyClick(Qt.Key_Tab)
        verify(item(view, "password2Field").input.activeFocus)
        type("Secret123")
        keyClick(Qt.Key_Tab)
        const box = item(view, "legalBox")
        verify(box.activeFocus)
        compare(box.border.width, 2)
        verify(Qt.colorEqual(box.border.color, Theme.accentHover))
        keyClick(Qt.Key_Space)
        verify(box.checked)
        keyClick(Qt.Key_Tab)
        verify(item(view, "termsLink").activeFocus)
        verify(item(view, "consentText").text.indexOf("background-color") >= 0)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Tab)
        verify(item(view, "privacyLink").activeFocus)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        compare(signinTest.openedUrls().length, 2)
        compare(signinTest.openedUrls()[0], authService.termsUrl())
        compare(signinTest.openedUrls()[1], authService.privacyUrl())
        verify(box.checked)

        tryCompare(view, "idState", "available", 3000)
        keyClick(Qt.Key_Tab)
        verify(item(view, "registerButton").activeFocus)
        keyClick(Qt.Key_Backtab)
        verify(item(view, "privacyLink").activeFocus)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        verify(item(view, "backLink").activeFocus)
        verify(item(view, "backLink").font.underline)
        keyClick(Qt.Key_Space)
        compare(cancelled.count, 1)
        keyClick(Qt.Key_Backtab)
        verify(item(view, "registerButton").activeFocus)
        keyClick(Qt.Key_Return)
        registered.wait()
        compare(signinTest.friendIdOf(email), "KEYS#0016")
        compare(signinTest.requestCount("POST", "/api/auth/register"), 1)
    }

    // A small window scrolls the focused item into sight.
    function test_focus_scrolls_into_sight() {
        const view = makeView()
        view.height = 300
        const flick = item(view, "flick")
        compare(flick.contentY, 0)
        item(view, "backLink").forceActiveFocus()
        verify(flick.contentY > 0)
        const link = item(view, "backLink")
        const top = link.mapToItem(flick, 0, 0).y
        verify(top >= 0 && top + link.height <= flick.height)
        item(view, "emailField").input.forceActiveFocus()
        const field = item(view, "emailField")
        verify(field.mapToItem(flick, 0, 0).y >= 0)
    }

    function test_german_texts() {
        const view = makeView()
        verify(qmlTest.setLanguage("de"))
        compare(item(view, "registerButton").text, "Konto erstellen")
        compare(item(view, "availabilityLine").text,
                "Name aus Buchstaben, dazu eine Zahl von 0010 bis 9999. Eindeutig sein muss die Kombination — alle zwölf Monate änderbar.")
        compare(item(view, "backLink").text, "Zurück zur Anmeldung")
        const consent = item(view, "consentText").text
        verify(consent.indexOf(">AGB</span></a>") >= 0)
        // Rich text ignores linkColor: the links carry the theme's colour.
        verify(consent.indexOf("color:" + Theme.accent + ";") >= 0)
    }
}
