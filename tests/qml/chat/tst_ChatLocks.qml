import QtQuick
import QtTest
import QuarnsLauncher

// Why the user cannot write, as the server's policy and the chat device's
// set-up decide it, each case with an account of its own; the age gate; the
// header's status line; and dates for the interface language on a German
// system far from UTC.
TestCase {
    id: testCase
    name: "ChatLocks"
    width: 380
    height: 640
    visible: true
    when: windowShown

    property int peer: 0
    property int accounts: 0
    property var view: null

    Component {
        id: viewComponent
        ChatView {
            width: testCase.width
            height: testCase.height
            windowActiveOverride: true
        }
    }

    Component {
        id: headerComponent
        ChatHeader {
            width: testCase.width
            messenger: QtObject {
                property bool peerTyping: false
            }
            info: ({ found: false })
            name: "Cora"
            isFriend: false
            presenceLive: true
        }
    }

    function initTestCase() {
        localization.language = "en"
        // The peer never opens the chat, so it has no chat device.
        peer = chatTest.addChatUser("cora@locks.test", "pw-cora-1234", "Cora")
        view = viewComponent.createObject(testCase)
    }

    function init() {
        failOnWarning(/qml|QML|[Bb]inding/)
    }

    function cleanupTestCase() {
        view.destroy()
    }

    function cleanup() {
        chatTest.clearOverrides()
        localization.language = "en"
        if (messengerService.loaded) {
            authService.logout()
            tryVerify(() => !messengerService.loaded)
        }
    }

    // A fresh account, friend of the peer, prepared by `setUp`, signed in
    // with the peer's chat open.
    function signInWith(setUp) {
        accounts += 1
        const email = "lock" + accounts + "@locks.test"
        const id = chatTest.addChatUser(email, "pw-lock-1234", "Lock" + accounts, peer)
        setUp(id)
        authService.login(email, "pw-lock-1234", false)
        tryVerify(() => messengerService.loaded, 20000, "the policy is read")
        friendsService.fetchFriends()
        tryVerify(() => friendsService.friendInfo(peer).found === true)
        messengerService.openChat(peer)
        tryCompare(view, "userId", peer)
        return id
    }

    function test_lockTexts_data() {
        const devices = "/api/messenger/devices"
        return [
            { tag: "muted until a time", language: "en",
              setUp: id => chatTest.setPolicy(id, { muted: { until: "2027-03-05T09:05:00Z", reason: "Spam" } }),
              lockText: "Muted", detail: "You are muted in chat until 5 Mar 2027, 23:05. Reason: Spam",
              warning: true },
            { tag: "muted until a time, German", language: "de",
              setUp: id => chatTest.setPolicy(id, { muted: { until: "2027-03-05T09:05:00Z", reason: "Spam" } }),
              lockText: "Stummgeschaltet", detail: "Du bist im Chat stummgeschaltet bis 05.03.2027 23:05. Grund: Spam",
              warning: true },
            { tag: "muted without end", language: "en",
              setUp: id => chatTest.setPolicy(id, { muted: { reason: "" } }),
              lockText: "Muted", detail: "You are muted in chat.", warning: true },
            { tag: "banned", language: "en",
              setUp: id => chatTest.setPolicy(id, { muted: { scope: "account", reason: "Spam" } }),
              lockText: "Your account is banned.", detail: "", warning: true },
            { tag: "disabled by moderation", language: "en",
              setUp: id => chatTest.setPolicy(id, { enabled: false }),
              lockText: "Waiting for moderation", detail: "", warning: false },
            { tag: "age not confirmed", language: "en",
              setUp: id => chatTest.setAgeConfirmed(id, false),
              lockText: "Confirm your age first", detail: "", warning: false },
            { tag: "too many devices", language: "en",
              setUp: id => chatTest.answer("POST", devices, 409,
                                           { code: "too_many_devices", message: "Too many devices." }, -1),
              lockText: "Too many chat devices",
              detail: "You use the chat on too many computers. Remove one under Settings → Chat devices.",
              warning: false },
            { tag: "server did not answer", language: "en",
              setUp: id => chatTest.answer("POST", devices, 503, {}, -1),
              lockText: "Chat not reachable",
              detail: "The chat server did not answer. The launcher tries again by itself.", warning: false },
            // The server's policy names no session, so this computer cannot
            // set up its chat device: not a server that will answer later.
            { tag: "local failure", language: "en",
              setUp: id => chatTest.setPolicy(id, { session_id: null }),
              lockText: "Chat not reachable", detail: "The chat could not be set up on this computer.",
              warning: false },
            { tag: "local failure, German", language: "de",
              setUp: id => chatTest.setPolicy(id, { session_id: null }),
              lockText: "Chat nicht erreichbar", detail: "Der Chat ließ sich auf diesem Rechner nicht einrichten.",
              warning: false },
            { tag: "peer without chat device", language: "en",
              setUp: id => {},
              lockText: "Not set up yet", detail: "Cora has not opened the chat yet. You can write once they have.",
              warning: false }
        ]
    }
    function test_lockTexts(data) {
        localization.language = data.language
        signInWith(data.setUp)
        tryCompare(view, "lockText", data.lockText, 20000)
        tryCompare(view, "lockDetail", data.detail, 5000)
        verify(!view.canWrite)
        const draft = view.draft
        verify(!draft.enabled)
        compare(draft.placeholderText, data.lockText)
        verify(!findChild(view, "sendButton").enabled)
        const line = findChild(view, "lockDetailLine")
        compare(line.visible, data.detail !== "")
        if (data.detail !== "")
            verify(Qt.colorEqual(line.color, data.warning ? Theme.warning : Theme.textMuted))
    }

    // The server did not take this computer's keys: while the upload is
    // tried again, the chat says that friends cannot reach this computer,
    // in both languages; once the server took them, it says nothing.
    function test_keysNotPublished() {
        signInWith(id => {
            // The first upload is refused, the next held (the first entry
            // that matches answers).
            chatTest.answer("POST", "/api/messenger/keys", 503, {}, 1)
            chatTest.hold("*", "/api/messenger/keys", 1)
        })
        const line = findChild(view, "keysLine")
        tryVerify(() => messengerService.transportReady, 20000, "the chat set up")
        tryVerify(() => line.visible, 10000, "the line shown")
        compare(line.text, "Friends cannot reach this computer yet: its chat keys could not be published. The launcher keeps trying by itself.")
        compare(line.textFormat, Text.PlainText)
        verify(Qt.colorEqual(line.color, Theme.warning))
        localization.language = "de"
        compare(line.text, "Freunde können diesen Rechner noch nicht erreichen: Seine Chat-Schlüssel ließen sich nicht veröffentlichen. Der Launcher versucht es von selbst weiter.")
        tryVerify(() => chatTest.heldCount("*", "/api/messenger/keys") === 1, 10000,
                  "the upload tried again")
        verify(line.visible)
        compare(chatTest.release("*", "/api/messenger/keys"), 1)
        tryVerify(() => !messengerService.keysMissing, 10000, "the keys taken")
        verify(!line.visible)
    }

    // The gate stands in place of the history until the age is confirmed;
    // Confirm waits for the box; a blocked account sees only the notice.
    function test_ageGate() {
        signInWith(id => chatTest.setAgeConfirmed(id, false))
        const gate = findChild(view, "ageGate")
        tryVerify(() => gate.visible)
        verify(!findChild(view, "historyArea").visible)
        compare(findChild(gate, "ageBadge").text, "16+")
        const confirm = findChild(gate, "confirmAgeButton")
        verify(!confirm.enabled)
        chatTest.clearOpenedUrls()
        const privacy = findChild(gate, "privacyLink")
        privacy.linkActivated(privacy.text.match(/href="([^"]+)"/)[1])
        compare(chatTest.openedUrls(), ["https://support.quarns.net/datenschutz#chat"])
        mouseClick(view.ageBox)
        verify(view.ageBox.checked)
        verify(confirm.enabled)
        mouseClick(confirm)
        tryVerify(() => messengerService.ageConfirmed, 10000)
        verify(!gate.visible)
        verify(findChild(view, "historyArea").visible)
        tryCompare(view, "lockText", "Not set up yet", 20000)
        authService.logout()
        tryVerify(() => !messengerService.loaded)

        signInWith(id => {
            chatTest.setAgeConfirmed(id, false)
            chatTest.setAgeBlocked(id, true)
        })
        tryVerify(() => gate.visible)
        compare(view.lockText, "Chat locked")
        compare(findChild(gate, "ageBadge").text, "⛔")
        compare(findChild(gate, "ageExplanation").text,
                "The chat is locked for your account. Please contact support.")
        verify(!view.ageBox.visible)
        verify(!confirm.visible)
    }

    function test_ageConfirmationFails_data() {
        return [
            { tag: "server error", status: 503, body: {},
              flash: "Could not save that right now. Please try again." },
            { tag: "blocked by the server", status: 403, body: { code: "age_blocked" },
              flash: "The chat is locked for your account. Please contact support." }
        ]
    }

    // A confirmation the server does not take: the gate stays with the box
    // still ticked, the chat stays closed, and the flash says why.
    function test_ageConfirmationFails(data) {
        signInWith(id => chatTest.setAgeConfirmed(id, false))
        const gate = findChild(view, "ageGate")
        tryVerify(() => gate.visible)
        verify(!view.ageBox.checked)
        mouseClick(view.ageBox)
        verify(findChild(gate, "confirmAgeButton").enabled)
        chatTest.answer("POST", "/api/messenger/age", data.status, data.body)
        mouseClick(findChild(gate, "confirmAgeButton"))
        tryCompare(view, "flash", data.flash, 10000)
        verify(!messengerService.ageConfirmed)
        verify(gate.visible)
        verify(view.ageBox.checked)
        verify(!findChild(view, "historyArea").visible)
        verify(!view.canWrite)
        // The view is shared: the next test finds the box as a new user does.
        view.ageBox.checked = false
    }

    // A friendship that ends while the chat is open: the name stays, the
    // dot goes, and writing is locked with the remembered name.
    function test_friendRemovedWhileOpen() {
        signInWith(id => {})
        compare(view.name, "Cora")
        verify(findChild(view, "statusDot").visible)
        friendsService.removeFriend(view.info.friendshipId)
        tryCompare(view, "isFriend", false, 10000)
        compare(view.name, "Cora")
        compare(view.lockText, "Not your friend")
        compare(view.lockDetail, "Cora is no longer on your friends list.")
        compare(findChild(view, "statusText").text, "Not your friend")
        verify(!findChild(view, "statusDot").visible)
        verify(!view.canWrite)
    }

    // A friend in a game the server does not name is "In game" in the
    // in-game colour, not offline.
    function test_headerStatus_data() {
        return [
            { tag: "typing", typing: true, friend: true, status: "online", game: "",
              text: "typing…", colour: Theme.accent, dot: Theme.online },
            { tag: "not a friend", typing: false, friend: false, status: "online", game: "",
              text: "Not your friend", colour: Theme.textMuted, dot: null },
            { tag: "in a named game", typing: false, friend: true, status: "in_game", game: "Rally <b>",
              text: "Playing Rally <b>", colour: Theme.inGame, dot: Theme.inGame },
            { tag: "in a game without a name", typing: false, friend: true, status: "in_game", game: "",
              text: "In game", colour: Theme.inGame, dot: Theme.inGame },
            { tag: "online", typing: false, friend: true, status: "online", game: "",
              text: "Online", colour: Theme.online, dot: Theme.online },
            { tag: "anything else", typing: false, friend: true, status: "away", game: "",
              text: "Offline", colour: Theme.textMuted, dot: Theme.offline },
            // The list forgot presence while the channel was down.
            { tag: "unknown", typing: false, friend: true, status: "unknown", game: "",
              text: "Status unknown", colour: Theme.textMuted, dot: Theme.offline },
            // What was last heard is old news while the channel is down.
            { tag: "channel down", typing: false, friend: true, status: "in_game", game: "Rally",
              live: false, text: "Status unknown", colour: Theme.textMuted, dot: Theme.offline },
            { tag: "channel down, not a friend", typing: false, friend: false, status: "online",
              game: "", live: false, text: "Not your friend", colour: Theme.textMuted, dot: null }
        ]
    }
    function test_headerStatus(data) {
        const header = createTemporaryObject(headerComponent, testCase, {
            info: { found: data.friend, username: "Cora", status: data.status, currentGameName: data.game },
            isFriend: data.friend,
            presenceLive: data.live !== false
        })
        header.messenger.peerTyping = data.typing
        const status = findChild(header, "statusText")
        compare(status.text, data.text)
        compare(status.textFormat, Text.PlainText)
        verify(Qt.colorEqual(status.color, data.colour))
        compare(status.font.italic, data.typing)
        const dot = findChild(header, "statusDot")
        compare(dot.visible, data.dot !== null)
        if (data.dot !== null)
            verify(Qt.colorEqual(dot.color, data.dot))
    }

    // Cut off from the channel, the open chat's header says the friend's
    // presence is unknown, in both languages, until the channel is back.
    function test_presenceUnknownWhileCutOff() {
        signInWith(id => {})
        const status = findChild(view, "statusText")
        tryCompare(status, "text", "Offline")
        chatTest.refuseChannel(true)
        try {
            chatTest.dropChannel()
            tryCompare(friendsService, "presenceLive", false, 10000)
            compare(status.text, "Status unknown")
            verify(Qt.colorEqual(status.color, Theme.textMuted))
            localization.language = "de"
            compare(status.text, "Status unbekannt")
        } finally {
            chatTest.refuseChannel(false)
        }
        // The network is back: the channel tries at once.
        wsClient.networkCameBack()
        tryCompare(friendsService, "presenceLive", true, 10000)
        tryCompare(status, "text", "Offline", 10000)
    }

    // Day and month names follow the interface language, not the German
    // system; "today" and "yesterday" are local calendar dates.
    function test_dates_data() {
        return [
            { tag: "today", language: "en", at: new Date(2026, 2, 11, 0, 5), text: "Today" },
            { tag: "yesterday late", language: "en", at: new Date(2026, 2, 10, 23, 59), text: "Yesterday" },
            { tag: "yesterday, German", language: "de", at: new Date(2026, 2, 10, 8, 0), text: "Gestern" },
            { tag: "older, English", language: "en", at: new Date(2026, 2, 9, 12, 0), text: "Monday, 9 March 2026" },
            { tag: "older, German", language: "de", at: new Date(2026, 2, 9, 12, 0), text: "Montag, 9. März 2026" },
            // Noon UTC on the 8th is already the 9th here.
            { tag: "late UTC day", language: "en", at: new Date(Date.UTC(2026, 2, 8, 12, 0)),
              text: "Monday, 9 March 2026" }
        ]
    }
    function test_dates(data) {
        verify(Qt.locale().name.startsWith("de"), "the test runs on a German system")
        verify(new Date(Date.UTC(2026, 0, 1)).getTimezoneOffset() === -14 * 60, "UTC+14")
        localization.language = data.language
        view.format.now = new Date(2026, 2, 11, 10, 0)
        compare(view.formatDay(data.at), data.text)
        view.format.now = null
        compare(view.formatUntil(new Date(2027, 2, 5, 9, 5)),
                data.language === "de" ? "05.03.2027 09:05" : "5 Mar 2027, 09:05")
    }
}
