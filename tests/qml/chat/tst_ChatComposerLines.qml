import QtQuick
import QtTest
import QuarnsLauncher

// The lines under the composer that tell about the service's state.
TestCase {
    id: testCase
    name: "ChatComposerLines"
    width: 380
    height: 240
    visible: true
    when: windowShown

    QtObject {
        id: messengerStub
        property bool waitingForDisk: false
        property string sendLock: ""
        property int maxLength: 2000
        function typing() {}
    }

    Component {
        id: composerComponent
        ChatComposer {
            width: testCase.width
            messenger: messengerStub
            canWrite: true
            lockText: ""
            lockDetail: ""
            check: ({ empty: true, tooLong: false, blocked: [], removedLinks: [] })
            flash: ""
            flashIsError: false
        }
    }

    function init() {
        failOnWarning(/qml|QML|[Bb]inding/)
        messengerStub.waitingForDisk = false
    }

    // Received messages wait for disk space: the chat says so while they
    // wait, and the line goes once they are stored.
    function test_diskLine() {
        const bar = createTemporaryObject(composerComponent, testCase)
        verify(bar)
        const line = findChild(bar, "diskLine")
        verify(line)
        verify(!line.visible)
        messengerStub.waitingForDisk = true
        verify(line.visible)
        compare(line.textFormat, Text.PlainText)
        compare(line.text, qsTranslate("ChatView", "Messages are waiting for free disk space on this computer."))
        // The user can still write meanwhile.
        verify(findChild(bar, "draft").enabled)
        messengerStub.waitingForDisk = false
        verify(!line.visible)
    }
}
