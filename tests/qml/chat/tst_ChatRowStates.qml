import QtQuick
import QtTest
import QuarnsLauncher

// What one chat row says about its entry: the reason of a failed message
// with "Retry" only where it can be sent again, and the notices the
// launcher adds.
TestCase {
    id: testCase
    name: "ChatRowStates"
    width: 380
    height: 200
    visible: true
    when: windowShown

    QtObject {
        id: messengerStub
        property var retried: []
        function richText(body) { return body }
        function openLink(url) { return false }
        function retry(id) { retried.push(id) }
    }

    ChatFormat {
        id: chatFormat
    }

    Component {
        id: rowComponent
        ChatMessageRow {
            width: testCase.width
            messageId: "m-1"
            kind: "text"
            mine: true
            body: "hi"
            at: new Date(2026, 11, 15, 9, 0)
            sendState: "failed"
            error: ""
            reportable: false
            reported: false
            notice: ""
            newDay: false
            messenger: messengerStub
            format: chatFormat
            peerName: "Ben"
        }
    }

    function init() {
        failOnWarning(/qml|QML|[Bb]inding/)
        messengerStub.retried = []
    }

    // A message the server refused for a device it no longer knows is
    // "Not sent." to retry once the device is bound again; one that can
    // never go from this computer says why and offers nothing.
    function test_failedLines_data() {
        return [
            { tag: "not bound", error: "device_not_bound",
              text: "Not sent.", retryable: true },
            { tag: "removed", error: "device_removed",
              text: "Not sent - this computer was removed from your chat devices.",
              retryable: false },
            { tag: "no connection", error: "offline",
              text: "Not sent - no connection.", retryable: true },
            // The friendship ended: sent again, it would be refused again.
            { tag: "no longer friends", error: "not_friends",
              text: "Not sent - you are no longer friends.", retryable: false },
            // The launcher closed before the server answered its post.
            { tag: "unconfirmed", error: "unconfirmed",
              text: "Perhaps not sent - the launcher was closed before the server answered.",
              retryable: true }
        ]
    }
    function test_failedLines(data) {
        const row = createTemporaryObject(rowComponent, testCase, { error: data.error })
        verify(row)
        const line = findChild(row, "errorLine")
        verify(line.visible)
        // The interface language is whichever an earlier test left.
        compare(line.text, qsTranslate("ChatView", data.text)
                + (data.retryable ? " " + qsTranslate("ChatView", "Retry") : ""))
        compare(row.retryable, data.retryable)
        mouseClick(line)
        compare(messengerStub.retried.length, data.retryable ? 1 : 0)

        // The message menu offers Send again only for what may go again.
        const asked = []
        row.menuRequested.connect((id, text, reportable, failed) => asked.push(failed))
        mouseClick(findChild(row, "bubble"), 5, 5, Qt.RightButton)
        compare(asked, [data.retryable])
    }

    // One's own message whose post has had no answer for a while says so
    // under its bubble, in both languages, and offers nothing: it is still
    // being tried. A post that only just went out says nothing yet.
    function test_stillTryingLine_data() {
        return [
            { tag: "English", language: "en", sendState: "sending", error: "still_trying",
              text: "Not confirmed yet - still trying" },
            { tag: "German", language: "de", sendState: "sending", error: "still_trying",
              text: "Noch nicht bestätigt – wird weiter versucht" },
            { tag: "just posted", language: "en", sendState: "sending", error: "unanswered", text: "" },
            { tag: "sent", language: "en", sendState: "sent", error: "", text: "" }
        ]
    }
    function test_stillTryingLine(data) {
        const language = localization.language
        localization.language = data.language
        try {
            const row = createTemporaryObject(rowComponent, testCase,
                                              { sendState: data.sendState, error: data.error })
            verify(row)
            const line = findChild(row, "stillTryingLine")
            verify(line !== null, "a line for it")
            compare(line.visible, data.text !== "")
            compare(line.text, data.text)
            verify(!findChild(row, "errorLine").visible)
            verify(findChild(row, "meta").text.endsWith(data.sendState === "sent" ? "  ✓" : "  …"))
        } finally {
            localization.language = language
        }
    }

    // A computer of the peer (or of one's own) that never published its
    // keys: the reason names the peer, in both languages, and the message
    // may go again once the computer is ready.
    function test_computerNotReady_data() {
        return [
            { tag: "peer's, English", language: "en", error: "peer_device_not_ready",
              text: "Not sent - one of \u2068Ben\u2069's computers is not ready for chat yet.",
              retry: "Retry" },
            { tag: "peer's, German", language: "de", error: "peer_device_not_ready",
              text: "Nicht gesendet – einer der Rechner von \u2068Ben\u2069 ist noch nicht für den Chat bereit.",
              retry: "Erneut senden" },
            { tag: "own, English", language: "en", error: "own_device_not_ready",
              text: "Not sent - one of your computers is not ready for chat yet.",
              retry: "Retry" },
            { tag: "own, German", language: "de", error: "own_device_not_ready",
              text: "Nicht gesendet – einer deiner Rechner ist noch nicht für den Chat bereit.",
              retry: "Erneut senden" }
        ]
    }
    function test_computerNotReady(data) {
        const language = localization.language
        localization.language = data.language
        const row = createTemporaryObject(rowComponent, testCase, { error: data.error })
        verify(row)
        const line = findChild(row, "errorLine")
        verify(line.visible)
        compare(line.text, data.text + " " + data.retry)
        verify(row.retryable)
        localization.language = language
    }

    // Every reason why a message was not sent reads alike: one dash after
    // "Not sent", the same in every reason of a language.
    function test_oneDashInEveryReason_data() {
        return [
            { tag: "English", language: "en", head: "Not sent - " },
            { tag: "German", language: "de", head: "Nicht gesendet – " }
        ]
    }
    function test_oneDashInEveryReason(data) {
        const language = localization.language
        localization.language = data.language
        try {
            for (const error of ["rate_limited", "muted", "not_friends", "peer_not_ready",
                                 "peer_device_not_ready", "own_device_not_ready", "offline",
                                 "interrupted", "device_removed"]) {
                const row = createTemporaryObject(rowComponent, testCase, { error: error })
                verify(row)
                const text = findChild(row, "errorLine").text
                verify(text.startsWith(data.head), error + ": " + text)
                row.destroy()
            }
        } finally {
            localization.language = language
        }
    }

    // A computer whose chat device was removed elsewhere says at its next
    // start why the chat's older messages are gone.
    function test_historyDeletedNotice_data() {
        return [
            { tag: "English", language: "en",
              text: "This computer was removed from your chat devices on another computer, so its older messages were deleted." },
            { tag: "German", language: "de",
              text: "Dieser Rechner wurde auf einem anderen Rechner aus deinen Chat-Geräten entfernt, daher wurden seine älteren Nachrichten gelöscht." }
        ]
    }
    function test_historyDeletedNotice(data) {
        const language = localization.language
        localization.language = data.language
        const row = createTemporaryObject(rowComponent, testCase, {
            kind: "notice", mine: false, sendState: "", body: "", notice: "history_deleted"
        })
        verify(row)
        const line = findChild(row, "noticeLine")
        verify(line.visible)
        compare(line.text, data.text)
        verify(!findChild(row, "errorLine").visible)
        localization.language = language
    }

    function test_historyUnreadableNotice() {
        const row = createTemporaryObject(rowComponent, testCase, {
            kind: "notice", mine: false, sendState: "", body: "", notice: "history_unreadable"
        })
        verify(row)
        const line = findChild(row, "noticeLine")
        verify(line.visible)
        compare(line.text, qsTranslate("ChatView", "Older messages on this computer could not be opened."))
        verify(!findChild(row, "errorLine").visible)
    }

    // A message that leaves nothing to see once the invisible characters
    // are out (the model cleans them) says so instead of showing an empty
    // bubble, the peer's and one's own alike; a hidden one keeps its own
    // line. Each text is written as the sender wrote it and reaches the row
    // as the chat list model hands it over.
    function test_messageWithNothingVisible_data() {
        const peers = { mine: false, sendState: "" }
        const own = { mine: true, sendState: "delivered" }
        return [
            { tag: "peer's, empty", written: "", props: peers, blank: true },
            { tag: "peer's, blanks", written: " \n\u00a0", props: peers, blank: true },
            { tag: "own", written: "", props: own, blank: true },
            { tag: "hidden", written: "", props: { mine: false, sendState: "hidden" }, blank: false },
            { tag: "text", written: "hi", props: peers, blank: false },
            { tag: "peer's, zero-width spaces", written: "\u200b\u200b", props: peers, blank: true },
            { tag: "own, zero-width space", written: "\u200b", props: own, blank: true },
            { tag: "peer's, direction marks", written: "\u200f\u200e", props: peers, blank: true },
            { tag: "own, direction marks", written: "\u200f\u200e", props: own, blank: true },
            { tag: "peer's, a mix", written: "\u200b\u2060\ufeff\u202e\ufff9\u200f", props: peers, blank: true },
            { tag: "own, a mix with blanks", written: " \u2060\u200e\ufeff \u202e\ufff9\n", props: own, blank: true },
            { tag: "a letter among them", written: "\u200b\u202ex\u2060", props: peers, blank: false },
            { tag: "right-to-left with its marks", written: "\u200f\u05e9\u05dc\u05d5\u05dd\u200f", props: own, blank: false }
        ]
    }
    function test_messageWithNothingVisible(data) {
        const props = Object.assign({ body: chatTest.shownBody(data.written) }, data.props)
        const row = createTemporaryObject(rowComponent, testCase, props)
        verify(row)
        compare(row.blank, data.blank)
        const text = findChild(row, "bodyText").getText(0, 1000)
        if (data.blank)
            compare(text, qsTranslate("ChatView", "This message has no visible characters."))
        else
            verify(text !== qsTranslate("ChatView", "This message has no visible characters."))
        verify(text.trim() !== "")
    }

    // A row is as tall when it is made as once its window has laid it out:
    // the chat list positions its newest entry by the first height, and a
    // height that changed later moved the list again and again.
    function test_heightKnownWhenMade_data() {
        const words = "lorem ipsum dolor sit amet ".repeat(40)
        return [
            { tag: "long own message", props: { body: words, sendState: "delivered" } },
            { tag: "long message of the peer", props: { body: words, mine: false, sendState: "" } },
            { tag: "one long word", props: { body: "x".repeat(600), sendState: "delivered" } },
            { tag: "failed with its reason", props: { body: words, error: "device_removed" } },
            { tag: "notice", props: { kind: "notice", notice: "history_deleted", body: "" } },
            { tag: "first of a day", props: { body: words, newDay: true, sendState: "sent" } }
        ]
    }
    function test_heightKnownWhenMade(data) {
        const row = createTemporaryObject(rowComponent, testCase, data.props)
        verify(row)
        const made = row.implicitHeight
        verify(made > 0)
        waitForRendering(testCase)
        wait(50)
        compare(row.implicitHeight, made)
    }
}
