import QtQuick
import QtTest
import QuarnsLauncher

// The notice of a stored sign-in or trusted computer that could not be
// saved: what it says, and that a closed notice comes back only with a new
// failure.
TestCase {
    id: testCase
    name: "SignInSaveNotice"
    width: 600
    height: 300
    visible: true
    when: windowShown

    Component {
        id: noticeComponent
        SignInSaveNotice {
            width: testCase.width
        }
    }

    function init() {
        failOnWarning(/.?/)
    }

    function make(properties) {
        const notice = createTemporaryObject(noticeComponent, testCase, properties)
        verify(notice)
        return notice
    }

    function item(notice, name) {
        const found = findChild(notice, name)
        verify(found, name)
        return found
    }

    function test_says_what_failed_and_why() {
        const notice = make({ signInError: "", trustError: "" })
        verify(!notice.visible)

        notice.signInError = "the disk is full"
        verify(notice.visible)
        compare(item(notice, "signInSaveText").text,
                "\"Stay signed in\" could not be saved on this computer (the disk is full), so the next start will ask you to sign in again. The launcher tries again while you are signed in.")
        verify(!item(notice, "trustSaveText").visible)
        verify(!item(notice, "signInSaveClose").visible)
        verify(Qt.colorEqual(item(notice, "signInSaveText").color, Theme.error))

        // A reason from outside stays text; the notice grows for it.
        const oneLine = notice.implicitHeight
        notice.trustError = "<b>/home/a/device.bin</b>: Is a directory"
        compare(item(notice, "trustSaveText").textFormat, Text.PlainText)
        compare(item(notice, "trustSaveText").text,
                "This computer could not be saved as a trusted device (<b>/home/a/device.bin</b>: Is a directory), so the next sign-in will ask for a code again. The launcher tries again while you are signed in.")
        verify(item(notice, "trustSaveText").visible)
        tryVerify(() => notice.implicitHeight > oneLine)

        notice.signInError = ""
        notice.trustError = ""
        verify(!notice.visible)
    }

    // What a sign-out left of the stored sign-in is said as the service
    // words it, alone, and can be closed like the others.
    function test_says_what_a_sign_out_left() {
        const text = "The stored sign-in could not be removed from this computer (/home/a/session.bin: no permission). Its content was erased, so it can sign nobody in."
        const notice = make({ signInError: "", trustError: "", closable: true })
        verify(!notice.visible)
        notice.signOutError = text
        verify(notice.visible)
        compare(item(notice, "signOutLeftText").text, text)
        compare(item(notice, "signOutLeftText").textFormat, Text.PlainText)
        verify(!item(notice, "signInSaveText").visible)
        verify(!item(notice, "trustSaveText").visible)
        mouseClick(item(notice, "signInSaveClose"))
        verify(!notice.visible)
        notice.signOutError = ""
        verify(!notice.visible)
    }

    function test_closed_until_a_new_failure() {
        const notice = make({ signInError: "the disk is full", trustError: "", closable: true })
        verify(notice.visible)
        mouseClick(item(notice, "signInSaveClose"))
        verify(!notice.visible)

        // Another failure besides shows it again.
        notice.trustError = "the disk is full"
        verify(notice.visible)
        mouseClick(item(notice, "signInSaveClose"))
        verify(!notice.visible)

        // Saved, then failing anew with the same reason: shown again.
        notice.signInError = ""
        notice.trustError = ""
        notice.signInError = "the disk is full"
        verify(notice.visible)
    }

    function test_german() {
        qmlTest.setLanguage("de")
        const notice = make({ signInError: "der Datenträger ist voll", trustError: "der Datenträger ist voll" })
        compare(item(notice, "signInSaveText").text,
                "„Angemeldet bleiben“ konnte auf diesem Rechner nicht gespeichert werden (der Datenträger ist voll), deshalb fragt der nächste Start wieder nach deiner Anmeldung. Der Launcher versucht es erneut, solange du angemeldet bist.")
        compare(item(notice, "trustSaveText").text,
                "Dieser Rechner konnte nicht als vertrauenswürdig gespeichert werden (der Datenträger ist voll), deshalb fragt die nächste Anmeldung wieder nach einem Code. Der Launcher versucht es erneut, solange du angemeldet bist.")
        qmlTest.setLanguage("en")
    }
}
