import QtQuick
import QtTest
import QuarnsLauncher

// The comment wall and its moderation against the real services and the
// devserver: posting, the length limit, drafts per profile, paging across
// reloads, the own wall across inbox refreshes, hiding, deleting, reporting
// and plain text.
TestCase {
    id: testCase
    name: "CommentWall"
    width: 1000
    height: 3000
    visible: true
    when: windowShown

    property int me: 0
    property int friend: 0

    Component {
        id: pageComponent
        ProfileView {
            width: testCase.width
            height: testCase.height
        }
    }

    SignalSpy {
        id: addedSpy
        target: profileService
        signalName: "commentAdded"
    }

    SignalSpy {
        id: pageSpy
        target: profileService
        signalName: "commentsLoaded"
    }

    SignalSpy {
        id: inboxSpy
        target: inboxService
        signalName: "changed"
    }

    function initTestCase() {
        me = dev.addUser("Wall", "WALL#0001")
        friend = dev.addUser("Pal", "PAL#0002")
        dev.signIn(me)
        inboxService.start()
    }

    function cleanup() {
        dev.release()
        dev.clearOverrides()
    }

    function items(list) {
        const out = []
        for (let i = 0; i < list.length; ++i)
            out.push(list[i])
        return out
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function openPage(userId) {
        const page = createTemporaryObject(pageComponent, testCase, { "userId": userId })
        verify(page)
        tryCompare(page, "loading", false)
        tryCompare(page, "commentsLoading", false)
        return page
    }

    function entries(page) {
        return items(child(page, "commentList").children).filter(c => c.hasOwnProperty("modelData"))
    }

    // The newest entry of the comment: a new list builds new entries, and
    // those of the list before may linger until they are deleted.
    function entryOf(page, commentId) {
        const found = entries(page).filter(e => e.modelData.id === commentId)
        return found.length > 0 ? found[found.length - 1] : undefined
    }

    // A control once it stands where it is drawn: a new list builds new
    // entries, and the column and rows around them (up to `page`, or the
    // window) place them at the next polish; a click before that lands on
    // whatever is drawn there, on a busy machine another comment's link.
    function placed(page, item) {
        const chain = []
        for (let p = item; p !== null && p !== page; p = p.parent)
            chain.push(p)
        tryVerify(() => chain.every(p => !isPolishScheduled(p)), 5000, "placed")
        return item
    }

    function linkText(page, commentId) {
        const entry = entryOf(page, commentId)
        const link = entry ? findChild(entry, "hideLink") : null
        return link ? link.text : ""
    }

    function type(page, text) {
        const input = child(page, "commentInput")
        input.forceActiveFocus()
        input.text = text
        input.cursorPosition = input.length
    }

    Component {
        id: backComponent
        SymbolButton {
            property int presses: 0
            tip: "Back"
            onClicked: presses += 1
        }
    }

    // The whole box takes a click, below the first line and on its margin
    // too, and Tab reaches the edit; a space typed then goes into the text,
    // never to a button that had the focus before (Back, say).
    function test_clickAnywhereInTheBox_data() {
        return [
            { tag: "below the first line", margin: false },
            { tag: "on the margin", margin: true }
        ]
    }
    function test_clickAnywhereInTheBox(data) {
        const page = openPage(dev.addUser("Boxed " + data.tag, ""))
        // The box stays where it is: nothing is loading any more.
        tryCompare(page, "achievementsReady", true)
        waitForRendering(page)
        const back = createTemporaryObject(backComponent, testCase)
        const box = child(page, "inputBox")
        const input = child(page, "commentInput")
        input.text = ""
        back.forceActiveFocus(Qt.TabFocusReason)
        verify(back.activeFocus, "the button has the focus")
        if (data.margin)
            mouseClick(box, box.width - 2, box.height - 2)
        else
            mouseClick(box, box.width / 2, box.height - 12)
        verify(input.activeFocus, "the edit has the focus")
        keyClick(Qt.Key_H)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_I)
        compare(input.text, "h i")
        compare(back.presses, 0)
    }

    function test_tabReachesTheBox() {
        const page = openPage(dev.addUser("Tabbed", ""))
        const input = child(page, "commentInput")
        page.forceActiveFocus()
        for (let i = 0; i < 40 && !input.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(input.activeFocus)
    }

    // Tab moves on from the comment box instead of typing a tab character,
    // Shift+Tab comes back, and on a page too short for everything the
    // focused control is scrolled into view.
    function test_tabMovesOnAndTheFocusShows() {
        const page = createTemporaryObject(pageComponent, testCase,
                                           { "userId": dev.addUser("Short page", "") })
        page.height = 420
        tryCompare(page, "loading", false)
        tryCompare(page, "commentsLoading", false)
        tryCompare(page, "achievementsReady", true)
        const scroller = child(page, "profileScroller")
        const input = child(page, "commentInput")
        const box = child(page, "inputBox")
        compare(scroller.contentY, 0)
        page.forceActiveFocus()
        for (let i = 0; i < 40 && !input.activeFocus; ++i)
            keyClick(Qt.Key_Tab)
        verify(input.activeFocus)
        const top = box.mapToItem(scroller, 0, 0).y
        verify(top >= 0 && top + box.height <= scroller.height,
               "the box is in view: " + top + " in " + scroller.height)
        verify(scroller.contentY > 0)

        keyClick(Qt.Key_H)
        keyClick(Qt.Key_Tab)
        compare(input.text, "h")
        verify(!input.activeFocus, "Tab left the box")
        const send = child(page, "sendButton")
        verify(send.activeFocus, "the next control is the send button")
        const sendTop = send.mapToItem(scroller, 0, 0).y
        verify(sendTop >= 0 && sendTop + send.height <= scroller.height, "the button is in view")
        keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
        verify(input.activeFocus, "Shift+Tab comes back")
        compare(input.text, "h")
    }

    // A click on the page beside its controls takes the focus from a button
    // elsewhere, so a space typed after it presses nothing.
    function test_clickOnThePageLeavesTheButton() {
        const page = openPage(dev.addUser("Beside", ""))
        const back = createTemporaryObject(backComponent, testCase)
        back.forceActiveFocus(Qt.TabFocusReason)
        const wallCard = child(page, "commentWall")
        mouseClick(wallCard, wallCard.width / 2, 4)
        verify(!back.activeFocus)
        keyClick(Qt.Key_Space)
        compare(back.presses, 0)
    }

    function test_ctrlReturnPostsAndReturnBreaksTheLine() {
        const other = dev.addUser("Target", "TARGET#0003")
        const page = openPage(other)
        type(page, "first line")
        keyClick(Qt.Key_Return)
        compare(child(page, "commentInput").text, "first line\n")
        addedSpy.clear()
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        compare(child(page, "sendButton").text, "Posting…")
        addedSpy.wait()
        tryVerify(() => page.comments.length === 1)
        compare(page.comments[0].body, "first line\n")
        compare(child(page, "commentInput").text, "")
        compare(child(page, "sendButton").text, "Post comment")
    }

    // 1000 UTF-16 units can be posted, 1001 not; an emoji counts two.
    function test_lengthLimit_data() {
        return [
            { tag: "1000", text: "x".repeat(1000), ok: true },
            { tag: "1001", text: "x".repeat(1001), ok: false },
            { tag: "998 and an emoji", text: "x".repeat(998) + "😄", ok: true },
            { tag: "999 and an emoji", text: "x".repeat(999) + "😄", ok: false },
            { tag: "only white space", text: "  \n\t\u2003", ok: false },
        ]
    }

    function test_lengthLimit(data) {
        const other = dev.addUser("Limit", "LIMIT#0004")
        const page = openPage(other)
        type(page, data.text)
        compare(child(page, "counterText").text, data.text.length + " / 1000")
        compare(child(page, "sendButton").enabled, data.ok)
        compare(child(page, "counterText").color, data.text.length > 1000 ? Theme.error : Theme.textMuted)
        dev.clearRequests()
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        if (!data.ok) {
            compare(dev.requests("/api/users/" + other + "/comments").length, 0)
            compare(child(page, "commentInput").text, data.text, "no line break added")
        } else {
            tryVerify(() => page.comments.length === 1)
        }
    }

    // A draft belongs to its profile: after switching, the other profile's
    // composer is empty, and a late answer does not leave "Posting…".
    function test_draftsStayWithTheirProfile() {
        const a = dev.addUser("DraftA", "DRAFTA#0005")
        const b = dev.addUser("DraftB", "DRAFTB#0006")
        const page = openPage(a)
        type(page, "for A")
        dev.hold("POST", "/api/users/" + a + "/comments")
        child(page, "sendButton").clicked()
        verify(page.sending)
        tryVerify(() => dev.heldCount("POST", "/api/users/" + a + "/comments") === 1)
        page.userId = b
        tryCompare(page, "loading", false)
        compare(child(page, "commentInput").text, "")
        verify(!page.sending)
        compare(child(page, "sendButton").text, "Post comment")
        type(page, "for B")

        addedSpy.clear()
        dev.release()
        addedSpy.wait()
        compare(page.comments.length, 0, "A's comment is not shown on B")
        verify(!page.sending)
        page.userId = a
        tryCompare(page, "commentsLoading", false)
        compare(child(page, "commentInput").text, "", "A's posted draft is gone")
        page.userId = b
        tryCompare(page, "commentsLoading", false)
        compare(child(page, "commentInput").text, "for B")
    }

    // An older page asked for before a reload is dropped: no duplicates.
    function test_heldOlderPageAcrossAReload() {
        const owner = dev.addUser("Pages", "PAGES#0007")
        for (let i = 0; i < 25; ++i)
            dev.addComment(owner, friend, "comment " + i, 3600 - i)
        const page = openPage(owner)
        compare(page.comments.length, 10)
        verify(page.hasMore)
        dev.hold("GET", "/api/users/" + owner + "/comments")
        const older = child(page, "olderButton")
        mouseClick(placed(page, older))
        mouseClick(older)
        verify(!older.enabled, "busy while its page is under way")
        tryVerify(() => dev.heldCount() === 1, 5000, "one request for two clicks")
        page.reloadComments()
        tryVerify(() => dev.heldCount() === 2)
        dev.clearOverrides()
        dev.release()
        tryVerify(() => !page.olderPending)
        wait(100)
        const ids = page.comments.map(c => c.id)
        compare(new Set(ids).size, ids.length, "no duplicates")
        compare(ids.length, 10)
        verify(older.enabled)
        mouseClick(placed(page, older))
        tryVerify(() => page.comments.length === 20)
    }

    // The own wall keeps its opened pages across inbox refreshes and loads
    // the first page again only when the count of new comments rose.
    function test_ownWallAcrossInboxRefreshes() {
        for (let i = 0; i < 15; ++i)
            dev.addComment(me, friend, "own " + i, 7200 - i)
        const page = openPage(0)
        mouseClick(placed(page, child(page, "olderButton")))
        tryVerify(() => page.comments.length > 10)
        const shown = page.comments.length

        dev.setNewComments(me, 0)
        inboxSpy.clear()
        inboxService.handleWsMessage({ "type": "inbox" })
        inboxSpy.wait()
        dev.clearRequests()
        inboxService.handleWsMessage({ "type": "inbox" })
        inboxSpy.wait()
        compare(dev.requests("/api/users/" + me + "/comments").length, 0)
        compare(page.comments.length, shown)

        dev.addComment(me, friend, "brand new", 1)
        dev.setNewComments(me, 1)
        inboxService.handleWsMessage({ "type": "inbox" })
        tryVerify(() => page.comments.length > 0 && page.comments[0].body === "brand new")
        compare(dev.requests("/api/users/" + me + "/comments").length, 1)
    }

    // Hide turns to "Unhide" at once; a double click sends one request.
    function test_hideShowsAtOnce() {
        const id = dev.addComment(me, friend, "to be hidden")
        const page = openPage(0)
        const entry = entryOf(page, id)
        const link = child(entry, "hideLink")
        compare(link.text, "Hide")
        dev.clearRequests()
        mouseClick(placed(page, link))
        mouseClick(link)
        tryVerify(() => linkText(page, id) === "Unhide", 5000, "Unhide at once")
        verify(dev.commentHidden(id))
        compare(dev.requests("/api/comments/" + id + "/hidden").length, 1)
        mouseClick(placed(page, child(entryOf(page, id), "hideLink")))
        tryVerify(() => linkText(page, id) === "Hide", 5000, "Hide again")
        verify(!dev.commentHidden(id))
    }

    function test_deleteAsksFirst() {
        const id = dev.addComment(me, friend, "to be deleted")
        const page = openPage(0)
        const dialog = child(page, "deleteConfirm")
        mouseClick(placed(page, child(entryOf(page, id), "deleteLink")))
        tryCompare(dialog, "opened", true)
        compare(dialog.commentId, id)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        verify(dev.commentExists(id))

        mouseClick(placed(page, child(entryOf(page, id), "deleteLink")))
        tryCompare(dialog, "opened", true)
        dialog.confirmed()
        dialog.close()
        tryVerify(() => entryOf(page, id) === undefined)
        verify(!dev.commentExists(id))
    }

    function test_reportWithAFreshReason() {
        const first = dev.addComment(me, friend, "report me")
        const second = dev.addComment(me, friend, "and me")
        const page = openPage(0)
        const dialog = child(page, "reportDialog")
        const reason = child(dialog.contentItem, "reportNote")
        mouseClick(placed(page, child(entryOf(page, first), "reportLink")))
        tryCompare(dialog, "opened", true)
        verify(reason.activeFocus)
        keyClick(Qt.Key_A)
        compare(reason.text, "a")
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)

        mouseClick(placed(page, child(entryOf(page, second), "reportLink")))
        tryCompare(dialog, "opened", true)
        compare(reason.text, "", "a reason left from before is never sent")
        compare(reason.maximumLength, 500)
        const before = dev.reportCount()
        mouseClick(placed(null, child(dialog.contentItem, "reportSendButton")))
        tryCompare(page, "notice", "Thanks! Our team will review this comment.")
        compare(dev.reportCount(), before + 1)
        // The reported comment offers no second report; the other still does.
        tryVerify(() => page.comments.find(c => c.id === second).can_report === false)
        tryVerify(() => !child(entryOf(page, second), "reportLink").visible)
        verify(child(entryOf(page, first), "reportLink").visible)

        // Return in the reason field sends the report, with that reason.
        page.notice = ""
        mouseClick(placed(page, child(entryOf(page, first), "reportLink")))
        tryCompare(dialog, "opened", true)
        verify(reason.activeFocus)
        for (const c of "spam")
            keyClick(c)
        keyClick(Qt.Key_Return)
        tryCompare(dialog, "visible", false)
        tryCompare(page, "notice", "Thanks! Our team will review this comment.")
        compare(dev.reportCount(), before + 2)
        tryVerify(() => page.comments.find(c => c.id === first).can_report === false)
        tryVerify(() => !child(entryOf(page, first), "reportLink").visible)

        // Loaded again, the wall still offers neither report.
        pageSpy.clear()
        page.reloadComments()
        pageSpy.wait(5000)
        tryVerify(() => entryOf(page, first) !== undefined)
        verify(!child(entryOf(page, first), "reportLink").visible)
        verify(!child(entryOf(page, second), "reportLink").visible)
    }

    // Tab from the page on until `wanted` has the keyboard; false when it
    // never comes.
    function tabTo(page, wanted) {
        page.forceActiveFocus()
        for (let i = 0; i < 80; ++i) {
            keyClick(Qt.Key_Tab)
            if (wanted.activeFocus)
                return true
        }
        return false
    }

    function segments(choice) {
        return items(choice.children).filter(c => c.hasOwnProperty("isActive"))
    }

    // The keyboard reaches "Who can comment" and each comment's Delete, Hide
    // and Report, in the page's Tab order: Space, Return and Enter act as a
    // click does, and the focused one shows it.
    function test_keyboardReachesTheWallsControls() {
        const id = dev.addComment(me, friend, "by the keys")
        const page = openPage(0)
        const choice = child(page, "permissionChoice")
        verify(choice.visible)
        const options = segments(choice)
        compare(options.length, 3)
        const current = page.commentPermission
        const other = options.find(o => o.modelData.value !== current)
        verify(tabTo(page, other), "Tab reaches the option " + other.modelData.label)
        verify(other.border.width > 0, "the focus shows")
        keyClick(Qt.Key_Space)
        tryCompare(page, "commentPermission", other.modelData.value)
        const back = options.find(o => o.modelData.value === current)
        verify(tabTo(page, back))
        keyClick(Qt.Key_Return)
        tryCompare(page, "commentPermission", current)
        tryCompare(page, "commentsLoading", false)

        // Hide by Return, then Unhide by Space: the wall is built anew by
        // the answer, and the keyboard stays on the comment's link.
        const link = child(entryOf(page, id), "hideLink")
        verify(tabTo(page, link), "Tab reaches Hide")
        verify(link.font.underline, "the focus shows")
        keyClick(Qt.Key_Return)
        tryVerify(() => linkText(page, id) === "Unhide", 5000)
        verify(dev.commentHidden(id))
        tryVerify(() => child(entryOf(page, id), "hideLink").activeFocus, 5000,
                  "the keyboard is back on the new entry's link")
        keyClick(Qt.Key_Space)
        tryVerify(() => linkText(page, id) === "Hide", 5000)
        verify(!dev.commentHidden(id))
        tryVerify(() => child(entryOf(page, id), "hideLink").activeFocus, 5000)

        // Delete asks first; Report opens its dialog.
        const deleteDialog = child(page, "deleteConfirm")
        verify(tabTo(page, child(entryOf(page, id), "deleteLink")), "Tab reaches Delete")
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        tryCompare(deleteDialog, "opened", true)
        compare(deleteDialog.commentId, id)
        keyClick(Qt.Key_Escape)
        tryCompare(deleteDialog, "visible", false)
        verify(dev.commentExists(id))

        const report = child(entryOf(page, id), "reportLink")
        verify(report.visible)
        const reportDialog = child(page, "reportDialog")
        verify(tabTo(page, report), "Tab reaches Report")
        keyClick(Qt.Key_Space)
        tryCompare(reportDialog, "opened", true)
        compare(reportDialog.commentId, id)
        keyClick(Qt.Key_Escape)
        tryCompare(reportDialog, "visible", false)
    }

    function test_markupShownLiterally() {
        const markup = "<b>not bold</b> &amp; <a href=\"https://x.example\">link</a>"
        const id = dev.addComment(me, friend, markup)
        const page = openPage(0)
        const body = child(entryOf(page, id), "bodyText")
        compare(body.textFormat, TextEdit.PlainText)
        compare(body.text, markup)
        verify(body.readOnly)
        verify(body.selectByMouse)
    }

    // No "No comments yet." below the failure of the first page.
    function test_failedFirstPage() {
        const other = dev.addUser("Quiet", "QUIET#0008")
        dev.fail("GET", "/api/users/" + other + "/comments", 500, "Chosen failure")
        const page = openPage(other)
        compare(page.notice, "Chosen failure")
        verify(page.commentsFailedFirst, "failure of the first page noted")
        verify(child(page, "noticeText").visible, "notice shown")
        verify(!child(page, "noCommentsText").visible, "no empty-state line")
    }
}
