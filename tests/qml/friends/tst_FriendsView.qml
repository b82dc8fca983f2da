import QtQuick
import QtTest
import QuarnsLauncher

// The friends page against the real friends service and the devserver: its
// sections from the server's lists, two pages at once (the tab's and the
// strip's), sending friend requests, and the status line.
TestCase {
    id: testCase
    name: "FriendsView"
    width: 900
    height: 800
    visible: true
    when: windowShown

    property int serial: 0
    property string lastFriendId: ""

    Component {
        id: viewComponent
        FriendsView {
            width: 440
            height: 700
        }
    }

    SignalSpy {
        id: listSpy
        target: friendsService
        signalName: "presenceChanged"
    }

    SignalSpy {
        id: sentSpy
        target: friendsService
        signalName: "requestSent"
    }

    function init() {
        dev.reset()
        // What the previous test left in the shared service goes, as at a
        // sign-out.
        friendsService.clear()
        listSpy.clear()
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // Whether the item and every item it lies in are placed as drawn: no
    // layout, list or row of them waits for its next polish.
    function laidOut(item) {
        for (let p = item; p !== null; p = p.parent) {
            if (isPolishScheduled(p))
                return false
        }
        return true
    }

    // A new signed-in user; returns its id.
    function signInFresh(name) {
        ++serial
        const id = dev.addUser(name, name.toUpperCase() + "#" + (1000 + serial))
        dev.signIn(id)
        return id
    }

    // A player on the server; lastFriendId holds its friend ID.
    function addPlayer(name) {
        ++serial
        lastFriendId = name.toUpperCase() + "#" + (2000 + serial)
        return dev.addUser(name, lastFriendId)
    }

    // The page, once its first friends list has arrived.
    function openView(props) {
        const view = createTemporaryObject(viewComponent, testCase, props || {})
        verify(view)
        tryVerify(() => listSpy.count > 0, 5000, "friends list loaded")
        return view
    }

    function openAddRow(view, text) {
        const field = child(view, "addFriendInput")
        if (!view.showAddDialog)
            mouseClick(child(view, "addButton"))
        verify(child(view, "addRow").visible)
        field.forceActiveFocus()
        field.text = text
        return field
    }

    // Every section as the server lists it, and the page of a user who has
    // none of them.
    function test_sectionsFromTheServer_data() {
        return [
            { tag: "friends, requests both ways, a blocked player", populated: true,
              friends: "Friends (3)", badge: "2 pending", pending: "Pending Requests (2)",
              blocked: "▸ Blocked (1)" },
            { tag: "nobody at all", populated: false, friends: "Friends (0)" },
        ]
    }

    function test_sectionsFromTheServer(data) {
        const me = signInFresh("Sections")
        let incoming = 0, outgoing = 0, pest = 0
        const friendIds = []
        if (data.populated) {
            for (const name of ["Ann", "Bob", "Cid"]) {
                friendIds.push(addPlayer(name))
                dev.addFriendship(friendIds[friendIds.length - 1], me, true)
            }
            incoming = addPlayer("Incoming")
            dev.addFriendship(incoming, me, false)
            outgoing = addPlayer("Outgoing")
            dev.addFriendship(me, outgoing, false)
            pest = addPlayer("Pest")
            dev.block(me, pest)
        }
        const view = openView()
        const friendsList = child(view, "friendsList")
        compare(child(view, "friendsHeading").text, data.friends)
        compare(child(view, "emptyState").visible, !data.populated)
        compare(child(view, "pendingBadge").visible, data.populated)
        compare(child(view, "pendingSection").visible, data.populated)
        verify(child(view, "pageTitle").visible)
        compare(child(view, "statusLine").visible, false)
        if (!data.populated) {
            compare(friendsList.count, 0)
            compare(child(view, "blockedSection").visible, false)
            const empty = child(view, "emptyState")
            compare(empty.text, "No friends yet.\nAdd friends using their Friend ID!")
            const centre = empty.mapToItem(friendsList, empty.width / 2, empty.height / 2)
            verify(Math.abs(centre.y - friendsList.height / 2) < 1, "centred in the list's area")
            return
        }
        compare(friendsList.count, 3)
        // A click on a friend's row opens the chat with that friend; the
        // picture opens the card instead.
        const bob = child(view, "friend-" + friendIds[1])
        mouseClick(child(bob, "picture"))
        tryCompare(view.dialogs.profileCard, "opened", true)
        compare(view.dialogs.profileCard.userId, friendIds[1])
        view.dialogs.profileCard.close()
        tryCompare(view.dialogs.profileCard, "opened", false)
        mouseClick(bob)
        compare(messengerService.chatUserId, friendIds[1])
        messengerService.closeChat()
        compare(child(view, "pendingBadgeText").text, data.badge)
        compare(child(view, "pendingHeading").text, data.pending)

        // A received request can be answered; a sent one only waits. The
        // rows are built in the list's layout pass, after its height is known.
        tryVerify(() => findChild(view, "pending-" + incoming) !== null
                        && findChild(view, "pending-" + outgoing) !== null, 5000, "request rows built")
        const inRow = child(view, "pending-" + incoming)
        compare(child(inRow, "acceptButton").text, "Accept")
        verify(child(inRow, "acceptButton").enabled)
        verify(child(inRow, "declineButton").visible)
        verify(child(inRow, "blockButton").visible)
        const outRow = child(view, "pending-" + outgoing)
        compare(child(outRow, "acceptButton").text, "Pending…")
        verify(!child(outRow, "acceptButton").enabled)
        verify(!child(outRow, "declineButton").visible)
        verify(!child(outRow, "blockButton").visible)

        // In the narrowest strip the buttons of a request still fit, below
        // the row.
        view.compact = true
        view.width = 260
        tryVerify(() => inRow.stacked)
        const blockButton = child(inRow, "blockButton")
        tryVerify(() => !isPolishScheduled(inRow) && !isPolishScheduled(blockButton.parent))
        const right = blockButton.mapToItem(child(view, "pendingList"), blockButton.width, 0).x
        verify(right <= child(view, "pendingList").width, "Block inside the list: " + right)
        view.compact = false
        view.width = 700
        tryVerify(() => !inRow.stacked, 5000, "beside the row on a wide page")

        // Blocked players: collapsed at first, rows only while expanded.
        const heading = child(view, "blockedHeading")
        tryCompare(heading, "text", data.blocked)
        compare(findChild(view, "blocked-" + pest), null)
        mouseClick(heading)
        compare(heading.text, "▾ Blocked (1)")
        const blockedRow = child(view, "blocked-" + pest)
        compare(child(blockedRow, "statusLine").text, "Blocked")
        verify(!child(blockedRow, "friendIdText").visible)

        // Block from a received request asks first, then blocks the player.
        mouseClick(child(inRow, "blockButton"))
        const confirm = view.dialogs.confirmDialog
        tryCompare(confirm, "opened", true)
        compare(confirm.title, "Block \u2068Incoming\u2069?")
        mouseClick(child(confirm.contentItem, "confirmButton"))
        tryCompare(child(view, "blockedHeading"), "text", "▾ Blocked (2)")
        compare(dev.requestBodies("POST", "/api/friends/block")[0].user_id, incoming)
        tryCompare(child(view, "pendingHeading"), "text", "Pending Requests (1)")
    }

    // While the launcher's channel is down the rows say nobody's presence
    // is known; once it is back the list is loaded again with presence.
    function test_presenceWhileOffline() {
        const me = signInFresh("Offline")
        const pal = addPlayer("Pal")
        dev.addFriendship(pal, me, true)
        dev.setPresence(pal, "in_game", "Arena")
        const view = openView()
        tryVerify(() => findChild(view, "friend-" + pal) !== null, 5000, "row built")
        const row = child(view, "friend-" + pal)
        compare(child(row, "statusLine").text, "Playing \u2068Arena\u2069")

        listSpy.clear()
        friendsService.setPresenceLive(false)
        compare(child(row, "statusLine").text, "Status unknown")
        verify(Qt.colorEqual(child(row, "presenceDot").color, Theme.offline))
        // The row stays: who is a friend is still known.
        compare(child(view, "friendsList").count, 1)

        friendsService.setPresenceLive(true)
        tryVerify(() => listSpy.count > 1, 5000, "list reloaded")
        tryCompare(child(child(view, "friend-" + pal), "statusLine"), "text", "Playing \u2068Arena\u2069")
    }

    // The tab's page and the strip's at once: the answer to a request goes
    // only to the page that sent it, and the other keeps what it holds.
    function test_twoPagesKeepTheirOwnRows() {
        const me = signInFresh("Two")
        addPlayer("Target")
        const targetFriendId = lastFriendId
        const tab = openView({ compact: false })
        const strip = openView({ compact: true, x: 450 })

        // The strip's page leaves out the title and uses the small margins.
        verify(child(tab, "pageTitle").visible)
        verify(!child(strip, "pageTitle").visible)
        compare(strip.gap, Theme.spacing)
        compare(tab.gap, Theme.spacingLarge)

        openAddRow(strip, "half-typed")
        const field = openAddRow(tab, "  " + targetFriendId + " ")
        mouseClick(child(tab, "sendBtn"))
        tryCompare(tab, "statusMessage", "Friend request sent!")
        compare(dev.requestBodies("POST", "/api/friends/request")[0].friend_id, targetFriendId,
                "sent without the blanks")
        compare(field.text, "")
        verify(!tab.showAddDialog)

        compare(child(strip, "addFriendInput").text, "half-typed")
        verify(strip.showAddDialog)
        compare(strip.statusMessage, "")

        // A request sent elsewhere (the profile page) touches neither page.
        addPlayer("Elsewhere")
        sentSpy.clear()
        friendsService.sendRequest(lastFriendId)
        sentSpy.wait(5000)
        compare(child(strip, "addFriendInput").text, "half-typed")
        compare(strip.statusMessage, "")
        compare(tab.statusMessage, "Friend request sent!")
    }

    // "Friend request sent!" stays while the request is open, also when
    // the lists come again, and goes once the player accepted it.
    function test_sentLineGoesOnceAccepted() {
        signInFresh("Accepted")
        const dana = addPlayer("Dana")
        const view = openView({ statusTimeout: 600000 })
        openAddRow(view, lastFriendId.toLowerCase())
        mouseClick(child(view, "sendBtn"))
        tryCompare(view, "statusMessage", "Friend request sent!")
        tryVerify(() => findChild(view, "pending-" + dana) !== null, 5000)
        listSpy.clear()
        friendsService.fetchFriends()
        tryVerify(() => listSpy.count > 0, 5000)
        compare(view.statusMessage, "Friend request sent!")

        compare(dev.acceptAs(dana), 1)
        // The channel's news of it makes the lists come again.
        listSpy.clear()
        friendsService.fetchFriends()
        tryVerify(() => listSpy.count > 0, 5000)
        tryVerify(() => findChild(view, "friend-" + dana) !== null, 5000)
        compare(view.statusMessage, "")
    }

    // The send button follows the trimmed text and waits for the answer:
    // a double click, or Return after a click, sends one request.
    function test_oneRequestAtATime() {
        signInFresh("Double")
        const dana = addPlayer("Dana")
        const view = openView()
        const send = child(view, "sendBtn")
        const field = openAddRow(view, "   ")
        verify(!send.enabled, "blanks only")
        keyClick(Qt.Key_Return)
        compare(dev.requestCount("POST", "/api/friends/request"), 0)

        dev.hold("POST", "/api/friends/request")
        field.text = lastFriendId
        verify(send.enabled)
        mouseDoubleClickSequence(send)
        field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(() => dev.heldCount("POST", "/api/friends/request") === 1, 5000)
        verify(!send.enabled, "disabled while the request is under way")
        wait(50)
        compare(dev.heldCount("POST", "/api/friends/request"), 1)

        dev.release("POST", "/api/friends/request")
        tryCompare(view, "statusMessage", "Friend request sent!")
        compare(dev.requestCount("POST", "/api/friends/request"), 1)
        verify(!view.showAddDialog)
        // The request shows among the pending ones at once.
        tryVerify(() => findChild(view, "pending-" + dana) !== null, 5000)
    }

    // After "+ Add Friend" the cursor is in the Friend ID field, where the
    // first Tab from the button goes too; what is typed lands there, and
    // Return sends the request.
    function test_addFriendTabChain() {
        signInFresh("Tabs")
        addPlayer("Tia")
        const view = openView()
        mouseClick(child(view, "addButton"))
        verify(view.showAddDialog)
        const field = child(view, "addFriendInput")
        verify(field.activeFocus, "the Friend ID field has the cursor")
        child(view, "addButton").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(field.activeFocus, "the first Tab reaches the Friend ID field")
        for (const c of lastFriendId)
            keyClick(c)
        compare(field.text, lastFriendId)
        keyClick(Qt.Key_Return)
        tryCompare(view, "statusMessage", "Friend request sent!")
        compare(dev.requestBodies("POST", "/api/friends/request")[0].friend_id, lastFriendId)
    }

    // In the narrow strip the hint of the empty field is shown whole, and
    // the send button stays inside the page.
    function test_placeholderWholeInTheStrip_data() {
        return [
            { tag: "English", language: "en" },
            { tag: "German", language: "de" },
        ]
    }

    function test_placeholderWholeInTheStrip(data) {
        signInFresh("Narrow")
        qmlTest.setLanguage(data.language)
        try {
            const view = openView({ compact: true, width: 260 })
            mouseClick(child(view, "addButton"))
            const field = child(view, "addFriendInput")
            const hint = child(view, "addPlaceholder")
            verify(hint.visible)
            verify(!hint.truncated)
            verify(hint.contentWidth <= field.width + 0.5, hint.contentWidth + " > " + field.width)
            verify(hint.contentHeight <= field.height + 0.5)
            const send = child(view, "sendBtn")
            const right = send.mapToItem(view, send.width, 0).x
            verify(right <= view.width, "send button inside: " + right)
        } finally {
            qmlTest.setLanguage("en")
        }
    }

    // Keypad Enter does nothing in the field; Return sends.
    function test_returnSendsEnterDoesNot() {
        signInFresh("Keys")
        addPlayer("Kim")
        const view = openView()
        openAddRow(view, lastFriendId)
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        wait(50)
        compare(dev.requestCount("POST", "/api/friends/request"), 0)
        keyClick(Qt.Key_Return)
        tryCompare(view, "statusMessage", "Friend request sent!")
    }

    // A refusal shows a text even when the server's message is empty or
    // blank; the row stays open with the text, ready to correct.
    function test_refusalAlwaysShowsAText_data() {
        return [
            { tag: "the server's message", fail: false, text: "No player has this Friend ID." },
            { tag: "an empty message", fail: true, message: "", text: "Failed to send friend request" },
            { tag: "a blank message", fail: true, message: "   ", text: "Failed to send friend request" },
        ]
    }

    function test_refusalAlwaysShowsAText(data) {
        signInFresh("Refused")
        const view = openView()
        if (data.fail)
            dev.fail("POST", "/api/friends/request", 422, data.message)
        const field = openAddRow(view, "NOBODY#0000")
        mouseClick(child(view, "sendBtn"))
        tryCompare(view, "statusMessage", data.text)
        verify(child(view, "statusLine").visible)
        verify(view.showAddDialog)
        compare(field.text, "NOBODY#0000")
        verify(child(view, "sendBtn").enabled, "ready to send again")
    }

    // The status line follows every friends action, wherever it started.
    function test_statusLineRules() {
        const me = signInFresh("Status")
        const friend = addPlayer("Mute")
        dev.addFriendship(friend, me, true)
        const view = openView()
        tryCompare(child(view, "friendsList"), "count", 1)
        friendsService.setMuted(friend, true)
        tryCompare(view, "statusMessage", "Notifications from this friend are muted.")
        friendsService.setMuted(friend, false)
        tryCompare(view, "statusMessage", "Notifications are on again.")
        friendsService.inviteFriend(friend, "game", 1)
        tryCompare(view, "statusMessage", "Mute is offline.")
        friendsService.unblockUser(friend)
        tryCompare(view, "statusMessage", "This player is not blocked.")
        friendsService.blockUser(friend)
        tryCompare(view, "statusMessage", "")
    }

    // A request's row says what the request is; presence is told only
    // between friends, so an online sender is not shown as offline.
    function test_pendingRowsKnowNoPresence() {
        const me = signInFresh("Requests")
        const sender = addPlayer("Sender")
        dev.addFriendship(sender, me, false)
        dev.setPresence(sender, "online")
        const asked = addPlayer("Asked")
        dev.addFriendship(me, asked, false)
        const view = openView()
        tryVerify(() => findChild(view, "pending-" + sender) !== null
                        && findChild(view, "pending-" + asked) !== null, 5000, "request rows built")
        const inRow = child(view, "pending-" + sender)
        compare(child(inRow, "statusLine").text, "Sent you a friend request")
        verify(!child(inRow, "presenceDot").visible)
        const outRow = child(view, "pending-" + asked)
        compare(child(outRow, "statusLine").text, "Friend request sent")
        verify(!child(outRow, "presenceDot").visible)
        verify(qmlTest.setLanguage("de"))
        try {
            compare(child(inRow, "statusLine").text, "Hat dir eine Freundschaftsanfrage geschickt")
            compare(child(outRow, "statusLine").text, "Freundschaftsanfrage gesendet")
        } finally {
            qmlTest.setLanguage("en")
        }
    }

    // After "Friend request sent!" the row closes and hands the keyboard to
    // "+ Add Friend": what is typed then goes into no hidden field, and
    // Return sends nothing unseen (on the button it opens the row again). A
    // hidden field never sends; a failure is drawn in the error colour, a
    // success in the accent colour.
    function test_noUnseenRequest() {
        signInFresh("Unseen")
        addPlayer("First")
        const first = lastFriendId
        addPlayer("Second")
        const second = lastFriendId
        const view = openView()
        const field = openAddRow(view, first)
        keyClick(Qt.Key_Return)
        tryCompare(view, "statusMessage", "Friend request sent!")
        verify(Qt.colorEqual(child(view, "statusLine").color, Theme.accent))
        verify(!child(view, "addRow").visible)
        verify(!field.activeFocus, "the hidden field gave up the keyboard")
        verify(child(view, "addButton").activeFocus)
        for (const c of second)
            keyClick(c)
        keyClick(Qt.Key_Return)
        compare(field.text, "")
        verify(view.showAddDialog, "Return on the button opened the row")
        wait(100)
        compare(dev.requestCount("POST", "/api/friends/request"), 1)

        // Closed with Cancel while the field had the keyboard, or open on a
        // page that is hidden: the field's text is not sent.
        field.forceActiveFocus()
        field.text = second
        mouseClick(child(view, "addButton"))
        verify(!view.showAddDialog)
        verify(!field.activeFocus)
        view.sendRequest()
        openAddRow(view, second)
        view.visible = false
        view.sendRequest()
        wait(100)
        compare(dev.requestCount("POST", "/api/friends/request"), 1)
        view.visible = true

        dev.fail("POST", "/api/friends/request", 422, "No player has this Friend ID.")
        openAddRow(view, "NOBODY#0000")
        keyClick(Qt.Key_Return)
        tryCompare(view, "statusMessage", "No player has this Friend ID.")
        verify(Qt.colorEqual(child(view, "statusLine").color, Theme.error))
    }

    // A success leaves the status line after a while; a failure stays until
    // something else is shown.
    function test_successLeavesTheLine() {
        const me = signInFresh("Fading")
        addPlayer("Faded")
        const view = openView()
        view.statusTimeout = 200
        openAddRow(view, lastFriendId)
        mouseClick(child(view, "sendBtn"))
        tryCompare(view, "statusMessage", "Friend request sent!")
        tryCompare(view, "statusMessage", "", 2000)
        verify(!child(view, "statusLine").visible)

        dev.fail("POST", "/api/friends/request", 422, "No player has this Friend ID.")
        openAddRow(view, "NOBODY#0000")
        keyClick(Qt.Key_Return)
        tryCompare(view, "statusMessage", "No player has this Friend ID.")
        wait(400)
        compare(view.statusMessage, "No player has this Friend ID.")
    }

    // A request that is gone by the time it is answered: the refusal
    // shows, the list comes again without the request, and the line goes
    // after a while, as a success does. A failure the list does not
    // answer stays.
    function test_refusalForAChangedListGoes() {
        const me = signInFresh("Stale")
        const asker = addPlayer("Asker")
        dev.addFriendship(asker, me, true)
        const gone = addPlayer("Gone")
        dev.addFriendship(gone, me, false)
        const view = openView()
        // Long enough to be seen on a busy machine.
        view.statusTimeout = 2000
        tryVerify(() => findChild(view, "pending-" + gone) !== null, 5000, "request row built")
        // The player took the request back (here by blocking) meanwhile.
        dev.block(gone, me)
        const accept = child(child(view, "pending-" + gone), "acceptButton")
        tryVerify(() => laidOut(accept) && accept.width > 0, 5000, "accept button placed")
        mouseClick(accept)
        tryCompare(view, "statusMessage", "This request is no longer open.")
        verify(Qt.colorEqual(child(view, "statusLine").color, Theme.error))
        tryCompare(friendsService, "pendingCount", 0, 5000)
        tryCompare(view, "statusMessage", "", 10000)
        verify(!child(view, "statusLine").visible)

        dev.failFriendAction("mute", 500, "Database on fire")
        friendsService.setMuted(asker, true)
        tryCompare(view, "statusMessage", "Database on fire")
        wait(2500)
        compare(view.statusMessage, "Database on fire")
    }

    // Cancel closes the row and takes its last failure with it; a failure
    // of another action stays when the row closes.
    function test_cancelClearsTheRowsFailure() {
        const me = signInFresh("Cancel")
        const stranger = addPlayer("Stranger")
        const view = openView()
        dev.fail("POST", "/api/friends/request", 422, "No player has this Friend ID.")
        openAddRow(view, "NOBODY#0000")
        mouseClick(child(view, "sendBtn"))
        tryCompare(view, "statusMessage", "No player has this Friend ID.")
        mouseClick(child(view, "addButton"))
        verify(!view.showAddDialog)
        compare(view.statusMessage, "")
        verify(!child(view, "statusLine").visible)

        openAddRow(view, "")
        friendsService.unblockUser(stranger)
        tryCompare(view, "statusMessage", "This player is not blocked.")
        mouseClick(child(view, "addButton"))
        verify(!view.showAddDialog)
        compare(view.statusMessage, "This player is not blocked.")
    }

    // A status line that goes while the pointer rests on a friend leaves
    // the rows where they are: a right-click at that friend's place opens
    // that friend's menu. A text that comes then is cut to the line's room.
    // Once the pointer is off the rows, the line takes the room its text
    // needs, and gives it back.
    function test_statusLineKeepsTheRowsUnderThePointer() {
        const me = signInFresh("Still")
        const ids = []
        for (const name of ["Ada", "Ben", "Cal", "Dot"]) {
            ids.push(addPlayer(name))
            dev.addFriendship(ids[ids.length - 1], me, true)
        }
        const view = openView({ compact: true, width: 260 })
        const list = child(view, "friendsList")
        const area = child(view, "statusArea")
        const line = child(view, "statusLine")
        tryCompare(list, "count", 4)
        view.statusTimeout = 300
        listSpy.clear()
        friendsService.setMuted(ids[0], true)
        tryCompare(view, "statusMessage", "Notifications from this friend are muted.")
        verify(line.lineCount > 1, "the text needs more than one line in the strip")
        // The list the mute reloads is in, its rows built anew.
        tryVerify(() => listSpy.count > 0, 5000, "list reloaded")
        tryVerify(() => !isPolishScheduled(list) && list.itemAtIndex(1) !== null)
        const aimedAt = list.itemAtIndex(1).model.userId
        const rowOf = () => child(view, "friend-" + aimedAt)
        const centre = () => rowOf().mapToItem(view, rowOf().width / 2, rowOf().height / 2)
        // The pointer goes where the row is drawn: the page's layout gives
        // the line the room of its new text (the pointer is not over the
        // rows yet) at its next polish, and places the rows below it then.
        // Read before that, the row's place is one the screen never shows.
        tryVerify(() => laidOut(rowOf()) && laidOut(area), 5000, "the page laid out")
        const at = centre()
        mouseMove(view, at.x, at.y)
        tryVerify(() => view.pointerBelowStatus, 2000, "the pointer is over the rows")
        verify(laidOut(area))
        const heldHeight = area.height
        compare(heldHeight, area.implicitHeight)

        tryCompare(view, "statusMessage", "", 3000)
        verify(!line.visible)
        wait(50)
        compare(area.height, heldHeight)
        compare(centre().y, at.y)
        mouseClick(view, at.x, at.y, Qt.RightButton)
        tryCompare(view.dialogs.friendMenu, "opened", true)
        compare(view.dialogs.friendMenu.userId, aimedAt)
        view.dialogs.friendMenu.dismiss()
        tryCompare(view.dialogs.friendMenu, "opened", false)

        view.showStatus("message", "A failure long enough to need three or four lines of the narrow strip to be read whole.")
        wait(50)
        compare(area.height, heldHeight)
        compare(centre().y, at.y)
        verify(line.truncated, "cut to the room the line has")

        // Off the rows: the whole text, then one line's room once it is gone.
        mouseMove(view, 4, 4)
        tryVerify(() => !view.pointerBelowStatus)
        tryVerify(() => area.height > heldHeight, 2000, "the whole text has its room")
        verify(!line.truncated)
        view.showStatus("")
        tryCompare(area, "height", area.lineHeight)
        verify(area.lineHeight > 0)
    }

    // The empty list's text stays inside the page, wrapped, also in German
    // in the narrow strip.
    function test_emptyStateFitsTheStrip_data() {
        return [
            { tag: "English strip", language: "en", compact: true, width: 260 },
            { tag: "German strip", language: "de", compact: true, width: 260 },
            { tag: "German tab", language: "de", compact: false, width: 520 },
        ]
    }

    function test_emptyStateFitsTheStrip(data) {
        signInFresh("Lonely")
        qmlTest.setLanguage(data.language)
        try {
            const view = openView({ compact: data.compact, width: data.width })
            const empty = child(view, "emptyState")
            verify(empty.visible)
            const left = empty.mapToItem(view, (empty.width - empty.contentWidth) / 2, 0).x
            const right = empty.mapToItem(view, (empty.width + empty.contentWidth) / 2, 0).x
            verify(left >= 0, "left edge inside: " + left)
            verify(right <= view.width, "right edge inside: " + right)
        } finally {
            qmlTest.setLanguage("en")
        }
    }

    // The keyboard reaches the friends: Tab onto the list focuses a row,
    // the arrows move between rows and keep the row in view, Return opens
    // its chat and the Menu key its menu; Tab then moves on.
    // "+ Add Friend" opens the row with the cursor in its Friend ID field,
    // by mouse as by keyboard; Cancel gives the keyboard back to the button.
    function test_addFriendPutsTheCursorInTheField() {
        signInFresh("Cursor")
        const view = openView()
        const button = child(view, "addButton")
        const field = child(view, "addFriendInput")
        mouseClick(button)
        verify(view.showAddDialog)
        verify(field.activeFocus, "the Friend ID field has the cursor")
        keyClick(Qt.Key_A)
        compare(field.text, "a")
        mouseClick(button)
        verify(!view.showAddDialog)
        verify(button.activeFocus)
        keyClick(Qt.Key_Space)
        verify(view.showAddDialog)
        verify(field.activeFocus, "also when opened from the keyboard")
    }

    // The blocked section by keyboard alone: Tab reaches its heading,
    // Space opens it, Tab reaches each player's row (Return: the profile
    // card) and Unblock.
    function test_blockedSectionByKeyboard() {
        const me = signInFresh("Keys")
        const pest = addPlayer("Pest")
        dev.block(me, pest)
        const view = openView()
        const heading = child(view, "blockedHeading")
        tryCompare(heading, "text", "▸ Blocked (1)")
        child(view, "addButton").forceActiveFocus(Qt.TabFocusReason)
        for (let i = 0; i < 10 && !heading.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(heading.activeFocus, "Tab reaches the heading")
        verify(heading.font.underline)
        keyClick(Qt.Key_Space)
        compare(heading.text, "▾ Blocked (1)")
        const row = child(view, "blocked-" + pest)
        keyClick(Qt.Key_Tab)
        verify(row.activeFocus, "Tab reaches the blocked player's row")
        keyClick(Qt.Key_Return)
        tryCompare(view.dialogs.profileCard, "opened", true)
        compare(view.dialogs.profileCard.userId, pest)
        view.dialogs.profileCard.close()
        tryCompare(view.dialogs.profileCard, "opened", false)
        row.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        const unblock = child(view, "unblockButton")
        verify(unblock.activeFocus, "Tab reaches Unblock")
        keyClick(Qt.Key_Space)
        tryVerify(() => dev.requestCount("POST", "/api/friends/unblock") === 1, 5000)
    }

    function test_friendRowsByKeyboard() {
        const me = signInFresh("Keyboard")
        const ids = []
        for (let i = 0; i < 14; ++i) {
            ids.push(addPlayer("Pal" + i))
            dev.addFriendship(ids[i], me, true)
        }
        const view = openView({ height: 400 })
        const list = child(view, "friendsList")
        tryCompare(list, "count", 14)
        child(view, "addButton").forceActiveFocus(Qt.TabFocusReason)
        for (let i = 0; i < 10 && !list.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(list.activeFocus, "Tab reaches the list")
        compare(list.currentIndex, 0)
        verify(list.currentItem.activeFocus)
        compare(list.currentItem.border.width, 2)

        for (let i = 0; i < 12; ++i)
            keyClick(Qt.Key_Down)
        compare(list.currentIndex, 12)
        const row = list.currentItem
        const top = row.mapToItem(list, 0, 0).y
        verify(top >= 0 && top + row.height <= list.height, "the row is in view: " + top)

        const rowUser = row.model.userId
        verify(ids.indexOf(rowUser) >= 0)
        keyClick(Qt.Key_Return)
        compare(messengerService.chatUserId, rowUser)
        messengerService.closeChat()

        keyClick(Qt.Key_Menu)
        tryCompare(view.dialogs.friendMenu, "opened", true)
        compare(view.dialogs.friendMenu.userId, rowUser)
        view.dialogs.friendMenu.dismiss()
        tryCompare(view.dialogs.friendMenu, "opened", false)

        list.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        verify(!list.activeFocus, "Tab moves on from the list")
        verify(!row.activeFocus)
    }

    // German texts of the page.
    function test_german() {
        const me = signInFresh("Deutsch")
        dev.addFriendship(addPlayer("Incoming"), me, false)
        const view = openView()
        verify(qmlTest.setLanguage("de"))
        try {
            compare(child(view, "friendsHeading").text, "Freunde (0)")
            compare(child(view, "pendingBadgeText").text, "1 ausstehend")
            compare(child(view, "addButton").text, "+ Freund hinzufügen")
            compare(child(view, "emptyState").text,
                    "Noch keine Freunde.\nFüge Freunde über ihre Freundes-ID hinzu!")
            compare(child(view, "addPlaceholder").text, "Freundes-ID eingeben  z. B. Zerov#1234")
        } finally {
            qmlTest.setLanguage("en")
        }
    }
}
