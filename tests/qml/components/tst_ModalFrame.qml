import QtQuick
import QtTest
import QuarnsLauncher

// The frame every dialog shares: centred and modal over a dimmed window,
// closed by Escape and by a press beside it, the title shown only when set,
// and never wider than the window it stands in.
TestCase {
    id: testCase
    name: "ModalFrame"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: frameComponent
        ModalFrame {
            preferredWidth: 420
            Text { objectName: "body"; text: "Body" }
        }
    }

    Component {
        id: narrowWindowComponent
        Window {
            property alias frame: frame
            width: 300
            height: 400
            visible: true
            ModalFrame { id: frame; preferredWidth: 420 }
        }
    }

    function init() {
        failOnWarning(/.*/)
    }

    function openFrame(properties) {
        const frame = createTemporaryObject(frameComponent, testCase, properties || {})
        frame.open()
        tryVerify(() => frame.opened)
        return frame
    }

    function test_frame() {
        const frame = openFrame({ title: "Rename" })
        verify(frame.modal)
        verify(frame.dim)
        compare(frame.width, 420)
        compare(frame.padding, Theme.spacingLarge)
        compare(frame.x, (testCase.width - 420) / 2, "centred")
        fuzzyCompare(frame.y, (testCase.height - frame.height) / 2, 1)
        verify(Qt.colorEqual(frame.background.color, Theme.background))
        const title = findChild(frame.contentItem, "title")
        verify(title.visible)
        compare(title.text, "Rename")
        compare(title.textFormat, Text.PlainText)
        const body = findChild(frame.contentItem, "body")
        verify(body.y >= title.y + title.height + Theme.spacing, "the dialog's items below the title")
    }

    function test_without_title() {
        const frame = openFrame()
        verify(!findChild(frame.contentItem, "title").visible)
        compare(findChild(frame.contentItem, "body").y, 0)
    }

    function test_closing_data() {
        return [ { tag: "escape" }, { tag: "press outside" } ]
    }

    function test_closing(data) {
        const frame = openFrame()
        if (data.tag === "escape")
            keyClick(Qt.Key_Escape)
        else
            mouseClick(testCase, 5, 5)
        tryVerify(() => !frame.visible)
    }

    function test_narrow_window() {
        const window = createTemporaryObject(narrowWindowComponent, testCase)
        tryVerify(() => window.visible)
        compare(window.frame.width, 300 - 2 * Theme.spacingLarge)
    }
}
