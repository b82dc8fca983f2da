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
              text: "Not sent - no connection.", retryable: true }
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
}
