import QtQuick
import QtTest
import QuarnsLauncher

// The download bar, the game card and the category name dialog on their own.
TestCase {
    id: testCase
    name: "LibraryComponents"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component { id: barComponent; DownloadProgress { width: 600 } }
    Component { id: cardComponent; GameCard {} }
    Component { id: dialogHost; Item { width: 800; height: 600; property alias dialog: d; CategoryNameDialog { id: d } } }
    Component { id: bareDialog; CategoryNameDialog {} }
    Component { id: spyComponent; SignalSpy {} }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function test_bar_states_data() {
        return [
            { tag: "idle", downloading: false, paused: false, rate: false, buttons: false, tip: "Pause" },
            { tag: "idle paused", downloading: false, paused: true, rate: false, buttons: false, tip: "Resume" },
            { tag: "running", downloading: true, paused: false, rate: true, buttons: true, tip: "Pause" },
            { tag: "paused", downloading: true, paused: true, rate: false, buttons: true, tip: "Resume" }
        ]
    }
    function test_bar_states(data) {
        const bar = createTemporaryObject(barComponent, testCase,
                                          { downloading: data.downloading, paused: data.paused })
        compare(child(bar, "rateText").visible, data.rate)
        compare(child(bar, "pauseButton").visible, data.buttons)
        compare(child(bar, "cancelButton").visible, data.buttons)
        // Line icons like every other icon button, not glyph tiles.
        const pause = child(bar, "pauseButton")
        compare(pause.tip, data.tip)
        compare(pause.symbol, data.paused ? bar.resumePath : bar.pausePath)
        compare(child(bar, "cancelButton").symbol, bar.cancelPath)
        compare(child(bar, "fill").color, data.paused ? Theme.warning : Theme.accent)
    }

    function test_bar_defaults_and_clicks() {
        const bar = createTemporaryObject(barComponent, testCase, { downloading: true })
        compare(child(bar, "nameText").text, "Game")
        compare(child(bar, "sizeText").text, "0 MB / 0 MB")
        bar.statusText = "Checking…"
        compare(child(bar, "sizeText").text, "Checking…")
        bar.statusText = ""
        const pause = createTemporaryObject(spyComponent, testCase, { target: bar, signalName: "pauseClicked" })
        const resume = createTemporaryObject(spyComponent, testCase, { target: bar, signalName: "resumeClicked" })
        const cancel = createTemporaryObject(spyComponent, testCase, { target: bar, signalName: "cancelClicked" })
        mouseClick(child(bar, "pauseButton"))
        compare(pause.count, 1)
        compare(child(bar, "pauseButton").tip, "Pause")
        bar.paused = true
        mouseClick(child(bar, "pauseButton"))
        compare(resume.count, 1)
        compare(pause.count, 1)
        mouseClick(child(bar, "cancelButton"))
        compare(cancel.count, 1)
        bar.progress = 1
        tryCompare(child(bar, "fill"), "width", child(bar, "track").width)
    }

    function test_card_data() {
        return [
            { tag: "installed", props: { title: "quarns", installed: true, version: "2.4.1" },
              initial: "Q", status: "v2.4.1" },
            { tag: "installed without version", props: { title: "x", installed: true, version: "" },
              initial: "X", status: "Installed" },
            { tag: "not installed", props: { title: "", installed: false, version: "9" },
              initial: "", status: "Not installed" },
            { tag: "markup", props: { title: "<b>B</b>", installed: false },
              initial: "<", status: "Not installed" },
            { tag: "update on the server", props: { title: "q", installed: true, version: "1.4.2",
                                                    newVersion: "1.5.0", updateAvailable: true },
              initial: "Q", status: "v1.4.2 · update to v1.5.0" },
            { tag: "update not finished", props: { title: "q", installed: true, version: "1.4.2",
                                                   newVersion: "1.5.0",
                                                   note: "Update not finished" },
              initial: "Q", status: "Update not finished" },
            { tag: "uninstall not finished", props: { title: "q", installed: false, version: "1",
                                                      note: "Uninstall not finished" },
              initial: "Q", status: "Uninstall not finished" },
            { tag: "not installed, newer version", props: { title: "q", installed: false,
                                                            newVersion: "1.5.0" },
              initial: "Q", status: "Not installed" }
        ]
    }
    function test_card(data) {
        const card = createTemporaryObject(cardComponent, testCase, data.props)
        compare(child(card, "initial").text, data.initial)
        compare(child(card, "statusLine").text, data.status)
        // A state to see to reads as a warning.
        if (data.props.note)
            compare(child(card, "statusLine").color, Theme.warning)
        compare(child(card, "titleLine").text, data.props.title)
        compare(child(card, "titleLine").textFormat, Text.PlainText)
        compare(child(card, "friendsBadge").visible, false)
        card.friendsPlaying = 12
        verify(child(card, "friendsBadge").visible)
        compare(child(card, "friendsBadge").mapToItem(card, 0, 0), Qt.point(8, 8))
        compare(child(card, "friendsBadge").height, 22)
        verify(findChild(card, "friendsBadge").width > 16)
        const clicked = createTemporaryObject(spyComponent, testCase, { target: card, signalName: "clicked" })
        mouseClick(card, 10, 10, Qt.RightButton)
        compare(clicked.count, 0)
        mouseClick(card, 10, 10)
        compare(clicked.count, 1)
        card.friendsPlaying = 0
        verify(!child(card, "friendsBadge").visible)
    }

    // A running install replaces the status line and shows its progress on
    // the cover's edge; the keyboard's tile has a frame.
    function test_card_activity_and_keyboard() {
        const card = createTemporaryObject(cardComponent, testCase, { installed: true, version: "1.2.0" })
        compare(child(card, "statusLine").text, "v1.2.0")
        compare(child(card, "activityBar").visible, false)
        card.activity = "Updating… 40 %"
        card.activityProgress = 0.4
        compare(child(card, "statusLine").text, "Updating… 40 %")
        compare(child(card, "statusLine").color, Theme.accent)
        const fill = child(card, "activityFill")
        verify(child(card, "activityBar").visible)
        fuzzyCompare(fill.width, card.width * 0.4, 0.5)
        compare(fill.color, Theme.accent)
        card.activityPaused = true
        compare(fill.color, Theme.warning)
        // A running install comes before a state of the folder.
        card.note = "Update not finished"
        compare(child(card, "statusLine").text, "Updating… 40 %")
        card.note = ""
        card.activity = ""
        compare(child(card, "statusLine").text, "v1.2.0")
        compare(card.border.width, 0)
        card.keyboardCurrent = true
        compare(card.border.width, 2)
    }

    // The update badge is made only while an update is available; it and the
    // two lines keep their places on the tile.
    function test_card_update_badge_and_places() {
        const card = createTemporaryObject(cardComponent, testCase, { title: "Quarns", installed: true })
        compare(findChild(card, "updateBadge"), null)
        card.updateAvailable = true
        const badge = child(card, "updateBadge")
        verify(badge.visible)
        compare(badge.mapToItem(card, 0, 0), Qt.point(card.width - 8 - 24, 8))
        compare(badge.width, 24)
        const title = child(card, "titleLine")
        const status = child(card, "statusLine")
        compare(title.mapToItem(card, 0, 0), Qt.point(Theme.spacing, 200 + Theme.spacing))
        compare(title.width, card.width - 2 * Theme.spacing)
        compare(status.mapToItem(card, 0, 0).y, title.y + title.height + Theme.spacingSmall)
        card.updateAvailable = false
        tryVerify(() => findChild(card, "updateBadge") === null)
    }

    function test_name_dialog() {
        const host = createTemporaryObject(dialogHost, testCase)
        const dialog = host.dialog
        const confirmed = createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "nameConfirmed" })
        dialog.openForRename(4, "Favourites")
        tryCompare(dialog, "opened", true)
        compare(child(dialog.contentItem, "title").text, "Rename category")
        compare(dialog.field.selectedText, "Favourites")
        compare(dialog.width, 420)
        dialog.field.text = "   "
        compare(child(dialog.contentItem, "confirmButton").enabled, false)
        dialog.submit()
        compare(confirmed.count, 0)
        verify(dialog.visible)
        dialog.field.text = "x".repeat(50)
        compare(dialog.field.text.length, 40)
        dialog.field.text = "  Two words  "
        keyClick(Qt.Key_Return)
        compare(confirmed.count, 1)
        compare(confirmed.signalArguments[0][0], "Two words")
        tryCompare(dialog, "visible", false)

        dialog.openForNew()
        tryCompare(dialog, "opened", true)
        compare(child(dialog.contentItem, "title").text, "New category")
        compare(child(dialog.contentItem, "confirmButton").text, "Create")
        compare(dialog.field.text, "")
        verify(child(dialog.contentItem, "placeholder").visible)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(confirmed.count, 1)
    }

    // At most 420 px, less 40 px than the item it is declared in (the
    // library), 380 px without one; on the surface colour, centred on the
    // window.
    function test_name_dialog_width_and_colour_data() {
        return [ { tag: "800 px host", host: 800, width: 420 },
                 { tag: "300 px host", host: 300, width: 260 } ]
    }

    function test_name_dialog_width_and_colour(data) {
        const host = createTemporaryObject(dialogHost, testCase, { width: data.host })
        const dialog = host.dialog
        compare(dialog.width, data.width)
        verify(Qt.colorEqual(dialog.background.color, Theme.surface))
        compare(dialog.background.border.color, Theme.surfaceLight)
        dialog.openForNew()
        tryCompare(dialog, "opened", true)
        fuzzyCompare(dialog.contentItem.mapToItem(null, 0, 0).x - dialog.leftPadding,
                     (testCase.width - data.width) / 2, 1)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        compare(createTemporaryObject(bareDialog, null).width, 380)
    }
}
