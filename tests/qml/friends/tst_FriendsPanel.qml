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
}
