import QtQuick
import QtTest
import QuarnsLauncher

// The profile page against the real services and the devserver: which
// replies it takes when the shown profile changes, recovering from failures,
// friendship changes while the community tab is hidden, and the header's
// actions for each relation.
TestCase {
    id: testCase
    name: "ProfilePage"
    width: 1000
    height: 3000
    visible: true
    when: windowShown

    property int me: 0

    Component {
        id: pageComponent
        ProfileView {
            width: testCase.width
            height: testCase.height
        }
    }

    SignalSpy {
        id: acceptedSpy
        target: friendsService
        signalName: "requestAccepted"
    }

    function initTestCase() {
        me = dev.addUser("Me", "ME#0001")
        dev.signIn(me)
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

    // A control once it stands where it is drawn: rows and buttons made or
    // shown just now are placed by their lists, rows and layouts at the next
    // polish, and a click before that lands on whatever is drawn there.
    function placed(item) {
        const chain = []
        for (let p = item; p !== null; p = p.parent)
            chain.push(p)
        tryVerify(() => chain.every(p => !isPolishScheduled(p)), 5000, "placed")
        return item
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function tiles(page) {
        return items(child(page, "achievementTiles").children).filter(c => c.hasOwnProperty("isUnlocked"))
    }

    function openPage(userId) {
        const page = createTemporaryObject(pageComponent, testCase, { "userId": userId })
        verify(page)
        return page
    }

    function loaded(page) {
        tryCompare(page, "loading", false)
        tryCompare(page, "commentsLoading", false)
        tryCompare(page, "achievementsReady", true)
    }

    // A's replies come after B was opened: only B's header, comments and
    // achievements show, and the tiles stay empty until B's list arrives.
    function test_lateRepliesOfTheProfileBefore() {
        const a = dev.addUser("Alpha", "ALPHA#0001")
        const b = dev.addUser("Bravo", "BRAVO#0002")
        dev.addComment(a, b, "written for Alpha")
        dev.addComment(b, a, "written for Bravo")
        dev.unlockAchievement(a, "welcome")
        dev.hold("GET", "/api/users/" + a + "/*")
        dev.hold("GET", "/api/users/" + b + "/achievements")

        const page = openPage(a)
        tryVerify(() => dev.heldCount("GET", "/api/users/" + a + "/*") === 3, 5000, "three held")
        page.userId = b
        tryCompare(child(page, "nameText"), "text", "Bravo")
        tryCompare(page, "commentsLoading", false)
        compare(page.comments.length, 1)
        compare(page.comments[0].body, "written for Bravo")
        compare(tiles(page).length, 0, "no tiles before Bravo's list")
        verify(!child(page, "achievementsEmpty").visible, "no empty line while waiting")

        compare(dev.release("GET", "/api/users/" + a + "/*"), 3)
        dev.release("GET", "/api/users/" + b + "/achievements")
        tryCompare(page, "achievementsReady", true)
        // Alpha's replies had the earlier head start; give them a moment anyway.
        wait(100)
        compare(child(page, "nameText").text, "Bravo")
        compare(page.comments.length, 1)
        compare(page.comments[0].body, "written for Bravo")
        const welcome = tiles(page).find(t => t.modelData.key === "welcome")
        verify(welcome)
        verify(!welcome.isUnlocked, "Bravo's list, where welcome is locked")
    }

    // A failed first load shows only the error line; coming back to the tab,
    // or opening the same profile again, loads it afresh.
    function test_recoversAfterAFailedLoad_data() {
        return [ { tag: "back to the tab", how: "tab" }, { tag: "opened again", how: "open" } ]
    }

    function test_recoversAfterAFailedLoad(data) {
        const c = dev.addUser("Charlie", "CHARLIE#0003")
        dev.fail("GET", "/api/users/" + c + "/profile", 503, "Chosen failure")
        const page = openPage(c)
        tryCompare(child(page, "errorLine"), "visible", true)
        compare(page.errorText, "Chosen failure")
        verify(!child(page, "profileHeader").visible)
        verify(!child(page, "commentWall").visible)

        if (data.how === "tab") {
            page.current = false
            page.current = true
        } else {
            profileService.openProfile(c)
        }
        tryCompare(child(page, "nameText"), "text", "Charlie")
        verify(!child(page, "errorLine").visible)
        verify(child(page, "profileHeader").visible)
    }

    // After an accept the profile is asked for again; when that fails the
    // page stays as it was and the failure is the notice.
    function test_failedRefreshAfterAcceptKeepsThePage() {
        const k = dev.addUser("Kilo", "KILO#0004")
        dev.addFriendship(k, me, false)
        const page = openPage(k)
        loaded(page)
        const accept = child(page, "acceptButton")
        verify(accept.visible)
        dev.fail("GET", "/api/users/" + k + "/profile", 500, "Chosen failure")
        dev.clearRequests()
        mouseClick(placed(accept))
        tryCompare(page, "notice", "Chosen failure")
        compare(page.errorText, "")
        verify(child(page, "profileHeader").visible)
        compare(child(page, "nameText").text, "Kilo")
        compare(dev.requests("/api/friends/accept").length, 1)
    }

    // A request accepted elsewhere in the launcher while the tab is hidden
    // sends nothing then, and the page shows the new relation on return.
    function test_acceptedWhileHidden() {
        const l = dev.addUser("Lima", "LIMA#0005")
        const friendship = dev.addFriendship(l, me, false)
        const page = openPage(l)
        loaded(page)
        verify(child(page, "acceptButton").visible)

        page.current = false
        dev.clearRequests()
        acceptedSpy.clear()
        friendsService.acceptRequest(friendship)
        acceptedSpy.wait()
        compare(dev.requests("/api/users/" + l).length, 0)

        page.current = true
        tryVerify(() => !child(page, "acceptButton").visible)
        compare(page.profil.relation, "friend")
        verify(!child(page, "declineButton").visible)
    }

    // The actions of each relation; a double click reaches the server once.
    function test_headerRelations_data() {
        return [
            { tag: "stranger", setUp: "none", shown: ["addFriendButton"], click: "addFriendButton",
              request: "POST /api/friends/request" },
            { tag: "stranger without friend ID", setUp: "noId", shown: [], click: "" },
            { tag: "sent", setUp: "outgoing", shown: ["requestSentButton"], click: "" },
            { tag: "received, accept", setUp: "incoming", shown: ["acceptButton", "declineButton"],
              click: "acceptButton", request: "POST /api/friends/accept" },
            { tag: "received, decline", setUp: "incoming", shown: ["acceptButton", "declineButton"],
              click: "declineButton", request: "POST /api/friends/decline" },
            { tag: "blocked", setUp: "blocked", shown: ["unblockButton"], click: "unblockButton",
              request: "POST /api/friends/unblock" },
            { tag: "friend", setUp: "friend", shown: [], click: "" },
        ]
    }

    function test_headerRelations(data) {
        const other = dev.addUser("Other", data.setUp === "noId" ? "" : "OTHER#0006")
        if (data.setUp === "outgoing")
            dev.addFriendship(me, other, false)
        else if (data.setUp === "incoming")
            dev.addFriendship(other, me, false)
        else if (data.setUp === "blocked")
            dev.block(me, other)
        else if (data.setUp === "friend")
            dev.addFriendship(me, other, true)
        const page = openPage(other)
        loaded(page)
        const all = ["addFriendButton", "requestSentButton", "acceptButton", "declineButton",
                     "unblockButton"]
        for (const name of all)
            compare(child(page, name).visible, data.shown.indexOf(name) >= 0, name)
        verify(!child(page, "ownRow").visible)
        verify(!child(page, "editProfileButton").visible)
        if (data.setUp === "outgoing")
            verify(!child(page, "requestSentButton").enabled)
        if (data.click === "")
            return

        dev.clearRequests()
        const button = child(page, data.click)
        mouseClick(placed(button))
        mouseClick(button)
        const path = data.request.split(" ")[1]
        tryVerify(() => !page.friendAction, 5000, "action answered")
        compare(dev.requests(path).length, 1)
        // The new relation replaces the old buttons.
        tryVerify(() => !child(page, data.click).visible, 5000, "new relation shown")
    }

    // The own profile by id is the own profile, with its own controls.
    // Asked for its comments (the bell's count of new comments), the own
    // profile opens with its comment wall at the top of the view, and holds
    // it there while the sections above it fill in; a new ask shows it
    // again after the user scrolled away.
    function test_ownCommentsAsked() {
        const writer = dev.addUser("Writer", "WRITER#0003")
        for (let i = 0; i < 8; ++i)
            dev.addComment(me, writer, "comment " + i)
        const page = createTemporaryObject(pageComponent, testCase,
                                           { "userId": 0, "commentsAsked": 1 })
        verify(page)
        page.height = 400
        const scroller = child(page, "profileScroller")
        const wall = child(page, "commentWall")
        const wallTop = () => wall.mapToItem(scroller, 0, 0).y
        const atWall = () => Math.abs(wallTop()) < 1 || (scroller.atYEnd && wallTop() > 0)
        loaded(page)
        tryVerify(() => page.comments.length === 8)
        tryVerify(atWall, 5000, "the wall in view: " + wallTop())
        verify(scroller.contentY > 0)

        // The user scrolls up with the wheel: the wall is no longer held.
        const held = scroller.contentY
        mouseWheel(scroller, scroller.width / 2, 200, 0, 240)
        tryVerify(() => !scroller.moving, 5000)
        verify(scroller.contentY < held)
        verify(!page.holdingComments)
        page.commentsAsked = 2
        tryVerify(atWall, 5000, "the wall in view again")
    }

    function test_ownProfileById() {
        const page = openPage(me)
        loaded(page)
        verify(page.isOwn)
        verify(child(page, "ownRow").visible)
        verify(child(page, "editProfileButton").visible)
        mouseClick(placed(child(page, "editProfileButton")))
        compare(dev.openedUrls()[dev.openedUrls().length - 1], Links.account)
    }

    // The own progress refreshed on load: an achievement and XP won since
    // sign-in show in the heading's count and the level block of the own
    // profile the next time it loads, not the figures of the sign-in.
    function test_ownProgressRefreshedOnLoad() {
        const player = dev.addUser("Climber", "CLIMB#0001")
        dev.signIn(player)
        const first = openPage(0)
        loaded(first)
        tryCompare(child(first, "levelText"), "text", "Level 1")
        tryVerify(() => child(first, "achievementsHeading").text.startsWith("Achievements (0/"))

        dev.setXp(player, 150)
        dev.unlockAchievement(player, "welcome")
        dev.clearRequests()
        first.load()
        tryCompare(child(first, "achievementsHeading"), "text",
                   "Achievements (1/" + progressService.progress.achievementsTotal + ")")
        // 150 XP and the achievement's 50: level 2, 100 of its 200.
        compare(child(first, "levelText").text, "Level 2")
        compare(child(first, "xpText").text, "100 / 200 XP")
        compare(dev.requests("/api/profile/progress").length, 1)

        // Another player's profile leaves the own figures alone.
        dev.clearRequests()
        first.userId = dev.addUser("Someone", "SOME#0001")
        loaded(first)
        compare(dev.requests("/api/profile/progress").length, 0)
        dev.signIn(me)
    }

    // The own figures are asked for again each time the own profile is
    // shown: the tab shown again, and "My profile" chosen while it shows;
    // reasons that come together ask once. Another player's profile shown
    // again leaves them alone.
    function test_ownProgressOnEveryShowing() {
        const player = dev.addUser("Grinder", "GRIND#0001")
        dev.signIn(player)
        const page = openPage(0)
        loaded(page)
        tryCompare(child(page, "levelText"), "text", "Level 1")

        page.current = false
        dev.setXp(player, 150)
        dev.clearRequests()
        page.current = true
        tryCompare(child(page, "levelText"), "text", "Level 2")
        compare(child(page, "xpText").text, "50 / 200 XP")
        compare(dev.requests("/api/profile/progress").length, 1)

        dev.setXp(player, 250)
        dev.clearRequests()
        profileService.openProfile(0)
        tryCompare(child(page, "xpText"), "text", "150 / 200 XP")
        compare(dev.requests("/api/profile/progress").length, 1)

        // The tab shown and "My profile" in one go: one request.
        page.current = false
        dev.clearRequests()
        page.current = true
        profileService.openProfile(0)
        tryVerify(() => dev.requests("/api/profile/progress").length > 0)
        wait(100)
        compare(dev.requests("/api/profile/progress").length, 1)

        page.userId = dev.addUser("Another", "ANOTHER#0001")
        loaded(page)
        page.current = false
        dev.clearRequests()
        page.current = true
        wait(100)
        compare(dev.requests("/api/profile/progress").length, 0)
        dev.signIn(me)
    }

    // Achievements and the title come in the interface language: a switch
    // asks for them again in the new one, and the tiles and the header follow.
    function test_languageSwitchOnAProfile() {
        const p = dev.addUser("Linguist", "LING#0001")
        dev.unlockAchievement(p, "first_comment")
        const page = openPage(p)
        loaded(page)
        const tile = tiles(page).find(t => t.modelData.key === "first_comment")
        verify(tile !== undefined, "the tile of the unlocked achievement")
        compare(child(tile, "tileTitle").text, "Say hello")
        compare(child(tile, "tileDescription").text, "Write a comment on a profile.")
        const before = localization.language
        dev.clearRequests()
        try {
            localization.language = "de"
            tryVerify(() => {
                const t = tiles(page).find(t => t.modelData.key === "first_comment")
                return t !== undefined && child(t, "tileTitle").text === "Sag hallo"
            }, 5000, "the German title")
            const german = tiles(page).find(t => t.modelData.key === "first_comment")
            compare(child(german, "tileDescription").text, "Schreib einen Kommentar auf ein Profil.")
            compare(dev.requestQueries("GET", "/api/users/" + p + "/achievements"), ["lang=de"])
            compare(dev.requests("/api/users/" + p + "/profile").length, 1)
        } finally {
            localization.language = before
        }
        tryVerify(() => {
            const t = tiles(page).find(t => t.modelData.key === "first_comment")
            return t !== undefined && child(t, "tileTitle").text === "Say hello"
        }, 5000, "the English title again")
    }

    // Cut off from the channel, a friend's presence in the header is unknown
    // (in both languages) and this launcher's own player is offline,
    // whatever the profile said when it was loaded.
    function test_presenceWhileCutOff() {
        const f = dev.addUser("Gamer", "GAMER#0007")
        dev.addFriendship(me, f, true)
        dev.setPresence(f, "in_game", "Arena")
        dev.setPresence(me, "online")
        const page = openPage(f)
        loaded(page)
        const presence = child(page, "presenceText")
        compare(presence.text, "In game: \u2068Arena\u2069")
        const own = openPage(0)
        loaded(own)
        const ownPresence = child(own, "presenceText")
        compare(ownPresence.text, "Online")
        try {
            friendsService.setPresenceLive(false)
            compare(presence.text, "Status unknown")
            verify(Qt.colorEqual(presence.color, Theme.textMuted))
            compare(ownPresence.text, "Offline")
            verify(qmlTest.setLanguage("de"))
            compare(presence.text, "Status unbekannt")
            verify(qmlTest.setLanguage("en"))
            // A profile loaded while cut off says the same.
            const later = openPage(f)
            loaded(later)
            compare(child(later, "presenceText").text, "Status unknown")
        } finally {
            qmlTest.setLanguage("en")
            friendsService.setPresenceLive(true)
            dev.setPresence(me, "offline")
        }
        compare(presence.text, "In game: \u2068Arena\u2069")
        compare(ownPresence.text, "Online")
    }

    // A name change shows in the own header at once and in the own comments
    // on the own wall once they are loaded again.
    function test_ownNameChange() {
        const renamer = dev.addUser("Old Name", "OLD#0001")
        dev.signIn(renamer)
        dev.addComment(renamer, renamer, "my own words")
        const page = openPage(0)
        loaded(page)
        compare(child(page, "nameText").text, "Old Name")
        compare(page.comments[0].author.username, "Old Name")

        authService.updateNickname("New Name")
        tryCompare(sessionManager, "username", "New Name")
        compare(child(page, "nameText").text, "New Name")
        tryVerify(() => page.comments.length === 1 && page.comments[0].author.username === "New Name")
        tryCompare(page.profil, "username", "New Name")
        dev.signIn(me)
    }

    // "Member since" with the day in the interface language whatever the
    // system's locale, and again at once after a switch.
    function test_memberSince_data() {
        return [
            { tag: "en on a German system", language: "en", system: "de_DE",
              months: ["January", "February", "March", "April", "May", "June", "July",
                       "August", "September", "October", "November", "December"],
              label: "Member since %1", pattern: "%d %m %y" },
            { tag: "de on an English system", language: "de", system: "en_US",
              months: ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August",
                       "September", "Oktober", "November", "Dezember"],
              label: "Mitglied seit %1", pattern: "%d. %m %y" }
        ]
    }

    function test_memberSince(data) {
        qmlTest.setSystemLocale(data.system)
        verify(qmlTest.setLanguage(data.language))
        try {
            const p = dev.addUser("Old Hand", "OLD#0001")
            const page = openPage(p)
            loaded(page)
            const since = new Date(page.profil.member_since)
            verify(!isNaN(since.getTime()), page.profil.member_since)
            const day = data.pattern.replace("%d", since.getDate())
                    .replace("%m", data.months[since.getMonth()]).replace("%y", since.getFullYear())
            compare(child(page, "memberSinceText").text, data.label.replace("%1", day))
            verify(qmlTest.setLanguage(data.language === "de" ? "en" : "de"))
            verify(child(page, "memberSinceText").text !== data.label.replace("%1", day))
        } finally {
            qmlTest.setLanguage("en")
            qmlTest.setSystemLocale("C")
        }
    }

    // Names, titles and other players' texts stay plain.
    function test_plainTexts() {
        const p = dev.addUser("<b>Bold</b>", "<i>ID</i>")
        const page = openPage(p)
        loaded(page)
        compare(child(page, "nameText").textFormat, Text.PlainText)
        compare(child(page, "nameText").text, "<b>Bold</b>")
        compare(child(page, "friendIdText").textFormat, Text.PlainText)
        mouseClick(placed(child(page, "copyButton")))
    }
}
