import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "CopyableText"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: copyComponent
        CopyableText { x: 10; y: 10 }
    }

    function init() {
        failOnWarning(/.?/)
        qmlTest.setClipboardText("before")
    }

    function cleanup() {
        qmlTest.setLanguage("en")
    }

    function make(properties) {
        const copyable = createTemporaryObject(copyComponent, testCase, properties)
        verify(copyable)
        // Short enough for the test to wait for the end of "copied".
        findChild(copyable, "resetTimer").interval = 150
        return copyable
    }

    function fieldOf(copyable) {
        return copyable.children[0]
    }

    function test_link_copies_the_whole_text() {
        const copyable = make({ text: "Quinn#1234" })
        const link = findChild(copyable, "copyLink")
        verify(link.visible)
        compare(link.text, "Copy")
        verify(Qt.colorEqual(link.color, Theme.accent))
        compare(link.font.pixelSize, Theme.fontSizeSmall)

        // A part selected by the user does not narrow the copy.
        fieldOf(copyable).select(0, 3)
        mouseClick(link)
        compare(qmlTest.clipboardText(), "Quinn#1234")
        compare(fieldOf(copyable).selectedText, "", "nothing stays selected")
        verify(copyable.copied)
        compare(link.text, "Copied ✓")
        verify(Qt.colorEqual(link.color, Theme.success))
        verify(!link.font.underline)
        tryCompare(copyable, "copied", false)
        compare(link.text, "Copy")
    }

    function test_link_reaches_past_the_text() {
        const copyable = make({ text: "Quinn#1234" })
        const link = findChild(copyable, "copyLink")
        mouseClick(link, link.width + 3, -3)
        compare(qmlTest.clipboardText(), "Quinn#1234")
    }

    function test_copy_again_restarts_the_time() {
        const copyable = make({ text: "Quinn#1234" })
        findChild(copyable, "resetTimer").interval = 400
        copyable.copy()
        wait(200)
        const secondCopy = Date.now()
        copyable.copy()
        verify(copyable.copied)
        tryCompare(copyable, "copied", false)
        verify(Date.now() - secondCopy >= 380, "the time counts from the last copy")
    }

    function test_empty_text() {
        const copyable = make({ placeholder: "No Friend ID yet", color: "#ff0000" })
        const field = fieldOf(copyable)
        compare(field.text, "No Friend ID yet")
        verify(Qt.colorEqual(field.color, "#ff0000"), "the placeholder in `color`")
        verify(!findChild(copyable, "copyLink").visible)
        copyable.copy()
        compare(qmlTest.clipboardText(), "before", "the placeholder is never copied")
        verify(!copyable.copied)

        copyable.clickToCopy = true
        verify(!findChild(copyable, "clickArea").enabled)
    }

    function test_click_to_copy() {
        const copyable = make({ text: "Quinn#1234", clickToCopy: true, color: "#ff0000" })
        const field = fieldOf(copyable)
        verify(!field.selectByMouse)
        const area = findChild(copyable, "clickArea")
        verify(area.enabled)
        mouseClick(field)
        compare(qmlTest.clipboardText(), "Quinn#1234")
        verify(Qt.colorEqual(field.color, Theme.success), "the text turns green while copied")
        tryCompare(copyable, "copied", false)
        verify(Qt.colorEqual(field.color, "#ff0000"))
    }

    function test_selection_by_mouse() {
        const copyable = make({ text: "Quinn#1234" })
        const field = fieldOf(copyable)
        verify(field.selectByMouse)
        verify(field.readOnly)
        verify(!field.persistentSelection)
        mouseDrag(field, 1, field.height / 2, field.width / 2, 0)
        verify(field.selectedText.length > 0, "a part can be selected")
        verify(field.selectedText.length < copyable.text.length)
    }

    function test_link_by_keyboard() {
        const copyable = make({ text: "Quinn#1234" })
        const link = findChild(copyable, "copyLink")
        verify(link.activeFocusOnTab)
        link.forceActiveFocus()
        verify(link.font.underline, "the focus shows as an underline")
        keyClick(Qt.Key_Space)
        compare(qmlTest.clipboardText(), "Quinn#1234")
        verify(copyable.copied)
    }

    function test_german_texts() {
        verify(qmlTest.setLanguage("de"))
        const copyable = make({ text: "Quinn#1234" })
        const link = findChild(copyable, "copyLink")
        compare(link.text, "Kopieren")
        copyable.copy()
        compare(link.text, "Kopiert ✓")
        verify(qmlTest.setLanguage("en"))
        compare(link.text, "Copied ✓", "texts follow a language change at once")
    }

    // Wider than its room, the text shows cut with "…" at its end, link
    // included in the room; a copy, by the link or by a click on the
    // text, takes it whole, and the cut is not offered for selection.
    // Within its room, or without one, it shows whole.
    function test_long_text_is_elided_and_copied_whole() {
        const address = "203.0.113.5:27015 " + "and a great deal more ".repeat(20)
        const copyable = make({ text: address, maximumWidth: 300 })
        const field = fieldOf(copyable)
        verify(copyable.elided)
        verify(field.text.endsWith("\u2026"))
        verify(address.startsWith(field.text.slice(0, -1)))
        verify(copyable.width <= 300 + 0.5)
        verify(!field.selectByMouse)
        mouseClick(findChild(copyable, "copyLink"))
        compare(qmlTest.clipboardText(), address)

        qmlTest.setClipboardText("before")
        copyable.clickToCopy = true
        mouseClick(field)
        compare(qmlTest.clipboardText(), address)

        copyable.clickToCopy = false
        copyable.text = "Quinn#1234"
        verify(!copyable.elided)
        compare(field.text, "Quinn#1234")
        verify(field.selectByMouse)
        copyable.maximumWidth = Infinity
        copyable.text = address
        verify(!copyable.elided)
        compare(field.text, address)
    }
}
