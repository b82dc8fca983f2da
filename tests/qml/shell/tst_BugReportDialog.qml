import QtQuick
import QtTest
import QuarnsLauncher

// The bug report dialog against the real support service and the
// devserver's help desk.
TestCase {
    id: testCase
    name: "BugReportDialog"
    width: 900
    height: 800
    visible: true
    when: windowShown

    readonly property string password: "secret-password"
    property int userSerial: 0

    Component {
        id: dialogComponent
        BugReportDialog {}
    }

    Component {
        id: narrowWindow
        Window {
            property alias dialog: dialog
            width: 500
            height: 600
            visible: true
            BugReportDialog { id: dialog }
        }
    }

    SignalSpy {
        id: loginSpy
        target: authService
        signalName: "loginSuccess"
    }

    SignalSpy {
        id: busySpy
        target: supportService
        signalName: "busyChanged"
    }

    function init() {
        // Every warning fails the test, except the one Qt's HTTP server in the
        // in-process devserver prints when a client closes during a WebSocket
        // handshake (a sign-out right after a sign-in does that).
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        dev.clearOverrides()
        dev.clearOpenedUrls()
        dev.clearRequests()
    }

    function cleanup() {
        dev.clearOverrides()
        tryVerify(() => !supportService.busy, 5000)
        if (sessionManager.isLoggedIn) {
            authService.logout()
            tryVerify(() => !sessionManager.isLoggedIn, 5000)
        }
    }

    function signIn() {
        userSerial += 1
        const email = "bug" + userSerial + "@example.test"
        dev.addAccount(email, password, "Reporter", "")
        loginSpy.clear()
        authService.login(email, password, false)
        loginSpy.wait(5000)
    }

    function openDialog() {
        const dialog = createTemporaryObject(dialogComponent, testCase)
        dialog.openFresh()
        tryVerify(() => dialog.opened)
        return dialog
    }

    function fill(dialog, summary, description) {
        findChild(dialog, "summaryInput").text = summary
        findChild(dialog, "descriptionInput").text = description
    }

    function test_signed_out_face() {
        const dialog = openDialog()
        verify(findChild(dialog, "signedOutText").visible)
        verify(!findChild(dialog, "form").visible)
        verify(!findChild(dialog, "sendButton").visible)
        const help = findChild(dialog, "helpFormButton")
        verify(help.visible)
        mouseClick(help)
        tryVerify(() => !dialog.visible)
        compare(dev.openedUrls(), [supportService.webFormUrl()])
    }

    function test_validation_data() {
        const twenty = "x".repeat(20)
        return [
            { tag: "both empty", summary: "", description: "", valid: false, hint: false },
            { tag: "summary of 4", summary: "abcd", description: twenty, valid: false, hint: true },
            { tag: "blanks do not count", summary: "     abcd  ", description: twenty, valid: false, hint: true },
            { tag: "description of 19", summary: "abcde", description: "x".repeat(19), valid: false, hint: true },
            { tag: "valid", summary: "abcde", description: twenty, valid: true, hint: false }
        ]
    }

    function test_validation(data) {
        signIn()
        const dialog = openDialog()
        verify(findChild(dialog, "form").visible)
        verify(findChild(dialog, "summaryInput").activeFocus)
        fill(dialog, data.summary, data.description)
        compare(dialog.formValid, data.valid)
        compare(findChild(dialog, "sendButton").enabled, data.valid)
        compare(findChild(dialog, "validationHint").visible, data.hint)
    }

    function test_summary_is_capped_and_tab_chain() {
        signIn()
        const dialog = openDialog()
        const summary = findChild(dialog, "summaryInput")
        summary.text = "s".repeat(200)
        compare(summary.text.length, 140)
        keyClick(Qt.Key_End)
        keyClick(Qt.Key_A)
        compare(summary.text.length, 140)

        keyClick(Qt.Key_Tab)
        const description = findChild(dialog, "descriptionInput")
        verify(description.activeFocus)
        keyClick(Qt.Key_W)
        // Tab moves on instead of inserting a tab character.
        keyClick(Qt.Key_Tab)
        compare(description.text, "w")
        const attach = findChild(dialog, "attachRow")
        verify(attach.activeFocus)
        verify(dialog.attachLog)
        keyClick(Qt.Key_Space)
        verify(!dialog.attachLog)
        // Without the log the note says only what is always sent.
        verify(findChild(dialog, "note").text.indexOf("View it first") < 0)
        keyClick(Qt.Key_Return)
        verify(dialog.attachLog)
        verify(findChild(dialog, "note").text.indexOf("View it first") > 0)
    }

    // A click anywhere in the description box, also below its first line,
    // puts the cursor there, so the typing does not land in the summary.
    function test_click_into_description_box() {
        signIn()
        const dialog = openDialog()
        const summary = findChild(dialog, "summaryInput")
        const description = findChild(dialog, "descriptionInput")
        verify(summary.activeFocus)
        // The box: editor, its scroll area and the frame around them.
        const box = description.parent.parent.parent
        for (const y of [box.height - 2, box.height - 12, box.height / 2, 2]) {
            summary.forceActiveFocus()
            mouseClick(box, box.width / 2, y)
            verify(description.activeFocus, "click at " + y)
        }
        keyClick(Qt.Key_W)
        compare(description.text, "w")
        compare(summary.text, "")
    }

    function test_send_and_done() {
        signIn()
        const dialog = openDialog()
        fill(dialog, "Download stops", "It stops at 99 % every single time.")
        dev.delay("POST", "/api/support/bug-report", 400, -1)
        const send = findChild(dialog, "sendButton")
        const close = findChild(dialog, "closeButton")
        mouseClick(send)
        verify(supportService.busy)
        compare(send.text, "Sending…")
        verify(!send.enabled)
        verify(!close.enabled)
        keyClick(Qt.Key_Escape)
        verify(dialog.visible)

        tryVerify(() => dialog.done, 5000)
        compare(findChild(dialog, "title").text, "Thanks — we've got it")
        verify(findChild(dialog, "confirmation").text.indexOf(dialog.reference) > 0)
        verify(findChild(dialog, "openTicketButton").visible)
        verify(!send.visible)
        compare(close.text, "Close")
        const sent = dev.requests("/api/support/bug-report")
        compare(sent.length, 1)

        // Every opening starts empty.
        dialog.openFresh()
        verify(!dialog.done)
        compare(findChild(dialog, "summaryInput").text, "")
        compare(findChild(dialog, "descriptionInput").text, "")
        verify(dialog.attachLog)
    }

    function test_failure_keeps_the_form() {
        signIn()
        const dialog = openDialog()
        fill(dialog, "Crash on start", "The launcher closes right after the logo.")
        dev.fail("POST", "/api/support/bug-report", 500, "", -1)
        busySpy.clear()
        mouseClick(findChild(dialog, "sendButton"))
        tryVerify(() => dialog.errorText !== "", 5000)
        verify(findChild(dialog, "errorText").visible)
        verify(!dialog.done)
        compare(findChild(dialog, "summaryInput").text, "Crash on start")
        verify(findChild(dialog, "sendButton").enabled)
    }

    // A ticket without an address of its own: the confirmation and "Close",
    // no "Open ticket".
    function test_success_without_ticket_address() {
        signIn()
        const dialog = openDialog()
        fill(dialog, "Friends list empty", "After a restart the list shows nobody at all.")
        dev.answer("POST", "/api/support/bug-report", 200, { reference: "QS-4711" })
        mouseClick(findChild(dialog, "sendButton"))
        tryVerify(() => dialog.done, 5000)
        compare(dialog.reference, "QS-4711")
        compare(dialog.ticketUrl, "")
        compare(findChild(dialog, "confirmation").text,
                "Ticket QS-4711 is open. You'll get a confirmation email now and our reply to the same address. You can also follow it on the help site.")
        verify(!findChild(dialog, "openTicketButton").visible)
        const close = findChild(dialog, "closeButton")
        verify(close.visible)
        compare(close.text, "Close")
        mouseClick(close)
        tryVerify(() => !dialog.visible)
        compare(dev.openedUrls(), [])
    }

    // 560 px on the surface colour within a roomy window; 40 px less than a
    // narrower one; 560 without one.
    function test_frame() {
        const dialog = openDialog()
        compare(dialog.width, 560)
        verify(Qt.colorEqual(dialog.background.color, Theme.surface))
        compare(dialog.background.border.color, Theme.surfaceLight)
        compare(dialog.background.radius, Theme.borderRadius)
        compare(dialog.padding, Theme.spacingLarge)
        fuzzyCompare(dialog.contentItem.mapToItem(null, 0, 0).x - dialog.leftPadding,
                     (testCase.width - 560) / 2, 1)
        dialog.close()
        tryVerify(() => !dialog.visible)

        const narrow = createTemporaryObject(narrowWindow, null)
        tryVerify(() => narrow.visible)
        compare(narrow.dialog.width, 500 - 40)
        compare(createTemporaryObject(dialogComponent, null).width, 560)
    }
}
