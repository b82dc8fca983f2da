import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "CustomButton"
    width: 400
    height: 300
    visible: true
    when: windowShown

    Component {
        id: rowComponent

        // Three buttons in a Tab chain, inside an item that records the keys
        // the buttons let pass.
        Item {
            id: row
            property alias first: first
            property alias middle: middle
            property alias last: last
            property var passedKeys: []
            width: 400
            height: 100
            focus: true
            Keys.onPressed: (event) => { passedKeys.push(event.key) }

            Row {
                spacing: 10
                CustomButton { id: first; text: "First" }
                CustomButton { id: middle; text: "Middle" }
                CustomButton { id: last; text: "Last" }
            }
        }
    }

    Component {
        id: buttonComponent
        CustomButton { text: "Install" }
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "clicked" }
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        Theme.name = "originalBlue"
    }

    function makeRow() {
        const row = createTemporaryObject(rowComponent, testCase)
        verify(row)
        return row
    }

    function spyOn(target) {
        return createTemporaryObject(spyComponent, testCase, { target: target })
    }

    function colourIs(item, expected) {
        return Qt.colorEqual(item.color, expected)
    }

    function test_keys_click_on_press_data() {
        return [
            { tag: "Return", key: Qt.Key_Return, modifiers: Qt.NoModifier },
            { tag: "Enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier },
            { tag: "Space", key: Qt.Key_Space, modifiers: Qt.NoModifier },
            { tag: "Ctrl+Return", key: Qt.Key_Return, modifiers: Qt.ControlModifier },
            { tag: "Shift+Space", key: Qt.Key_Space, modifiers: Qt.ShiftModifier }
        ]
    }

    function test_keys_click_on_press(data) {
        const row = makeRow()
        const spy = spyOn(row.first)
        row.first.forceActiveFocus()
        verify(row.first.activeFocus)

        keyPress(data.key, data.modifiers)
        compare(spy.count, 1, "clicked on the press, before the release")
        keyPress(data.key, data.modifiers)
        compare(spy.count, 2, "every press counts")
        keyRelease(data.key, data.modifiers)
        compare(spy.count, 2)
        const modifierKeys = [Qt.Key_Control, Qt.Key_Shift]
        compare(row.passedKeys.filter(key => !modifierKeys.includes(key)), [],
                "the activation keys are accepted")
    }

    function test_other_keys_pass_on() {
        const row = makeRow()
        const spy = spyOn(row.first)
        row.first.forceActiveFocus()
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_Escape)
        compare(spy.count, 0)
        compare(row.passedKeys, [Qt.Key_A, Qt.Key_Escape])
    }

    function test_tab_skips_disabled_buttons() {
        const row = makeRow()
        row.middle.enabled = false
        row.first.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(row.last.activeFocus, "Tab passes over the disabled button")
        keyClick(Qt.Key_Backtab)
        verify(row.first.activeFocus, "Shift+Tab passes over it too")

        row.middle.enabled = true
        keyClick(Qt.Key_Tab)
        verify(row.middle.activeFocus, "enabled again, it is in the chain again")
    }

    function test_disabled_button_never_clicks() {
        const row = makeRow()
        const spy = spyOn(row.middle)
        row.middle.forceActiveFocus()
        verify(row.middle.activeFocus)
        row.middle.enabled = false
        verify(!row.middle.activeFocus, "a disabled button holds no focus")

        for (const key of [Qt.Key_Return, Qt.Key_Enter, Qt.Key_Space])
            keyClick(key)
        mouseClick(row.middle)
        compare(spy.count, 0)
    }

    function test_mouse_click() {
        const row = makeRow()
        const spy = spyOn(row.first)
        mouseClick(row.first)
        compare(spy.count, 1)
        verify(!row.first.activeFocus, "a click does not move the keyboard focus")
    }

    function test_release_outside_emits_nothing() {
        const button = createTemporaryObject(buttonComponent, testCase, { x: 50, y: 50 })
        const spy = spyOn(button)
        mousePress(button, 10, 10)
        tryVerify(() => colourIs(button, Theme.accentDark), 1000, "pressed colour")
        mouseMove(button, button.width + 40, button.height + 40)
        wait(Theme.animationDuration + 50)
        verify(colourIs(button, Theme.accentDark), "pressed colour until the release")
        mouseRelease(button, button.width + 40, button.height + 40)
        compare(spy.count, 0)
        tryVerify(() => colourIs(button, Theme.accent), 1000)
    }

    function test_background_data() {
        return [
            { tag: "default", props: {}, rest: "accent", hover: "accentHover", press: "accentDark", off: "surfaceLight" },
            { tag: "play", props: { play: true }, rest: "play", hover: "playHover", press: "playDark", off: "surfaceLight" },
            { tag: "flat", props: { flat: true }, rest: "", hover: "", press: "surfaceLight", off: "" },
            { tag: "outline", props: { outline: true }, rest: "", hover: "", press: "surfaceLight", off: "" }
        ]
    }

    function test_background(data) {
        Theme.name = "dark"  // the play colours differ from the accent only here
        const button = createTemporaryObject(buttonComponent, testCase, data.props)
        const expected = key => key === "" ? "transparent" : Theme[key]

        tryVerify(() => colourIs(button, expected(data.rest)), 1000, "at rest")
        mouseMove(button, 5, 5)
        tryVerify(() => colourIs(button, expected(data.hover)), 1000, "hovered")
        mousePress(button, 5, 5)
        tryVerify(() => colourIs(button, expected(data.press)), 1000, "pressed")
        mouseRelease(button, 5, 5)
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        button.enabled = false
        tryVerify(() => colourIs(button, expected(data.off)), 1000, "disabled")
    }

    function test_caption_and_border_data() {
        return [
            { tag: "default", props: {}, caption: "onAccent", border: 0, ring: true },
            { tag: "play", props: { play: true }, caption: "onAccent", border: 0, ring: true },
            { tag: "flat", props: { flat: true }, caption: "accent", border: 0, ring: false },
            { tag: "outline", props: { outline: true }, caption: "accent", border: 1, ring: false }
        ]
    }

    function test_caption_and_border(data) {
        const row = makeRow()
        const button = row.first
        for (const key in data.props)
            button[key] = data.props[key]
        const caption = button.children[0]

        verify(Qt.colorEqual(caption.color, Theme[data.caption]))
        verify(caption.font.bold)
        compare(caption.font.pixelSize, Theme.fontSizeNormal)
        compare(button.border.width, data.border)
        if (data.border > 0)
            verify(Qt.colorEqual(button.border.color, Theme.accent))

        const ring = findChild(button, "focusRing")
        verify(!ring.visible)
        button.forceActiveFocus()
        compare(button.border.width, 2, "the focus shows as a 2 px border")
        verify(Qt.colorEqual(button.border.color, Theme.accentHover))
        // A filled button's border is close to its fill: a ring outside it
        // shows the focus against the page.
        compare(ring.visible, data.ring)
        if (data.ring) {
            const outer = ring.mapToItem(button, 0, 0)
            compare(outer.x, -3)
            compare(outer.y, -3)
            compare(ring.width, button.width + 6)
            compare(ring.border.width, 2)
            verify(Qt.colorEqual(ring.border.color, Theme.accentHover))
        }
        row.forceActiveFocus()
        compare(button.border.width, data.border, "the look's own border returns")
        verify(!ring.visible)

        button.enabled = false
        verify(Qt.colorEqual(caption.color, Theme.textMuted))
        compare(button.border.width, data.border)
        if (data.border > 0)
            verify(Qt.colorEqual(button.border.color, Theme.surfaceLight))
    }

    function test_implicit_size_follows_text() {
        const button = createTemporaryObject(buttonComponent, testCase)
        const caption = button.children[0]
        compare(button.implicitHeight, 40)
        compare(button.implicitWidth, caption.implicitWidth + 2 * Theme.spacingLarge)
        const before = button.implicitWidth
        button.text = "Install and start the game"
        verify(button.implicitWidth > before)
        compare(button.implicitWidth, caption.implicitWidth + 2 * Theme.spacingLarge)
        compare(button.radius, Theme.borderRadiusSmall)
    }

    function test_colours_follow_the_palette() {
        const button = createTemporaryObject(buttonComponent, testCase)
        tryVerify(() => colourIs(button, "#00aeff"), 1000)
        Theme.name = "dark"
        tryVerify(() => colourIs(button, "#1a9fff"), 1000)
    }
}
