import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "SymbolButton"
    width: 300
    height: 200
    visible: true
    when: windowShown

    Component {
        id: rowComponent
        Row {
            property alias back: back
            property alias bell: bell
            x: 20
            y: 20
            spacing: 8
            SymbolButton { id: back; symbol: "M15 18l-6-6 6-6"; tip: "Back" }
            SymbolButton { id: bell; symbol: "M6 8a6 6 0 0 1 12 0c0 7 3 9 3 9H3s3-2 3-9"; tip: "Bell" }
        }
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "clicked" }
    }

    function init() {
        failOnWarning(/.?/)
    }

    function badgeOf(button) {
        return findChild(button, "badge")
    }

    function test_badge_data() {
        return [
            { tag: "zero", badge: 0, visible: false },
            { tag: "negative", badge: -3, visible: false },
            { tag: "one digit", badge: 7, visible: true, text: "7", wide: false },
            { tag: "nine", badge: 9, visible: true, text: "9", wide: false },
            { tag: "ten", badge: 10, visible: true, text: "9+", wide: true },
            { tag: "many", badge: 250, visible: true, text: "9+", wide: true }
        ]
    }

    function test_badge(data) {
        const row = createTemporaryObject(rowComponent, testCase)
        row.bell.badge = data.badge
        const badge = badgeOf(row.bell)
        compare(badge.visible, data.visible)
        if (!data.visible)
            return
        compare(badge.children[0].text, data.text)
        compare(badge.height, 18)
        compare(badge.width > 18, data.wide, "a circle for one digit, a capsule for 9+")
        verify(Qt.colorEqual(badge.color, Theme.warning))
        compare(badge.x + badge.width, row.bell.width + 4)
        compare(badge.y, -2)
    }

    function test_keys_and_clicks() {
        const row = createTemporaryObject(rowComponent, testCase)
        const spy = createTemporaryObject(spyComponent, testCase, { target: row.bell })
        row.bell.forceActiveFocus()
        compare(row.bell.border.width, 2)
        keyPress(Qt.Key_Space)
        keyPress(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        compare(spy.count, 4)
        mouseClick(row.bell)
        compare(spy.count, 5)
    }

    function test_disabled_button() {
        const row = createTemporaryObject(rowComponent, testCase)
        const spy = createTemporaryObject(spyComponent, testCase, { target: row.back })
        row.back.forceActiveFocus()
        row.back.enabled = false
        verify(!row.back.activeFocus, "a disabled button loses the focus")
        compare(row.back.opacity, 0.35)
        tryVerify(() => Qt.colorEqual(row.back.color, "transparent"))
        mouseClick(row.back)
        keyClick(Qt.Key_Space)
        compare(spy.count, 0)

        row.bell.forceActiveFocus()
        keyClick(Qt.Key_Backtab)
        verify(!row.back.activeFocus, "Shift+Tab skips it")
        row.back.enabled = true
        row.bell.forceActiveFocus()
        keyClick(Qt.Key_Backtab)
        verify(row.back.activeFocus)
    }

    function test_checked_look_wins_over_hover() {
        const row = createTemporaryObject(rowComponent, testCase)
        row.bell.checked = true
        tryVerify(() => Qt.colorEqual(row.bell.color, Theme.surfaceLight))
        mouseMove(row.bell, 5, 5)
        wait(Theme.animationDuration + 50)
        verify(Qt.colorEqual(row.bell.color, Theme.surfaceLight))
        row.bell.checked = false
        tryVerify(() => Qt.colorEqual(row.bell.color, Theme.surface), 1000, "hover colour")
    }
}
