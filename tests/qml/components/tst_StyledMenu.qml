import QtQuick
import QtTest
import QuarnsLauncher

TestCase {
    id: testCase
    name: "StyledMenu"
    width: 600
    height: 500
    visible: true
    when: windowShown

    Component {
        id: menuComponent

        StyledMenu {
            id: menu
            property alias profile: profile
            property alias hidden: hidden
            property alias disabled: disabled
            property alias invite: invite
            property alias gameA: gameA
            property alias block: block
            property alias tick: tick
            property var triggered: []

            StyledMenuItem { id: profile; text: "Profile"; bold: true; onTriggered: menu.triggered.push(text) }
            StyledMenuItem { id: hidden; text: "Hidden"; visible: false; onTriggered: menu.triggered.push(text) }
            StyledMenuItem { id: disabled; text: "Disabled"; enabled: false; warn: true; bold: true; onTriggered: menu.triggered.push(text) }
            StyledMenu {
                id: invite
                title: "Invite to"
                StyledMenuItem { id: gameA; text: "Game A"; onTriggered: menu.triggered.push(text) }
                StyledMenuItem { text: "Game B"; onTriggered: menu.triggered.push(text) }
            }
            StyledMenuItem { id: tick; text: "Muted"; checkable: true; onTriggered: menu.triggered.push(text) }
            StyledMenuItem { id: block; text: "Block"; warn: true; onTriggered: menu.triggered.push(text) }
        }
    }

    function init() {
        failOnWarning(/.?/)
    }

    function cleanup() {
        Theme.name = "originalBlue"
    }

    function openMenu() {
        const menu = createTemporaryObject(menuComponent, testCase)
        menu.popup(20, 20)
        tryCompare(menu, "opened", true)
        return menu
    }

    function label(item) {
        return findChild(item, "label")
    }

    function arrow(item) {
        return findChild(item, "arrowLabel")
    }

    // The entry the Menu made for the submenu.
    function inviteEntry(menu) {
        for (let i = 0; i < menu.count; ++i) {
            if (menu.itemAt(i).subMenu === menu.invite)
                return menu.itemAt(i)
        }
        return null
    }

    function highlightedText(menu) {
        return menu.currentIndex >= 0 ? menu.itemAt(menu.currentIndex).text : ""
    }

    function test_geometry_and_hidden_entries() {
        const menu = openMenu()
        compare(menu.width, 250)
        compare(menu.topPadding, 4)
        compare(menu.bottomPadding, 4)
        tryCompare(menu, "height", 5 * 30 + 8)
        compare(menu.hidden.height, 0)
        compare(menu.disabled.y, menu.profile.y + 30, "no gap where the hidden entry is")

        menu.hidden.visible = true
        tryCompare(menu, "height", 6 * 30 + 8)
        compare(menu.disabled.y, menu.profile.y + 60)

        compare(menu.background.radius, 6)
        compare(menu.background.border.width, 1)
        verify(Qt.colorEqual(menu.background.color, Theme.backgroundLight))
        verify(Qt.colorEqual(menu.background.border.color, Theme.surfaceLight))
    }

    function test_arrow_keys_pass_over_hidden_and_disabled_entries() {
        const menu = openMenu()
        keyClick(Qt.Key_Down)
        compare(highlightedText(menu), "Profile")
        keyClick(Qt.Key_Down)
        compare(highlightedText(menu), "Invite to", "hidden and disabled entries are skipped")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(highlightedText(menu), "Block")
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Up)
        compare(highlightedText(menu), "Profile")
    }

    function test_return_triggers_and_closes() {
        const menu = openMenu()
        for (let i = 0; i < 4; ++i)
            keyClick(Qt.Key_Down)
        compare(highlightedText(menu), "Block")
        keyClick(Qt.Key_Return)
        compare(menu.triggered, ["Block"])
        tryCompare(menu, "visible", false)
    }

    function test_escape_closes_without_trigger() {
        const menu = openMenu()
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
        compare(menu.triggered, [])
    }

    function test_submenu_by_keyboard() {
        const menu = openMenu()
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(highlightedText(menu), "Invite to")
        keyClick(Qt.Key_Right)
        tryCompare(menu.invite, "opened", true)
        compare(highlightedText(menu.invite), "Game A")
        keyClick(Qt.Key_Left)
        tryCompare(menu.invite, "visible", false)
        verify(menu.visible, "Left closes only the submenu")

        keyClick(Qt.Key_Right)
        tryCompare(menu.invite, "opened", true)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(menu.triggered, ["Game B"])
        tryCompare(menu, "visible", false)
    }

    function test_arrow_label_marks_submenus() {
        const menu = openMenu()
        const entry = inviteEntry(menu)
        verify(entry, "the submenu's entry is a StyledMenuItem")
        compare(arrow(entry).text, "›")
        compare(label(entry).text, "Invite to")
        compare(arrow(entry).font.pixelSize, Theme.fontSizeNormal)
        compare(arrow(menu.block).text, "")
        verify(Qt.colorEqual(arrow(entry).color, Theme.textMuted))
        entry.highlighted = true
        verify(Qt.colorEqual(arrow(entry).color, Theme.onAccent))
    }

    function test_label_colours_data() {
        return [
            { tag: "plain", entry: "profile", highlighted: false, colour: "textPrimary", background: "transparent" },
            { tag: "plain highlighted", entry: "profile", highlighted: true, colour: "onAccent", background: "accent" },
            { tag: "warn", entry: "block", highlighted: false, colour: "error", background: "transparent" },
            { tag: "warn highlighted", entry: "block", highlighted: true, colour: "onAccent", background: "accent" },
            { tag: "disabled warn", entry: "disabled", highlighted: false, colour: "textMuted", background: "transparent" },
            { tag: "disabled highlighted", entry: "disabled", highlighted: true, colour: "textMuted", background: "transparent" }
        ]
    }

    function test_label_colours(data) {
        const menu = openMenu()
        for (const palette of ["originalBlue", "dark"]) {
            Theme.name = palette
            const item = menu[data.entry]
            item.highlighted = data.highlighted
            verify(Qt.colorEqual(label(item).color, Theme[data.colour]), palette + " label")
            const background = data.background === "transparent" ? "transparent" : Theme[data.background]
            verify(Qt.colorEqual(item.background.color, background), palette + " background")
            compare(label(item).font.pixelSize, Theme.fontSizeSmall + 1)
        }
        compare(label(menu.disabled).font.bold, true, "a disabled bold entry stays bold")
    }

    function test_background_inset() {
        const menu = openMenu()
        compare(menu.profile.background.x, 4)
        compare(menu.profile.background.width, menu.profile.width - 8)
        compare(menu.profile.background.radius, 4)
        compare(menu.profile.leftPadding, 14)
        compare(menu.profile.rightPadding, 14)
    }

    function test_checked_entry_looks_unchecked() {
        const menu = openMenu()
        const before = { x: label(menu.tick).x, width: label(menu.tick).width, text: label(menu.tick).text }
        menu.tick.checked = true
        compare(label(menu.tick).x, before.x)
        compare(label(menu.tick).width, before.width)
        compare(label(menu.tick).text, before.text)
        compare(menu.tick.indicator.width, 0)
    }

    function test_long_label_is_elided_before_the_arrow() {
        const menu = openMenu()
        const entry = inviteEntry(menu)
        menu.invite.title = "Invite to a very long game title that never fits into one entry"
        const text = label(entry)
        verify(text.truncated, "cut with an ellipsis")
        compare(text.x + text.width, arrow(entry).x - 12)
        compare(menu.width, 250)
    }

    // A menu is as wide as its widest entry, so a long text of its own (a
    // German one, say) is shown whole, the arrow of a submenu included; an
    // entry wider than the limit (a long name) is shortened instead and
    // widens nothing. A hidden entry does not count.
    function test_width_follows_the_widest_entry() {
        const menu = openMenu()
        menu.block.text = "Benachrichtigungen stummschalten"
        verify(menu.width > 250, "the menu grew: " + menu.width)
        verify(waitForItemPolished(label(menu.block)))
        verify(!label(menu.block).truncated)
        compare(menu.block.width, menu.width)
        compare(menu.profile.width, menu.width)

        const entry = inviteEntry(menu)
        menu.invite.title = "Zu einem Spiel einladen, das so heißt"
        const widest = menu.width
        verify(widest >= entry.implicitWidth)
        verify(!label(entry).truncated)
        verify(label(entry).x + label(entry).width <= arrow(entry).x - 12 + 0.5)

        menu.hidden.text = "A hidden entry with a text wider than every other one"
        compare(menu.width, widest)

        menu.invite.title = "Invite to a game whose name is far too long for any menu of the launcher"
        compare(menu.width, Math.max(250, menu.block.implicitWidth))
        verify(label(entry).truncated)
        verify(menu.width <= menu.maxWidth)

        menu.block.text = "Block"
        menu.invite.title = "Invite to"
        compare(menu.width, 250)
    }

    function test_palette_switch_recolours_an_open_menu() {
        const menu = openMenu()
        Theme.name = "dark"
        verify(Qt.colorEqual(menu.background.color, "#19212a"))
        verify(Qt.colorEqual(label(menu.profile).color, "#dcdedf"))
    }
}
