import QtQuick
import QtTest
import QuarnsLauncher

// The two ways to change the display name against the real sign-in service
// and the devserver's name rule and waiting period: the settings view's
// in-place editor and the name-change dialog.
TestCase {
    id: testCase
    name: "Nickname"
    width: 820
    height: 2400
    visible: true
    when: windowShown

    property int serial: 0

    Component {
        id: viewComponent
        SettingsView {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: dialogComponent
        ChangeUsernameDialog {}
    }

    // Lives as long as the file's engine, so no connection outlives it.
    SignalSpy {
        id: updatedSpy
        target: authService
        signalName: "nicknameUpdated"
    }

    function init() {
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        settingsTest.reset()
        localization.language = "en"
    }

    function cleanup() {
        settingsTest.reset()
    }

    // A signed-in user with a name no other test uses.
    function signIn(name) {
        serial += 1
        const username = name + " " + String.fromCharCode(64 + serial)
        const id = settingsTest.signInNewUser(username, "NICK#" + (1000 + serial))
        compare(sessionManager.username, username)
        return { id: id, name: username }
    }

    function makeView() {
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view)
        waitForRendering(view)
        return view
    }

    function makeDialog() {
        const dialog = createTemporaryObject(dialogComponent, testCase)
        verify(dialog)
        return dialog
    }

    function item(parent, name) {
        const found = findChild(parent, name)
        verify(found, name)
        return found
    }


    function type(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function nicknameRequests() {
        return settingsTest.requestCount("PUT", "/api/user/nickname")
    }

    // --- The settings view's editor ---------------------------------------

    function openEditor(view) {
        mouseClick(item(view, "nicknameChange"))
        verify(view.nicknameEditing)
        const field = item(view, "nicknameField")
        tryVerify(() => field.activeFocus)
        // The row lays its buttons out anew before they can be clicked.
        waitForRendering(view)
        return field
    }

    function test_editor_changes_the_name() {
        const user = signIn("Edit")
        const view = makeView()
        const hint = item(view, "nicknameHint")
        const card = item(view, "accountCard")
        compare(item(view, "nicknameText").text, user.name)
        verify(!hint.visible)
        const closedHeight = card.height

        const field = openEditor(view)
        compare(field.text, user.name)
        compare(field.selectedText, user.name)
        verify(hint.visible)
        compare(hint.text, "3-30 characters.")
        verify(Qt.colorEqual(hint.color, Theme.textMuted))
        tryVerify(() => card.height > closedHeight)

        // Typing replaces the selected name; Return stands for Accept.
        type("Fresh Name " + serial)
        keyClick(Qt.Key_Return)
        tryVerify(() => !view.nicknameEditing)
        compare(sessionManager.username, "Fresh Name " + serial)
        compare(settingsTest.serverUsername(user.id), "Fresh Name " + serial)
        compare(item(view, "nicknameText").text, "Fresh Name " + serial)
        verify(!hint.visible)
        tryCompare(card, "height", closedHeight)
    }

    function test_editor_shows_the_servers_name() {
        signIn("Served")
        const view = makeView()
        settingsTest.answer("PUT", "/api/user/nickname", 200, { username: "Chosen By Server" })
        openEditor(view)
        type("Typed Name")
        mouseClick(item(view, "nicknameAccept"))
        tryVerify(() => !view.nicknameEditing)
        compare(item(view, "nicknameText").text, "Chosen By Server")
    }

    function test_editor_refusal_stays_until_cancelled() {
        signIn("Refused")
        const view = makeView()
        const hint = item(view, "nicknameHint")
        const field = openEditor(view)
        // The editor checks only the length; the server refuses the rest.
        type("9 Lives")
        mouseClick(item(view, "nicknameAccept"))
        tryVerify(() => view.nicknameError !== "")
        verify(view.nicknameEditing)
        verify(view.nicknameError.indexOf("starting with a letter") >= 0, view.nicknameError)
        compare(hint.text, view.nicknameError)
        verify(Qt.colorEqual(hint.color, Theme.error))
        compare(field.text, "9 Lives")

        // Typing keeps the message; Escape closes the editor and drops it.
        field.forceActiveFocus()
        type("x")
        compare(hint.text, view.nicknameError)
        keyClick(Qt.Key_Escape)
        verify(!view.nicknameEditing)
        compare(view.nicknameError, "")
        verify(!hint.visible)
        compare(field.text, "9 Livesx")
        // The next edit starts without an error.
        openEditor(view)
        compare(hint.text, "3-30 characters.")
    }

    function test_editor_length_limits() {
        const user = signIn("Short")
        const view = makeView()
        const field = openEditor(view)
        const accept = item(view, "nicknameAccept")
        type("  ab  ")
        verify(!accept.enabled)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        compare(nicknameRequests(), 0)
        field.text = "abc"
        verify(accept.enabled)
        field.text = ""
        type("A123456789012345678901234567890")
        compare(field.text.length, 30)
        // Cancel leaves the text and sends nothing.
        mouseClick(item(view, "nicknameCancel"))
        verify(!view.nicknameEditing)
        compare(nicknameRequests(), 0)
        compare(item(view, "nicknameText").text, user.name)
    }

    function test_editor_sends_one_request_per_answer() {
        signIn("Twice")
        const view = makeView()
        updatedSpy.clear()
        const updated = updatedSpy
        settingsTest.delay("PUT", "/api/user/nickname", 400)
        const field = openEditor(view)
        type("Once Only")
        const accept = item(view, "nicknameAccept")
        mouseClick(accept)
        verify(!accept.enabled)
        mouseClick(accept)
        field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        updated.wait()
        compare(nicknameRequests(), 1)
        verify(!view.nicknameEditing)
        verify(!view.nicknameSending)
    }

    function test_friend_id_row() {
        signIn("Friendly")
        const view = makeView()
        const friendId = item(view, "friendIdText")
        compare(friendId.text, "NICK#" + (1000 + serial))
        verify(Qt.colorEqual(friendId.color, Theme.accent))
        verify(item(friendId, "copyLink").visible)
    }

    // --- The name-change dialog -------------------------------------------

    function test_dialog_changes_the_name() {
        const user = signIn("Dialog")
        const dialog = makeDialog()
        const status = item(dialog.contentItem, "status")
        const field = item(dialog.contentItem, "nameField")
        const save = item(dialog.contentItem, "saveButton")
        settingsTest.holdNameChangeState(true)
        dialog.open()
        tryVerify(() => dialog.opened)
        verify(dialog.checking)
        compare(status.text, "Checking…")
        compare(field.text, user.name)
        verify(field.activeFocus)
        compare(field.selectedText, user.name)
        compare(item(dialog.contentItem, "explanation").text,
                "Everyone sees the new name in the launcher, in the forum and on the website. Your Friend ID NICK#"
                + (1000 + serial) + " stays the same, so friends will still find you.")
        tryVerify(() => settingsTest.heldNameChangeStates() === 1)
        settingsTest.holdNameChangeState(false)
        tryVerify(() => !dialog.checking)
        compare(status.text, "3–30 characters: letters, digits, spaces, _ and -. Must start with a letter. After a change there is a waiting period before the next one.")
        verify(Qt.colorEqual(status.color, Theme.textMuted))
        // Unchanged: nothing to save.
        verify(!save.enabled)

        type("Dialog Name " + String.fromCharCode(64 + serial))
        verify(save.enabled)
        mouseClick(save)
        verify(dialog.sending)
        compare(save.text, "Saving…")
        verify(!field.enabled)
        tryVerify(() => !dialog.visible)
        compare(sessionManager.username, "Dialog Name " + String.fromCharCode(64 + serial))
    }

    function test_dialog_name_rule_data() {
        return [
            { tag: "two characters", text: "Ab", valid: false },
            { tag: "digit first", text: "1abc", valid: false },
            { tag: "two blanks in a row", text: "Ab  cd", valid: false },
            { tag: "other characters", text: "Ab!cd", valid: false },
            { tag: "letters, digits, blank, _ and -", text: "Ab_c-d 9", valid: true },
            { tag: "blanks around are trimmed", text: "  Nova Prime  ", valid: true },
            { tag: "thirty characters", text: "A23456789012345678901234567890", valid: true }
        ]
    }

    function test_dialog_name_rule(data) {
        signIn("Rule")
        const dialog = makeDialog()
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        const field = item(dialog.contentItem, "nameField")
        const status = item(dialog.contentItem, "status")
        field.selectAll()
        type(data.text)
        compare(dialog.isValid, data.valid)
        compare(item(dialog.contentItem, "saveButton").enabled, data.valid)
        verify(Qt.colorEqual(status.color, data.valid ? Theme.textMuted : Theme.warning))
        keyClick(Qt.Key_Return)
        compare(dialog.sending, data.valid)
        if (data.valid) {
            tryVerify(() => !dialog.visible)
            compare(sessionManager.username, data.text.trim())
        } else {
            compare(nicknameRequests(), 0)
        }
    }

    function test_dialog_field_takes_thirty_characters() {
        signIn("Long")
        const dialog = makeDialog()
        dialog.open()
        tryVerify(() => dialog.opened)
        const field = item(dialog.contentItem, "nameField")
        field.selectAll()
        type("A234567890123456789012345678901")
        compare(field.text.length, 30)
    }

    function test_dialog_waiting_period_data() {
        return [
            { tag: "one hour", hours: 1, text: "You can change your name again in 1 hour." },
            { tag: "several hours", hours: 5, text: "You can change your name again in 5 hours." },
            { tag: "under two days", hours: 47, text: "You can change your name again in 47 hours." },
            { tag: "two days", hours: 48, text: "You can change your name again in 2 days." },
            { tag: "a day begun counts", hours: 49, text: "You can change your name again in 3 days." },
            { tag: "a week", hours: 168, text: "You can change your name again in 7 days." }
        ]
    }

    function test_dialog_waiting_period(data) {
        signIn("Waiting")
        settingsTest.setNameChangeCooldownHours(data.hours)
        const dialog = makeDialog()
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        const field = item(dialog.contentItem, "nameField")
        field.selectAll()
        type("Just Changed " + String.fromCharCode(64 + serial))
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.visible)

        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        const status = item(dialog.contentItem, "status")
        compare(status.text, data.text)
        // A wait is no fault: not in the error colour.
        verify(Qt.colorEqual(status.color, Theme.textSecondary))
        verify(!field.enabled)
        compare(item(dialog.contentItem, "nameBox").opacity, 0.5)
        verify(!item(dialog.contentItem, "saveButton").enabled)
        dialog.close()

        // Reopened: still dimmed, and "Checking…" until the answer arrives.
        settingsTest.holdNameChangeState(true)
        dialog.open()
        tryVerify(() => dialog.opened)
        compare(status.text, "Checking…")
        verify(!Qt.colorEqual(status.color, Theme.error))
        compare(item(dialog.contentItem, "nameBox").opacity, 0.5)
        verify(!field.enabled)
        tryVerify(() => settingsTest.heldNameChangeStates() === 1)
        settingsTest.holdNameChangeState(false)
        tryCompare(status, "text", data.text)
    }

    function test_dialog_zero_hours_reads_plural() {
        signIn("Zero")
        settingsTest.answer("GET", "/api/user/profile", 200,
                            { name_change: { display_name_available: false,
                                             display_name_hours_remaining: 0 } })
        const dialog = makeDialog()
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        compare(item(dialog.contentItem, "status").text, "You can change your name again in 0 hours.")
    }

    function test_dialog_waiting_period_in_german_data() {
        return [
            { tag: "one hour", hours: 1, text: "Du kannst deinen Namen in 1 Stunde wieder ändern." },
            { tag: "hours", hours: 20, text: "Du kannst deinen Namen in 20 Stunden wieder ändern." },
            { tag: "a week", hours: 168, text: "Du kannst deinen Namen in 7 Tagen wieder ändern." }
        ]
    }

    function test_dialog_waiting_period_in_german(data) {
        signIn("Warten")
        settingsTest.answer("GET", "/api/user/profile", 200,
                            { name_change: { display_name_available: false,
                                             display_name_hours_remaining: data.hours } })
        localization.language = "de"
        const dialog = makeDialog()
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        const text = item(dialog.contentItem, "status").text
        localization.language = "en"
        compare(text, data.text)
    }

    function test_dialog_state_unknown_lets_the_user_try() {
        signIn("Unknown")
        settingsTest.answer("GET", "/api/user/profile", 500)
        const dialog = makeDialog()
        dialog.nameAvailable = false
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        verify(dialog.nameAvailable)
        compare(dialog.hours, 0)
    }

    function test_dialog_refusal_keeps_the_dialog() {
        serial += 1
        settingsTest.signInNewUser("Taken Name " + serial)
        signIn("Refusal")
        const dialog = makeDialog()
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        const field = item(dialog.contentItem, "nameField")
        const status = item(dialog.contentItem, "status")
        field.selectAll()
        type("taken name " + (serial - 1))
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.sending)
        verify(dialog.visible)
        compare(status.text, "This name is already taken.")
        verify(Qt.colorEqual(status.color, Theme.error))
        verify(field.enabled)
        verify(item(dialog.contentItem, "saveButton").enabled)
    }

    function test_dialog_sends_one_request() {
        signIn("Double")
        const dialog = makeDialog()
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        settingsTest.delay("PUT", "/api/user/nickname", 400)
        const save = item(dialog.contentItem, "saveButton")
        item(dialog.contentItem, "nameField").selectAll()
        type("Only Once")
        mouseClick(save)
        mouseClick(save)
        dialog.save()
        tryVerify(() => !dialog.visible)
        compare(nicknameRequests(), 1)
    }

    function test_dialog_and_editor_share_the_answers() {
        const user = signIn("Shared")
        const view = makeView()
        const dialog = makeDialog()

        // A change in the editor leaves the closed dialog untouched.
        openEditor(view)
        type("Editor Name " + serial)
        keyClick(Qt.Key_Return)
        tryVerify(() => !view.nicknameEditing)
        compare(dialog.errorText, "")
        verify(!dialog.sending)

        // The next opening starts from the new name; a change there closes
        // the editor left open in the settings.
        settingsTest.setNameChangeCooldownHours(0)
        openEditor(view)
        dialog.open()
        tryVerify(() => dialog.opened && !dialog.checking)
        const field = item(dialog.contentItem, "nameField")
        compare(field.text, "Editor Name " + serial)
        type("Dialog Name " + serial)
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.visible)
        verify(!view.nicknameEditing)
        compare(item(view, "nicknameText").text, "Dialog Name " + serial)
    }
}
