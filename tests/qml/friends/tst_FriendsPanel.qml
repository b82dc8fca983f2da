import QtQuick
import QtTest
import QuarnsLauncher

// The friends strip: its header in either place, and its page following the
// messenger's open chat, also across a rebuild of the strip (what closing,
// detaching and docking do).
TestCase {
    id: testCase
    name: "FriendsPanel"
    width: 400
    height: 700
    visible: true
    when: windowShown

    Component {
        id: panelComponent
        FriendsPanel {
            width: 300
            height: 640
        }
    }

    // As the launcher's windows have one: nothing hidden keeps the keyboard.
    ShownFocusGuard {}

    // Whether the keyboard focus is on `item` or inside it.
    function holdsFocus(item) {
        for (let p = testCase.Window.activeFocusItem; p !== null; p = p.parent) {
            if (p === item)
                return true
        }
        return false
    }

    function init() {
        dev.reset()
        messengerService.closeChat()
        friendsService.clear()
    }

    function cleanup() {
        messengerService.closeChat()
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function test_header_data() {
        return [
            { tag: "docked", detached: false, dock: "Detach", close: true, wants: "detach" },
            { tag: "detached", detached: true, dock: "Dock", close: false, wants: "dock" }
        ]
    }

    function test_header(data) {
        const panel = createTemporaryObject(panelComponent, testCase, { detached: data.detached })
        verify(panel)
        let asked = []
        panel.detachRequested.connect(() => asked.push("detach"))
        panel.dockRequested.connect(() => asked.push("dock"))
        panel.closeRequested.connect(() => asked.push("close"))
        compare(child(panel, "dockButton").text, data.dock)
        compare(child(panel, "closeButton").visible, data.close)
        mouseClick(child(panel, "dockButton"))
        if (data.close)
            mouseClick(child(panel, "closeButton"))
        compare(asked, data.close ? [data.wants, "close"] : [data.wants])
    }

    function test_page_follows_the_open_chat() {
        const me = dev.signInNewUser("Panelist")
        const friend = dev.addUser("Pal", "PAL#4711")
        dev.addFriendship(me, friend, true)

        let panel = createTemporaryObject(panelComponent, testCase)
        const list = child(panel, "stripFriends")
        const chat = child(panel, "stripChat")
        verify(list.compact)
        compare(child(panel, "panelTitle").text, "Friends")
        verify(list.visible)
        verify(!chat.visible)

        messengerService.openChat(friend)
        compare(child(panel, "panelTitle").text, "Chat")
        verify(chat.visible)
        verify(!list.visible)
        compare(chat.userId, friend)

        // Back to the list and into the chat again: both pages are the same
        // objects, nothing was rebuilt.
        messengerService.closeChat()
        compare(child(panel, "panelTitle").text, "Friends")
        verify(list.visible)
        messengerService.openChat(friend)
        compare(child(panel, "stripFriends"), list)
        compare(child(panel, "stripChat"), chat)

        // A new strip (closed and opened again, or moved to the other place)
        // opens on the same conversation with nothing typed.
        chat.draft.text = "half a thought"
        panel.destroy()
        panel = createTemporaryObject(panelComponent, testCase, { detached: true })
        const again = child(panel, "stripChat")
        verify(again.visible)
        compare(again.userId, friend)
        compare(again.draft.text, "")
        compare(child(panel, "panelTitle").text, "Chat")
    }

    // A chat that opens takes the keyboard, by mouse as by keyboard: what
    // had it in the list (a request's Decline, reached with Tab) gets no
    // key typed then. Back on the list, the chat hidden behind it holds no
    // focus either.
    function test_chatTakesTheKeyboard_data() {
        return [
            { tag: "click on the friend", byKey: false },
            { tag: "Return on the friend", byKey: true }
        ]
    }
    function test_chatTakesTheKeyboard(data) {
        const me = dev.signInNewUser("Typist")
        const friend = dev.addUser("Pal", "PAL#4712")
        dev.addFriendship(me, friend, true)
        const asker = dev.addUser("Asker", "ASKER#4713")
        dev.addFriendship(asker, me, false)
        const panel = createTemporaryObject(panelComponent, testCase)
        const list = child(panel, "stripFriends")
        const chat = child(panel, "stripChat")
        tryVerify(() => findChild(list, "pending-" + asker) !== null
                        && findChild(list, "friend-" + friend) !== null, 5000, "rows built")
        const row = child(list, "friend-" + friend)
        const decline = child(child(list, "pending-" + asker), "declineButton")
        tryVerify(() => {
            for (let p = row; p !== null; p = p.parent) {
                if (isPolishScheduled(p))
                    return false
            }
            return true
        }, 5000, "the row placed")
        if (data.byKey) {
            // Tab from Decline to the list, then Return on the friend.
            const friendsList = child(list, "friendsList")
            decline.forceActiveFocus(Qt.TabFocusReason)
            for (let i = 0; i < 10 && !friendsList.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(friendsList.activeFocus, "Tab reaches the list")
            keyClick(Qt.Key_Return)
        } else {
            decline.forceActiveFocus(Qt.TabFocusReason)
            verify(decline.activeFocus)
            mouseClick(row)
        }
        compare(messengerService.chatUserId, friend)
        verify(chat.visible)
        verify(!decline.activeFocus)
        verify(holdsFocus(chat), "the chat has the keyboard")
        verify(chat.draft.enabled ? chat.draft.activeFocus : true, "the text field has it")
        for (const c of "hi there")
            keyClick(c)
        if (chat.draft.enabled)
            compare(chat.draft.text, "hi there")
        wait(100)
        compare(dev.requestCount("POST", "/api/friends/decline"), 0)
        verify(findChild(list, "pending-" + asker) !== null, "the request is still there")

        // Back to the list: keys reach nothing hidden.
        chat.draft.text = ""
        messengerService.closeChat()
        verify(list.visible)
        tryVerify(() => !holdsFocus(chat), 5000, "the hidden chat let the keyboard go")
        keyClick(Qt.Key_B)
        compare(chat.draft.text, "")
    }
}
