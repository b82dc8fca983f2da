import QtQuick
import QtTest
import QuarnsLauncher

// The profile card, the friend menu and the confirmations against the real
// friends and games services and the devserver: presence in the row and on
// the card, the card from the notification bell, the card's own failures,
// and invites that reach another player's launcher.
TestCase {
    id: testCase
    name: "FriendDialogs"
    width: 1280
    height: 800
    visible: true
    when: windowShown

    property int serial: 0

    Component {
        id: viewComponent
        FriendsView {
            width: 600
            height: 800
        }
    }

    Component {
        id: barComponent
        NavBar {
            width: testCase.width
        }
    }

    SignalSpy {
        id: profileSpy
        target: profileService
        signalName: "profileLoaded"
    }

    SignalSpy {
        id: pageFailedSpy
        target: profileService
        signalName: "profileFailed"
    }

    SignalSpy {
        id: listSpy
        target: friendsService
        signalName: "presenceChanged"
    }

    // Every account owns every game of the catalogue, and the games service
    // keeps what it loaded once: the games and servers exist before any test.
    function initTestCase() {
        dev.addGame(41, "Quarns Arena")
        dev.addGame(51, "Quarns Survival")
        dev.addServer("eu-7", "Quarns EU 7")
    }

    function init() {
        dev.reset()
        friendsService.clear()
        listSpy.clear()
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function signInFresh(name) {
        ++serial
        const id = dev.addUser(name, name.toUpperCase() + "#" + (3000 + serial))
        dev.signIn(id)
        return id
    }

    function addPlayer(name) {
        ++serial
        return dev.addUser(name, name.toUpperCase() + "#" + (4000 + serial))
    }

    function openView() {
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view)
        tryVerify(() => listSpy.count > 0, 5000, "friends list loaded")
        return view
    }

    function sameColor(actual, expected, what) {
        verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
    }

    // The card's rows and buttons are placed by layouts at the next polish;
    // a click before that may land on another button.
    function settled(card) {
        tryVerify(() => !isPolishScheduled(card.contentItem)
                        && !isPolishScheduled(child(card.contentItem, "actions")))
    }

    function openCard(dialogs, userId) {
        const card = dialogs.profileCard
        dialogs.showProfile(userId)
        tryCompare(card, "opened", true)
        tryCompare(card, "loading", false)
        settled(card)
        return card
    }

    function openSubMenu(menu, name) {
        const sub = child(menu, name)
        sub.open()
        tryCompare(sub, "opened", true)
        return sub
    }

    // A card opened for one player and then for another: the first one's
    // reply, late, changes nothing, whether it comes before or after the
    // second's, and a failure of the first is not shown either.
    function test_lateCardOfAnEarlierPlayer_data() {
        return [
            { tag: "late reply after the second", firstFails: false, firstLast: true },
            { tag: "late reply before the second", firstFails: false, firstLast: false },
            { tag: "late failure", firstFails: true, firstLast: true },
        ]
    }

    function test_lateCardOfAnEarlierPlayer(data) {
        const me = signInFresh("Viewer")
        // A player the server does not know answers with a failure.
        const first = data.firstFails ? 987654 : addPlayer("Earlier")
        const second = addPlayer("Later")
        if (!data.firstFails)
            dev.addFriendship(first, me, true)
        const view = openView()
        const card = view.dialogs.profileCard
        const firstPath = "/api/users/" + first + "/card"
        const secondPath = "/api/users/" + second + "/card"
        dev.hold("GET", firstPath)
        dev.hold("GET", secondPath)
        view.dialogs.showProfile(first)
        tryCompare(card, "opened", true)
        tryVerify(() => dev.heldCount("GET", firstPath) === 1, 5000)
        view.dialogs.showProfile(second)
        compare(card.userId, second)
        verify(card.loading)
        tryVerify(() => dev.heldCount("GET", secondPath) === 1, 5000)

        if (!data.firstLast)
            dev.release("GET", firstPath)
        wait(100)
        verify(card.loading, "still waiting for the second")
        compare(card.errorText, "")
        dev.release("GET", secondPath)
        tryCompare(card, "loading", false)
        compare(child(card.contentItem, "nameText").text, "Later")
        if (data.firstLast) {
            dev.release("GET", firstPath)
            wait(200)
        }
        compare(card.userId, second)
        compare(card.card.username, "Later")
        compare(child(card.contentItem, "nameText").text, "Later")
        compare(card.errorText, "")
        verify(!child(card.contentItem, "errorLine").visible)
        // The stranger's card: no friend buttons of the earlier friend.
        verify(!child(card.contentItem, "removeButton").visible)
        card.close()
        dev.clearOverrides()
    }

    // A card opened while the launcher is cut off from the server says what
    // the profile page says then, in either language.
    function test_cardWhileCutOff_data() {
        return [
            { tag: "English", language: "en" },
            { tag: "German", language: "de" },
        ]
    }

    function test_cardWhileCutOff(data) {
        const me = signInFresh("Cut")
        const pal = addPlayer("Pal")
        dev.addFriendship(pal, me, true)
        const view = openView()
        dev.dropRequests("GET", "/api/users/" + pal + "/*")
        verify(qmlTest.setLanguage(data.language))
        try {
            pageFailedSpy.clear()
            profileService.loadProfile(pal)
            pageFailedSpy.wait(10000)
            const pageText = pageFailedSpy.signalArguments[0][1]
            verify(pageText !== "")

            const card = view.dialogs.profileCard
            view.dialogs.showProfile(pal)
            tryCompare(card, "opened", true)
            tryCompare(card, "loading", false, 10000)
            compare(card.errorText, pageText)
            const errorLine = child(card.contentItem, "errorLine")
            verify(errorLine.visible)
            compare(errorLine.text, pageText)
            if (data.language === "en")
                compare(pageText, "The server is not reachable right now.")
            else
                verify(pageText !== "The server is not reachable right now.", "translated")
            card.close()
            tryCompare(card, "opened", false)
        } finally {
            qmlTest.setLanguage("en")
            dev.clearOverrides()
        }
    }

    // Presence in the row and on the card, one rule for both: a friend in a
    // game the server does not name is in a game, never offline.
    function test_presence_data() {
        return [
            { tag: "online", status: "online", game: "",
              row: "Online", rowColor: Theme.textSecondary, card: "Online", cardColor: Theme.online,
              dot: Theme.online },
            { tag: "in a named game", status: "in_game", game: "Quarns Arena",
              row: "Playing Quarns Arena", rowColor: Theme.textSecondary,
              card: "Playing Quarns Arena", cardColor: Theme.inGame, dot: Theme.inGame },
            { tag: "in a game without a name", status: "in_game", game: "",
              row: "In game", rowColor: Theme.inGame, card: "In game", cardColor: Theme.inGame,
              dot: Theme.inGame },
            { tag: "offline", status: "offline", game: "",
              row: "Offline", rowColor: Theme.textMuted, card: "Offline", cardColor: Theme.textMuted,
              dot: Theme.offline },
        ]
    }

    function test_presence(data) {
        const me = signInFresh("Presence")
        const friend = addPlayer("Pal")
        dev.addFriendship(friend, me, true)
        dev.setPresence(friend, data.status, data.game)
        const view = openView()
        const row = child(view, "friend-" + friend)
        compare(child(row, "statusLine").text, data.row)
        sameColor(child(row, "statusLine").color, data.rowColor, "row")
        sameColor(child(row, "presenceDot").color, data.dot, "dot")

        const card = openCard(view.dialogs, friend)
        compare(card.relationship, "friend")
        compare(child(card.contentItem, "presenceLine").text, data.card)
        sameColor(child(card.contentItem, "presenceLine").color, data.cardColor, "card")
        compare(child(card.contentItem, "inviteButton").enabled, data.status !== "offline")
        card.close()
    }

    // Cut off from the channel, the card says the friend's presence is
    // unknown (in both languages) and offers no invite, whatever the card's
    // answer said; once the channel is back the card's presence counts again.
    function test_presenceUnknownOnTheCard() {
        const me = signInFresh("Cut")
        const friend = addPlayer("Gamer")
        dev.addFriendship(friend, me, true)
        dev.setPresence(friend, "in_game", "Arena")
        const view = openView()
        const card = openCard(view.dialogs, friend)
        const line = child(card.contentItem, "presenceLine")
        compare(line.text, "Playing Arena")
        try {
            friendsService.setPresenceLive(false)
            compare(line.text, "Status unknown")
            sameColor(line.color, Theme.textMuted, "unknown")
            verify(!child(card.contentItem, "inviteButton").enabled)
            verify(qmlTest.setLanguage("de"))
            compare(line.text, "Status unbekannt")
            verify(qmlTest.setLanguage("en"))
            // A card loaded while cut off says the same.
            card.close()
            const again = openCard(view.dialogs, friend)
            compare(child(again.contentItem, "presenceLine").text, "Status unknown")
            again.close()

            // The row's menu says why it invites nobody: not that the
            // friend is offline.
            const row = child(view, "friend-" + friend)
            compare(child(row, "statusLine").text, "Status unknown")
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            const menu = view.dialogs.friendMenu
            tryCompare(menu, "opened", true)
            verify(!menu.online)
            openSubMenu(menu, "gamesMenu")
            compare(child(menu, "gamesOfflineNote").text, "Gamer: status unknown")
            compare(child(menu, "serversOfflineNote").text, "Gamer: status unknown")
            verify(qmlTest.setLanguage("de"))
            compare(child(menu, "gamesOfflineNote").text, "Gamer: Status unbekannt")
            verify(qmlTest.setLanguage("en"))
            menu.close()
            tryCompare(menu, "visible", false)
        } finally {
            qmlTest.setLanguage("en")
            friendsService.setPresenceLive(true)
        }
        compare(line.text, "Playing Arena")
        verify(child(card.contentItem, "inviteButton").enabled)
    }

    // The bell's names open the card through its own FriendDialogs; the card
    // waits for the answer to Accept: a refusal shows on the card, a success
    // closes it.
    function test_acceptFromTheBell_data() {
        return [
            { tag: "refused", fail: true, error: "This request is no longer open." },
            { tag: "accepted", fail: false },
        ]
    }

    function test_acceptFromTheBell(data) {
        const me = signInFresh("Bell")
        const requester = addPlayer("Asker")
        dev.addFriendship(requester, me, false)
        const bar = createTemporaryObject(barComponent, testCase)
        friendsService.fetchFriends()
        tryVerify(() => listSpy.count > 0)
        const popup = child(bar, "noticePopup")
        mouseClick(child(bar, "bell"))
        tryVerify(() => popup.opened)
        const requests = child(bar, "requestRows")
        tryCompare(requests, "count", 1)
        const requestText = child(requests.itemAt(0), "requestText")
        requestText.linkActivated("profil")
        tryVerify(() => !popup.opened)

        const dialogs = child(bar, "friendDialogs")
        const card = dialogs.profileCard
        tryCompare(card, "opened", true)
        tryCompare(card, "loading", false)
        settled(card)
        compare(card.relationship, "incoming")
        compare(child(card.contentItem, "relationLine").text, "Sent you a friend request")

        if (data.fail)
            dev.failFriendAction("accept", 409, data.error)
        else
            dev.hold("POST", "/api/friends/accept")
        const accept = child(card.contentItem, "acceptButton")
        mouseClick(accept)
        if (data.fail) {
            tryCompare(child(card.contentItem, "errorLine"), "text", data.error)
            verify(card.opened, "still open after a refusal")
            verify(!card.busy)
            verify(accept.enabled, "ready to try again")
            card.close()
            return
        }
        tryVerify(() => dev.heldCount("POST", "/api/friends/accept") === 1)
        verify(card.opened, "open while the server has not answered")
        verify(card.busy)
        verify(!accept.enabled)
        verify(!child(card.contentItem, "declineButton").enabled)
        dev.release("POST", "/api/friends/accept")
        tryCompare(card, "opened", false)
        compare(child(card.contentItem, "errorLine").text, "")
    }

    // Failures of the card's own actions and of its own menu's invite and
    // mute show on the card; Cancel request and Unblock close it on success.
    // The card's days in the interface language whatever the system's
    // locale, and again at once after a switch.
    function test_cardDates_data() {
        return [
            { tag: "en on a German system", language: "en", system: "de_DE" },
            { tag: "de on an English system", language: "de", system: "en_US" }
        ]
    }

    function longDay(iso, language) {
        const d = new Date(iso)
        const months = language === "de"
                ? ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August",
                   "September", "Oktober", "November", "Dezember"]
                : ["January", "February", "March", "April", "May", "June", "July", "August",
                   "September", "October", "November", "December"]
        return d.getDate() + (language === "de" ? ". " : " ") + months[d.getMonth()] + " "
                + d.getFullYear()
    }

    function test_cardDates(data) {
        qmlTest.setSystemLocale(data.system)
        qmlTest.setLanguage(data.language)
        try {
            const me = signInFresh("Dates")
            const other = addPlayer("Dated")
            dev.addFriendship(other, me, true)
            // A player is a community member once their profile was shown.
            profileSpy.clear()
            profileService.loadProfile(other)
            tryCompare(profileSpy, "count", 1)
            const view = openView()
            const card = openCard(view.dialogs, other)
            const member = card.card.member_since
            const friends = card.card.friends_since
            verify(!isNaN(new Date(member).getTime()), member)
            verify(!isNaN(new Date(friends).getTime()), friends)
            compare(child(card.contentItem, "memberSinceValue").text, longDay(member, data.language))
            compare(child(card.contentItem, "friendsSinceValue").text, longDay(friends, data.language))
            const switched = data.language === "de" ? "en" : "de"
            qmlTest.setLanguage(switched)
            compare(child(card.contentItem, "memberSinceValue").text, longDay(member, switched))
            card.close()
        } finally {
            qmlTest.setLanguage("en")
            qmlTest.setSystemLocale("C")
        }
    }

    function test_cardActions_data() {
        return [
            { tag: "mute refused", relation: "friend", button: "muteButton",
              failure: "mute", message: "", error: "Failed to change notifications", closes: false },
            { tag: "invite from the card's menu refused", relation: "friend", button: "",
              failure: "", error: "Pal is offline.", closes: false },
            { tag: "cancel request", relation: "outgoing", button: "cancelRequestButton",
              failure: "", closes: true },
            { tag: "unblock refused", relation: "blocked", button: "unblockButton",
              failure: "unblock", message: "Try later.", error: "Try later.", closes: false },
            { tag: "unblock", relation: "blocked", button: "unblockButton", failure: "", closes: true },
        ]
    }

    function test_cardActions(data) {
        const me = signInFresh("Card")
        const other = addPlayer("Pal")
        if (data.relation === "friend") {
            dev.addFriendship(other, me, true)
            dev.setPresence(other, "online")
        } else if (data.relation === "outgoing") {
            dev.addFriendship(me, other, false)
        } else {
            dev.block(me, other)
        }
        const view = openView()
        const card = openCard(view.dialogs, other)
        compare(card.relationship, data.relation)
        if (data.failure !== "")
            dev.failFriendAction(data.failure, 500, data.message)

        if (data.button !== "") {
            mouseClick(child(card.contentItem, data.button))
        } else {
            // The card's menu, opened below its invite button; the friend's
            // launcher is not connected, so the server refuses the invite.
            mouseClick(child(card.contentItem, "inviteButton"))
            const menu = child(card, "cardMenu")
            tryCompare(menu, "opened", true)
            verify(!child(menu, "viewProfileEntry").visible)
            verify(!child(menu, "copyFriendIdEntry").visible)
            tryVerify(() => findChild(menu, "game-41") !== null, 5000, "library loaded")
            findChild(menu, "game-41").triggered()
            menu.close()
        }
        if (data.closes) {
            tryCompare(card, "opened", false)
        } else {
            tryCompare(child(card.contentItem, "errorLine"), "text", data.error)
            verify(card.opened)
            verify(child(card.contentItem, "head").visible, "the card stays readable")
            card.close()
        }
    }

    // Remove and block from the card close it and ask first; the request
    // carries the friendship's id for a removal, the user's for a block.
    function test_removeAndBlockAskFirst_data() {
        return [
            { tag: "remove", button: "removeButton", title: "Remove Pal?", confirm: "Remove",
              path: "/api/friends/remove/" },
            { tag: "block", button: "blockButton", title: "Block Pal?", confirm: "Block",
              path: "/api/friends/block" },
            { tag: "block, cancelled", button: "blockButton", title: "Block Pal?", confirm: "Block",
              path: "/api/friends/block", cancel: true },
        ]
    }

    function test_removeAndBlockAskFirst(data) {
        const me = signInFresh("Ask")
        const other = addPlayer("Pal")
        const friendship = dev.addFriendship(other, me, true)
        const view = openView()
        const card = openCard(view.dialogs, other)
        mouseClick(child(card.contentItem, data.button))
        const confirm = view.dialogs.confirmDialog
        tryCompare(confirm, "opened", true)
        verify(!card.opened, "the card closed before the question")
        compare(confirm.title, data.title)
        compare(confirm.confirmText, data.confirm)
        if (data.cancel) {
            keyClick(Qt.Key_Escape)
            tryCompare(confirm, "opened", false)
            wait(50)
            compare(dev.requests("/api/friends/block").length, 0)
            return
        }
        mouseClick(child(confirm.contentItem, "confirmButton"))
        if (data.tag === "remove") {
            tryVerify(() => dev.requests("/api/friends/remove/").length === 1)
            compare(dev.requests("/api/friends/remove/")[0], "DELETE /api/friends/remove/" + friendship)
        } else {
            tryVerify(() => dev.requestCount("POST", data.path) === 1)
            compare(dev.requestBodies("POST", data.path)[0].user_id, other)
        }
        tryCompare(child(view, "friendsList"), "count", 0)
    }

    // The friend menu of a row: invites to a game and to a server reach the
    // friend's launcher as "invite"; an offline friend cannot be invited.
    function test_menuInvites() {
        const me = signInFresh("Host")
        const friend = addPlayer("Guest")
        dev.addFriendship(friend, me, true)
        dev.connectPeer(friend)
        tryVerify(() => dev.peerOnline(friend), 5000, "the friend's launcher is online")
        const view = openView()
        const row = child(view, "friend-" + friend)
        tryCompare(child(row, "statusLine"), "text", "Online")

        mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
        const menu = view.dialogs.friendMenu
        tryCompare(menu, "opened", true)
        compare(menu.userId, friend)
        verify(menu.online)
        verify(child(menu, "copyFriendIdEntry").visible)
        openSubMenu(menu, "gamesMenu")
        verify(!child(menu, "gamesOfflineNote").visible)
        tryVerify(() => findChild(menu, "game-51") !== null && findChild(menu, "server-eu-7") !== null,
                  5000, "library and servers loaded")
        findChild(menu, "game-51").triggered()
        findChild(menu, "server-eu-7").triggered()
        menu.close()

        tryCompare(view, "statusMessage", "Invite sent.")
        // The view's own status line follows a language switch both ways.
        verify(qmlTest.setLanguage("de"))
        compare(child(view, "statusLine").text, "Einladung gesendet.")
        verify(qmlTest.setLanguage("en"))
        compare(child(view, "statusLine").text, "Invite sent.")
        tryVerify(() => dev.peerMessages(friend, "invite").length === 2, 5000, "both invites arrived")
        const invites = dev.peerMessages(friend, "invite")
        compare(invites[0].kind, "game")
        compare(invites[0].game_id, 51)
        compare(invites[0].from_user_id, me)
        compare(invites[1].kind, "server")
        compare(invites[1].server_id, "eu-7")

        child(menu, "sendMessageEntry").triggered()
        compare(messengerService.chatUserId, friend)
        messengerService.closeChat()

        // Copy Friend ID goes through this window's own clipboard helper.
        qmlTest.setClipboardText("")
        child(menu, "copyFriendIdEntry").triggered()
        compare(qmlTest.clipboardText(), dev.serverUsername(friend).toUpperCase() + "#" + (4000 + serial))
    }

    function test_offlineFriendCannotBeInvited() {
        const me = signInFresh("Quiet")
        const friend = addPlayer("Away")
        dev.addFriendship(friend, me, true)
        const view = openView()
        const row = child(view, "friend-" + friend)
        view.dialogs.showMenu(row, 10, 10, { userId: friend, id: 1, username: "Away",
                                             friendId: "", muted: true, status: "offline" })
        const menu = view.dialogs.friendMenu
        tryCompare(menu, "opened", true)
        verify(!child(menu, "copyFriendIdEntry").visible, "no friend ID, nothing to copy")
        verify(!child(menu, "inviteRunningEntry").visible)
        openSubMenu(menu, "gamesMenu")
        verify(child(menu, "gamesOfflineNote").visible)
        compare(child(menu, "gamesOfflineNote").text, "Away is offline")
        compare(child(menu, "muteEntry").text, "Unmute notifications")
        tryVerify(() => findChild(menu, "game-41") !== null, 5000)
        verify(!findChild(menu, "game-41").enabled)
        menu.close()
    }

    // In German the friend menu takes the width its entries need:
    // "Benachrichtigungen stummschalten" is whole, and so are the others.
    function test_menuFitsGermanEntries() {
        const me = signInFresh("Wide")
        const friend = addPlayer("Breit")
        dev.addFriendship(friend, me, true)
        const view = openView()
        const row = child(view, "friend-" + friend)
        verify(qmlTest.setLanguage("de"))
        try {
            view.dialogs.showMenu(row, 10, 10, { userId: friend, id: 1, username: "Breit",
                                                 friendId: "BREIT#0001", muted: false,
                                                 status: "online" })
            const menu = view.dialogs.friendMenu
            tryCompare(menu, "opened", true)
            const mute = child(menu, "muteEntry")
            compare(mute.text, "Benachrichtigungen stummschalten")
            verify(menu.width > 250, "the menu grew: " + menu.width)
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                const label = findChild(entry, "label")
                if (!entry.visible || !label)
                    continue
                verify(waitForItemPolished(label))
                verify(!label.truncated, label.text + " is cut in " + menu.width)
            }
            menu.close()
        } finally {
            qmlTest.setLanguage("en")
        }
    }

    // The card's forum link goes through the link gate with the tag and
    // digits of the friend ID.
    function test_forumProfile() {
        const me = signInFresh("Forum")
        const other = dev.addUser("Zerov", "Zerov#1234")
        const view = openView()
        const card = openCard(view.dialogs, other)
        compare(card.relationship, "")
        verify(!child(card.contentItem, "blockButton").visible)
        verify(!child(card.contentItem, "presenceLine").visible)
        compare(child(card.contentItem, "relationLine").text, "")
        mouseClick(child(card.contentItem, "forumProfileButton"))
        tryVerify(() => dev.openedUrls().length === 1)
        compare(dev.openedUrls()[0], Links.forum + "/u/Zerov1234")
        card.close()
    }
}
