import QtQuick
import QtTest
import QuarnsLauncher

// A conversation in the chat view with a second launcher's messenger as the
// peer: the send states up to "delivered" when the peer reads the message,
// the peer's answer with its link, read marks only in the visible view of
// the active window, the keys of the text field, the check line against a
// policy with blocked words and links, and a report the server verifies.
TestCase {
    id: testCase
    name: "ChatConversation"
    width: 380
    height: 640
    visible: true
    when: windowShown

    property int me: 0
    property int peer: 0
    property var view: null

    Component {
        id: viewComponent
        ChatView {
            width: testCase.width
            height: testCase.height
            windowActiveOverride: true
        }
    }

    function peerEvent(type, fields, timeout) {
        let found = null
        // tryVerify asks once more at the end: an event taken stays found.
        tryVerify(() => {
            if (found !== null)
                return true
            const e = chatTest.takePeerEvent(type, fields || {})
            if (e.event === undefined)
                return false
            found = e
            return true
        }, timeout || 20000, "peer event " + type + "\n" + chatTest.peerLog())
        return found
    }

    function rowAt(index) {
        view.history.positionViewAtIndex(index, ListView.Contain)
        let row = null
        tryVerify(() => (row = view.history.itemAtIndex(index)) !== null)
        return row
    }

    function lastRow() {
        tryVerify(() => view.history.count > 0)
        return rowAt(view.history.count - 1)
    }

    function meta(row) {
        return findChild(row, "meta").text
    }

    function typeAndSend(text) {
        const before = view.history.count
        view.draft.text = text
        view.draft.forceActiveFocus()
        view.draft.cursorPosition = view.draft.length
        keyClick(Qt.Key_Return)
        compare(view.draft.text, "")
        tryCompare(view.history, "count", before + 1)
        return lastRow()
    }

    // The row at that index brought into view, or null while it is not made
    // yet; never waits.
    function shownRow(index) {
        view.history.positionViewAtIndex(index, ListView.Contain)
        return view.history.itemAtIndex(index)
    }

    // Whether the newest message of one's own is no longer on its way:
    // messages go in the order written, so none before it is either.
    function ownMessagesSettled() {
        for (let i = view.history.count - 1; i >= 0; --i) {
            const row = shownRow(i)
            if (row === null)
                return false
            if (row.mine)
                return row.sendState !== "sending"
        }
        return true
    }

    // The peer writes; waits until the message shows here, the newest row.
    // One's own message still on its way takes its place by the server's
    // time once it is answered, below a message of the peer that the server
    // took before it: the peer writes once none is on its way, so that its
    // message stays the newest.
    function peerSays(text) {
        tryVerify(ownMessagesSettled, 30000, "one's own messages went out")
        const before = view.history.count
        const newestBefore = before > 0 ? lastRow().messageId : ""
        chatTest.peerCommand("send " + text)
        tryVerify(() => view.history.count === before + 1, 20000, "the peer's message arrives")
        let row = null
        tryVerify(() => {
            row = shownRow(view.history.count - 1)
            return row !== null && !row.mine && row.messageId !== newestBefore
        }, 5000, "the peer's message is the newest row")
        return row
    }

    function initTestCase() {
        localization.language = "en"
        peer = chatTest.addChatUser("ben@chat.test", "pw-ben-1234", "Ben")
        me = chatTest.addChatUser("ava@chat.test", "pw-ava-1234", "Ava", peer)
        chatTest.setPolicy(me, {
            version: "blocked-scam",
            filter: { blocked: ["scam"], flagged: [], exceptions: [] }
        })
        verify(chatTest.startPeer())
        peerEvent("started")
        chatTest.peerCommand("login ben@chat.test pw-ben-1234")
        peerEvent("ready", { ready: true })
        chatTest.peerCommand("open " + me)
        peerEvent("opened")

        authService.login("ava@chat.test", "pw-ava-1234", false)
        tryVerify(() => messengerService.transportReady, 20000, "the chat device is set up")
        friendsService.fetchFriends()
        tryVerify(() => friendsService.friendInfo(peer).found === true)
        view = viewComponent.createObject(testCase)
        messengerService.openChat(peer)
        tryVerify(() => view.canWrite, 20000, "the peer has a chat device")
        compare(view.name, "Ben")
    }

    // Requests answer normally again, the held ones first.
    function unhold() {
        chatTest.clearOverrides()
        chatTest.release()
    }

    function cleanupTestCase() {
        unhold()
        messengerService.closeChat()
        authService.logout()
        tryVerify(() => !messengerService.transportReady)
        view.destroy()
    }

    function init() {
        failOnWarning(/qml|QML|[Bb]inding/)
        view.windowActiveOverride = true
        view.visible = true
        view.draft.text = ""
    }

    function cleanup() {
        unhold()
    }

    // "…" at 70 % while sending, "✓" once the server took it, "✓✓" once the
    // peer has fetched it; the peer's answer shows with its allowed link as
    // an anchor and the other one replaced.
    function test_sendStatesAndAnswer() {
        chatTest.hold("POST", "/api/messenger/send")
        chatTest.hold("GET", "/api/messenger/inbox*")
        let row = typeAndSend("hello Ben")
        verify(meta(row).endsWith("  …"), meta(row))
        const bubble = findChild(row, "bubble")
        compare(bubble.opacity, 0.7)
        // A short message of one's own: as wide as its text or time line
        // plus the margins, at the right edge.
        const textWidth = Math.max(findChild(row, "bodyText").implicitWidth, findChild(row, "meta").implicitWidth)
        fuzzyCompare(bubble.width, textWidth + 20, 1)
        fuzzyCompare(bubble.x + bubble.width, row.width, 1)
        tryVerify(() => chatTest.heldCount("POST", "/api/messenger/send") > 0)
        chatTest.release("POST", "/api/messenger/send")
        tryVerify(() => meta(lastRow()).endsWith("  ✓"), 10000, "sent")
        compare(findChild(lastRow(), "bubble").opacity, 1)
        unhold()
        tryVerify(() => meta(lastRow()).endsWith("  ✓✓"), 20000, "delivered when the peer reads it")
        peerEvent("entry", { body: "hello Ben", mine: false })

        // One long word: the bubble stops at 82 % of the row and the word
        // breaks inside the bubble.
        row = typeAndSend("x".repeat(400))
        const wide = findChild(row, "bubble")
        fuzzyCompare(wide.width, 0.82 * row.width, 1)
        verify(findChild(row, "bodyText").lineCount > 1)
        verify(findChild(row, "meta").y + findChild(row, "meta").height <= wide.height)
        // Sent before the peer answers: the server's order puts the answer
        // last on both sides.
        tryVerify(() => /  ✓✓?$/.test(meta(lastRow())), 10000, "the long word is sent")

        row = peerSays("hi Ava, see https://example.com/x and other.xyz")
        verify(!row.mine)
        // Seen at once in the open chat of the active window.
        tryCompare(messengerService, "unreadTotal", 0)
        const body = findChild(row, "bodyText")
        verify(body.text.indexOf("href=\"https://example.com/x\"") >= 0, body.text)
        verify(body.text.indexOf("color:" + String(Theme.accent)) >= 0, body.text)
        verify(body.text.indexOf("other.xyz") < 0, body.text)
        verify(body.getText(0, body.length).indexOf("[link]") >= 0)
        compare(meta(row).length, 5)
        // A link goes through the messenger's gate, which opens allowed
        // hosts only.
        chatTest.clearOpenedUrls()
        body.linkActivated("https://other.xyz/")
        body.linkActivated("https://example.com/x")
        compare(chatTest.openedUrls(), ["https://example.com/x"])
        // The chat's first entry starts the day.
        compare(findChild(rowAt(0), "daySeparator").text, "Today")
        verify(findChild(rowAt(0), "daySeparator").visible)
        verify(!findChild(lastRow(), "daySeparator").visible)
    }

    // The chat counts as read only while the view is visible in the active
    // window; it is read as soon as both hold again.
    function test_unreadOnlyWhileSeen_data() {
        return [
            { tag: "window not active", visible: true, active: false },
            { tag: "view hidden", visible: false, active: true }
        ]
    }
    function test_unreadOnlyWhileSeen(data) {
        tryCompare(messengerService, "unreadTotal", 0)
        view.visible = data.visible
        view.windowActiveOverride = data.active
        peerSays("are you there? " + data.tag)
        compare(messengerService.unreadTotal, 1)
        wait(50)
        compare(messengerService.unreadTotal, 1)
        view.visible = true
        view.windowActiveOverride = true
        tryCompare(messengerService, "unreadTotal", 0)
    }

    // Unread messages of a friend who is gone from the friends list, whoever
    // blocked whom, count nowhere: there is no row to open and read them.
    // They count again once the two are friends again.
    function test_unreadAfterBlocking_data() {
        return [
            { tag: "blocked by the peer", peerBlocks: true },
            { tag: "the peer blocked", peerBlocks: false }
        ]
    }
    function test_unreadAfterBlocking(data) {
        tryCompare(messengerService, "unreadTotal", 0)
        view.visible = false
        peerSays("first unread " + data.tag)
        peerSays("second unread " + data.tag)
        compare(messengerService.unreadTotal, 2)
        compare(messengerService.unread[String(peer)], 2)

        if (data.peerBlocks)
            chatTest.block(peer, me)
        else
            friendsService.blockUser(peer)
        tryVerify(() => friendsService.friendInfo(peer).found === false, 10000, "the friend is gone")
        tryCompare(messengerService, "unreadTotal", 0)
        verify(messengerService.unread[String(peer)] === undefined)

        chatTest.befriend(me, peer)
        friendsService.fetchFriends()
        tryVerify(() => friendsService.friendInfo(peer).found === true)
        tryCompare(messengerService, "unreadTotal", 2)
        view.visible = true
        tryCompare(messengerService, "unreadTotal", 0)
        tryVerify(() => view.canWrite, 20000)
    }

    // Return and keypad Enter send, also with Ctrl; with Shift they start a
    // new line.
    function test_keys_data() {
        return [
            { tag: "Return", key: Qt.Key_Return, modifiers: Qt.NoModifier, sends: true },
            { tag: "keypad Enter", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier, sends: true },
            { tag: "Ctrl+Return", key: Qt.Key_Return, modifiers: Qt.ControlModifier, sends: true },
            { tag: "Shift+Return", key: Qt.Key_Return, modifiers: Qt.ShiftModifier, sends: false },
            { tag: "Shift+keypad Enter", key: Qt.Key_Enter,
              modifiers: Qt.ShiftModifier | Qt.KeypadModifier, sends: false }
        ]
    }
    function test_keys(data) {
        const before = view.history.count
        view.draft.text = "key " + data.tag
        view.draft.forceActiveFocus()
        view.draft.cursorPosition = view.draft.length
        keyClick(data.key, data.modifiers)
        if (data.sends) {
            compare(view.draft.text, "")
            tryCompare(view.history, "count", before + 1)
            compare(findChild(lastRow(), "bodyText").getText(0, 100), "key " + data.tag)
        } else {
            compare(view.draft.text, "key " + data.tag + "\n")
            wait(50)
            compare(view.history.count, before)
        }
    }

    // Tab leaves the text field for the Send button instead of typing a
    // tab character; Shift+Tab comes back.
    function test_tabMovesOn() {
        view.draft.text = "tab"
        view.draft.forceActiveFocus()
        view.draft.cursorPosition = view.draft.length
        keyClick(Qt.Key_Tab)
        compare(view.draft.text, "tab")
        verify(!view.draft.activeFocus)
        verify(findChild(view, "sendButton").activeFocus)
        keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
        verify(view.draft.activeFocus)
        compare(view.draft.text, "tab")
        view.draft.text = ""
    }

    // The check line's first matching rule, and the Send button, from the
    // service's own check: lengths after trimming and after link removal.
    function test_checkLine_data() {
        const a = n => "a".repeat(n)
        return [
            { tag: "blocked and too long", text: "scam " + a(2001),
              line: "Contains a blocked word (scam) - the message is held back.", colour: Theme.error,
              canSend: false, flash: "" },
            { tag: "blocked only", text: "a scam offer",
              line: "Contains a blocked word (scam) - the message is held back.", colour: Theme.error,
              canSend: true,
              flash: "Not sent: the message contains a blocked word. Repeated attempts mute you automatically." },
            { tag: "2000 after trimming", text: "  \n" + a(2000) + " \n", line: "", colour: Theme.error,
              canSend: true, flash: "" },
            { tag: "2001", text: a(2001), line: "Too long: 2001 of 2000 characters.",
              colour: Theme.error, canSend: false, flash: "Not sent: too long." },
            { tag: "link", text: "see other.xyz now",
              line: "Links to other sites will be removed: other.xyz", colour: Theme.warning,
              canSend: true, flash: "" },
            // 2022 characters as typed, 1995 once the link is replaced.
            { tag: "fits once the link is gone", text: a(1980) + " other.xyz/" + "p".repeat(30),
              line: "Links to other sites will be removed: other.xyz/" + "p".repeat(30),
              colour: Theme.warning, canSend: true, flash: "" },
            { tag: "too long with the marker", text: a(1990) + " other.xyz",
              line: "Too long: 2005 of 2000 characters.", colour: Theme.error, canSend: false,
              flash: "Not sent: too long." }
        ]
    }
    function test_checkLine(data) {
        view.draft.text = data.text
        const line = findChild(view, "checkLine")
        compare(line.text, data.line)
        compare(line.visible, data.line !== "")
        if (data.line !== "")
            verify(Qt.colorEqual(line.color, data.colour))
        compare(findChild(view, "sendButton").enabled, data.canSend)
        if (data.flash === "")
            return
        const before = view.history.count
        view.draft.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(view, "flash", data.flash)
        compare(view.flashIsError, true)
        compare(view.draft.text, data.text)
        compare(view.history.count, before)
    }

    // The peer's message reported with a reason and a note: the server
    // checks it against the franking commitment, the view says so and marks
    // the message; the menu then offers only Copy.
    function test_report() {
        const row = peerSays("buy my stuff")
        verify(row.reportable)
        const bubble = findChild(row, "bubble")
        mouseClick(bubble, 10, 10, Qt.RightButton)
        const menu = view.messageMenu
        tryVerify(() => menu.opened)
        compare(menu.body, "buy my stuff")
        verify(menu.itemAt(2).visible)
        verify(!menu.itemAt(1).visible)
        menu.itemAt(0).triggered()
        compare(qmlTest.clipboardText(), "buy my stuff")
        mouseClick(bubble, 10, 10, Qt.RightButton)
        tryVerify(() => menu.opened)
        menu.itemAt(2).triggered()
        menu.close()

        const dialog = view.reportDialog
        tryVerify(() => dialog.opened)
        compare(dialog.reason, "harassment")
        mouseClick(findChild(dialog.contentItem, "reason_spam"))
        compare(dialog.reason, "spam")
        // Only the chosen reason shows the accent dot and bold text.
        const spam = findChild(dialog.contentItem, "reason_spam")
        const harassment = findChild(dialog.contentItem, "reason_harassment")
        verify(findChild(spam.indicator, "dot").visible)
        verify(Qt.colorEqual(spam.indicator.border.color, Theme.accent))
        verify(spam.contentItem.font.bold)
        verify(!findChild(harassment.indicator, "dot").visible)
        verify(!harassment.contentItem.font.bold)
        dialog.reportNote.text = "sells accounts"
        const reports = chatTest.reports().length
        mouseClick(findChild(dialog.contentItem, "reportSendButton"))
        verify(!dialog.visible)
        tryVerify(() => chatTest.reports().length === reports + 1)
        const sent = chatTest.reports()[reports]
        compare(sent.reason, "spam")
        compare(sent.note, "sells accounts")
        compare(sent.verified, true)
        tryCompare(view, "flash",
                   "Reported. The moderators can verify that this message was sent exactly like this.")
        compare(view.flashIsError, false)
        tryVerify(() => meta(lastRow()).endsWith("  ⚑"))
        verify(!lastRow().reportable)

        // The next opening starts again from the default reason and no note.
        dialog.reason = "other"
        dialog.open()
        tryVerify(() => dialog.opened)
        compare(dialog.reason, "harassment")
        compare(dialog.reportNote.text, "")
        dialog.close()
    }

    // A refused send stays as one's own bubble with "!" and the reason;
    // the menu offers Send again, and a click on the line sends it again.
    function test_failedSendAndRetry_data() {
        return [
            { tag: "rate limited", code: "rate_limited", text: "Not sent - too many messages, wait a moment. Retry" },
            { tag: "code without a text", code: "server_busy", text: "Not sent. Retry" }
        ]
    }
    function test_failedSendAndRetry(data) {
        chatTest.answer("POST", "/api/messenger/send", 409, { code: data.code })
        const row = typeAndSend("try " + data.tag)
        const errorLine = findChild(row, "errorLine")
        tryVerify(() => errorLine.visible, 10000, "the send fails")
        compare(errorLine.text, data.text)
        verify(meta(row).endsWith("  !"))

        mouseClick(findChild(row, "bubble"), 5, 5, Qt.RightButton)
        const menu = view.messageMenu
        tryVerify(() => menu.opened)
        verify(menu.failed)
        verify(menu.itemAt(1).visible)
        verify(!menu.itemAt(2).visible)
        menu.close()
        tryVerify(() => !menu.visible)

        mouseClick(errorLine)
        tryVerify(() => meta(lastRow()).endsWith("  ✓✓"), 20000, "sent again and delivered")
        verify(!findChild(lastRow(), "errorLine").visible)
    }

    // A message of the peer with a blocked word shows only the replacement
    // sentence, as plain text, and Copy copies that sentence.
    function test_hiddenMessage() {
        const row = peerSays("you scam artist <b>x</b>")
        const body = findChild(row, "bodyText")
        compare(body.textFormat, TextEdit.PlainText)
        compare(body.text, "Message hidden: it contains blocked words.")
        verify(Qt.colorEqual(body.color, Theme.textMuted))
        mouseClick(findChild(row, "bubble"), 5, 5, Qt.RightButton)
        const menu = view.messageMenu
        tryVerify(() => menu.opened)
        menu.itemAt(0).triggered()
        menu.close()
        compare(qmlTest.clipboardText(), "Message hidden: it contains blocked words.")
    }

    // A message of nothing visible (zero-width spaces, direction marks,
    // a mix of invisible characters) says so in its bubble on both sides:
    // one's own, and the peer's.
    function test_nothingVisibleOnBothSides_data() {
        return [
            { tag: "zero-width space", text: "\u200b" },
            { tag: "direction marks", text: "\u200f\u200e" },
            { tag: "a mix", text: "\u200b\u2060\ufeff\u202e\ufff9" }
        ]
    }
    function test_nothingVisibleOnBothSides(data) {
        const sentence = "This message has no visible characters."
        const own = typeAndSend(data.text)
        compare(findChild(own, "bodyText").getText(0, 1000), sentence)
        const peers = peerSays(data.text)
        compare(findChild(peers, "bodyText").getText(0, 1000), sentence)
        verify(Qt.colorEqual(findChild(peers, "bodyText").color, Theme.textMuted))
    }

    // A right-to-left override would show the rest of a message reversed
    // ("invoice" + U+202E + "gpj.exe end" as "invoicedne exe.jpg"), the
    // peer's and one's own alike: the bubble shows it in the order it was
    // written, and Copy copies what it shows.
    function test_overrideShownInOrder_data() {
        return [
            { tag: "the peer's", mine: false },
            { tag: "own", mine: true }
        ]
    }
    function test_overrideShownInOrder(data) {
        const written = "invoice\u202egpj.exe end"
        const row = data.mine ? typeAndSend(written) : peerSays(written)
        const body = findChild(row, "bodyText")
        const shown = body.getText(0, body.length)
        compare(shown, "invoicegpj.exe end")
        verify(body.text.indexOf("\u202e") < 0)
        // Each character right of the one before it, on one line.
        for (let i = 1; i < body.length; ++i) {
            const before = body.positionToRectangle(i - 1)
            const at = body.positionToRectangle(i)
            compare(at.y, before.y)
            verify(at.x > before.x, "character " + i + " of " + shown)
        }
        compare(body.effectiveHorizontalAlignment, TextEdit.AlignLeft)
        mouseClick(findChild(row, "bubble"), 5, 5, Qt.RightButton)
        const menu = view.messageMenu
        tryVerify(() => menu.opened)
        menu.itemAt(0).triggered()
        menu.close()
        compare(qmlTest.clipboardText(), "invoicegpj.exe end")
    }

    // Each message takes its direction from its own text: a right-to-left
    // one does not carry its direction into the next, and neither takes
    // the other's.
    function test_eachMessageInItsOwnDirection() {
        const hebrew = peerSays("\u05e9\u05dc\u05d5\u05dd 12 - 34")
        const latin = peerSays("ok 12 - 34")
        const hebrewBody = findChild(hebrew, "bodyText")
        const latinBody = findChild(latin, "bodyText")
        compare(hebrewBody.effectiveHorizontalAlignment, TextEdit.AlignRight)
        compare(latinBody.effectiveHorizontalAlignment, TextEdit.AlignLeft)
        // The Latin one reads from left to right, its numbers in order.
        const x = (i) => latinBody.positionToRectangle(i).x
        verify(x(0) < x(3) && x(3) < x(8), "ok 12 - 34 in order")
    }

    // The lock in the header explains the encryption with the server's
    // keep times; both buttons only close it.
    function test_encryptionExplanation() {
        mouseClick(findChild(view, "lockSymbol"))
        const dialog = view.e2eInfo
        tryVerify(() => dialog.opened)
        verify(dialog.text.indexOf("after 30 days at the latest") >= 0, dialog.text)
        verify(dialog.text.indexOf("read messages only for 2 days.") >= 0, dialog.text)
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        tryVerify(() => !dialog.visible)

        const phrases = [[1, "1 hour"], [6, "6 hours"], [24, "24 hours"], [48, "2 days"], [72, "3 days"],
                         [168, "7 days"]]
        for (const [hours, text] of phrases)
            compare(view.format.historyPhrase(hours), text)
    }

    // Whether the list shows the newest row's end: the row stands whole
    // inside the list, or, taller than the list, ends at its bottom edge.
    // The test positions nothing itself.
    function showsNewest() {
        const list = view.history
        const row = list.count > 0 ? list.itemAtIndex(list.count - 1) : null
        if (row === null)
            return false
        const bottom = row.y + row.height
        const viewBottom = list.contentY + list.height
        return bottom <= viewBottom + 1
               && (row.y >= list.contentY - 1 || bottom >= viewBottom - 2)
    }

    function verifyNewestStaysInSight(what) {
        tryVerify(showsNewest, 5000, what)
        // Rows that finish their layout later (the list learns their real
        // heights only then) bring it back to the end.
        wait(150)
        tryVerify(showsNewest, 2000, what + " (still)")
    }

    function sendWithoutLooking(text) {
        const before = view.history.count
        view.draft.text = text
        view.draft.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(view.history, "count", before + 1)
    }

    // Long own messages, also one word without a blank, and the peer's
    // answer scroll into view while the user is at the bottom; a user who
    // scrolled up to older messages stays there, with a mark for what came
    // in below, until the user sends; a chat opens at its newest
    // entry, also in a view made anew (the panel opened again) and after
    // the chat was closed and opened again.
    function test_newestEntryInSight() {
        const words = "lorem ipsum dolor sit amet ".repeat(80).substring(0, 2000)
        sendWithoutLooking(words)
        verifyNewestStaysInSight("a long own message")
        sendWithoutLooking("x".repeat(2000))
        verifyNewestStaysInSight("one long word")
        verify(view.history.contentHeight > view.history.height)
        const list = view.history
        let before = list.count
        // The peer answers once one's own went out (see peerSays).
        tryVerify(ownMessagesSettled, 30000, "one's own messages went out")
        chatTest.peerCommand("send short answer")
        tryVerify(() => list.count === before + 1, 20000, "the peer's answer arrives")
        verifyNewestStaysInSight("the peer's answer")
        compare(list.itemAtIndex(list.count - 1).body, "short answer")

        // The user scrolls up with the wheel; the next message stays below.
        mouseWheel(list, list.width / 2, list.height / 2, 0, 120 * 10)
        tryVerify(() => !list.moving && !showsNewest(), 5000, "scrolled up")
        const top = list.contentY
        before = list.count
        chatTest.peerCommand("send while you read")
        tryVerify(() => list.count === before + 1, 20000, "the second answer arrives")
        wait(150)
        verify(!showsNewest(), "a reader of older messages is not pulled down")
        verify(Math.abs(list.contentY - top) < 1, list.contentY + " vs " + top)
        // A mark says that something came in below, and leads there.
        const mark = findChild(view, "newMessagesMark")
        verify(mark.visible)
        mouseClick(mark)
        verifyNewestStaysInSight("after the mark")
        verify(!mark.visible)

        // Scrolled up again, the user's own message is brought into view.
        mouseWheel(list, list.width / 2, list.height / 2, 0, 120 * 10)
        tryVerify(() => !list.moving && !showsNewest(), 5000, "scrolled up again")
        verify(!mark.visible)
        sendWithoutLooking("sent while reading")
        verifyNewestStaysInSight("an own message sent while scrolled up")
        compare(list.itemAtIndex(list.count - 1).body, "sent while reading")
        verify(!mark.visible)

        // The panel opened again makes a new view of the open chat.
        view.destroy()
        view = viewComponent.createObject(testCase)
        verifyNewestStaysInSight("a new view of the open chat")

        messengerService.closeChat()
        messengerService.openChat(peer)
        tryVerify(() => view.history.count > 3)
        verifyNewestStaysInSight("the chat opened again")
        tryVerify(() => view.canWrite, 20000)
    }

    // A chat of long messages opened again comes to rest at its newest
    // entry: the list places it once and then holds still, each time.
    function test_reopenedChatSettles() {
        for (let i = 0; i < 6; ++i)
            sendWithoutLooking("long " + i + " " + "lorem ipsum ".repeat(30 + 9 * i))
        const list = view.history
        for (let round = 0; round < 5; ++round) {
            messengerService.closeChat()
            messengerService.openChat(peer)
            tryVerify(() => list.count >= 6)
            tryVerify(showsNewest, 5000, "round " + round)
            const at = list.contentY
            const height = list.height
            for (let frame = 0; frame < 5; ++frame) {
                wait(30)
                verify(showsNewest(), "round " + round + ", frame " + frame)
                // The write line may come back meanwhile and take room.
                if (list.height === height)
                    compare(list.contentY, at, "the list holds still")
            }
            tryVerify(() => view.canWrite, 20000)
        }
    }

    // Closing the chat empties the unsent text and the flash line; the
    // view then knows no peer. Opening it again starts clean.
    function test_chatSwitch() {
        view.draft.text = "unsent words"
        view.showFlash("Reported. Thank you.", false)
        messengerService.closeChat()
        compare(view.userId, 0)
        compare(view.draft.text, "")
        compare(view.flash, "")
        compare(view.name, "This player")
        compare(view.lockText, "Not your friend")
        compare(view.lockDetail, "")
        messengerService.openChat(peer)
        compare(view.name, "Ben")
        tryVerify(() => view.canWrite, 20000)
        compare(view.draft.text, "")
    }
}
