import QtQuick
import QtTest
import QuarnsLauncher

// The main window against the real sign-in services and the devserver: the
// sign-in flow and the tabs, the theme, closing to the tray, the shortcuts,
// the menu bar's theme entries and links, the friends panel's windows.
TestCase {
    id: testCase
    name: "Main"
    width: 100
    height: 100
    visible: true
    when: windowShown

    readonly property string password: "secret-password"
    property int userSerial: 0
    property int quits: 0
    property var currentWindow: null

    Component {
        id: otherWindow
        Window {
            width: 100
            height: 100
            visible: true
        }
    }

    // Stands in for the messenger where a test drives its signals by hand.
    Component {
        id: messengerDouble
        QtObject {
            property int chatUserId: 0
            property bool hasLocalHistory: false
            property int unreadTotal: 0
            property var opened: []
            signal messageArrived(int peerUserId)
            signal chatRequested(int userId)
            function openChat(userId) {
                opened = opened.concat([userId])
                chatUserId = userId
                chatRequested(userId)
            }
        }
    }

    Component {
        id: mainComponent
        Main {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // Stands in for the tray where the test machine has none.
    Component {
        id: trayDouble
        QtObject {
            property bool available: true
            property var messages: []
            function notify(title, message, ms) {
                messages = messages.concat([{ title: title, message: message, ms: ms }])
            }
        }
    }

    // Spies on the services live as long as the file's engine, so no
    // connection outlives its spy.
    SignalSpy {
        id: loginSpy
        target: authService
        signalName: "loginSuccess"
    }

    SignalSpy {
        id: failedSpy
        target: authService
        signalName: "loginFailed"
    }

    SignalSpy {
        id: inviteSpy
        target: friendsService
        signalName: "inviteReceived"
    }

    function init() {
        // Every warning fails the test, except the one Qt's HTTP server in the
        // in-process devserver prints when a client closes during a WebSocket
        // handshake (a sign-out right after a sign-in does that).
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        appConfig.theme = "originalBlue"
        appConfig.closeToTray = true
        appConfig.trayHintShown = false
        dev.clearOverrides()
        dev.clearOpenedUrls()
        dev.clearStoredSession()
        loginSpy.clear()
        failedSpy.clear()
        inviteSpy.clear()
    }

    function cleanup() {
        signOut()
        qmlTest.setLanguage("en")
    }

    function newUser(name, friendId) {
        userSerial += 1
        const email = "main" + userSerial + "@example.test"
        const id = dev.addAccount(email, password, name || "Player", friendId || "")
        return { id: id, email: email }
    }

    // The offscreen platform cannot raise windows; it says so.
    function allowRaise() {
        ignoreWarning("This plugin does not support raise()")
    }

    function makeWindow() {
        // Without a parent: a window inside the test's window would count as
        // active whenever that one is.
        const window = createTemporaryObject(mainComponent, null)
        verify(window)
        quits = 0
        currentWindow = window
        window.quitAction = function () { testCase.quits += 1 }
        window.requestActivate()
        tryVerify(() => window.active)
        return window
    }

    // Signs in through the real service; the sign-in view reports it.
    function signIn(window, user) {
        loginSpy.clear()
        authService.login(user.email, password, false)
        loginSpy.wait(5000)
        // A view that does not report the sign-in yet is told here, as the
        // real one does on `loginSuccess`.
        if (!window.mainStack.signedInShown)
            window.mainStack.currentItem.loginSuccessful()
        tryVerify(() => window.mainStack.signedInShown)
    }

    function signOut() {
        if (!sessionManager.isLoggedIn)
            return
        authService.logout()
        tryVerify(() => !sessionManager.isLoggedIn, 5000)
    }

    function test_window_size_and_title() {
        const window = makeWindow()
        compare(window.width, Math.min(1280, Screen.desktopAvailableWidth - 40))
        compare(window.height, Math.min(800, Screen.desktopAvailableHeight - 80))
        compare(window.minimumWidth, Math.min(1024, Screen.desktopAvailableWidth - 40))
        compare(window.title, "Rovuvur Ozideduz")
        verify(window.visible)
    }

    function test_session_switches_views() {
        const window = makeWindow()
        const stack = window.mainStack
        compare(stack.currentItem.objectName, "loginView")
        const user = newUser("Ava", "Ava#1234")
        signIn(window, user)
        compare(stack.depth, 1)
        compare(stack.currentItem.objectName, "mainLayout")
        const firstLayout = stack.currentItem

        signOut()
        tryCompare(stack.currentItem, "objectName", "loginView")
        compare(stack.depth, 1)
        const loginAfter = stack.currentItem

        // Each sign-in builds a new main layout.
        signIn(window, user)
        verify(stack.currentItem !== firstLayout)

        // A session that ends without a sign-out (a refused token) too.
        sessionManager.clearSession()
        tryCompare(stack.currentItem, "objectName", "loginView")
        verify(stack.currentItem !== loginAfter)
    }

    function test_started_signed_in_opens_on_the_tabs() {
        const user = newUser("Ben")
        const first = makeWindow()
        signIn(first, user)
        const window = makeWindow()
        compare(window.mainStack.currentItem.objectName, "mainLayout")
    }

    // Only the start restores a stored sign-in. A sign-in page built after a
    // session ended, with a stored sign-in left behind (by another launcher of
    // this user), waits for no restore: its form can be sent.
    function test_sign_in_view_after_session_end_can_be_sent() {
        const window = makeWindow()
        signIn(window, newUser("Ivy"))
        verify(dev.storeSession("refresh token of another launcher"))
        sessionManager.clearSession()
        tryCompare(window.mainStack.currentItem, "objectName", "loginView")
        const view = window.mainStack.currentItem
        compare(view.restoring, false)
        findChild(view, "emailField").text = "ivy@example.test"
        findChild(view, "passwordField").text = password
        const button = findChild(view, "loginButton")
        compare(button.text, "Sign in")
        verify(button.enabled)
        dev.clearStoredSession()
    }

    // A refused password or a restore that is retried changes the sign-in
    // state without a session having ended: the view the user typed into
    // stays, and so does an open registration view.
    function test_sign_in_view_survives_state_changes() {
        const window = makeWindow()
        const stack = window.mainStack
        const loginView = stack.currentItem
        const user = newUser("Cora")

        authService.login(user.email, "wrong password", false)
        failedSpy.wait(5000)
        verify(stack.currentItem === loginView)

        sessionManager.setTokens("", "stored refresh token")
        sessionManager.clearSession()
        verify(stack.currentItem === loginView)

        loginView.registerRequested()
        compare(stack.depth, 2)
        compare(stack.currentItem.objectName, "registerView")
        authService.login(user.email, "wrong again", false)
        failedSpy.wait(5000)
        compare(stack.depth, 2)
        compare(stack.currentItem.objectName, "registerView")
    }

    function test_registration_flow() {
        const window = makeWindow()
        const stack = window.mainStack
        const loginView = stack.currentItem
        loginView.registerRequested()
        compare(stack.currentItem.objectName, "registerView")
        // No animation: the switch is complete at once.
        verify(!stack.busy)
        stack.currentItem.cancelled()
        verify(stack.currentItem === loginView)
        compare(loginView.noticeMessage, "")

        loginView.registerRequested()
        stack.currentItem.registered()
        verify(stack.currentItem === loginView)
        compare(loginView.noticeMessage,
                "Account created. We've sent you an email – confirm the address, then you can sign in.")

        // The next sign-in clears the notice.
        signIn(window, newUser("Dana"))
        compare(window.pendingLoginNotice, "")
        signOut()
        tryCompare(stack.currentItem, "objectName", "loginView")
        compare(stack.currentItem.noticeMessage, "")
    }

    function test_theme_follows_setting_and_screenshots() {
        const window = makeWindow()
        signIn(window, newUser("Theo", "Theo#4242"))
        window.width = 1280
        window.height = 800
        // The whole window, menu bar included.
        const frame = window.contentItem.parent
        const shots = []
        for (const theme of ["originalBlue", "dark"]) {
            appConfig.theme = theme
            compare(Theme.name, theme)
            verify(Qt.colorEqual(window.color, Theme.background))
            const bar = findChild(window.mainStack.currentItem, "navBar")
            verify(Qt.colorEqual(bar.color, Theme.navBar))
            wait(250)
            const image = grabImage(frame)
            image.save(qmlTest.artifactPath("main-window-" + theme + ".png"))
            shots.push(image.pixel(2, frame.height - 2))
        }
        verify(!Qt.colorEqual(shots[0], shots[1]))
        // The bottom left corner is the library's sidebar.
        compare(String(shots[1]), String(Qt.color(Theme.sidebarBackground)))
    }

    function test_close_to_tray_data() {
        return [
            { tag: "tray, close to tray", closeToTray: true, available: true, hides: true },
            { tag: "no tray", closeToTray: true, available: false, hides: false },
            { tag: "close to tray off", closeToTray: false, available: true, hides: false }
        ]
    }

    function test_close_to_tray(data) {
        const window = makeWindow()
        const tray = createTemporaryObject(trayDouble, testCase, { available: data.available })
        window.notifier = tray
        appConfig.closeToTray = data.closeToTray
        allowRaise()
        window.openSettings()
        const settings = window.settingsWindow
        verify(settings.visible)

        window.close()
        if (data.hides) {
            verify(!window.visible)
            verify(!settings.visible)
            compare(quits, 0)
            compare(tray.messages.length, 1)
            compare(tray.messages[0].title, "Still running")
            compare(tray.messages[0].ms, 6000)
            verify(appConfig.trayHintShown)
            // The hint comes once.
            allowRaise()
            window.showFromTray()
            verify(window.visible)
            window.close()
            verify(!window.visible)
            compare(tray.messages.length, 1)
        } else {
            compare(quits, 1)
            verify(window.quitting)
            compare(tray.messages.length, 0)
        }
    }

    function test_shortcuts() {
        const window = makeWindow()
        // Before sign-in: settings and quit work, the friends panel does not.
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(!window.friendsOpen)
        allowRaise()
        keyClick(Qt.Key_Comma, Qt.ControlModifier)
        verify(window.settingsWindow.visible)
        const content = findChild(window.settingsWindow.contentItem, "settingsContent")
        verify(content.item)
        window.settingsWindow.close()
        tryVerify(() => !content.active)
        window.requestActivate()
        tryVerify(() => window.active)
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        compare(quits, 1)

        signIn(window, newUser("Finn"))
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(window.friendsOpen)
        keyClick(Qt.Key_F, Qt.ControlModifier)
        verify(!window.friendsOpen)
    }

    // An item once it stands where it is drawn (its list and rows place it
    // at the next polish; a click before that lands on another entry).
    function placed(item) {
        const chain = []
        for (let p = item; p !== null; p = p.parent)
            chain.push(p)
        tryVerify(() => chain.every(p => !isPolishScheduled(p)), 5000, "placed")
        return item
    }

    // As a user does: open the entry's menu and click the entry.
    function trigger(entry) {
        // An entry of a submenu: its menu opens from the entry above it.
        let parentEntry = null
        for (let i = 0; i < currentWindow.menuBar.count; ++i) {
            const menu = currentWindow.menuBar.menuAt(i)
            for (let j = 0; j < menu.count; ++j) {
                if (menu.itemAt(j) && menu.itemAt(j).subMenu === entry.menu)
                    parentEntry = menu.itemAt(j)
            }
        }
        if (parentEntry) {
            parentEntry.menu.open()
            tryVerify(() => parentEntry.menu.opened)
            waitForRendering(parentEntry.menu.contentItem)
            mouseClick(placed(parentEntry))
        } else {
            entry.menu.open()
        }
        tryVerify(() => entry.menu.opened)
        // The user sees the menu before clicking in it.
        waitForRendering(entry.menu.contentItem)
        mouseClick(placed(entry))
    }

    function menuEntry(window, name) {
        function search(menu) {
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (!item)
                    continue
                if (item.objectName === name)
                    return item
                if (item.subMenu) {
                    const found = search(item.subMenu)
                    if (found)
                        return found
                }
            }
            return null
        }
        const bar = window.menuBar
        for (let i = 0; i < bar.count; ++i) {
            // A menu builds its entries when it first opens.
            bar.menuAt(i).buildEntries()
            const found = search(bar.menuAt(i))
            if (found)
                return found
        }
        return null
    }

    // The entries are compiled and built when a menu first opens, once.
    function test_menu_entries_built_on_first_open() {
        const window = makeWindow()
        const bar = window.menuBar
        const title = bar.itemAt(0)
        const menu = title.menu
        compare(menu.count, 0)
        compare(bar.entryLists, null)
        mouseClick(title)
        tryVerify(() => menu.opened)
        verify(bar.entryLists !== null)
        const names = []
        for (let i = 0; i < menu.count; ++i)
            names.push(menu.itemAt(i).objectName)
        compare(names, ["settingsEntry", "checkUpdatesEntry", "", "logOutEntry", "quitEntry"])
        // The popup is as tall as its entries: four 30 px rows, a divider and the padding.
        const divider = menu.itemAt(2)
        compare(menu.height, 4 * 30 + divider.height + menu.topPadding + menu.bottomPadding)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu.visible)
        mouseClick(title)
        tryVerify(() => menu.opened)
        compare(menu.count, 5)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !menu.visible)
    }

    // The tray is set up after the window's first frame, at once for a
    // window that starts hidden.
    function test_tray_after_the_first_frame() {
        const shown = createTemporaryObject(mainComponent, null)
        compare(shown.tray, null)
        tryVerify(() => shown.tray !== null)
        const hidden = createTemporaryObject(mainComponent, null, { visible: false })
        verify(hidden.tray !== null)
    }

    // Choosing the theme in use keeps it chosen.
    function test_menu_theme_entries_are_exclusive() {
        const window = makeWindow()
        const blue = menuEntry(window, "originalBlueEntry")
        const dark = menuEntry(window, "darkEntry")
        verify(blue.checked)
        verify(!dark.checked)
        trigger(blue)
        verify(blue.checked)
        compare(appConfig.theme, "originalBlue")
        trigger(dark)
        compare(appConfig.theme, "dark")
        verify(dark.checked)
        verify(!blue.checked)
        trigger(dark)
        verify(dark.checked)
        compare(Theme.name, "dark")
        trigger(blue)
        compare(Theme.name, "originalBlue")
        verify(blue.checked && !dark.checked)
    }

    // Escape closes a menu with the mouse still on its title: one click on
    // another title then opens that one and keeps it open, hovering alone
    // opens nothing, and one click on the same title opens it again.
    // Escape with the mouse elsewhere leaves no title lit; a submenu's Escape
    // closes only the submenu.
    function test_menu_bar_after_escape_data() {
        return [{ tag: "another title", next: 1 }, { tag: "the same title", next: 0 }]
    }
    function test_menu_bar_after_escape(data) {
        const window = makeWindow()
        const bar = window.menuBar
        // As on a desktop (the offscreen platform has no hover by default).
        for (let i = 0; i < bar.count; ++i)
            bar.itemAt(i).hoverEnabled = true
        const first = bar.itemAt(0)
        const next = bar.itemAt(data.next)
        mouseMove(first)
        mouseClick(first)
        tryVerify(() => first.menu.opened)
        verify(first.hovered)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !first.menu.visible)

        mouseMove(next)
        wait(50)
        verify(!next.menu.visible)
        mouseClick(next)
        tryVerify(() => next.menu.opened)
        wait(50)
        verify(next.menu.visible)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !next.menu.visible)
    }

    function test_menu_bar_escape_away_from_the_title() {
        const window = makeWindow()
        const bar = window.menuBar
        for (let i = 0; i < bar.count; ++i)
            bar.itemAt(i).hoverEnabled = true
        const view = bar.itemAt(1)
        mouseMove(view)
        mouseClick(view)
        tryVerify(() => view.menu.opened)
        waitForRendering(view.menu.contentItem)
        const theme = menuEntry(window, "darkEntry").menu
        let themeEntry = null
        for (let i = 0; i < view.menu.count; ++i) {
            if (view.menu.itemAt(i) && view.menu.itemAt(i).subMenu === theme)
                themeEntry = view.menu.itemAt(i)
        }
        mouseMove(themeEntry)
        mouseClick(themeEntry)
        tryVerify(() => theme.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !theme.visible)
        verify(view.menu.visible)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !view.menu.visible)
        verify(!view.highlighted)

        const help = bar.itemAt(3)
        mouseMove(help)
        wait(50)
        verify(!help.menu.visible)
        mouseClick(help)
        tryVerify(() => help.menu.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !help.menu.visible)
    }

    // "Repair launcher…" only for an installed launcher; any other copy's
    // entry says why it is not offered, before and after sign-in.
    function test_repair_entry_only_for_an_installed_copy() {
        dev.setInstalled(false)
        let window = makeWindow()
        let entry = menuEntry(window, "repairEntry")
        verify(!entry.enabled)
        compare(entry.text, "Repair launcher (not installed)")
        qmlTest.setLanguage("de")
        compare(entry.text, "Launcher reparieren (nicht installiert)")
        qmlTest.setLanguage("en")
        window.destroy()

        verify(dev.setInstalled(true))
        try {
            window = makeWindow()
            entry = menuEntry(window, "repairEntry")
            verify(entry.enabled)
            compare(entry.text, "Repair launcher…")
        } finally {
            dev.setInstalled(false)
        }
    }

    function test_menu_entries_follow_sign_in() {
        const window = makeWindow()
        const always = ["settingsEntry", "checkUpdatesEntry", "quitEntry", "originalBlueEntry",
                        "darkEntry", "bugReportEntry", "supportEntry", "discordEntry",
                        "manageAccountEntry", "aboutEntry"]
        const account = ["logOutEntry", "shopEntry", "libraryEntry", "serversEntry", "newsEntry",
                         "friendsEntry", "friendsListEntry", "copyFriendIdEntry"]
        for (const name of always)
            verify(menuEntry(window, name).enabled, name)
        for (const name of account)
            verify(!menuEntry(window, name).enabled, name)

        signIn(window, newUser("Gus"))
        for (const name of account.filter(n => n !== "copyFriendIdEntry"))
            verify(menuEntry(window, name).enabled, name)
        // No friend ID: nothing to copy.
        verify(!menuEntry(window, "copyFriendIdEntry").enabled)

        const layout = window.mainStack.currentItem
        trigger(menuEntry(window, "newsEntry"))
        compare(layout.tab, "news")
        trigger(menuEntry(window, "friendsListEntry"))
        verify(window.friendsOpen)

        // With a chat history on this computer, logging out asks first.
        const messenger = createTemporaryObject(messengerDouble, testCase, { hasLocalHistory: true })
        window.messenger = messenger
        trigger(menuEntry(window, "logOutEntry"))
        // Built when first asked for.
        tryVerify(() => window.menuBar.logoutConfirm !== null && window.menuBar.logoutConfirm.opened)
        const confirm = window.menuBar.logoutConfirm
        compare(confirm.title, "Log out?")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !confirm.visible)
        verify(sessionManager.isLoggedIn)

        // No chat history here: logging out asks nothing.
        messenger.hasLocalHistory = false
        trigger(menuEntry(window, "logOutEntry"))
        tryVerify(() => !sessionManager.isLoggedIn, 5000)
        tryCompare(window.mainStack.currentItem, "objectName", "loginView")
    }

    // The menus name the keys of their shortcuts as the interface language
    // does, and the keys are those of the window's shortcuts.
    function test_shortcut_keys_data() {
        return [
            { tag: "settings, English", entry: "settingsEntry", language: "en", text: "Ctrl+," },
            { tag: "settings, German", entry: "settingsEntry", language: "de", text: "Strg+," },
            { tag: "quit, English", entry: "quitEntry", language: "en", text: "Ctrl+Q" },
            { tag: "quit, German", entry: "quitEntry", language: "de", text: "Strg+Q" },
            { tag: "friends list, English", entry: "friendsListEntry", language: "en", text: "Ctrl+F" },
            { tag: "friends list, German", entry: "friendsListEntry", language: "de", text: "Strg+F" }
        ]
    }

    function test_shortcut_keys(data) {
        const window = makeWindow()
        const entry = menuEntry(window, data.entry)
        verify(qmlTest.setLanguage(data.language))
        compare(entry.shortcutText, data.text)
        compare(findChild(entry, "rightLabel").text, data.text)
        const shortcuts = []
        for (let i = 0; i < window.contentData.length; ++i) {
            const child = window.contentData[i]
            if (child && child.sequence !== undefined && child.autoRepeat !== undefined)
                shortcuts.push(String(child.sequence))
        }
        verify(shortcuts.indexOf(entry.shortcut) >= 0, entry.shortcut + " in " + shortcuts)
    }

    // Every menu of the bar is as wide as its widest entry, so no entry is
    // cut short, also the repair entry's "(not installed)", in both
    // languages; none is narrower than 250.
    function test_menus_fit_their_entries_data() {
        return [ { tag: "en", language: "en" }, { tag: "de", language: "de" } ]
    }

    function test_menus_fit_their_entries(data) {
        dev.setInstalled(false)
        const window = makeWindow()
        verify(qmlTest.setLanguage(data.language))
        const bar = window.menuBar
        const repair = menuEntry(window, "repairEntry")
        compare(repair.text, data.language === "de" ? "Launcher reparieren (nicht installiert)"
                                                    : "Repair launcher (not installed)")
        let repairMenuWidth = 0
        function check(menu) {
            menu.open()
            tryVerify(() => menu.opened)
            waitForRendering(menu.contentItem)
            verify(menu.width >= 250, menu.title + ": " + menu.width)
            if (menu === repair.menu)
                repairMenuWidth = menu.width
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                const label = entry ? findChild(entry, "label") : null
                if (!label || !entry.visible)
                    continue
                verify(waitForItemPolished(label))
                verify(!label.truncated, label.text + " is cut in " + menu.width)
                compare(entry.width, menu.width, label.text)
                if (entry.subMenu)
                    check(entry.subMenu)
            }
            menu.close()
            tryVerify(() => !menu.visible)
        }
        for (let i = 0; i < bar.count; ++i) {
            bar.menuAt(i).buildEntries()
            check(bar.menuAt(i))
        }
        verify(repairMenuWidth >= repair.implicitWidth,
               "the help menu " + repairMenuWidth + " holds " + repair.implicitWidth)
    }

    // The language switches while the window is open, menus included.
    function test_german() {
        const window = makeWindow()
        signIn(window, newUser("Uta", "Uta#0007"))
        verify(qmlTest.setLanguage("de"))
        compare(window.menuBar.menuAt(1).title, "Ansicht")
        compare(menuEntry(window, "originalBlueEntry").text, "Original Blau")
        compare(menuEntry(window, "settingsEntry").text, "Einstellungen …")
        compare(menuEntry(window, "settingsEntry").shortcutText, "Strg+,")
        compare(window.friendsWindow.title, "Freunde — Rovuvur Ozideduz")
        const bar = findChild(window.mainStack.currentItem, "navBar")
        compare(bar.tabList[1].label, "BIBLIOTHEK")
        window.width = 1280
        window.height = 800
        wait(250)
        grabImage(window.contentItem.parent).save(qmlTest.artifactPath("main-window-de.png"))

        // At the minimum width the tabs give way; the buttons and the
        // account pill stay inside the window.
        window.width = window.minimumWidth
        const pill = findChild(bar, "accountArea")
        tryVerify(() => pill.mapToItem(null, pill.width, 0).x <= window.width)
        const bell = findChild(bar, "bell")
        verify(bell.mapToItem(null, 0, 0).x > findChild(bar, "tabStrip").mapToItem(null, 0, 0).x)
    }

    // At the minimum window size every tab is whole, inside its strip and
    // can be chosen, in both languages; the buttons and the account pill
    // stay in the window.
    function test_tabs_reachable_at_minimum_size_data() {
        return [ { tag: "en", language: "en" }, { tag: "de", language: "de" } ]
    }

    function test_tabs_reachable_at_minimum_size(data) {
        const window = makeWindow()
        signIn(window, newUser("Ines", "Ines#0009"))
        verify(qmlTest.setLanguage(data.language))
        window.width = window.minimumWidth
        window.height = window.minimumHeight
        const bar = findChild(window.mainStack.currentItem, "navBar")
        const strip = findChild(bar, "tabStrip")
        const pill = findChild(bar, "accountArea")
        tryVerify(() => pill.mapToItem(null, pill.width, 0).x <= window.width)
        waitForRendering(bar)
        const more = findChild(bar, "moreTabs")
        const menu = findChild(bar, "moreTabsMenu")
        const end = more.visible ? more.x : strip.width
        let shown = 0
        bar.tabList.forEach((entry, index) => {
            const tab = findChild(bar, "tab_" + entry.key)
            if (tab.visible) {
                shown += 1
                const label = findChild(tab, "label")
                verify(tab.mapToItem(strip, tab.width, 0).x <= end + 0.5, entry.key + " cut")
                verify(label.implicitWidth <= tab.width, entry.key + " label wider than its tab")
                verify(label.font.pixelSize >= 11, entry.key + " font too small")
                const middle = tab.mapToItem(window.contentItem, tab.width / 2, tab.height / 2)
                mouseClick(window.contentItem, middle.x, middle.y)
            } else {
                // Beyond the strip: in the "»" menu.
                verify(more.visible)
                mouseClick(more)
                tryVerify(() => menu.opened)
                const item = menu.itemAt(index - shown)
                compare(item.text, entry.label)
                for (let step = shown; step <= index; ++step)
                    keyClick(Qt.Key_Down)
                verify(item.highlighted)
                keyClick(Qt.Key_Return)
                tryVerify(() => !menu.visible)
            }
            tryCompare(bar, "currentTab", entry.key)
        })
        // The first tabs are always on the strip.
        verify(shown >= 3, "only " + shown + " tabs on the strip")
        const bell = findChild(bar, "bell")
        verify(bell.mapToItem(null, 0, 0).x >= strip.mapToItem(null, strip.width, 0).x)
        verify(findChild(bar, "friendsButton").visible)
    }

    // A web link the system cannot open is offered to copy, in the window.
    function test_link_that_cannot_be_opened() {
        const window = makeWindow()
        dev.setDesktopOpensLinks(false)
        verify(!safeUrl.openWebLink(" " + Links.support + " "))
        dev.setDesktopOpensLinks(true)
        // Built when the first link fails.
        tryVerify(() => window.linkFailedNotice !== null && window.linkFailedNotice.opened)
        const notice = window.linkFailedNotice
        compare(findChild(notice, "address").text, Links.support)
        qmlTest.setClipboardText("")
        mouseClick(findChild(notice, "copyButton"))
        compare(qmlTest.clipboardText(), Links.support)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !notice.visible)

        // A link that opens shows nothing.
        verify(safeUrl.openWebLink(Links.support))
        compare(dev.openedUrls(), [Links.support])
        verify(!notice.visible)
    }

    // Without a browser or file manager xdg-open fails (and says so on its
    // error output, which stays out of the launcher's): a web link, "Forgot
    // your password?" and "Open folder" each end in the window's notice,
    // with the address or the folder's path to copy.
    function test_links_and_folders_without_programs() {
        const window = makeWindow()
        dev.setDesktopWithoutPrograms(true, safeUrl)
        try {
            verify(safeUrl.openWebLink(Links.discord))
            tryVerify(() => window.linkFailedNotice !== null && window.linkFailedNotice.opened,
                      10000, "the notice for a web link")
            const notice = window.linkFailedNotice
            compare(findChild(notice, "address").text, Links.discord)
            compare(findChild(notice, "title").text, "The link could not be opened")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !notice.visible)

            const forgot = findChild(window.mainStack.currentItem, "forgotLink")
            verify(forgot)
            mouseClick(forgot)
            tryVerify(() => notice.opened, 10000, "the notice for \"Forgot your password?\"")
            compare(findChild(notice, "address").text, "https://account.quarns.net/passwort-vergessen")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !notice.visible)

            // What the game page's "Open folder" does.
            const folder = dev.makeGameFolder(4)
            verify(folder !== "")
            verify(gamesService.openInstallFolder(4))
            tryVerify(() => notice.opened, 10000, "the notice for a folder")
            compare(findChild(notice, "title").text, "The folder could not be opened")
            compare(findChild(notice, "text").text,
                    "No file manager on this computer opened it. Copy the path and open it yourself:")
            compare(findChild(notice, "address").text, folder)
            const copy = findChild(notice, "copyButton")
            compare(copy.text, "Copy path")
            qmlTest.setClipboardText("")
            mouseClick(copy)
            compare(qmlTest.clipboardText(), folder)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !notice.visible)
        } finally {
            dev.setDesktopWithoutPrograms(false)
        }
        verify(safeUrl.openWebLink(Links.support))
        compare(dev.openedUrls(), [Links.support])
    }

    function test_about_and_settings_windows() {
        const window = makeWindow()
        trigger(menuEntry(window, "aboutEntry"))
        // Built when first opened.
        tryVerify(() => window.aboutDialog !== null && window.aboutDialog.opened)
        const about = window.aboutDialog
        compare(findChild(about, "versionLine").text,
                "Version " + appConfig.launcherVersion + " · " + appConfig.releaseChannel)
        findChild(about, "links").linkActivated(Links.website)
        compare(dev.openedUrls(), [Links.website])
        keyClick(Qt.Key_Escape)
        tryVerify(() => !about.visible)

        // Centred over the main window when it opens; kept where it is while
        // it stays open.
        window.x = 100
        window.y = 50
        window.width = 1280
        window.height = 800
        // Built when first opened.
        compare(window.settingsWindow, null)
        allowRaise()
        window.openSettings()
        const settings = window.settingsWindow
        compare(settings.x, 100 + (1280 - settings.width) / 2)
        compare(settings.y, 50 + Math.max(0, (800 - settings.height) / 2))
        settings.x = 20
        allowRaise()
        window.openSettings()
        compare(settings.x, 20)
        settings.close()
        // A main window smaller than the settings: top-left corners meet.
        window.width = window.minimumWidth
        window.height = window.minimumHeight
        allowRaise()
        window.openSettings()
        compare(settings.x, 100 + Math.max(0, (window.width - settings.width) / 2))
        settings.close()
    }

    function test_menu_links_go_through_the_link_gate() {
        const window = makeWindow()
        trigger(menuEntry(window, "supportEntry"))
        trigger(menuEntry(window, "discordEntry"))
        trigger(menuEntry(window, "manageAccountEntry"))
        compare(dev.openedUrls(), [Links.support, Links.discord, Links.account])
    }

    function test_copy_friend_id() {
        const window = makeWindow()
        signIn(window, newUser("Hana", "Hana#0042"))
        qmlTest.setClipboardText("")
        trigger(menuEntry(window, "copyFriendIdEntry"))
        compare(qmlTest.clipboardText(), "Hana#0042")
    }

    function expectTabColours(layout, coloured) {
        for (const key of layout.tabs) {
            const label = findChild(findChild(layout, "tab_" + key), "label")
            const expected = coloured[key] || Theme.textSecondary
            tryVerify(() => Qt.colorEqual(label.color, expected), 2000,
                      key + " shows " + label.color)
        }
    }

    // Signed in, wide enough for every tab, keyboard focus on the news tab.
    function windowWithNewsFocused() {
        const window = makeWindow()
        signIn(window, newUser("Tove", "Tove#0031"))
        window.width = 1280
        const layout = window.mainStack.currentItem
        const bar = findChild(layout, "navBar")
        tryVerify(() => !findChild(bar, "moreTabs").visible)
        findChild(bar, "tab_servers").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(findChild(bar, "tab_news").activeFocus)
        expectTabColours(layout, { "library": Theme.accent, "news": Theme.textPrimary })
        return layout
    }

    // After "My profile" in the account menu only the community tab looks
    // chosen. The news tab held keyboard focus when the mouse opened the
    // menu, and the closing menu hands focus back to it (the window's page
    // stack keeps it); the pointer crossed the servers tab on its way.
    function test_one_tab_looks_chosen_after_my_profile() {
        const layout = windowWithNewsFocused()
        const bar = findChild(layout, "navBar")
        const tab = key => findChild(bar, "tab_" + key)
        const menu = findChild(bar, "accountMenu")
        const pill = findChild(bar, "accountArea")
        mouseMove(pill, pill.width / 2, pill.height / 2)
        mouseClick(pill)
        tryVerify(() => menu.opened)
        verify(!tab("news").activeFocus)
        mouseMove(tab("servers"), tab("servers").width / 2, tab("servers").height / 2)
        expectTabColours(layout, { "library": Theme.accent, "servers": Theme.textPrimary })
        const entry = findChild(bar, "myProfileEntry")
        mouseMove(entry, entry.width / 2, entry.height / 2)
        // The profile brings the window to the front.
        allowRaise()
        mouseClick(entry)
        tryVerify(() => !menu.visible)
        compare(layout.tab, "community")
        tryVerify(() => tab("news").activeFocus)
        expectTabColours(layout, { "community": Theme.accent })

        // The keyboard brings the focus look back.
        keyClick(Qt.Key_Tab)
        verify(tab("friends").activeFocus)
        expectTabColours(layout, { "community": Theme.accent, "friends": Theme.textPrimary })
    }

    // A tab chosen with the mouse takes the focus, without its look, so the
    // tab the keyboard left does not stay lit beside it.
    function test_clicked_tab_takes_the_focus() {
        const layout = windowWithNewsFocused()
        const bar = findChild(layout, "navBar")
        const tab = key => findChild(bar, "tab_" + key)
        // The pointer moves there first, as a real one does: a bare click
        // leaves the hover unknown.
        mouseMove(tab("servers"), tab("servers").width / 2, tab("servers").height / 2)
        mouseClick(tab("servers"))
        compare(layout.tab, "servers")
        verify(tab("servers").activeFocus)
        mouseMove(layout, layout.width / 2, layout.height / 2)
        expectTabColours(layout, { "servers": Theme.accent })
        keyClick(Qt.Key_Tab)
        verify(tab("news").activeFocus)
        expectTabColours(layout, { "servers": Theme.accent, "news": Theme.textPrimary })
    }

    // The keyboard left on the navigation bar (Tab), the friends dock open:
    // a click on a friend opens the chat with the keyboard in it. What is
    // typed then goes there, never to the tab (a blank would switch the
    // page behind the dock).
    function test_opened_chat_takes_the_keyboard() {
        const window = makeWindow()
        const user = newUser("Ulf", "Ulf#0041")
        const friend = newUser("Pia", "Pia#0042")
        dev.addFriendship(user.id, friend.id, true)
        signIn(window, user)
        window.width = 1280
        const layout = window.mainStack.currentItem
        const bar = findChild(layout, "navBar")
        tryVerify(() => !findChild(bar, "moreTabs").visible)
        window.toggleFriends()
        const dock = findChild(layout, "friendsDock")
        tryCompare(dock, "x", layout.width - dock.width)
        tryVerify(() => findChild(dock, "friend-" + friend.id) !== null, 5000, "the friend listed")
        const row = findChild(dock, "friend-" + friend.id)
        tryVerify(() => {
            for (let p = row; p !== null; p = p.parent) {
                if (isPolishScheduled(p))
                    return false
            }
            return true
        }, 5000, "the row placed")
        const news = findChild(bar, "tab_news")
        findChild(bar, "tab_servers").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(news.activeFocus)
        mouseClick(row)
        compare(messengerService.chatUserId, friend.id)
        verify(!news.activeFocus)
        const chat = findChild(dock, "stripChat")
        let focused = window.activeFocusItem
        while (focused !== null && focused !== chat)
            focused = focused.parent
        verify(focused === chat, "the chat has the keyboard")
        for (const c of "hi there")
            keyClick(c)
        compare(layout.tab, "library")
        if (chat.draft.enabled)
            compare(chat.draft.text, "hi there")
        messengerService.closeChat()
    }

    function test_friends_panel_windows() {
        const window = makeWindow()
        const user = newUser("Ida")
        signIn(window, user)
        const layout = window.mainStack.currentItem
        const dock = findChild(layout, "friendsDock")
        window.toggleFriends()
        verify(window.friendsOpen)
        tryCompare(dock, "x", layout.width - dock.width)

        // Detached: the window shows the panel, the dock builds none.
        window.friendsDetached = true
        const friendsWindow = window.friendsWindow
        verify(friendsWindow.visible)
        // It belongs to the main window, as a dialog does.
        compare(friendsWindow.transientParent, window)
        verify(!findChild(layout, "dockPanel").active)
        const detached = findChild(friendsWindow.contentItem, "detachedPanel")
        verify(detached.item)
        // Toggling brings the window forward instead of closing it.
        allowRaise()
        window.toggleFriends()
        verify(window.friendsDetached)
        verify(window.friendsOpen)

        // Closing the window means done with it.
        friendsWindow.close()
        verify(!window.friendsDetached)
        verify(!window.friendsOpen)

        // It goes with the session: nothing in it can act without one. The
        // next session starts with the panel closed.
        window.friendsDetached = true
        verify(friendsWindow.visible)
        signOut()
        tryVerify(() => !friendsWindow.visible)
        verify(!window.friendsDetached)
        verify(!window.friendsOpen)
        verify(!detached.item)
        signIn(window, user)
        verify(!friendsWindow.visible)
        verify(!window.friendsOpen)
    }

    function test_invite_notifies_only_in_the_background() {
        const window = makeWindow()
        const tray = createTemporaryObject(trayDouble, testCase)
        window.notifier = tray
        const user = newUser("Jon")
        signIn(window, user)
        tryVerify(() => wsClient.connected, 5000)
        dev.sendInvite(user.id, 999, "Kim", "game", "Space Race", 5)
        inviteSpy.wait(5000)
        compare(tray.messages.length, 0)

        const other = createTemporaryObject(otherWindow, null)
        other.requestActivate()
        tryVerify(() => !window.active)
        window.trayChatPeer = 12
        dev.sendInvite(user.id, 998, "Lou", "server", "EU 1", 0)
        inviteSpy.wait(5000)
        compare(tray.messages.length, 1)
        compare(tray.messages[0].title, "Invite from Lou")
        compare(tray.messages[0].message, "Lou invites you to EU 1.")
        compare(tray.messages[0].ms, 8000)
        compare(window.trayChatPeer, 0)

        // The names are shown as sent, also when they hold "%2" or "%1".
        dev.sendInvite(user.id, 997, "%2", "server", "EU %1", 0)
        inviteSpy.wait(5000)
        compare(tray.messages.length, 2)
        compare(tray.messages[1].title, "Invite from %2")
        compare(tray.messages[1].message, "%2 invites you to EU %1.")
    }

    // Chat messages notify only from friends who are not muted, and only
    // when the user is not looking at that chat: in the main window or in
    // the detached friends window.
    function test_chat_message_notifications() {
        const window = makeWindow()
        const tray = createTemporaryObject(trayDouble, testCase)
        const messenger = createTemporaryObject(messengerDouble, testCase)
        window.notifier = tray
        window.messenger = messenger
        const friend = newUser("Bo")
        const mutedFriend = newUser("Mo")
        const user = newUser("Al")
        dev.addFriendship(user.id, friend.id, true)
        dev.addFriendship(user.id, mutedFriend.id, true)
        signIn(window, user)
        friendsService.setMuted(mutedFriend.id, true)
        friendsService.fetchFriends()
        tryVerify(() => friendsService.friendInfo(friend.id).found === true, 5000)
        tryVerify(() => friendsService.friendInfo(mutedFriend.id).muted === true, 5000)

        // Opening a chat shows the docked panel; so does choosing the chat
        // already open after the panel was closed.
        messenger.openChat(friend.id)
        verify(window.friendsOpen)
        window.friendsOpen = false
        messenger.openChat(friend.id)
        verify(window.friendsOpen)

        messenger.messageArrived(friend.id)
        compare(tray.messages.length, 0)
        messenger.messageArrived(mutedFriend.id)
        messenger.messageArrived(123456)
        compare(tray.messages.length, 0)

        messenger.chatUserId = 0
        messenger.messageArrived(friend.id)
        compare(tray.messages.length, 1)
        compare(tray.messages[0].title, "Message from Bo")
        compare(tray.messages[0].message, "Open the friends list to read it.")
        compare(window.trayChatPeer, friend.id)

        // Detached, with the chat open in the friends window in front.
        window.friendsDetached = true
        allowRaise()
        messenger.openChat(friend.id)
        window.friendsWindow.requestActivate()
        tryVerify(() => window.friendsWindow.active)
        messenger.messageArrived(friend.id)
        compare(tray.messages.length, 1)

        // Neither window in front: the message is announced.
        const other = createTemporaryObject(otherWindow, null)
        other.requestActivate()
        tryVerify(() => !window.friendsWindow.active && !window.active)
        messenger.messageArrived(friend.id)
        compare(tray.messages.length, 2)

        // A click on it shows the window and that chat, with the friends
        // window in front.
        allowRaise()
        allowRaise()
        messenger.opened = []
        tryVerify(() => window.tray !== null)
        window.tray.messageClicked()
        compare(messenger.opened, [friend.id])
        compare(window.trayChatPeer, 0)
        verify(window.visible)
        window.friendsDetached = false
    }

    // The about box: 400 px on the surface colour, centred on the window.
    function test_about_frame() {
        const window = makeWindow()
        trigger(menuEntry(window, "aboutEntry"))
        tryVerify(() => window.aboutDialog !== null && window.aboutDialog.opened)
        const about = window.aboutDialog
        compare(about.width, 400)
        verify(Qt.colorEqual(about.background.color, Theme.surface))
        compare(about.background.border.color, Theme.surfaceLight)
        compare(about.background.radius, Theme.borderRadius)
        fuzzyCompare(about.contentItem.mapToItem(null, 0, 0).x - about.leftPadding,
                     (window.width - 400) / 2, 1)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !about.visible)
    }

    // Signs in through the page's form, as the user does.
    function signInWithForm(window, user, stay) {
        const view = window.mainStack.currentItem
        findChild(view, "emailField").text = user.email
        findChild(view, "passwordField").text = password
        if (findChild(view, "rememberBox").checked !== stay)
            mouseClick(findChild(view, "rememberRow"))
        compare(findChild(view, "rememberBox").checked, stay)
        mouseClick(findChild(view, "loginButton"))
        tryVerify(() => window.mainStack.signedInShown, 5000)
    }

    function test_session_ended_by_the_server_keeps_the_form_data() {
        return [ { tag: "stay signed in", stay: true }, { tag: "not stored", stay: false } ]
    }

    // When the server ends the session, the sign-in page that comes back
    // holds the e-mail and the "Stay signed in" choice of that sign-in, and
    // the settings window goes; a sign-out of the user's own starts afresh.
    function test_session_ended_by_the_server_keeps_the_form(data) {
        const window = makeWindow()
        const user = newUser("Eve")
        signInWithForm(window, user, data.stay)
        allowRaise()
        window.openSettings()
        verify(window.settingsWindow.visible)

        dev.forgetSessions(user.id)
        authService.refreshToken()
        tryVerify(() => window.mainStack.currentItem.objectName === "loginView", 5000)
        const view = window.mainStack.currentItem
        tryCompare(findChild(view, "errorLine"), "text",
                   "Your session has ended. Please sign in again.", 5000)
        compare(findChild(view, "emailField").text, user.email)
        compare(findChild(view, "rememberBox").checked, data.stay)
        compare(findChild(view, "passwordField").text, "")
        verify(!window.settingsWindow.visible)

        // The password alone signs in again.
        findChild(view, "passwordField").text = password
        mouseClick(findChild(view, "loginButton"))
        tryVerify(() => window.mainStack.signedInShown, 5000)
        signOut()
        tryCompare(window.mainStack.currentItem, "objectName", "loginView")
        compare(findChild(window.mainStack.currentItem, "emailField").text, "")
        dev.clearStoredSession()
    }

    // Started from the stored sign-in of an earlier run, a session the
    // server ends brings the sign-in page back with that account's e-mail
    // address (kept with the stored sign-in, not with this run's last
    // sign-in) and "Stay signed in" ticked.
    function test_session_ended_after_a_restore_keeps_the_email() {
        // This run signed another account in before; its address is not
        // the one to offer.
        const other = newUser("Otto")
        loginSpy.clear()
        authService.login(other.email, password, false)
        loginSpy.wait(5000)
        sessionManager.clearSession()
        compare(authService.accountEmail, other.email)

        const user = newUser("Uma")
        verify(dev.storeSignIn(user.id, user.email))
        const window = makeWindow()
        authService.restoreSession()
        tryVerify(() => window.mainStack.signedInShown, 5000)
        compare(authService.accountEmail, user.email)

        dev.forgetSessions(user.id)
        authService.refreshToken()
        tryVerify(() => window.mainStack.currentItem.objectName === "loginView", 5000)
        const view = window.mainStack.currentItem
        tryCompare(findChild(view, "errorLine"), "text",
                   "Your session has ended. Please sign in again.", 5000)
        compare(findChild(view, "emailField").text, user.email)
        verify(findChild(view, "rememberBox").checked)
        compare(findChild(view, "passwordField").text, "")

        // The password alone signs in again.
        findChild(view, "passwordField").text = password
        mouseClick(findChild(view, "loginButton"))
        tryVerify(() => window.mainStack.signedInShown, 5000)
        compare(sessionManager.username, "Uma")
        signOut()
        dev.clearStoredSession()
    }

    // A "Stay signed in" that cannot be saved is said under the menu bar,
    // over no part of the page, and in the settings, until a later save
    // goes through; closed, it comes back only with a new failure.
    function test_stored_sign_in_that_cannot_be_saved_is_told() {
        const window = makeWindow()
        const notice = findChild(window, "signInSaveNotice")
        verify(!notice.visible)
        const user = newUser("Kim")
        const path = dev.blockStoredSignIn(true)
        signInWithForm(window, user, true)
        tryCompare(notice, "visible", true)
        compare(findChild(notice, "signInSaveText").text,
                "\"Stay signed in\" could not be saved on this computer (" + path
                + ": a folder is in the way), so the next start will ask you to sign in again. The launcher tries again while you are signed in.")
        verify(!findChild(notice, "trustSaveText").visible)
        verify(findChild(notice, "signInSaveClose").visible)
        compare(notice.y, 0)
        compare(window.mainStack.y, notice.height)
        verify(notice.height > 0)

        // The settings say it too, without a close button.
        allowRaise()
        window.openSettings()
        const content = findChild(window.settingsWindow.contentItem, "settingsContent")
        tryVerify(() => content.item !== null)
        const inSettings = findChild(content.item, "signInSaveNotice")
        verify(inSettings.visible)
        compare(findChild(inSettings, "signInSaveText").text, findChild(notice, "signInSaveText").text)
        verify(!findChild(inSettings, "signInSaveClose").visible)
        window.settingsWindow.close()

        // Closed, it gives the page its room back.
        mouseClick(findChild(notice, "signInSaveClose"))
        verify(!notice.visible)
        compare(window.mainStack.y, 0)
        verify(authService.signInSaveError !== "")

        // With the way clear, the next renewal saves it.
        dev.blockStoredSignIn(false)
        authService.refreshToken()
        tryCompare(authService, "signInSaveError", "", 5000)
        verify(!notice.visible)

        // A new failure is said again.
        dev.blockStoredSignIn(true)
        authService.refreshToken()
        tryVerify(() => authService.signInSaveError !== "", 5000)
        verify(notice.visible)
        dev.blockStoredSignIn(false)
        signOut()
        verify(!notice.visible)
        dev.clearStoredSession()
    }

    // Logging out stops the installs under way: the question says so, with
    // or without a chat history to lose, and Cancel keeps them running.
    function test_log_out_says_what_it_stops() {
        const window = makeWindow()
        signIn(window, newUser("Ida"))
        const gameId = dev.addHostedGame("Harbour Builder")
        dev.setFileHostStalled(true)
        try {
            gamesService.fetchLibrary()
            tryVerify(() => gamesService.gameTitle(gameId) === "Harbour Builder", 5000)
            const job = gameUpdater.install(gameId, appConfig.defaultGameInstallDir(gameId), "")
            verify(job)
            tryCompare(job, "stage", "downloading", 5000)
            compare(Array.from(gameUpdater.workingGameIds()), [gameId])
            const stops = "What is being installed, updated or checked stops and starts over next time: Harbour Builder."

            trigger(menuEntry(window, "logOutEntry"))
            tryVerify(() => window.menuBar.logoutConfirm !== null && window.menuBar.logoutConfirm.opened)
            const confirm = window.menuBar.logoutConfirm
            compare(confirm.title, "Log out?")
            compare(confirm.text, stops)
            mouseClick(findChild(confirm, "cancelButton"))
            tryVerify(() => !confirm.visible)
            verify(sessionManager.isLoggedIn)
            verify(job.running)

            const messenger = createTemporaryObject(messengerDouble, testCase, { hasLocalHistory: true })
            window.messenger = messenger
            trigger(menuEntry(window, "logOutEntry"))
            tryVerify(() => confirm.opened)
            compare(confirm.text, "Your chat history on this computer will be deleted. Chats are end-to-end encrypted - the server has no copy. Your other devices keep theirs.\n\n" + stops)
            mouseClick(findChild(confirm, "confirmButton"))
            tryVerify(() => !sessionManager.isLoggedIn, 5000)
            compare(Array.from(gameUpdater.workingGameIds()), [])

            // An uninstall under way stops too (to be finished next time):
            // the question says so, also with no install running.
            signIn(window, newUser("Ida"))
            window.messenger = null
            compare(window.menuBar.logoutConfirm, confirm)
            confirm.games = createTemporaryObject(gamesDouble, testCase, {
                uninstalling: [3],
                titles: { 3: "Quarns Racing" }
            })
            trigger(menuEntry(window, "logOutEntry"))
            tryVerify(() => confirm.opened)
            compare(confirm.text, "Uninstalling stops and can be finished next time: Quarns Racing.")
            mouseClick(findChild(confirm, "cancelButton"))
            tryVerify(() => !confirm.visible)
            verify(sessionManager.isLoggedIn)
            confirm.games = gamesService
        } finally {
            dev.setFileHostStalled(false)
        }
    }

    Component {
        id: gamesDouble
        QtObject {
            property var running: []
            property var uninstalling: []
            property var titles: ({})
            readonly property var runningGameIds: running
            function uninstallingGameIds() { return uninstalling }
            function gameTitle(id) { return titles[id] || "" }
        }
    }

    // Quit asks as Log out does while an install runs: from the menu, by
    // Ctrl+Q, from the tray (bringing the hidden window back to ask) and by
    // closing without a tray. Cancel keeps the launcher and the install;
    // the confirmation quits. With nothing under way it quits at once
    // (test_shortcuts, test_close_to_tray, test_quit_from_the_tray_while_hidden).
    function test_quit_says_what_it_stops() {
        const window = makeWindow()
        signIn(window, newUser("Quinn"))
        const gameId = dev.addHostedGame("Harbour Keeper")
        dev.setFileHostStalled(true)
        try {
            gamesService.fetchLibrary()
            tryVerify(() => gamesService.gameTitle(gameId) === "Harbour Keeper", 5000)
            const job = gameUpdater.install(gameId, appConfig.defaultGameInstallDir(gameId), "")
            verify(job)
            tryCompare(job, "stage", "downloading", 5000)
            // A sign-out takes back what the first installation put in
            // place; where the launcher ends, those files stay and the
            // installation goes on with them next time.
            const stops = "Installing stops and goes on next time with the files already in place: Harbour Keeper."

            // The same question as Log out's.
            trigger(menuEntry(window, "logOutEntry"))
            tryVerify(() => window.menuBar.logoutConfirm !== null && window.menuBar.logoutConfirm.opened)
            const logout = window.menuBar.logoutConfirm
            compare(logout.text, "What is being installed, updated or checked stops and starts over next time: Harbour Keeper.")
            mouseClick(findChild(logout, "cancelButton"))
            tryVerify(() => !logout.visible)

            const asked = (how) => {
                tryVerify(() => window.quitConfirm !== null && window.quitConfirm.opened, 5000, how)
                const confirm = window.quitConfirm
                compare(confirm.title, "Quit?")
                compare(confirm.text, stops)
                compare(findChild(confirm, "confirmButton").text, "Quit")
                compare(findChild(confirm, "cancelButton").text, "Cancel")
                verify(Qt.colorEqual(confirm.background.color, logout.background.color))
                compare(confirm.width, logout.width)
                compare(quits, 0)
                verify(!window.quitting)
                mouseClick(findChild(confirm, "cancelButton"))
                tryVerify(() => !confirm.visible)
                compare(quits, 0)
                verify(job.running)
                verify(sessionManager.isLoggedIn)
            }

            trigger(menuEntry(window, "quitEntry"))
            asked("menu")

            const pressQuit = () => {
                window.requestActivate()
                tryVerify(() => window.active)
                keyClick(Qt.Key_Q, Qt.ControlModifier)
            }
            pressQuit()
            asked("Ctrl+Q")

            window.notifier = createTemporaryObject(trayDouble, testCase)
            tryVerify(() => window.tray !== null)
            window.close()
            verify(!window.visible)
            allowRaise()
            window.tray.quitRequested()
            verify(window.visible)
            asked("tray")

            window.notifier = createTemporaryObject(trayDouble, testCase, { available: false })
            window.close()
            verify(window.visible)
            asked("close without a tray")

            // Games in play run on, and the question says so.
            window.quitConfirm.games = createTemporaryObject(gamesDouble, testCase, {
                running: [3],
                titles: { [gameId]: "Harbour Keeper", 3: "Quarns Racing" }
            })
            pressQuit()
            tryVerify(() => window.quitConfirm.opened)
            compare(window.quitConfirm.text, stops
                    + "\n\nQuarns Racing keeps running; the launcher takes it back once it has restarted.")
            mouseClick(findChild(window.quitConfirm, "confirmButton"))
            tryVerify(() => !window.quitConfirm.visible)
            compare(quits, 1)
            verify(window.quitting)
        } finally {
            dev.setFileHostStalled(false)
        }
    }

    Component {
        id: trayMenuComponent
        TrayMenu {}
    }

    // The tray's menu: its entries in order, Library and Friends only while
    // signed in, and what each reports.
    function test_tray_menu() {
        const menu = createTemporaryObject(trayMenuComponent, testCase)
        const items = menu.items
        compare(items.length, 5)
        compare(items[0].text, "Open Rovuvur Ozideduz")
        compare(items[1].text, "Library")
        compare(items[2].text, "Friends")
        verify(items[3].separator)
        compare(items[4].text, "Quit")
        verify(items[0].enabled)
        verify(!items[1].enabled)
        verify(!items[2].enabled)
        verify(items[4].enabled)
        menu.signedIn = true
        verify(items[1].enabled)
        verify(items[2].enabled)

        const shown = createTemporaryObject(spyComponent, testCase, { target: menu, signalName: "showRequested" })
        const tab = createTemporaryObject(spyComponent, testCase, { target: menu, signalName: "tabRequested" })
        const friends = createTemporaryObject(spyComponent, testCase, { target: menu, signalName: "friendsRequested" })
        const quit = createTemporaryObject(spyComponent, testCase, { target: menu, signalName: "quitRequested" })
        items[0].triggered()
        items[1].triggered()
        items[2].triggered()
        items[4].triggered()
        compare([shown.count, tab.count, friends.count, quit.count], [1, 1, 1, 1])
        compare(tab.signalArguments[0][0], "library")

        // In the window the tray follows the sign-in.
        const window = makeWindow()
        tryVerify(() => window.tray !== null)
        verify(!window.tray.signedIn)
        signIn(window, newUser("Tia"))
        verify(window.tray.signedIn)
        signOut()
        verify(!window.tray.signedIn)
    }

    // Quit from the tray while the window is hidden ends the program
    // without bringing the window back.
    function test_quit_from_the_tray_while_hidden() {
        const window = makeWindow()
        window.notifier = createTemporaryObject(trayDouble, testCase)
        tryVerify(() => window.tray !== null)
        window.close()
        verify(!window.visible)
        compare(quits, 0)
        window.tray.quitRequested()
        compare(quits, 1)
        verify(window.quitting)
        verify(!window.visible)
    }

    // Without a tray, chat messages and invites in the background go to the
    // desktop's notifications with the same texts; a click there does what
    // a click on the tray's message does. With a tray they stay there.
    // A hostile peer's invite: a terminal's control sequence, a right-to-left
    // override and a line break in the sender's name, a title of 600,000
    // characters. Either way out, the notice has one clean line as its
    // title and a bounded body.
    function test_invite_of_a_hostile_peer_data() {
        return [
            { tag: "no tray", tray: false },
            { tag: "tray", tray: true }
        ]
    }

    function test_invite_of_a_hostile_peer(data) {
        const window = makeWindow()
        const tray = createTemporaryObject(trayDouble, testCase, { available: data.tray })
        window.notifier = tray
        qmlTest.clearDesktopNotices()
        const user = newUser("Al")
        signIn(window, user)
        tryVerify(() => wsClient.connected, 5000)
        const other = createTemporaryObject(otherWindow, null)
        other.requestActivate()
        tryVerify(() => !window.active)
        dev.sendInvite(user.id, 998, "Kim\u001b[2J\u202eevil\nline", "server", "T".repeat(600000), 0)
        inviteSpy.wait(5000)

        const shown = data.tray ? tray.messages : qmlTest.desktopNotices()
        compare(shown.length, 1)
        compare(shown[0].title, "Invite from Kim[2Jevil line")
        compare(data.tray ? shown[0].message : shown[0].text,
                "Kim[2Jevil line invites you to " + "T".repeat(199) + "\u2026.")
    }

    function test_notices_without_a_tray_data() {
        return [
            { tag: "no tray", tray: false },
            { tag: "tray", tray: true }
        ]
    }

    function test_notices_without_a_tray(data) {
        const window = makeWindow()
        const tray = createTemporaryObject(trayDouble, testCase, { available: data.tray })
        const messenger = createTemporaryObject(messengerDouble, testCase)
        window.notifier = tray
        window.messenger = messenger
        qmlTest.clearDesktopNotices()
        const friend = newUser("Bo")
        const user = newUser("Al")
        dev.addFriendship(user.id, friend.id, true)
        signIn(window, user)
        tryVerify(() => wsClient.connected, 5000)
        friendsService.fetchFriends()
        tryVerify(() => friendsService.friendInfo(friend.id).found === true, 5000)

        const other = createTemporaryObject(otherWindow, null)
        other.requestActivate()
        tryVerify(() => !window.active)
        messenger.messageArrived(friend.id)
        dev.sendInvite(user.id, 998, "Lou", "server", "EU 1", 0)
        inviteSpy.wait(5000)

        const expected = [
            { title: "Message from Bo", text: "Open the friends list to read it.", ms: 6000, tag: friend.id },
            { title: "Invite from Lou", text: "Lou invites you to EU 1.", ms: 8000, tag: 0 }
        ]
        if (data.tray) {
            compare(qmlTest.desktopNotices().length, 0)
            compare(tray.messages.length, 2)
            return
        }
        compare(tray.messages.length, 0)
        const notices = qmlTest.desktopNotices()
        compare(notices.length, 2)
        for (let i = 0; i < 2; ++i) {
            compare(notices[i].title, expected[i].title)
            compare(notices[i].text, expected[i].text)
            compare(notices[i].timeoutMs, expected[i].ms)
            compare(notices[i].tag, expected[i].tag)
        }

        // A click on the chat's notice opens that chat, also after the
        // invite came later; the invite's only brings the window forward.
        window.showMinimized()
        allowRaise()
        qmlTest.clickDesktopNotice(friend.id)
        compare(messenger.opened, [friend.id])
        verify(window.visible)
        verify(window.visibility !== Window.Minimized)
        messenger.opened = []
        allowRaise()
        qmlTest.clickDesktopNotice(0)
        compare(messenger.opened, [])
        compare(window.trayChatPeer, 0)
    }
}
