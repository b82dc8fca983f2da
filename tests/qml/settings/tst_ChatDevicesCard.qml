import QtQuick
import QtTest
import QuarnsLauncher

// The chat devices card over a stand-in for the messenger service: when the
// card shows and asks for the list, the keep-time choices, the device rows
// with names from other computers shown as plain text, the dates in both
// languages in this computer's time zone, and the confirmed removal. Then
// over the real service against the server: the rows are the server's
// list, a confirmed removal reaches the server and the row goes, a refused
// one leaves the row.
TestCase {
    id: testCase
    name: "ChatDevicesCard"
    width: 820
    height: 1200
    visible: true
    when: windowShown

    // The runner sets a time zone far from UTC, so a device added late in
    // the UTC day shows the next calendar day.
    readonly property date lateAdded: new Date(Date.UTC(2026, 2, 12, 23, 30, 0))

    Component {
        id: messengerDouble
        QtObject {
            property bool enabled: true
            property bool ageConfirmed: true
            property bool transportReady: true
            property string setupError: ""
            property int historyMaxHours: 48
            property int historyChoice: 0
            property var ownDevices: []
            property int loads: 0
            property var removed: []
            property var stored: []
            function loadOwnDevices() { loads += 1 }
            function removeDevice(id) { removed = removed.concat([id]) }
            function setHistoryHours(h) {
                stored = stored.concat([h])
                historyChoice = h > 0 && h < historyMaxHours ? h : 0
            }
        }
    }

    Component {
        id: sessionDouble
        QtObject {
            property bool isLoggedIn: true
        }
    }

    Component {
        id: cardComponent
        ChatDevicesCard {
            width: testCase.width
        }
    }

    function init() {
        failOnWarning(/.*/)
        localization.language = "en"
    }

    function cleanup() {
        localization.language = "en"
        // Signs out, which stops the messenger.
        settingsTest.reset()
    }

    SignalSpy {
        id: removedSpy
        target: messengerService
        signalName: "deviceRemoved"
    }

    // A new user with the demo's three other computers, signed in, whose
    // messenger has set up this computer's chat device; and the card over
    // the real services.
    function makeRealCard(name) {
        serial += 1
        const user = settingsTest.signInNewUser(name + " " + serial)
        settingsTest.giveDemoChatDevices(user)
        // The launcher starts the messenger on sign-in; the wiring has its
        // own test.
        messengerService.start()
        tryVerify(() => messengerService.transportReady, 15000, "chat device set up")
        const card = createTemporaryObject(cardComponent, testCase, {
            messenger: messengerService, session: sessionManager
        })
        verify(card)
        verify(card.visible)
        tryVerify(() => rows(card).length === 4, 5000, "own device and three demo devices")
        return { user: user, card: card }
    }

    function rowNamed(card, text) {
        return rows(card).find(row => findChild(row, "deviceName").text === text)
    }

    property int serial: 0

    function makeCard(messengerProps, sessionProps) {
        const messenger = createTemporaryObject(messengerDouble, testCase, messengerProps || {})
        const session = createTemporaryObject(sessionDouble, testCase, sessionProps || {})
        const card = createTemporaryObject(cardComponent, testCase, {
            messenger: messenger, session: session
        })
        verify(card)
        return card
    }

    function rows(card) {
        const found = []
        const column = findChild(card, "chatDevicesColumn")
        for (let i = 0; i < column.children.length; ++i) {
            if (column.children[i].objectName === "deviceRow")
                found.push(column.children[i])
        }
        return found
    }

    function labels(card) {
        return findChild(card, "keepChoice").options.map(o => o.label)
    }

    function values(card) {
        return findChild(card, "keepChoice").options.map(o => o.value)
    }

    function test_shown_only_for_an_enabled_confirmed_user_data() {
        return [
            { tag: "all there", messenger: {}, session: {}, shown: true },
            { tag: "signed out", messenger: {}, session: { isLoggedIn: false }, shown: false },
            { tag: "messenger off", messenger: { enabled: false }, session: {}, shown: false },
            { tag: "age not confirmed", messenger: { ageConfirmed: false }, session: {}, shown: false }
        ]
    }

    function test_shown_only_for_an_enabled_confirmed_user(data) {
        const card = makeCard(data.messenger, data.session)
        compare(card.visible, data.shown)
        compare(card.messenger.loads, data.shown ? 1 : 0)
        if (data.shown)
            return
        // Becoming visible asks again; staying visible does not.
        card.messenger.enabled = true
        card.messenger.ageConfirmed = true
        card.session.isLoggedIn = true
        verify(card.visible)
        compare(card.messenger.loads, 1)
        card.messenger.transportReady = false
        card.messenger.transportReady = true
        compare(card.messenger.loads, 1)
    }

    function test_keep_time_choices_data() {
        return [
            { tag: "48", max: 48, labels: ["1 hour", "6 hours", "24 hours", "2 days"],
              de: ["1 Stunde", "6 Stunden", "24 Stunden", "2 Tage"], values: ["1", "6", "24", "0"] },
            { tag: "24", max: 24, labels: ["1 hour", "6 hours", "24 hours"],
              de: ["1 Stunde", "6 Stunden", "24 Stunden"], values: ["1", "6", "0"] },
            { tag: "6", max: 6, labels: ["1 hour", "6 hours"], de: ["1 Stunde", "6 Stunden"],
              values: ["1", "0"] },
            { tag: "1", max: 1, labels: ["1 hour"], de: ["1 Stunde"], values: ["0"] },
            { tag: "72", max: 72, labels: ["1 hour", "6 hours", "24 hours", "3 days"],
              de: ["1 Stunde", "6 Stunden", "24 Stunden", "3 Tage"], values: ["1", "6", "24", "0"] },
            { tag: "36", max: 36, labels: ["1 hour", "6 hours", "24 hours", "36 hours"],
              de: ["1 Stunde", "6 Stunden", "24 Stunden", "36 Stunden"], values: ["1", "6", "24", "0"] }
        ]
    }

    // Both languages have the singular and the plural form.
    function test_keep_time_choices(data) {
        const card = makeCard({ historyMaxHours: data.max })
        compare(labels(card), data.labels)
        compare(values(card), data.values)
        localization.language = "de"
        compare(labels(card), data.de)
    }

    function test_keep_time_pick_and_marking() {
        const card = makeCard({ historyChoice: 6 })
        const choice = findChild(card, "keepChoice")
        compare(choice.value, "6")
        // The maximum stores 0, so it follows later changes of the policy.
        choice.picked("0")
        compare(card.messenger.stored, [0])
        compare(choice.value, "0")
        choice.picked("24")
        compare(card.messenger.stored, [0, 24])
        // A choice above a lowered maximum marks nothing.
        card.messenger.historyMaxHours = 6
        compare(values(card), ["1", "0"])
        compare(choice.value, "24")
    }

    function test_device_rows() {
        const card = makeCard({
            transportReady: false,
            ownDevices: [
                { deviceId: "d1", name: "Desk PC", createdAt: lateAdded, lastSeenAt: lateAdded, current: true },
                { deviceId: "d2", name: "", createdAt: lateAdded, lastSeenAt: new Date(NaN), current: false },
                { deviceId: "d3", name: "<b>Gaming</b> &amp; <a href=\"https://example.com\">laptop</a>",
                  createdAt: undefined, current: false }
            ]
        })
        verify(findChild(card, "notSetUpNote").visible)
        const found = rows(card)
        compare(found.length, 3)

        const current = findChild(found[0], "deviceName")
        compare(current.text, "Desk PC  (this computer)")
        verify(current.font.bold)
        compare(current.textFormat, Text.PlainText)
        compare(current.elide, Text.ElideRight)
        verify(!findChild(found[0], "removeDeviceButton").visible)

        compare(findChild(found[1], "deviceName").text, "Unnamed computer")
        verify(!findChild(found[1], "deviceName").font.bold)
        verify(findChild(found[1], "removeDeviceButton").visible)

        const markup = findChild(found[2], "deviceName")
        compare(markup.text, "<b>Gaming</b> &amp; <a href=\"https://example.com\">laptop</a>")
        compare(markup.textFormat, Text.PlainText)
        compare(findChild(found[2], "deviceDates").text, "Added – · last used –")

        card.messenger.transportReady = true
        verify(!findChild(card, "notSetUpNote").visible)
        // Rows follow the list as the service replaces it.
        card.messenger.ownDevices = card.messenger.ownDevices.slice(0, 1)
        compare(rows(card).length, 1)
    }

    // Two computers of the same name, used in the same minute (or never),
    // are told apart by the start of their device id that the other does
    // not share, in the row and in the removal question; a name of its own
    // stays bare.
    function test_same_names_told_apart() {
        const used = new Date(2026, 10, 3, 9, 5)
        const card = makeCard({
            ownDevices: [
                { deviceId: "A1B2C3D4E5", shortId: "A1B2C3D4", name: "vm", lastSeenAt: used, current: true },
                { deviceId: "A1B2C3D9FF", shortId: "A1B2C3D9", name: "vm", lastSeenAt: used, current: false },
                { deviceId: "FF00112233", shortId: "FF0011", name: "", current: false },
                { deviceId: "EE00112233", shortId: "EE0011", name: "", current: false },
                { deviceId: "DD00112233", shortId: "DD0011", name: "Desk PC", lastSeenAt: used, current: false }
            ]
        })
        const names = rows(card).map(row => findChild(row, "deviceName").text)
        compare(names, ["vm (ID A1B2C3D4)  (this computer)",
                        "vm (ID A1B2C3D9)",
                        "Unnamed computer (ID FF0011)",
                        "Unnamed computer (ID EE0011)",
                        "Desk PC"])
        mouseClick(findChild(rows(card)[1], "removeDeviceButton"))
        const confirm = findChild(card, "removeDeviceConfirm")
        tryVerify(() => confirm.opened)
        compare(confirm.deviceId, "A1B2C3D9FF")
        verify(confirm.text.startsWith("vm (ID A1B2C3D9) will no longer"), confirm.text)
        confirm.close()
        tryVerify(() => !confirm.visible)
        localization.language = "de"
        compare(findChild(rows(card)[1], "deviceName").text, "vm (ID A1B2C3D9)")
        compare(findChild(rows(card)[0], "deviceName").text, "vm (ID A1B2C3D4)  (dieser Rechner)")
        compare(findChild(rows(card)[3], "deviceName").text, "Rechner ohne Namen (ID EE0011)")
    }

    // Refused for too many devices, the note says why and what helps
    // instead of asking to open a chat.
    function test_note_when_refused_for_too_many_devices() {
        const card = makeCard({ transportReady: false, setupError: "too_many_devices" })
        const note = findChild(card, "notSetUpNote")
        verify(note.visible)
        compare(note.text, "The chat cannot be set up on this computer: you use it on too many computers. Remove one you no longer use below.")
        localization.language = "de"
        compare(note.text, "Der Chat lässt sich auf diesem Rechner nicht einrichten: Du nutzt ihn auf zu vielen Rechnern. Entferne unten einen, den du nicht mehr nutzt.")
        card.messenger.setupError = "server"
        compare(note.text, "Der Chat ist auf diesem Rechner noch nicht eingerichtet. Öffne einen Chat, um ihn einzurichten.")
    }

    function test_dates_in_local_time_and_both_languages() {
        // The runner's time zone puts this moment on another calendar day.
        verify(lateAdded.getDate() !== lateAdded.getUTCDate())
        const day = lateAdded.getDate()
        const card = makeCard({
            ownDevices: [{ deviceId: "d1", name: "PC", createdAt: lateAdded, current: false }]
        })
        const dates = findChild(rows(card)[0], "deviceDates")
        compare(dates.text, "Added " + day + " Mar 2026 · last used –")
        localization.language = "de"
        compare(dates.text, "Hinzugefügt " + day + ".03.2026 · zuletzt genutzt –")
        localization.language = "en"
        compare(dates.text, "Added " + day + " Mar 2026 · last used –")
    }

    function test_remove_after_confirmation() {
        const card = makeCard({
            ownDevices: [
                { deviceId: "d1", name: "This PC", current: true },
                { deviceId: "d2", name: "", current: false },
                { deviceId: "d3", name: "<i>Old</i> laptop", current: false }
            ]
        })
        const confirm = findChild(card, "removeDeviceConfirm")
        const found = rows(card)

        mouseClick(findChild(found[1], "removeDeviceButton"))
        tryVerify(() => confirm.opened)
        compare(confirm.deviceId, "d2")
        compare(confirm.deviceName, "Unnamed computer")
        compare(confirm.title, "Remove chat device?")
        compare(confirm.text, "Unnamed computer will no longer receive messages. Its chat history stays there until the launcher on it opens again - then it is deleted.")
        // Cancel removes nothing.
        keyClick(Qt.Key_Escape)
        tryVerify(() => !confirm.visible)
        compare(card.messenger.removed, [])

        mouseClick(findChild(found[2], "removeDeviceButton"))
        tryVerify(() => confirm.opened)
        const text = findChild(confirm.contentItem, "text")
        compare(text.text, "<i>Old</i> laptop will no longer receive messages. Its chat history stays there until the launcher on it opens again - then it is deleted.")
        compare(text.textFormat, Text.PlainText)
        mouseClick(findChild(confirm.contentItem, "confirmButton"))
        tryVerify(() => !confirm.visible)
        compare(card.messenger.removed, ["d3"])
    }

    function test_real_service_rows() {
        const made = makeRealCard("Rows")
        const card = made.card
        verify(!findChild(card, "notSetUpNote").visible)
        const current = rows(card).filter(row => findChild(row, "deviceName").font.bold)
        compare(current.length, 1)
        verify(findChild(current[0], "deviceName").text.endsWith("  (this computer)"))
        verify(!findChild(current[0], "removeDeviceButton").visible)

        const unnamed = rowNamed(card, "Unnamed computer")
        verify(unnamed)
        verify(findChild(unnamed, "removeDeviceButton").visible)
        const markup = rowNamed(card, "<b>Gaming PC</b> & <a href=\"https://example.com\">laptop</a>")
        verify(markup)
        compare(findChild(markup, "deviceName").textFormat, Text.PlainText)
        // Never seen since it was added: the server leaves the date out.
        const old = rowNamed(card, "Old Laptop")
        verify(old)
        verify(/^Added \d{1,2} [A-Z][a-z]{2} \d{4} · last used –$/.test(findChild(old, "deviceDates").text),
               findChild(old, "deviceDates").text)
        verify(/^Added .+ · last used \d{1,2} [A-Z][a-z]{2} \d{4}$/.test(findChild(unnamed, "deviceDates").text),
               findChild(unnamed, "deviceDates").text)
    }

    function test_real_service_removal() {
        const made = makeRealCard("Removal")
        const card = made.card
        const confirm = findChild(card, "removeDeviceConfirm")
        removedSpy.clear()

        mouseClick(findChild(rowNamed(card, "Old Laptop"), "removeDeviceButton"))
        tryVerify(() => confirm.opened)
        compare(confirm.deviceName, "Old Laptop")
        mouseClick(findChild(confirm.contentItem, "confirmButton"))
        tryVerify(() => !confirm.visible)

        tryCompare(removedSpy, "count", 1)
        compare(removedSpy.signalArguments[0][0], true)
        compare(settingsTest.chatDeviceRemovals().slice(-1), ["demo-device-never-seen"])
        verify(settingsTest.chatDeviceIds(made.user).indexOf("demo-device-never-seen") < 0)
        tryVerify(() => rows(card).length === 3, 5000, "the removed row goes")
        verify(!rowNamed(card, "Old Laptop"))
        verify(rowNamed(card, "Unnamed computer"))
    }

    // A computer the server refused for too many chat devices lists the
    // account's devices, each with Remove (none is this one); a removal
    // from here lets it in, and the list then shows it.
    function test_real_service_refused_computer() {
        serial += 1
        settingsTest.setMaxChatDevices(3)
        const user = settingsTest.signInNewUser("Refused " + serial)
        settingsTest.giveDemoChatDevices(user)
        messengerService.start()
        tryCompare(messengerService, "setupError", "too_many_devices", 15000)
        const card = createTemporaryObject(cardComponent, testCase, {
            messenger: messengerService, session: sessionManager
        })
        verify(card.visible)
        tryVerify(() => rows(card).length === 3, 5000, "the account's three other computers")
        const note = findChild(card, "notSetUpNote")
        verify(note.visible)
        verify(note.text.startsWith("The chat cannot be set up on this computer"), note.text)
        for (const row of rows(card)) {
            verify(findChild(row, "removeDeviceButton").visible)
            verify(!findChild(row, "deviceName").font.bold)
        }

        const confirm = findChild(card, "removeDeviceConfirm")
        mouseClick(findChild(rowNamed(card, "Old Laptop"), "removeDeviceButton"))
        tryVerify(() => confirm.opened)
        mouseClick(findChild(confirm.contentItem, "confirmButton"))
        tryVerify(() => messengerService.transportReady, 15000, "set up once there is room")
        verify(!note.visible)
        verify(settingsTest.chatDeviceIds(user).indexOf("demo-device-never-seen") < 0)
        tryVerify(() => rows(card).some(row => findChild(row, "deviceName").font.bold), 5000,
                  "this computer listed")
        compare(rows(card).length, 3)
        verify(!rowNamed(card, "Old Laptop"))
    }

    // The section shows no error of its own: the service fetches the list
    // again, so the device the server kept stays listed.
    function test_real_service_refused_removal() {
        const made = makeRealCard("Refused")
        const card = made.card
        const confirm = findChild(card, "removeDeviceConfirm")
        const path = "/api/messenger/devices/demo-device-unnamed"
        settingsTest.answer("DELETE", path, 500, { code: "server_error", message: "Try again later." })
        const listed = settingsTest.requestCount("GET", "/api/messenger/devices")
        removedSpy.clear()

        mouseClick(findChild(rowNamed(card, "Unnamed computer"), "removeDeviceButton"))
        tryVerify(() => confirm.opened)
        mouseClick(findChild(confirm.contentItem, "confirmButton"))
        tryVerify(() => !confirm.visible)

        tryCompare(removedSpy, "count", 1)
        compare(removedSpy.signalArguments[0][0], false)
        compare(settingsTest.requestCount("DELETE", path), 1)
        tryVerify(() => settingsTest.requestCount("GET", "/api/messenger/devices") > listed, 5000,
                  "the list is fetched again")
        verify(settingsTest.chatDeviceIds(made.user).indexOf("demo-device-unnamed") >= 0)
        compare(rows(card).length, 4)
        verify(rowNamed(card, "Unnamed computer"))
    }
}
