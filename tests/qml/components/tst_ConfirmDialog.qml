import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "ConfirmDialog"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: dialogComponent
        ConfirmDialog {
            property var events: []
            title: "Remove friend?"
            text: "<b>Quinn</b> will be removed from your friends list. You can send a new request later."
            confirmText: "Remove"
            onConfirmed: events.push(visible ? "confirmed while open" : "confirmed after closing")
            onClosed: events.push("closed")
        }
    }

    Component {
        id: plainDialogComponent
        ConfirmDialog {}
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        qmlTest.setLanguage("en")
    }

    function openDialog(properties) {
        const dialog = createTemporaryObject(dialogComponent, testCase, properties || {})
        dialog.open()
        tryCompare(dialog, "opened", true)
        return dialog
    }

    function button(dialog, name) {
        return findChild(dialog.contentItem, name)
    }

    function test_layout() {
        const dialog = openDialog()
        compare(dialog.width, 420)
        compare(dialog.padding, Theme.spacingLarge)
        verify(dialog.modal)
        compare(dialog.x, (testCase.width - 420) / 2, "centred")
        compare(dialog.y, Math.round((testCase.height - dialog.height) / 2))
        verify(Qt.colorEqual(dialog.background.color, Theme.background))
        compare(dialog.background.radius, Theme.borderRadius)
        compare(dialog.background.border.width, 1)
        verify(Qt.colorEqual(dialog.background.border.color, Theme.surfaceLight))

        const title = findChild(dialog.contentItem, "title")
        compare(title.font.pixelSize, Theme.fontSizeLarge)
        verify(title.font.bold)
        verify(Qt.colorEqual(title.color, Theme.textPrimary))
        const text = findChild(dialog.contentItem, "text")
        compare(text.textFormat, Text.PlainText, "names in the text stay text")
        compare(text.wrapMode, Text.Wrap)
        verify(text.lineCount > 1)
        verify(Qt.colorEqual(text.color, Theme.textSecondary))

        const cancel = button(dialog, "cancelButton")
        const confirm = button(dialog, "confirmButton")
        verify(cancel.flat)
        verify(!confirm.flat && !confirm.outline)
        compare(confirm.text, "Remove")
        compare(cancel.text, "Cancel")
        const right = confirm.mapToItem(dialog.contentItem, confirm.width, 0).x
        compare(right, dialog.contentItem.width, "the buttons stand at the right")
        compare(confirm.x - (cancel.x + cancel.width), Theme.spacingSmall)
    }

    function test_confirm_closes_then_emits() {
        const dialog = openDialog()
        mouseClick(button(dialog, "confirmButton"))
        compare(dialog.events, ["closed", "confirmed after closing"])
        verify(!dialog.visible)
    }

    function test_ways_out_without_confirming_data() {
        return [
            { tag: "Cancel", how: "cancel" },
            { tag: "Escape", how: "escape" },
            { tag: "press outside", how: "outside" },
            { tag: "Return on the focused Cancel", how: "return" }
        ]
    }

    function test_ways_out_without_confirming(data) {
        const dialog = openDialog()
        if (data.how === "cancel")
            mouseClick(button(dialog, "cancelButton"))
        else if (data.how === "escape")
            keyClick(Qt.Key_Escape)
        else if (data.how === "outside")
            mouseClick(testCase, 5, 5)
        else
            keyClick(Qt.Key_Return)
        tryCompare(dialog, "visible", false)
        compare(dialog.events, ["closed"])
    }

    function test_keyboard() {
        const dialog = openDialog()
        const cancel = button(dialog, "cancelButton")
        const confirm = button(dialog, "confirmButton")
        verify(cancel.activeFocus, "the safe choice has the focus")
        keyClick(Qt.Key_Tab)
        verify(confirm.activeFocus)
        keyClick(Qt.Key_Tab)
        verify(cancel.activeFocus, "Tab stays inside the dialog")
        keyClick(Qt.Key_Backtab)
        verify(confirm.activeFocus)
        keyClick(Qt.Key_Space)
        compare(dialog.events, ["closed", "confirmed after closing"])

        dialog.open()
        tryCompare(dialog, "opened", true)
        verify(cancel.activeFocus, "each opening starts on Cancel")
    }

    function test_default_confirm_text_and_german() {
        const dialog = createTemporaryObject(plainDialogComponent, testCase)
        dialog.open()
        tryCompare(dialog, "opened", true)
        compare(button(dialog, "confirmButton").text, "OK")
        verify(qmlTest.setLanguage("de"))
        compare(button(dialog, "cancelButton").text, "Abbrechen")
        compare(button(dialog, "confirmButton").text, "OK")
    }
}
