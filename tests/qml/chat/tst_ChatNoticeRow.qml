import QtQuick
import QtTest
import QuarnsLauncher

// A chat row whose text holds the peer's name: the name is the player's own
// text, so markup in it is shown as written and never interpreted.
TestCase {
    id: testCase
    name: "ChatNoticeRow"
    width: 380
    height: 200
    visible: true
    when: windowShown

    readonly property string markupName: "<b>Eve</b> <img src=\"file:///x.png\"> <a href=\"https://x.test\">x</a> &amp;"

    QtObject {
        id: messengerStub
        function richText(body) { return body }
        function openLink(url) { return false }
        function retry(id) {}
    }

    ChatFormat {
        id: chatFormat
    }

    Component {
        id: rowComponent
        ChatMessageRow {
            width: testCase.width
            messageId: "m-1"
            mine: false
            body: ""
            at: new Date(2026, 11, 15, 9, 0)
            sendState: ""
            error: ""
            reportable: false
            reported: false
            notice: ""
            newDay: false
            messenger: messengerStub
            format: chatFormat
            peerName: testCase.markupName
        }
    }

    function init() {
        failOnWarning(/qml|QML|[Bb]inding/)
    }

    function test_nameShownAsWritten_data() {
        return [
            { tag: "new device notice", kind: "notice", mine: false, state: "", error: "",
              notice: "new_device", line: "noticeLine",
              source: "%1 is using a new device for the chat." },
            { tag: "peer not ready", kind: "text", mine: true, state: "failed",
              error: "peer_not_ready", notice: "", line: "errorLine",
              source: "Not sent - %1 has not set up the chat yet." }
        ]
    }

    function test_nameShownAsWritten(data) {
        const row = createTemporaryObject(rowComponent, testCase, {
            kind: data.kind, mine: data.mine, sendState: data.state,
            error: data.error, notice: data.notice, body: data.kind === "text" ? "hi" : ""
        })
        verify(row)
        const line = findChild(row, data.line)
        verify(line.visible)
        compare(line.textFormat, Text.PlainText)
        verify(line.text.indexOf(qsTranslate("ChatView", data.source)
                                 .arg("\u2068" + markupName + "\u2069")) === 0, line.text)
        // Shown as plain text, every character of the markup takes room: the
        // line is as wide as the same text in a plain Text, not as a rendered
        // "Eve" with a picture and a link (hundreds of pixels narrower).
        const plain = Qt.createQmlObject("import QtQuick; Text { textFormat: Text.PlainText }", row)
        plain.font = line.font
        plain.text = line.text
        fuzzyCompare(line.implicitWidth, plain.implicitWidth, 4)
        plain.destroy()
    }

    // A right-to-left name at the start of the sentence keeps to itself:
    // the line still reads from left to right, as a reader of the
    // interface's language expects. Not isolated, the name would turn the
    // whole line right-to-left (its full stop at the far left).
    function test_rightToLeftNameKeepsTheSentence() {
        const name = "\u05d0\u05d1\u05d2 12"
        const row = createTemporaryObject(rowComponent, testCase, {
            kind: "notice", notice: "new_device", peerName: name
        })
        verify(row)
        const line = findChild(row, "noticeLine")
        verify(line.text.indexOf(name) >= 0, line.text)
        // The line centres its text; the same text without an alignment of
        // its own takes the side of the direction it is laid out in.
        const plain = Qt.createQmlObject("import QtQuick; Text { textFormat: Text.PlainText }", row)
        plain.text = line.text
        compare(plain.effectiveHorizontalAlignment, Text.AlignLeft)
        plain.text = name + line.text.slice(line.text.indexOf("\u2069") + 1)
        compare(plain.effectiveHorizontalAlignment, Text.AlignRight)
        plain.destroy()
    }
}
