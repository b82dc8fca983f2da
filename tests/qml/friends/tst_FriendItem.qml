import QtQuick
import QtTest
import QuarnsLauncher

// One friend row on its own: the unread badge, the friend ID by the row's
// width, and where its clicks go.
TestCase {
    id: testCase
    name: "FriendItem"
    width: 700
    height: 200
    visible: true
    when: windowShown

    Component {
        id: rowComponent
        FriendItem {
            width: 400
            username: "Ava"
            friendId: "AVA#1001"
            status: "online"
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    function test_unreadBadge_data() {
        return [
            { tag: "none", unread: 0, shown: false },
            { tag: "7", unread: 7, shown: true, text: "7" },
            { tag: "99", unread: 99, shown: true, text: "99" },
            { tag: "100", unread: 100, shown: true, text: "99+" },
            { tag: "2500", unread: 2500, shown: true, text: "99+" },
        ]
    }

    function test_unreadBadge(data) {
        const row = createTemporaryObject(rowComponent, testCase, { unread: data.unread })
        const badge = child(row, "unreadBadge")
        compare(badge.visible, data.shown)
        if (!data.shown)
            return
        compare(child(row, "unreadLabel").text, data.text)
        verify(badge.width >= badge.height, "never narrower than high")
    }

    // The friend ID needs 300 px of row; the name comes first below that.
    function test_friendIdByWidth_data() {
        return [
            { tag: "299 px", width: 299, friendId: "AVA#1001", shown: false },
            { tag: "300 px", width: 300, friendId: "AVA#1001", shown: true, max: 90 },
            { tag: "600 px", width: 600, friendId: "AVA#1001", shown: true, max: 180 },
            { tag: "no ID", width: 600, friendId: "", shown: false },
        ]
    }

    function test_friendIdByWidth(data) {
        const row = createTemporaryObject(rowComponent, testCase,
                                          { width: data.width, friendId: data.friendId })
        const idText = child(row, "friendIdText")
        compare(row.friendIdShown, data.shown)
        compare(idText.visible, data.shown)
        if (data.shown) {
            compare(idText.text, data.friendId)
            compare(row.friendIdMaxWidth, data.max)
            verify(idText.width <= data.max)
        }
    }

    // A friend whose name shows nothing keeps the friend ID in the row at
    // every width, whole, with the badge and the menu button beside it: it
    // is the only way left to tell two such friends apart.
    function test_friendIdWithoutAVisibleName_data() {
        return [
            { tag: "narrowest strip", width: 260, language: "en" },
            { tag: "299 px", width: 299, language: "en" },
            { tag: "wide page", width: 600, language: "en" },
            { tag: "narrowest strip, German", width: 260, language: "de" },
        ]
    }

    function test_friendIdWithoutAVisibleName(data) {
        const language = localization.language
        localization.language = data.language
        try {
            const row = createTemporaryObject(rowComponent, testCase,
                                              { width: data.width, hasMenu: true, unread: 3,
                                                username: qsTranslate("ShownText", "(no visible name)"),
                                                friendId: "AVA#1001" })
            verify(!row.nameVisible)
            const idText = child(row, "friendIdText")
            verify(row.friendIdShown)
            verify(idText.visible)
            compare(idText.text, "AVA#1001")
            tryVerify(() => !isPolishScheduled(child(row, "rowContent")))
            verify(!idText.truncated, "the whole ID")
            const end = idText.mapToItem(row, idText.width, 0).x
            verify(end <= child(row, "unreadBadge").mapToItem(row, 0, 0).x, "clear of the badge")
            // The picture takes no letter from the stand-in ("N", or "K" of
            // "(kein sichtbarer Name)").
            const initial = child(row, "initial")
            compare(initial.text, "")
            verify(!initial.visible)
            // A named friend in the same row gives the ID up where it is narrow.
            row.username = "Ava"
            verify(row.nameVisible)
            compare(row.friendIdShown, data.width >= 300)
            compare(initial.text, "A")
        } finally {
            localization.language = language
        }
    }

    // The friend's game comes before the friend ID: where both do not fit,
    // the ID shrinks and then goes, and "Playing …" stays whole.
    function test_friendIdGivesWayFirst_data() {
        return [
            { tag: "narrow strip", width: 300, idShown: false },
            { tag: "strip window", width: 380, idShown: true },
            { tag: "wide page", width: 600, idShown: true },
        ]
    }

    function test_friendIdGivesWayFirst(data) {
        const row = createTemporaryObject(rowComponent, testCase,
                                          { width: data.width, hasMenu: true, status: "in_game",
                                            currentGame: "Quarns Survival", friendId: "AVA#1001",
                                            unread: 3 })
        const status = child(row, "statusLine")
        compare(status.text, "Playing \u2068Quarns Survival\u2069")
        tryVerify(() => !isPolishScheduled(child(row, "rowContent")))
        verify(!status.truncated, "the game is shown whole")
        const idText = child(row, "friendIdText")
        compare(idText.visible, data.idShown)
        if (data.idShown) {
            verify(!idText.truncated)
            const end = idText.mapToItem(row, idText.width, 0).x
            const badge = child(row, "unreadBadge")
            verify(end <= badge.mapToItem(row, 0, 0).x, "the ID stays clear of the badge")
        }
    }

    // Rows of requests and of blocked players know no presence: no dot, and
    // their line is not drawn as offline.
    function test_noPresenceOnRequestRows() {
        const row = createTemporaryObject(rowComponent, testCase,
                                          { status: "offline", presenceKnown: false,
                                            statusText: "Sent you a friend request" })
        verify(!child(row, "presenceDot").visible)
        compare(child(row, "statusLine").text, "Sent you a friend request")
        verify(Qt.colorEqual(child(row, "statusLine").color, Theme.textSecondary))
        row.presenceKnown = true
        verify(child(row, "presenceDot").visible)
    }

    // With the keyboard on it, Return, Enter and Space open the chat, and the
    // Menu key (or Shift+F10) opens the menu at the row's middle; a row
    // without a menu ignores the Menu key.
    function test_keys_data() {
        return [
            { tag: "Return", key: Qt.Key_Return, modifiers: Qt.NoModifier, hasMenu: true, signal: "clicked" },
            { tag: "Enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier, hasMenu: true, signal: "clicked" },
            { tag: "Space", key: Qt.Key_Space, modifiers: Qt.NoModifier, hasMenu: true, signal: "clicked" },
            { tag: "Menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier, hasMenu: true, signal: "menuRequested" },
            { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier, hasMenu: true, signal: "menuRequested" },
            { tag: "Menu without a menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier, hasMenu: false, signal: "" },
        ]
    }

    function test_keys(data) {
        const row = createTemporaryObject(rowComponent, testCase, { hasMenu: data.hasMenu })
        const spies = {
            clicked: spy(row, "clicked"),
            profileRequested: spy(row, "profileRequested"),
            menuRequested: spy(row, "menuRequested"),
        }
        row.forceActiveFocus(Qt.TabFocusReason)
        compare(row.border.width, 2)
        keyClick(data.key, data.modifiers)
        for (const name in spies)
            compare(spies[name].count, name === data.signal ? 1 : 0, name)
        if (data.signal === "menuRequested") {
            compare(spies.menuRequested.signalArguments[0][0], row.width / 2)
            compare(spies.menuRequested.signalArguments[0][1], row.height / 2)
        }
    }

    // A long name is cut and keeps the bell in view; a short one is whole.
    function test_nameAndBell() {
        const row = createTemporaryObject(rowComponent, testCase,
                                          { username: "Ava", muted: true })
        const name = child(row, "nameText")
        verify(!name.truncated)
        verify(child(row, "muteIcon").visible)
        row.username = "A very very long display name that does not fit into the row at all"
        tryVerify(() => name.truncated)
        const bell = child(row, "muteIcon")
        verify(bell.x + bell.width <= name.parent.width + 0.5, "bell inside the column")
    }

    function test_clicks_data() {
        return [
            { tag: "row, left", on: "", button: Qt.LeftButton, hasMenu: true, signal: "clicked" },
            { tag: "row, right", on: "", button: Qt.RightButton, hasMenu: true, signal: "menuRequested" },
            { tag: "row, right, no menu", on: "", button: Qt.RightButton, hasMenu: false, signal: "" },
            { tag: "picture, left", on: "picture", button: Qt.LeftButton, hasMenu: true, signal: "profileRequested" },
            { tag: "picture, right", on: "picture", button: Qt.RightButton, hasMenu: true, signal: "menuRequested" },
            { tag: "menu button", on: "menuButton", button: Qt.LeftButton, hasMenu: true, signal: "menuRequested" },
            { tag: "status line", on: "statusLine", button: Qt.LeftButton, hasMenu: false, signal: "clicked" },
        ]
    }

    function test_clicks(data) {
        const row = createTemporaryObject(rowComponent, testCase, { hasMenu: data.hasMenu })
        const spies = {
            clicked: spy(row, "clicked"),
            profileRequested: spy(row, "profileRequested"),
            menuRequested: spy(row, "menuRequested"),
        }
        const target = data.on === "" ? row : child(row, data.on)
        const x = data.on === "" ? row.width / 2 : target.width / 2
        mouseClick(target, x, target.height / 2, data.button)
        for (const name in spies)
            compare(spies[name].count, name === data.signal ? 1 : 0, name)
        if (data.signal === "menuRequested") {
            // In the row's own coordinates.
            const expected = target.mapToItem(row, x, target.height / 2)
            compare(spies.menuRequested.signalArguments[0][0], expected.x)
            compare(spies.menuRequested.signalArguments[0][1], expected.y)
        }
    }

    // While the launcher is offline nobody's presence is known: the row
    // says so, in the muted colour, with the offline dot.
    function test_unknownPresence() {
        const row = createTemporaryObject(rowComponent, testCase,
                                          { status: "unknown", currentGame: "" })
        compare(child(row, "statusLine").text, "Status unknown")
        verify(Qt.colorEqual(child(row, "statusLine").color, Theme.textMuted))
        verify(Qt.colorEqual(child(row, "presenceDot").color, Theme.offline))
    }

    function test_statusTextAndGerman() {
        const row = createTemporaryObject(rowComponent, testCase,
                                          { status: "in_game", currentGame: "" })
        compare(child(row, "statusLine").text, "In game")
        row.statusText = "Blocked"
        compare(child(row, "statusLine").text, "Blocked")
        row.statusText = ""
        verify(qmlTest.setLanguage("de"))
        try {
            compare(child(row, "statusLine").text, "Im Spiel")
            row.currentGame = "Quarns Arena"
            compare(child(row, "statusLine").text, "Spielt \u2068Quarns Arena\u2069")
            row.status = "offline"
            compare(child(row, "statusLine").text, "Offline")
            row.status = "unknown"
            compare(child(row, "statusLine").text, "Status unbekannt")
        } finally {
            qmlTest.setLanguage("en")
        }
    }
}
