import QtQuick
import QtTest
import QuarnsLauncher

// The tab shell on its own: navigation history, tab keys, the history keys
// and mouse buttons, the pages built once, the friends dock and its grip.
TestCase {
    id: testCase
    name: "MainLayout"
    width: 1200
    height: 760
    visible: true
    when: windowShown

    Component {
        id: layoutComponent
        MainLayout {
            width: testCase.width
            height: testCase.height
            friendsPanelWidth: appConfig.friendsPanelWidth
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // A dock panel with one control of its own.
    Component {
        id: dockContent
        Rectangle {
            color: "black"
            CustomButton {
                objectName: "inTheDock"
                x: 20
                y: 20
                text: "In the dock"
            }
        }
    }

    // As the main window has one: nothing hidden keeps the keyboard.
    ShownFocusGuard {}

    function init() {
        // Every warning fails the test, except the one Qt's HTTP server in the
        // in-process devserver prints when a client closes during a WebSocket
        // handshake (a sign-out right after a sign-in does that).
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        appConfig.startTab = "library"
        appConfig.friendsPanelResizable = false
        appConfig.friendsPanelWidth = 340
    }

    function makeLayout(properties) {
        const layout = createTemporaryObject(layoutComponent, testCase, properties || {})
        verify(layout)
        return layout
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    function entries(layout) {
        return layout.history.map(e => e.tab + ":" + (e.game || 0) + ":" + (e.user || 0))
    }

    function test_start_tab_data() {
        return [
            { tag: "servers", setting: "servers", expected: "servers", index: 2 },
            { tag: "community", setting: "community", expected: "community", index: 5 },
            { tag: "empty", setting: "", expected: "library", index: 1 },
            { tag: "not a tab", setting: "settings", expected: "library", index: 1 }
        ]
    }

    function test_start_tab(data) {
        appConfig.startTab = data.setting
        const layout = makeLayout()
        compare(layout.tab, data.expected)
        compare(layout.history.length, 1)
        compare(findChild(layout, "pages").currentIndex, data.index)
        // Read only when the layout is built.
        appConfig.startTab = "news"
        compare(layout.tab, data.expected)
    }

    function test_history_steps() {
        const layout = makeLayout()
        const bar = findChild(layout, "navBar")
        verify(!bar.canGoBack)
        verify(!bar.canGoForward)

        layout.navigate({ tab: "library", game: 7 })
        layout.navigate({ tab: "library", game: 9 })
        layout.back()
        layout.back()
        compare(layout.currentEntry.game, 0)
        compare(layout.gameInLibrary, 0)
        verify(bar.canGoForward)
        verify(!bar.canGoBack)

        // The same place adds nothing and keeps what lies ahead.
        layout.showTab("library")
        compare(layout.history.length, 3)
        verify(bar.canGoForward)

        // A new place drops the entries ahead.
        layout.navigate({ tab: "library", game: 3 })
        compare(entries(layout), ["library:0:0", "library:3:0"])
        verify(!bar.canGoForward)

        // The library and the community tab open on what they showed last.
        layout.showTab("news")
        layout.showTab("library")
        compare(layout.currentEntry.game, 3)
        layout.navigate({ tab: "community", game: 0, user: 42 })
        layout.showTab("shop")
        layout.showTab("community")
        compare(layout.currentEntry.user, 42)

        // Names that are not tabs change nothing.
        const before = entries(layout)
        layout.showTab("settings")
        compare(entries(layout), before)
    }

    function test_history_is_capped() {
        const layout = makeLayout()
        for (let i = 1; i <= 55; ++i)
            layout.navigate({ tab: "library", game: i })
        compare(layout.history.length, 50)
        compare(layout.history[0].game, 6)
        compare(layout.position, 49)
        let steps = 0
        while (layout.canGoBack) {
            layout.back()
            ++steps
        }
        compare(steps, 49)
    }

    function test_bar_follows_history() {
        const layout = makeLayout()
        const bar = findChild(layout, "navBar")
        bar.tabRequested("news")
        compare(layout.tab, "news")
        compare(bar.currentTab, "news")
        bar.backRequested()
        compare(layout.tab, "library")
        bar.forwardRequested()
        compare(layout.tab, "news")
        // Friends shown as on while docked open or detached.
        verify(!bar.friendsOpen)
        layout.friendsDetached = true
        verify(bar.friendsOpen)
    }

    // Alt+Left / Alt+Right and the platform's Back / Forward keys each work:
    // a key registered twice would be ambiguous and do nothing.
    function test_history_keys() {
        const layout = makeLayout()
        layout.showTab("servers")
        layout.showTab("news")
        testCase.forceActiveFocus()

        keyClick(Qt.Key_Left, Qt.AltModifier)
        compare(layout.tab, "servers")
        keyClick(Qt.Key_Left, Qt.AltModifier)
        compare(layout.tab, "library")
        keyClick(Qt.Key_Right, Qt.AltModifier)
        compare(layout.tab, "servers")
        keyClick(Qt.Key_Right, Qt.AltModifier)
        compare(layout.tab, "news")
        // The platform's own keys come after, never twice.
        compare(HistoryKeys.back[0], "Alt+Left")
        compare(HistoryKeys.forward[0], "Alt+Right")
        for (const list of [HistoryKeys.back, HistoryKeys.forward])
            compare(list.filter((s, i) => list.indexOf(s) !== i).length, 0)
    }

    function test_mouse_side_buttons() {
        const layout = makeLayout()
        layout.showTab("news")
        layout.friendsOpen = true
        const dock = findChild(layout, "friendsDock")
        tryCompare(dock, "x", layout.width - dock.width)
        // Over the dock too.
        mouseClick(layout, layout.width - 50, 300, Qt.BackButton)
        compare(layout.tab, "library")
        mouseClick(layout, 200, 300, Qt.ForwardButton)
        compare(layout.tab, "news")
    }

    function test_tab_keys() {
        const layout = makeLayout()
        const bar = findChild(layout, "navBar")
        const requested = spy(bar, "tabRequested")
        const serversTab = findChild(bar, "tab_servers")
        serversTab.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(layout.tab, "servers")
        // Tab moves to the next tab; Space and Enter act like a click.
        keyClick(Qt.Key_Tab)
        verify(findChild(bar, "tab_news").activeFocus)
        keyClick(Qt.Key_Space)
        compare(layout.tab, "news")
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        compare(requested.count, 3)
        // The back button is now enabled and comes before the tabs.
        // Shift+Tab: servers, library, shop, then back (forward is
        // disabled and skipped).
        for (let i = 0; i < 4; ++i)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
        verify(findChild(bar, "backButton").activeFocus)
        keyClick(Qt.Key_Space)
        compare(layout.tab, "servers")
        // The marker stands under the current tab only.
        verify(findChild(findChild(bar, "tab_servers"), "marker").visible)
        verify(!findChild(findChild(bar, "tab_news"), "marker").visible)
    }

    function test_pages_built_once() {
        const layout = makeLayout()
        const news = findChild(layout, "newsPage")
        const shop = findChild(layout, "shopPage")
        verify(!news.loadedOnce)
        verify(!shop.loadedOnce)
        verify(findChild(layout, "libraryPage"))
        layout.showTab("news")
        verify(news.loadedOnce)
        const page = news.item
        verify(page)
        layout.showTab("library")
        layout.showTab("news")
        verify(news.item === page)
        verify(!shop.loadedOnce)
        verify(findChild(page, "newsList"))
    }

    function test_profile_requests() {
        const layout = makeLayout()
        const front = spy(layout, "bringToFrontRequested")
        profileService.openProfile(0)
        compare(layout.tab, "community")
        compare(layout.currentEntry.user, 0)
        compare(front.count, 1)
        profileService.openProfile(sessionManager.userId)
        compare(layout.history.length, 2)
        profileService.openProfile(77)
        compare(layout.currentEntry.user, 77)
        compare(layout.profileInTab, 77)
        profileService.openProfile(77)
        compare(layout.history.length, 3)
    }

    function test_game_not_owned_shows_library() {
        const layout = makeLayout()
        layout.navigate({ tab: "library", game: 4 })
        layout.showTab("news")
        findChild(layout, "navBar").gameRequested(123456)
        compare(layout.tab, "library")
        compare(layout.currentEntry.game, 4)
    }

    function test_dock_slides_and_grip_resizes() {
        const layout = makeLayout()
        const dock = findChild(layout, "friendsDock")
        const grip = findChild(layout, "widthDrag")
        verify(!dock.visible)
        layout.friendsOpen = true
        tryCompare(dock, "x", layout.width - 340)
        verify(dock.visible)
        verify(findChild(layout, "dockPanel").active)

        // Off: the grip does nothing.
        mousePress(grip, 3, 100)
        mouseMove(grip, -197, 100)
        mouseRelease(grip, -197, 100)
        compare(appConfig.friendsPanelWidth, 340)

        appConfig.friendsPanelResizable = true
        mousePress(grip, 3, 100)
        mouseMove(grip, -497, 100)
        compare(dock.width, 560)
        compare(appConfig.friendsPanelWidth, 340)
        mouseRelease(grip, -497, 100)
        compare(appConfig.friendsPanelWidth, 560)

        appConfig.friendsPanelWidth = 340
        mousePress(grip, 3, 100)
        mouseMove(grip, 203, 100)
        mouseRelease(grip, 203, 100)
        compare(appConfig.friendsPanelWidth, 260)
        tryCompare(dock, "width", 260)

        layout.friendsOpen = false
        verify(!findChild(layout, "dockPanel").active)
        tryCompare(dock, "visible", false)
    }

    // The items the keyboard reaches from `start`, one key press at a time,
    // until it is back at the start.
    function tabWalk(start, modifiers) {
        start.forceActiveFocus(Qt.TabFocusReason)
        const reached = []
        for (let i = 0; i < 300; ++i) {
            keyClick(Qt.Key_Tab, modifiers)
            const item = testCase.Window.window.activeFocusItem
            if (item === start)
                return reached
            reached.push(item)
        }
        fail("the keyboard never came back to " + start)
    }

    function inside(outer, item) {
        for (let p = item; p !== null; p = p.parent) {
            if (p === outer)
                return true
        }
        return false
    }

    function under(dock, item) {
        const middle = item.mapToItem(null, item.width / 2, item.height / 2)
        const left = dock.mapToItem(null, 0, 0)
        return dock.visible && middle.x >= left.x && middle.x <= left.x + dock.width
               && middle.y >= left.y && middle.y <= left.y + dock.height
    }

    // With the friends dock open, Tab and Shift+Tab pass by the controls it
    // lies over ("+ Add Friend", a request's Accept, Decline and Block) and
    // reach the dock's own and those beside it; closed, the keyboard reaches
    // the covered ones again.
    function test_tab_skips_what_the_dock_covers_data() {
        return [
            { tag: "Tab", modifiers: Qt.NoModifier },
            { tag: "Shift+Tab", modifiers: Qt.ShiftModifier }
        ]
    }

    function test_tab_skips_what_the_dock_covers(data) {
        const me = dev.signInNewUser("Docked", "DOCKED#0001")
        const asker = dev.addUser("Asker", "ASKER#0001")
        dev.addFriendship(asker, me, false)
        const layout = makeLayout({ friendsPanel: dockContent })
        layout.showTab("friends")
        const page = findChild(layout, "friendsPage")
        tryVerify(() => page.item !== null && findChild(page.item, "pending-" + asker) !== null,
                  5000, "the request is listed")
        const request = findChild(page.item, "pending-" + asker)
        const covered = [findChild(page.item, "addButton"), findChild(request, "acceptButton"),
                         findChild(request, "declineButton"), findChild(request, "blockButton")]
        const start = findChild(findChild(layout, "navBar"), "tab_friends")
        // Placed where they are drawn: their rows and layouts place them at
        // the next polish.
        tryVerify(() => covered.every(control => {
            for (let p = control; p !== null; p = p.parent) {
                if (isPolishScheduled(p))
                    return false
            }
            return true
        }), 5000, "the page's controls placed")

        let reached = tabWalk(start, data.modifiers)
        for (const control of covered)
            verify(reached.indexOf(control) >= 0, control.objectName + " reached with the dock closed")

        const dock = findChild(layout, "friendsDock")
        layout.friendsOpen = true
        tryCompare(dock, "x", layout.width - dock.width)
        for (const control of covered)
            verify(under(dock, control), control.objectName + " lies under the dock")
        reached = tabWalk(start, data.modifiers)
        for (const control of covered)
            verify(reached.indexOf(control) < 0, control.objectName + " skipped")
        for (const item of reached)
            verify(!under(dock, item) || inside(dock, item), item + " is covered")
        verify(reached.indexOf(findChild(layout, "inTheDock")) >= 0, "the dock's own control")

        layout.friendsOpen = false
        tryCompare(dock, "visible", false)
        reached = tabWalk(start, data.modifiers)
        for (const control of covered)
            verify(reached.indexOf(control) >= 0, control.objectName + " reached again")
        dev.signOut()
    }

    // The friends dock that opens over the control with the keyboard takes
    // the keyboard off it: a key typed then reaches nothing the dock covers.
    function test_dock_takes_the_keyboard_off_what_it_covers() {
        dev.signInNewUser("Covered", "COVERED#0001")
        const layout = makeLayout({ friendsPanel: dockContent })
        layout.showTab("friends")
        const page = findChild(layout, "friendsPage")
        tryVerify(() => page.item !== null, 5000)
        const add = findChild(page.item, "addButton")
        tryVerify(() => {
            for (let p = add; p !== null; p = p.parent) {
                if (isPolishScheduled(p))
                    return false
            }
            return true
        }, 5000, "the page's controls placed")
        add.forceActiveFocus(Qt.TabFocusReason)
        const dock = findChild(layout, "friendsDock")
        layout.friendsOpen = true
        tryCompare(dock, "x", layout.width - dock.width)
        verify(under(dock, add))
        verify(!add.activeFocus, "the covered button let the keyboard go")
        verify(inside(dock, testCase.Window.window.activeFocusItem), "the dock has it")
        keyClick(Qt.Key_Space)
        verify(!page.item.showAddDialog)
        dev.signOut()
    }

    // A page that another tab replaced keeps no keyboard: a key typed then
    // reaches nothing on it.
    function test_hidden_page_keeps_no_keyboard() {
        dev.signInNewUser("Hidden", "HIDDEN#0001")
        const layout = makeLayout()
        layout.showTab("friends")
        const page = findChild(layout, "friendsPage")
        tryVerify(() => page.item !== null, 5000)
        const add = findChild(page.item, "addButton")
        add.forceActiveFocus(Qt.TabFocusReason)
        layout.showTab("news")
        verify(!page.item.visible)
        tryVerify(() => !add.activeFocus, 5000, "the hidden button let the keyboard go")
        keyClick(Qt.Key_Space)
        verify(!page.item.showAddDialog)
        layout.showTab("friends")
        verify(!page.item.showAddDialog)
        dev.signOut()
    }

    // After "My profile" in the account menu only the community tab looks
    // chosen: no other tab keeps a hover or focus colour.
    function test_one_tab_looks_chosen_after_my_profile() {
        const layout = makeLayout()
        const pill = findChild(layout, "accountArea")
        const menu = findChild(layout, "accountMenu")
        mouseClick(pill)
        tryVerify(() => menu.opened)
        mouseClick(findChild(layout, "myProfileEntry"))
        tryVerify(() => !menu.visible)
        compare(layout.tab, "community")
        for (const key of layout.tabs) {
            const label = findChild(findChild(layout, "tab_" + key), "label")
            const expected = key === "community" ? Theme.accent : Theme.textSecondary
            tryVerify(() => Qt.colorEqual(label.color, expected), 2000,
                      key + " shows " + label.color)
        }
    }
}
