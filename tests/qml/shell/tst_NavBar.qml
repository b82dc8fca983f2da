import QtQuick
import QtTest
import QuarnsLauncher

// The navigation bar with a signed-in user of the devserver: the bell's count
// and popup, invitations, the update row, the account pill and its menu.
TestCase {
    id: testCase
    name: "NavBar"
    width: 1280
    height: 700
    visible: true
    when: windowShown

    readonly property string password: "secret-password"
    property int userSerial: 0
    property var user: null

    Component {
        id: barComponent
        NavBar {
            width: testCase.width
        }
    }

    // The messenger is not part of this version; the bar reads these two.
    Component {
        id: messengerDouble
        QtObject {
            property int unreadTotal: 0
            property bool hasLocalHistory: false
        }
    }

    // For signals of a bar made in the test; it goes with the bar.
    Component {
        id: barSpy
        SignalSpy {}
    }

    SignalSpy {
        id: loginSpy
        target: authService
        signalName: "loginSuccess"
    }

    SignalSpy {
        id: inboxSpy
        target: inboxService
        signalName: "changed"
    }

    SignalSpy {
        id: inviteSpy
        target: friendsService
        signalName: "invitesChanged"
    }

    SignalSpy {
        id: profileSpy
        target: profileService
        signalName: "openRequested"
    }

    SignalSpy {
        id: updateSpy
        target: autoUpdater
        signalName: "updateStatusChanged"
    }

    function init() {
        // Every warning fails the test, except the one Qt's HTTP server in the
        // in-process devserver prints when a client closes during a WebSocket
        // handshake (a sign-out right after a sign-in does that).
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        dev.clearOpenedUrls()
        profileSpy.clear()
    }

    function cleanup() {
        dev.refuseChannel(false)
        if (sessionManager.isLoggedIn) {
            authService.logout()
            tryVerify(() => !sessionManager.isLoggedIn, 5000)
        }
        qmlTest.setLanguage("en")
        qmlTest.setSystemLocale("C")
    }

    function signIn(name, friendId) {
        userSerial += 1
        const email = "bar" + userSerial + "@example.test"
        const id = dev.addAccount(email, password, name, friendId || "")
        loginSpy.clear()
        inboxSpy.clear()
        authService.login(email, password, false)
        loginSpy.wait(5000)
        tryVerify(() => wsClient.connected, 5000)
        // The inbox is fetched at sign-in; until its answer is in, that
        // answer could be taken for the one a later setInbox() waits for.
        tryVerify(() => inboxSpy.count > 0, 5000)
        user = { id: id, email: email }
        return user
    }

    function makeBar(properties) {
        const bar = createTemporaryObject(barComponent, testCase, properties || {})
        verify(bar)
        return bar
    }

    function setInbox(fields) {
        inboxSpy.clear()
        dev.setInbox(user.id, fields)
        inboxSpy.wait(5000)
    }

    function openPopup(bar) {
        const popup = findChild(bar, "noticePopup")
        if (!popup.opened) {
            mouseClick(findChild(bar, "bell"))
            tryVerify(() => popup.opened)
        }
        return popup
    }

    function rows(bar, repeaterName) {
        const repeater = findChild(bar, repeaterName)
        // Rows made by a change just now are placed when the layout is next
        // polished; a click before that would land where they are not.
        verify(waitForItemPolished(repeater.parent))
        verify(waitForItemPolished(repeater.parent.parent))
        const list = []
        for (let i = 0; i < repeater.count; ++i)
            list.push(repeater.itemAt(i))
        // And each row's own buttons, which its layout (or the row's inner
        // one) places.
        const placed = item => !isPolishScheduled(item)
                               && Array.from(item.children).every(child => !isPolishScheduled(child))
        tryVerify(() => list.every(placed), 5000, "rows placed")
        return list
    }

    function test_time_ago_data() {
        const second = 1000
        return [
            { tag: "now", ago: 0, expected: "just now" },
            { tag: "89 s", ago: 89, expected: "just now" },
            { tag: "future", ago: -600, expected: "just now" },
            { tag: "90 s", ago: 90, expected: "2 min ago" },
            { tag: "3599 s", ago: 3599, expected: "60 min ago" },
            { tag: "3600 s", ago: 3600, expected: "1 h ago" },
            { tag: "5400 s", ago: 5400, expected: "2 h ago" },
            { tag: "a day less a second", ago: 86399, expected: "24 h ago" },
            { tag: "missing", ago: null, expected: "" }
        ]
    }

    function test_time_ago(data) {
        const bar = makeBar()
        const when = data.ago === null ? undefined : new Date(Date.now() - data.ago * 1000)
        compare(bar.timeAgo(when), data.expected)
        compare(bar.timeAgo(new Date("not a date")), "")
        // The server's text form of a time reads as well.
        compare(bar.timeAgo(new Date(Date.now() - 600 * 1000).toISOString()), "10 min ago")
    }

    // Older than a day: the day in the interface language, whatever the
    // system's locale, and again after a switch (the bell's ticket rows).
    function test_time_ago_day_data() {
        return [
            { tag: "en on a German system", language: "en", system: "de_DE",
              day: "14 Dec 2025", other: "14.12.2025" },
            { tag: "de on an English system", language: "de", system: "en_US",
              day: "14.12.2025", other: "14 Dec 2025" }
        ]
    }

    function test_time_ago_day(data) {
        qmlTest.setSystemLocale(data.system)
        qmlTest.setLanguage(data.language)
        const bar = makeBar()
        const old = new Date(2025, 11, 14, 9, 30)
        compare(bar.timeAgo(old), data.day)
        compare(bar.timeAgo(old.getTime()), data.day)
        qmlTest.setLanguage(data.language === "de" ? "en" : "de")
        compare(bar.timeAgo(old), data.other)
    }

    function test_escape() {
        const bar = makeBar()
        compare(bar.esc("a<b>&c"), "a&lt;b&gt;&amp;c")
        compare(bar.esc("\"q\""), "\"q\"")
    }

    // The bell counts only what its popup shows: counts without their
    // address or support numbers without rows give no badge over an empty
    // popup.
    function test_count_matches_what_the_popup_shows() {
        signIn("Ava")
        const bar = makeBar()
        const bell = findChild(bar, "bell")
        setInbox({ support: 2, items: [], staff: 3, staffUrl: "", forum: 4, forumUrl: "",
                   comments: 0 })
        compare(inboxService.total, 9)
        compare(bar.noticeCount, 0)
        verify(!findChild(bell, "badge").visible)
        compare(bell.tip, "Notifications")
        const popup = openPopup(bar)
        verify(findChild(bar, "nothingNew").visible)
        verify(rows(bar, "countRows").every(row => !row.visible))

        const at = new Date(Date.now() - 125 * 1000).toISOString()
        setInbox({ support: 1, staffUrl: "https://support.quarns.net/panel", comments: 1,
                   items: [{ kind: "server", reference: "T-17", subject: "", server: "EU 1",
                             url: "https://support.quarns.net/t/17", at: at }] })
        compare(bar.noticeCount, 1 + 3 + 1)
        compare(bell.tip, "5 new")
        verify(findChild(bell, "badge").visible)
        verify(!findChild(bar, "nothingNew").visible)
        const counts = rows(bar, "countRows")
        verify(counts[0].visible)
        verify(!counts[1].visible)
        verify(counts[2].visible)
        compare(bar.countRows[0].text, "3 support tickets waiting in the panel")
        compare(bar.countRows[2].text, "1 new comment on your profile")
        let support = rows(bar, "supportRows")
        compare(support.length, 1)
        compare(findChild(support[0], "supportDetail").text,
                "Waiting for your server team · T-17 · EU 1 · 2 min ago")

        // A German line too long for the popup shortens the server's name
        // and what happened, never the ticket's number or the date.
        verify(qmlTest.setLanguage("de"))
        const old = new Date(Date.now() - 20 * 86400 * 1000)
        const day = Dates.day(old)
        verify(/^\d\d\.\d\d\.\d{4}$/.test(day), day)
        setInbox({ support: 1, staffUrl: "https://support.quarns.net/panel", comments: 1,
                   items: [{ kind: "ticket", reference: "SUP-2024-000018", subject: "",
                             server: "Survival Europa Hauptserver 2", url: "https://support.quarns.net/t/18",
                             at: old.toISOString() }] })
        const detail = findChild(rows(bar, "supportRows")[0], "supportDetail")
        const when = findChild(detail, "supportWhen")
        const ticket = findChild(detail, "supportTicket")
        compare(when.text, " · " + day)
        verify(detail.text.endsWith(day), detail.text)
        compare(ticket.text, " · SUP-2024-000018")
        // The shortened start leaves the ticket and the date whole at the end
        // of the line.
        tryVerify(() => when.x > 0 && when.x + when.implicitWidth <= detail.width + 0.5, 5000,
                  "date at " + when.x + " of " + detail.width)
        verify(!ticket.truncated, "the ticket's number is whole")
        verify(ticket.x + ticket.width <= when.x + 0.5)
        verify(findChild(detail, "supportHead").x + findChild(detail, "supportHead").width <= ticket.x + 0.5)
        verify(qmlTest.setLanguage("en"))
        setInbox({ support: 1, staffUrl: "https://support.quarns.net/panel", comments: 1,
                   items: [{ kind: "server", reference: "T-17", subject: "", server: "EU 1",
                             url: "https://support.quarns.net/t/17", at: at }] })
        support = rows(bar, "supportRows")

        // A support row opens its ticket through the link gate and closes
        // the popup; the comment row opens the own profile.
        mouseClick(support[0])
        tryVerify(() => !popup.visible)
        compare(dev.openedUrls(), ["https://support.quarns.net/t/17"])
        openPopup(bar)
        const comments = createTemporaryObject(barSpy, testCase,
                                               { target: bar, signalName: "ownCommentsRequested" })
        mouseClick(rows(bar, "countRows")[2])
        compare(profileSpy.count, 1)
        compare(profileSpy.signalArguments[0][0], 0)
        // At its comments.
        compare(comments.count, 1)
    }

    // The bell is as wide as its lines need, from 340 up to its limit: in
    // German "Neue Antwort auf dein Ticket" and the counts are whole.
    function test_bell_fits_german_lines() {
        signIn("Berta")
        const bar = makeBar()
        const popup = openPopup(bar)
        compare(popup.width, 340)
        verify(qmlTest.setLanguage("de"))
        const at = new Date(Date.now() - 125 * 1000).toISOString()
        setInbox({ support: 1, staff: 12, staffUrl: "https://support.quarns.net/panel",
                   forum: 3, forumUrl: "https://forum.quarns.net/inbox", comments: 15,
                   items: [{ kind: "ticket", reference: "SUP-2024-000018", subject: "",
                             server: "EU 1", url: "https://support.quarns.net/t/18", at: at }] })
        const detail = findChild(rows(bar, "supportRows")[0], "supportDetail")
        const head = findChild(detail, "supportHead")
        compare(head.text, "Neue Antwort auf dein Ticket")
        tryVerify(() => popup.width > 340, 5000, "the bell grew: " + popup.width)
        verify(popup.width <= popup.maxWidth)
        verify(waitForItemPolished(popup.contentItem))
        verify(!head.truncated, "cut in " + popup.width)
        verify(!findChild(detail, "supportTicket").truncated)
        verify(!findChild(detail, "supportServer").truncated)
        const when = findChild(detail, "supportWhen")
        verify(when.x + when.implicitWidth <= detail.width + 0.5)
        let counted = 0
        for (const row of rows(bar, "countRows")) {
            if (!row.visible)
                continue
            const line = findChild(row, "countText")
            verify(!line.truncated, line.text + " is cut in " + popup.width)
            counted += 1
        }
        verify(counted > 0)
    }

    // The bell's rows are swapped while it is open and its width follows
    // the widest of them: each swap lets go of the old rows while the bell
    // takes its new width, which must lay out only the rows that stay.
    function test_rows_swapped_while_the_bell_resizes() {
        signIn("Cleo")
        const bar = makeBar()
        const popup = openPopup(bar)
        const at = new Date(Date.now() - 125 * 1000).toISOString()
        const widths = []
        for (let round = 0; round < 12; ++round) {
            const wide = round % 2 === 1
            const items = []
            for (let i = 0; i <= round % 3; ++i)
                items.push({ kind: "server", reference: "T-" + round + i, subject: "",
                             server: wide ? "Survival Europe Main Server " + "#".repeat(20 + round) : "EU",
                             url: "https://support.quarns.net/t/" + round, at: at })
            setInbox({ support: items.length, staff: wide ? 12 : 0, comments: round,
                       staffUrl: "https://support.quarns.net/panel", items: items })
            compare(rows(bar, "supportRows").length, items.length)
            widths.push(popup.width)
        }
        // It grew and shrank with the rows.
        verify(Math.max(...widths) > Math.min(...widths) + 100, widths.join(", "))
    }

    // Incoming requests are listed and counted, outgoing ones never.
    function test_friend_requests() {
        const me = signIn("Hal")
        const asker = dev.addAccount("asker" + me.id + "@example.test", password, "<i>Ivy</i>", "")
        const asked = dev.addAccount("asked" + me.id + "@example.test", password, "Jay", "")
        dev.addFriendship(asker, me.id, false)
        dev.addFriendship(me.id, asked, false)
        friendsService.fetchFriends()
        tryCompare(friendsService, "incomingCount", 1, 5000)
        tryCompare(friendsService, "pendingCount", 2, 5000)
        const bar = makeBar()
        compare(bar.noticeCount, 1)
        openPopup(bar)
        const requests = rows(bar, "requestRows").filter(row => row.visible)
        compare(requests.length, 1)
        const text = findChild(requests[0], "requestText").text
        verify(text.indexOf("&lt;i&gt;Ivy&lt;/i&gt;") > 0)
        mouseClick(findChild(requests[0], "acceptRequest"))
        tryCompare(friendsService, "incomingCount", 0, 5000)
        verify(findChild(bar, "noticePopup").opened)
        compare(bar.noticeCount, 0)
    }

    function test_bell_toggles_popup() {
        signIn("Ben")
        const bar = makeBar()
        const bell = findChild(bar, "bell")
        const popup = findChild(bar, "noticePopup")
        mouseClick(bell)
        tryVerify(() => popup.opened)
        verify(bell.checked)
        mouseClick(bell)
        tryVerify(() => !popup.visible)
        mouseClick(bell)
        tryVerify(() => popup.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup.visible)
    }

    function test_invitations() {
        signIn("Cora")
        const bar = makeBar()
        const games = createTemporaryObject(barSpy, testCase, { target: bar, signalName: "gameRequested" })
        inviteSpy.clear()
        dev.sendInvite(user.id, 501, "Muted <b>Max</b>", "game", "Space Race", 5, true)
        inviteSpy.wait(5000)
        dev.sendInvite(user.id, 502, "Kim", "server", "EU 1", 0)
        inviteSpy.wait(5000)
        dev.sendInvite(user.id, 503, "Lou", "game", "Deep Dive", 7)
        inviteSpy.wait(5000)
        // Muted invitations are listed but not counted.
        compare(bar.noticeCount, 2)
        const popup = openPopup(bar)
        let list = rows(bar, "inviteRows")
        compare(list.length, 3)
        const mutedText = findChild(list[2], "inviteText")
        verify(mutedText.text.indexOf("  (muted)") > 0)
        // The name is escaped: its tag shows as text, not as markup.
        verify(mutedText.text.indexOf("Muted &lt;b&gt;Max&lt;/b&gt;") > 0)
        verify(Qt.colorEqual(mutedText.color, Theme.textMuted))
        // When it came, as an age like the tickets', not a bare clock time.
        verify(mutedText.text.endsWith("  · just now"), mutedText.text)
        const earlier = Object.assign({}, friendsService.invites[2])
        compare(findChild(list[2], "inviteText").text.indexOf(earlier.at), -1)
        compare(findChild(list[0], "inviteAction").text, "Play")
        compare(findChild(list[1], "inviteAction").text, "Join")

        // Dismiss removes only its row and keeps the popup open.
        mouseClick(findChild(list[0], "inviteDismiss"))
        list = rows(bar, "inviteRows")
        compare(list.length, 2)
        verify(popup.opened)
        compare(friendsService.invites[0].from_username, "Kim")

        // Join opens the connect link through the link gate.
        mouseClick(findChild(list[0], "inviteAction"))
        tryVerify(() => !popup.visible)
        compare(dev.openedUrls(), ["steam://connect/127.0.0.1:27015"])
        compare(friendsService.invites.length, 1)

        // Only a muted one left: nothing counted, but not "nothing new".
        compare(bar.noticeCount, 0)
        openPopup(bar)
        verify(!findChild(bar, "nothingNew").visible)

        // Play asks the window for the game's page.
        mouseClick(findChild(rows(bar, "inviteRows")[0], "inviteAction"))
        tryVerify(() => !popup.visible)
        compare(games.count, 1)
        compare(games.signalArguments[0][0], 5)
        compare(friendsService.invites.length, 0)
        openPopup(bar)
        verify(findChild(bar, "nothingNew").visible)
    }

    // Join on a server invite whose link no program opens keeps the invite
    // and says why, as the server page does; once a program is there, Join
    // opens it and the invite goes.
    function test_server_invite_without_a_program() {
        signIn("Olga")
        const bar = makeBar()
        inviteSpy.clear()
        dev.sendInvite(user.id, 505, "Kim", "server", "EU 1", 0)
        inviteSpy.wait(5000)
        const popup = openPopup(bar)
        dev.setSchemeHandled("steam", false)
        try {
            mouseClick(findChild(rows(bar, "inviteRows")[0], "inviteAction"))
            verify(popup.opened)
            compare(friendsService.invites.length, 1)
            compare(dev.openedUrls(), [])
            const problem = findChild(rows(bar, "inviteRows")[0], "inviteProblem")
            verify(problem.visible)
            compare(problem.text, "No program found for \"steam\". Is the game or TeamSpeak installed?")
            // A further invite leaves it said; the row that failed keeps it.
            inviteSpy.clear()
            dev.sendInvite(user.id, 506, "Lou", "game", "Deep Dive", 7)
            inviteSpy.wait(5000)
            const list = rows(bar, "inviteRows")
            compare(list.length, 2)
            verify(!findChild(list[0], "inviteProblem").visible)
            verify(findChild(list[1], "inviteProblem").visible)
        } finally {
            dev.setSchemeHandled("steam", true)
        }
        mouseClick(findChild(rows(bar, "inviteRows")[1], "inviteAction"))
        tryVerify(() => !popup.visible)
        compare(dev.openedUrls(), ["steam://connect/127.0.0.1:27015"])
        compare(friendsService.invites.length, 1)
        compare(friendsService.invites[0].from_username, "Lou")
    }

    // The rows' ages move on while the popup stays open.
    function test_bell_times_move_on() {
        signIn("Tim")
        const bar = makeBar({ clockInterval: 50 })
        inviteSpy.clear()
        dev.sendInvite(user.id, 507, "Kim", "game", "Space Race", 5)
        inviteSpy.wait(5000)
        openPopup(bar)
        const text = () => findChild(rows(bar, "inviteRows")[0], "inviteText").text
        verify(text().endsWith("  · just now"), text())
        bar.clock = () => Date.now() + 18 * 60000
        tryVerify(() => text().endsWith("  · 18 min ago"), 5000, text())
    }

    // Names and titles stand in the text as they are: a sender whose name
    // holds "%2" or "%1" keeps it, and nothing takes the title's place.
    function test_invitation_text_keeps_names() {
        signIn("Nia")
        const bar = makeBar()
        inviteSpy.clear()
        dev.sendInvite(user.id, 504, "%2 & %1", "game", "Deep %1 Dive", 7)
        inviteSpy.wait(5000)
        openPopup(bar)
        const text = findChild(rows(bar, "inviteRows")[0], "inviteText").text
        verify(text.startsWith("<a href=\"profil\"><b>\u2068%2 &amp; %1\u2069</b></a> invites you to \u2068Deep %1 Dive\u2069  · "),
               text)
    }

    // A hostile peer's invite: the bell shows one clean line of name and a
    // bounded title, whatever control characters, right-to-left overrides,
    // line breaks or length they came with.
    function test_invitation_of_a_hostile_peer() {
        signIn("Hal")
        const bar = makeBar()
        inviteSpy.clear()
        dev.sendInvite(user.id, 505, "Kim\u001b[2J\u202eevil\nline", "game", "T".repeat(600000) + "\u2066", 7)
        inviteSpy.wait(5000)
        openPopup(bar)
        const text = findChild(rows(bar, "inviteRows")[0], "inviteText").text
        verify(text.startsWith("<a href=\"profil\"><b>\u2068Kim[2Jevil line\u2069</b></a> invites you to "
                               + "\u2068" + "T".repeat(199) + "\u2026\u2069  · "), text.slice(0, 300))
    }

    function test_update_row() {
        signIn("Dana")
        const bar = makeBar()
        dev.offerLauncherUpdate("9.1.0", false)
        updateSpy.clear()
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateAvailable, 5000)
        verify(bar.updateKnown)
        compare(bar.noticeCount, 1)
        openPopup(bar)
        compare(findChild(bar, "updateText").text, "Launcher update 9.1.0 is available")
        const button = findChild(bar, "updateButton")
        compare(button.text, "Install")
        // The digest does not match: the state turns "error" and Install
        // stays for another try.
        mouseClick(button)
        tryCompare(autoUpdater, "updateState", "error", 5000)
        compare(button.text, "Install")
        verify(button.enabled)

        dev.offerLauncherUpdate(appConfig.launcherVersion, false)
        autoUpdater.checkForUpdate()
        tryVerify(() => !autoUpdater.updateAvailable && autoUpdater.updateState === "idle", 5000)
        verify(!bar.updateKnown)
    }

    Component {
        id: updaterDouble
        QtObject {
            property var working: []
            function workingGameIds() { return working }
        }
    }

    // "Restart" in the update row says first what the restart stops while
    // a game installs; Cancel keeps the installer waiting.
    function test_update_row_restart_asks_while_work_runs() {
        signIn("Dora")
        const bar = makeBar()
        dev.offerLauncherUpdate("9.1.1", true)
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateAvailable, 5000)
        autoUpdater.downloadAndInstall()
        tryCompare(autoUpdater, "updateState", "ready", 5000)
        openPopup(bar)
        const button = findChild(bar, "updateButton")
        compare(button.text, "Restart")
        const confirm = bar.restartConfirm
        confirm.updater = createTemporaryObject(updaterDouble, testCase, { working: [2] })
        confirm.games = null
        mouseClick(button)
        tryVerify(() => confirm.opened)
        verify(confirm.text.indexOf("What is being updated or checked stops") >= 0, confirm.text)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !confirm.visible)
        compare(autoUpdater.updateState, "ready")

        // Back to nothing on offer: the installer goes, then a check.
        dev.removeDownloadedInstaller("9.1.1")
        autoUpdater.installAndRestart()
        tryCompare(autoUpdater, "updateState", "error", 5000)
        dev.offerLauncherUpdate(appConfig.launcherVersion, false)
        autoUpdater.checkForUpdate()
        tryVerify(() => !autoUpdater.updateAvailable && autoUpdater.updateState === "idle", 5000)
    }

    function test_account_pill_without_friend_id() {
        signIn("Eve")
        const bar = makeBar()
        const pill = findChild(bar, "accountArea")
        verify(!findChild(bar, "pillFriendId").visible)
        mouseClick(pill)
        const menu = findChild(bar, "accountMenu")
        tryVerify(() => menu.opened)
        verify(!findChild(bar, "copyFriendIdEntry").visible)
        verify(!findChild(bar, "forumProfileEntry").visible)
        compare(findChild(bar, "menuFriendId").text, "")
        compare(findChild(bar, "menuConnection").text, "Online")
        verify(Qt.colorEqual(findChild(bar, "menuConnection").color, Theme.online))
        // A second click on the pill closes it.
        mouseClick(pill)
        tryVerify(() => !menu.visible)
        // Return opens it, also when it is open already.
        pill.forceActiveFocus()
        verify(findChild(bar, "focusRing").visible)
        keyClick(Qt.Key_Return)
        tryVerify(() => menu.opened)
        keyClick(Qt.Key_Space)
        verify(menu.opened)

        mouseClick(findChild(bar, "myProfileEntry"))
        tryVerify(() => !menu.visible)
        compare(profileSpy.count, 1)
    }

    // The connection drops: the open menu's header turns to "Offline" in
    // the muted colour and the pill says it is reconnecting; when the
    // channel is back, "Online" again.
    function test_account_menu_follows_the_connection() {
        signIn("Ida", "Ida#0007")
        const bar = makeBar()
        const pill = findChild(bar, "accountArea")
        const menu = findChild(bar, "accountMenu")
        const state = findChild(bar, "menuConnection")
        const reconnecting = findChild(bar, "pillReconnecting")
        mouseClick(pill)
        tryVerify(() => menu.opened)
        compare(state.text, "Online")
        verify(Qt.colorEqual(state.color, Theme.online))
        verify(!reconnecting.visible)
        verify(findChild(bar, "pillFriendId").visible)

        dev.refuseChannel(true)
        dev.dropChannel()
        tryVerify(() => state.text === "Offline", 5000)
        verify(Qt.colorEqual(state.color, Theme.textMuted))
        verify(menu.opened)
        tryVerify(() => reconnecting.visible, 5000)
        compare(reconnecting.text, "Offline – reconnecting…")
        verify(!findChild(bar, "pillFriendId").visible)
        verify(qmlTest.setLanguage("de"))
        compare(reconnecting.text, "Offline – verbinde neu…")
        verify(qmlTest.setLanguage("en"))

        dev.refuseChannel(false)
        // The network is back: the channel tries at once.
        wsClient.networkCameBack()
        tryVerify(() => state.text === "Online", 10000)
        verify(Qt.colorEqual(state.color, Theme.online))
        verify(!reconnecting.visible)
        verify(findChild(bar, "pillFriendId").visible)
    }

    // The pill and its menu show the user's own picture where the server
    // serves it itself, as every other view does, not the initial.
    function test_account_pill_shows_the_picture() {
        userSerial += 1
        const email = "pictured" + userSerial + "@example.test"
        const id = dev.addAccount(email, password, "Pictured")
        const address = dev.setAvatar(id)
        verify(address.startsWith("http://127.0.0.1:"), address)
        loginSpy.clear()
        authService.login(email, password, false)
        loginSpy.wait(5000)
        user = { id: id, email: email }
        compare(sessionManager.avatarUrl, address)
        const bar = makeBar()
        const avatar = findChild(bar, "pillAvatar")
        tryVerify(() => avatar.hasOwnPicture, 5000, "the pill shows the picture")
        mouseClick(findChild(bar, "accountArea"))
        const menu = findChild(bar, "accountMenu")
        tryVerify(() => menu.opened)
        tryVerify(() => findChild(bar, "menuAvatar").hasOwnPicture, 5000, "so does the menu")
        menu.close()
    }

    function test_account_menu_links_and_copy() {
        signIn("Finn", "Finn#0042")
        const bar = makeBar()
        const copies = createTemporaryObject(barSpy, testCase, { target: bar, signalName: "copyRequested" })
        const pill = findChild(bar, "accountArea")
        const menu = findChild(bar, "accountMenu")
        verify(findChild(bar, "pillFriendId").visible)
        for (const name of ["forumProfileEntry", "manageAccountEntry", "copyFriendIdEntry"]) {
            mouseClick(pill)
            tryVerify(() => menu.opened)
            mouseClick(findChild(bar, name))
            tryVerify(() => !menu.visible)
        }
        compare(dev.openedUrls(), [Links.forum + "/u/Finn0042", Links.account])
        compare(copies.count, 1)
        compare(copies.signalArguments[0][0], "Finn#0042")
    }

    function test_log_out_asks_only_with_chat_history() {
        signIn("Gus")
        const messenger = createTemporaryObject(messengerDouble, testCase, { hasLocalHistory: true })
        const bar = makeBar({ messenger: messenger })
        const pill = findChild(bar, "accountArea")
        const menu = findChild(bar, "accountMenu")
        const confirm = findChild(bar, "logoutConfirm")
        mouseClick(pill)
        tryVerify(() => menu.opened)
        mouseClick(findChild(bar, "logOutEntry"))
        tryVerify(() => confirm.opened)
        verify(sessionManager.isLoggedIn)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !confirm.visible)
        verify(sessionManager.isLoggedIn)

        messenger.hasLocalHistory = false
        mouseClick(pill)
        tryVerify(() => menu.opened)
        mouseClick(findChild(bar, "logOutEntry"))
        tryVerify(() => !sessionManager.isLoggedIn, 5000)
        verify(!confirm.visible)
    }

    function test_friends_button_tip_data() {
        return [
            { tag: "en none", language: "en", unread: 0, tip: "Friends list (Ctrl+F)" },
            { tag: "en one", language: "en", unread: 1, tip: "Friends list (Ctrl+F) - 1 unread message" },
            { tag: "en many", language: "en", unread: 12, tip: "Friends list (Ctrl+F) - 12 unread messages" },
            { tag: "de one", language: "de", unread: 1, tip: "Freundesliste (Strg+F) – 1 ungelesene Nachricht" },
            { tag: "de many", language: "de", unread: 2, tip: "Freundesliste (Strg+F) – 2 ungelesene Nachrichten" }
        ]
    }

    function test_friends_button_tip(data) {
        verify(qmlTest.setLanguage(data.language))
        const messenger = createTemporaryObject(messengerDouble, testCase, { unreadTotal: data.unread })
        const bar = makeBar({ messenger: messenger })
        const button = findChild(bar, "friendsButton")
        compare(button.tip, data.tip)
        compare(findChild(button, "badge").visible, data.unread > 0)
    }

    // Too narrow for every tab even at the smallest size: the last ones are
    // chosen from the "»" menu, with the mouse as with the keyboard.
    function test_tabs_beyond_the_strip() {
        const bar = makeBar()
        bar.width = 560
        const requested = []
        bar.tabRequested.connect(key => requested.push(key))
        const more = findChild(bar, "moreTabs")
        tryVerify(() => more.visible)
        verify(!findChild(bar, "tab_community").visible)
        verify(findChild(bar, "tab_shop").visible)
        const menu = findChild(bar, "moreTabsMenu")
        mouseClick(more)
        tryVerify(() => menu.opened)
        const last = menu.itemAt(menu.count - 1)
        compare(last.text, "COMMUNITY")
        // The menu lays out its rows after it opened.
        tryVerify(() => last.y > 0)
        mouseClick(last)
        tryVerify(() => !menu.visible)
        compare(requested, ["community"])
        // The menu shows that the current tab is one of its own.
        bar.currentTab = "community"
        compare(more.color, Theme.accent)

        more.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(() => menu.opened)
        for (let i = 0; i < menu.count; ++i)
            keyClick(Qt.Key_Down)
        verify(menu.itemAt(menu.count - 1).highlighted)
        keyClick(Qt.Key_Return)
        tryVerify(() => !menu.visible)
        compare(requested, ["community", "community"])

        // Wide enough: no menu.
        bar.width = 1400
        tryVerify(() => !more.visible)
        verify(findChild(bar, "tab_community").visible)
    }

    function test_german_tabs() {
        verify(qmlTest.setLanguage("de"))
        const bar = makeBar()
        compare(bar.tabList.map(t => t.label),
                ["SHOP", "BIBLIOTHEK", "SERVER", "NEWS", "FREUNDE", "COMMUNITY"])
        compare(findChild(bar, "backButton").tip, "Zurück (Alt+Links)")
    }
}
