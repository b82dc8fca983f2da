import QtQuick
import QtTest
import QuarnsLauncher

// The server page against the real games and news services and the
// stand-in server: load states, joining, real pings, the details popup, the
// tile grid and list rows, and markup shown as text.
TestCase {
    id: testCase
    name: "ServerView"
    width: 1048
    height: 900
    visible: true
    when: windowShown

    readonly property string steamLink: "steam://connect/203.0.113.5:27015"

    Component {
        id: viewComponent
        ServerView {
            width: testCase.width
            height: testCase.height
            applicationActive: true
        }
    }

    SignalSpy {
        id: loadedSpy
        target: gamesService
        signalName: "serversLoaded"
    }
    SignalSpy {
        id: failedSpy
        target: gamesService
        signalName: "serversFailed"
    }
    SignalSpy {
        id: serverNewsSpy
        target: newsService
        signalName: "serverNewsLoaded"
    }

    function init() {
        // Every warning fails, except the one of Qt's HTTP server when a
        // client closes early and the one Qt's delegate model prints when a
        // reset meets a delegate it was still building.
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|DelegateModel::cancel: index out range)/)
        serversTest.reset()
        qmlTest.setLanguage("en")
        appConfig.serversView = "tiles"
        loadedSpy.clear()
        failedSpy.clear()
        serverNewsSpy.clear()
    }

    function cleanup() {
        serversTest.reset()
        qmlTest.setLanguage("en")
    }

    function server(id, fields) {
        const s = { "id": id, "title": "Server " + id, "status": "online",
                    "players": 5, "maxPlayers": 10, "connectUrl": steamLink }
        for (const key in fields)
            s[key] = fields[key]
        return s
    }

    // A view whose first load has been answered.
    function readyView(servers, properties) {
        serversTest.setServers(servers)
        const view = createTemporaryObject(viewComponent, testCase, properties || {})
        verify(view)
        tryCompare(view, "loadState", "ready")
        return view
    }

    function byName(root, name) {
        const found = []
        const walk = item => {
            if (item.objectName === name)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(root)
        return found
    }

    // The tiles the grid has built, at least `count` of them (the grid
    // builds some of them asynchronously).
    function tiles(view, count) {
        const grid = findChild(view, "tileGrid")
        const built = () => byName(grid.contentItem, "tile").sort((a, b) => a.index - b.index)
        if (count !== undefined)
            tryVerify(() => built().length >= count, 5000)
        return built()
    }

    function rows(view) {
        const list = findChild(view, "listView")
        return byName(list.contentItem, "rowItem").sort((a, b) => a.index - b.index)
    }

    // --- load states --------------------------------------------------------

    function test_loadStates_data() {
        return [
            { tag: "ready", setUp: () => serversTest.setServers([server("a"), server("b", { status: "maintenance" })]),
              state: "ready", error: "" },
            { tag: "empty", setUp: () => serversTest.setServers([]), state: "empty", error: "" },
            { tag: "failure with message",
              setUp: () => serversTest.fail("GET", "/api/servers", 500, "The list is being rebuilt."),
              state: "error", error: "The list is being rebuilt." },
            { tag: "failure without message", setUp: () => serversTest.fail("GET", "/api/servers", 503, ""),
              state: "error", error: "" }
        ]
    }
    function test_loadStates(data) {
        data.setUp()
        const view = createTemporaryObject(viewComponent, testCase)
        compare(view.loadState, "loading")
        const refresh = findChild(view, "refreshButton")
        compare(refresh.text, "Loading …")
        verify(!refresh.enabled)
        verify(!findChild(view, "serverCount").visible)
        verify(!findChild(view, "stateDetail").visible)
        verify(!findChild(view, "stateButton").visible)

        tryCompare(view, "loadState", data.state)
        compare(view.loadError, data.error)
        compare(refresh.text, "Refresh")
        verify(refresh.enabled)
        if (data.state === "ready") {
            compare(findChild(view, "serverCount").text, "2 servers · 1 online")
            verify(findChild(view, "tileView").visible)
        } else if (data.state === "error") {
            compare(findChild(view, "stateHeading").text, "The server list could not be loaded.")
            compare(findChild(view, "stateDetail").text,
                    (data.error !== "" ? data.error + " " : "") + "Check your connection and try again.")
            compare(findChild(view, "stateButton").text, "Try again")
            compare(view.serverCount, 0)
        } else {
            compare(findChild(view, "stateHeading").text, "No servers found.")
            compare(findChild(view, "stateButton").text, "Refresh")
        }
    }

    function test_countOfOne() {
        const view = readyView([server("one")])
        compare(findChild(view, "serverCount").text, "1 server · 1 online")
    }

    // The grid and the list keep their place while the page loads, so the
    // list that arrives is built at the size it is shown at. The chosen one
    // stays shown, empty, under the load-state screen: the list that arrives
    // comes into a shown view.
    function test_viewsLaidOutWhileLoading() {
        serversTest.setServers([server("w-1")])
        serversTest.delay("GET", "/api/servers", 400)
        const view = createTemporaryObject(viewComponent, testCase)
        const width = view.width - 2 * Theme.spacingLarge
        for (const name of ["tileView", "listView"]) {
            const shown = findChild(view, name)
            tryCompare(shown, "width", width)
            verify(shown.height > 0)
        }
        verify(findChild(view, "tileView").visible)
        verify(!findChild(view, "listView").visible)
        compare(tiles(view).length, 0)
        verify(findChild(view, "stateHeading").visible)
        compare(view.loadState, "loading")
        tryCompare(view, "loadState", "ready")
        verify(findChild(view, "tileView").visible)
        verify(!findChild(view, "stateHeading").visible)
        fuzzyCompare(tiles(view, 1)[0].width, 190.4, 0.01)
    }

    // The request hangs: the page gives up, keeps the list it had, and a
    // reply that still comes shows it.
    function test_noAnswerThenLateReply() {
        const view = readyView([server("late-1")], { waitInterval: 150 })
        serversTest.setServers([server("late-1"), server("late-2")])
        serversTest.delay("GET", "/api/servers", 900)
        view.reload(false)
        compare(view.loadState, "loading")
        tryCompare(view, "loadState", "error")
        compare(view.loadError, "The server did not respond.")
        compare(findChild(view, "stateDetail").text,
                "The server did not respond. Check your connection and try again.")
        compare(view.serverCount, 1)
        qmlTest.setLanguage("de")
        compare(view.loadError, "Der Server hat nicht geantwortet.")
        qmlTest.setLanguage("en")
        tryCompare(view, "loadState", "ready", 5000)
        compare(view.serverCount, 2)
    }

    function test_failureWhileReadyIsIgnored() {
        const view = readyView([server("keep-1"), server("keep-2", { status: "offline" })])
        view.connectToServer(server("keep-1", { connectUrl: "" }))
        const status = view.statusMessage
        serversTest.fail("GET", "/api/servers", 500, "Down")
        view.reload(true)
        tryCompare(failedSpy, "count", 1)
        compare(view.loadState, "ready")
        compare(view.serverCount, 2)
        compare(view.onlineCount, 1)
        compare(view.statusMessage, status)
        // A silent reload that brings an empty list shows the empty state.
        serversTest.setServers([])
        view.reload(true)
        tryCompare(view, "loadState", "empty")
    }

    function test_timersFollowVisibilityAndActivity() {
        const view = readyView([server("t-1")], { pingInterval: 50, reloadInterval: 80 })
        const before = serversTest.requestCount("GET", "/api/servers")
        tryVerify(() => serversTest.requestCount("GET", "/api/servers") >= before + 2, 3000)
        view.applicationActive = false
        verify(!findChild(view, "reloadTimer").running)
        verify(!findChild(view, "pingTimer").running)
        view.applicationActive = true
        view.visible = false
        verify(!findChild(view, "reloadTimer").running)
        view.visible = true
        verify(findChild(view, "reloadTimer").running)
    }

    // The silent reload every minute must not throw a player who scrolled
    // down back to the top: rows whose server is still there keep their
    // place and show the new figures; rows come and go at the end.
    function test_silentReloadKeepsThePlace_data() {
        return [
            { tag: "tiles, same list", mode: "tiles", more: 0, changed: false },
            { tag: "tiles, new figures and one more", mode: "tiles", more: 1, changed: true },
            { tag: "tiles, one fewer", mode: "tiles", more: -1, changed: false },
            { tag: "list, new figures", mode: "list", more: 0, changed: true },
        ]
    }

    function test_silentReloadKeepsThePlace(data) {
        appConfig.serversView = data.mode
        const list = count => {
            const servers = []
            for (let i = 0; i < count; ++i)
                servers.push(server("p-" + i, { players: 1 }))
            return servers
        }
        const view = readyView(list(40))
        const flick = findChild(view, data.mode === "tiles" ? "tileGrid" : "listView")
        const shown = () => (data.mode === "tiles" ? tiles(view) : rows(view))
        const at = index => shown().find(item => item.index === index)
        flick.contentY = 600
        waitForRendering(view)
        const row = at(12)
        verify(row)
        const next = list(40 + data.more)
        if (data.changed)
            next[12].players = 7
        serversTest.setServers(next)
        view.reload(true)
        tryCompare(loadedSpy, "count", 2)
        compare(flick.contentY, 600)
        compare(flick.count, 40 + data.more)
        compare(view.serverCount, 40 + data.more)
        // The same item now shows the new record.
        compare(at(12), row)
        compare(byName(row, "playerText")[0].text, data.changed ? "7 / 10" : "1 / 10")
    }

    function test_viewSwitch() {
        const view = readyView([server("sw-1")])
        verify(findChild(view, "tileView").visible)
        findChild(view, "viewSwitch").picked("list")
        compare(appConfig.serversView, "list")
        verify(!findChild(view, "tileView").visible)
        verify(findChild(view, "listView").visible)
        findChild(view, "viewSwitch").picked("tiles")
        verify(findChild(view, "tileView").visible)
    }

    // Dragging the grid or the list by a server scrolls it and opens
    // nothing; a click where the drag ended still opens that server.
    function test_dragScrollsAndOpensNothing_data() {
        return [
            { tag: "tiles", mode: "tiles", flickable: "tileGrid" },
            { tag: "list", mode: "list", flickable: "listView" },
        ]
    }

    function test_dragScrollsAndOpensNothing(data) {
        appConfig.serversView = data.mode
        const many = []
        for (let i = 0; i < 40; ++i)
            many.push(server("d-" + i))
        const view = readyView(many)
        const flickable = findChild(view, data.flickable)
        tryVerify(() => flickable.contentHeight > flickable.height + 200, 5000, "room to scroll")
        if (data.mode === "list")
            tryVerify(() => rows(view).length > 0)
        else
            tiles(view, 1)
        compare(flickable.contentY, flickable.originY)
        mouseDrag(flickable, flickable.width / 3, flickable.height * 0.75, 0, -flickable.height / 2,
                  Qt.LeftButton, Qt.NoModifier, 20)
        tryVerify(() => !flickable.moving, 5000)
        verify(flickable.contentY > flickable.originY + 100, "scrolled: " + flickable.contentY)
        wait(100)
        verify(!view.details.opened && !view.details.visible, "no popup")
        compare(findChild(view, "statusLine").text, "", "nothing joined")

        // A plain click on a server in view still opens it.
        const shown = (data.mode === "list" ? rows(view) : tiles(view)).find(item => {
            const y = item.mapToItem(flickable, 0, 0).y
            return y >= 0 && y + 40 <= flickable.height
        })
        verify(shown, "a server in view")
        mouseClick(shown, shown.width / 2, 20)
        tryCompare(view.details, "opened", true)
        const record = typeof shown.record === "function" ? shown.record() : shown.record
        compare(view.details.server.id, record.id)
        verify(view.details.server.id !== "d-0", "not the first server: the view moved")
        view.details.close()
    }

    // --- joining ------------------------------------------------------------

    function test_join_data() {
        return [
            { tag: "handler registered", handler: true, link: steamLink,
              message: "Connecting to Server j …", opened: [steamLink] },
            { tag: "no handler", handler: false, link: steamLink,
              message: "No program found for \"steam\". Is the game or TeamSpeak installed?", opened: [] },
            { tag: "refused scheme", handler: true, link: "http://203.0.113.5/join",
              message: "The connect address of Server j is not opened for security reasons. Please report this to support.",
              opened: [] },
            { tag: "space inside", handler: true, link: "steam://connect/203.0.113.5:27015 x",
              message: "The connect address of Server j is not opened for security reasons. Please report this to support.",
              opened: [] },
            { tag: "no link", handler: true, link: "", message: "No connect address is set for Server j.", opened: [] },
            { tag: "padded link", handler: false, link: "  steam://connect/203.0.113.5:27015",
              message: "No program found for \"steam\". Is the game or TeamSpeak installed?", opened: [] }
        ]
    }
    function test_join(data) {
        if (data.handler)
            serversTest.registerHandler("steam")
        const view = readyView([server("j")])
        view.connectToServer(server("j", { connectUrl: data.link }))
        compare(view.statusMessage, data.message)
        compare(findChild(view, "statusLine").text, data.message)
        compare(serversTest.encodedOpenedUrls(), data.opened)
    }

    function test_joinWithoutTitleAndLanguage() {
        serversTest.registerHandler("steam")
        const view = readyView([server("nt")])
        view.connectToServer({ "connectUrl": steamLink })
        compare(view.statusMessage, "Connecting to  …")
        qmlTest.setLanguage("de")
        compare(view.statusMessage, "Verbinde mit  …")
        qmlTest.setLanguage("en")
        // A visible reload clears the message, a silent one does not.
        view.reload(true)
        tryCompare(loadedSpy, "count", 2)
        compare(view.statusMessage, "Connecting to  …")
        view.reload(false)
        compare(view.statusMessage, "")
    }

    function test_tileButtons() {
        serversTest.registerHandler("steam")
        const view = readyView([
            server("b-1"),
            server("b-2", { status: "offline" }),
            server("b-3", { status: "offline", requiresModPack: true, connectUrl: "" }),
            server("b-4", { status: "maintenance" })
        ])
        const t = tiles(view, 4)
        compare(t.length, 4)
        const buttons = t.map(tile => findChild(tile, "tileButton"))
        compare(buttons.map(b => b.text), ["Connect", "Connect", "Details", "Connect"])
        compare(buttons.map(b => b.enabled), [true, false, true, true])
        mouseClick(buttons[0])
        compare(serversTest.encodedOpenedUrls(), [steamLink])
        verify(!view.details.opened)
        mouseClick(buttons[2])
        tryCompare(view.details, "opened", true)
        compare(view.details.server.id, "b-3")
        compare(serversTest.encodedOpenedUrls(), [steamLink])
        view.details.close()
        tryCompare(view.details, "opened", false)
        // A click on the poster opens the details; one on the player bar
        // does nothing.
        mouseClick(findChild(t[0], "posterArea"))
        tryCompare(view.details, "opened", true)
        compare(view.details.server.id, "b-1")
        view.details.close()
        tryCompare(view.details, "opened", false)
        mouseClick(findChild(t[0], "playerText"))
        wait(50)
        verify(!view.details.opened)
    }

    // --- pings --------------------------------------------------------------

    function test_realPings() {
        const query = serversTest.startResponder("query")
        const connect = serversTest.startResponder("connect")
        const silent = serversTest.startResponder("silent")
        serversTest.allowPingPass()
        const view = readyView([
            server("ping-q", { ping: { host: "127.0.0.1", port: query } }),
            server("ping-c", { ping: { host: "127.0.0.1", port: connect, type: "tcp" } }),
            server("ping-s", { ping: { host: "127.0.0.1", port: silent } }),
            server("ping-none")
        ])
        const t = tiles(view, 4)
        const texts = t.map(tile => findChild(tile, "pingText"))
        compare(texts[3].text, "\u2014")
        tryVerify(() => /^\d+ ms$/.test(texts[0].text), 5000)
        tryVerify(() => /^\d+ ms$/.test(texts[1].text), 5000)
        tryCompare(texts[2], "text", "no reply", 5000)
        // Results change the rows in place: the tiles are the same objects.
        const after = tiles(view, 4)
        for (let i = 0; i < t.length; ++i)
            verify(after[i] === t[i])
        compare(view.pingText(view.serverList.get(2)), "no reply")
        verify(view.pingValue(view.serverList.get(0)) >= 0)
        compare(view.pingLevel(view.serverList.get(2)), 0)
    }

    // A list's ping round waits for the frame that shows the list; a page
    // without a window to draw in measures at once.
    function test_pingsWithoutAWindow() {
        const query = serversTest.startResponder("query")
        serversTest.allowPingPass()
        serversTest.setServers([server("ping-q", { ping: { host: "127.0.0.1", port: query } })])
        const view = createTemporaryObject(viewComponent, null)
        verify(view)
        tryCompare(view, "loadState", "ready")
        tryVerify(() => /^\d+ ms$/.test(view.pingText(view.serverList.get(0))), 5000)
    }

    // --- details popup -------------------------------------------------------

    function test_popupNewsFollowsTheShownServer() {
        serversTest.addNews({ "id": 1, "title": "Slow news", "content": "old", "published_at": "2025-02-14T12:00:00Z", "server": "slow-1" })
        serversTest.addNews({ "id": 2, "title": "Fast news", "content": "new", "published_at": "2025-02-15T08:30:00Z", "server": "fast-1" })
        serversTest.setServerNewsDelay("slow-1", 600)
        const view = readyView([server("slow-1"), server("fast-1")])
        view.details.openFor(view.serverList.get(0))
        view.details.openFor(view.serverList.get(1))
        // Whichever reply comes last, the popup shows the news of its server.
        tryCompare(serverNewsSpy, "count", 2, 5000)
        compare(view.details.news.length, 1)
        compare(view.details.news[0].title, "Fast news")
        const entries = byName(view.details.contentItem, "serverNewsEntry")
        compare(entries.length, 1)
        compare(findChild(entries[0], "newsDate").text, "15 Feb 2025")
        compare(serversTest.serverNewsKeys().slice(-2), ["slow-1", "fast-1"])

        // No id: no news request and no help button.
        const asked = serversTest.serverNewsKeys().length
        view.details.openFor({ "title": "No id" })
        compare(view.details.news.length, 0)
        verify(!findChild(view.details.contentItem, "helpButton").visible)
        wait(100)
        compare(serversTest.serverNewsKeys().length, asked)
    }

    function test_popupRecordRefresh_data() {
        return [
            { tag: "same id", shown: server("r-1", { map: "Old" }),
              list: [server("r-2", { map: "Other" }), server("r-1", { map: "New" })], map: "New" },
            { tag: "no id", shown: { "title": "First", "map": "Old" },
              list: [{ "title": "Second", "map": "Other" }], map: "Old" },
            { tag: "gone", shown: server("r-3", { map: "Old" }), list: [server("r-4")], map: "Old" }
        ]
    }
    function test_popupRecordRefresh(data) {
        const view = readyView([data.shown])
        view.details.openFor(data.shown)
        tryCompare(view.details, "opened", true)
        serversTest.setServers(data.list)
        view.reload(true)
        tryCompare(loadedSpy, "count", 2)
        compare(view.details.server.map, data.map)
        const values = byName(view.details.contentItem, "figureValue").map(v => v.text)
        compare(values[3], data.map)
    }

    function test_popupHelpAddress_data() {
        return [
            { tag: "main-1", id: "main-1",
              url: "https://account.quarns.net/hilfe-weiterleitung?ziel=%2Fticket-erstellen%3Fserver%3Dmain-1" },
            { tag: "blank", id: "main 1",
              url: "https://account.quarns.net/hilfe-weiterleitung?ziel=%2Fticket-erstellen%3Fserver%3Dmain%25201" }
        ]
    }
    function test_popupHelpAddress(data) {
        const view = readyView([server(data.id)])
        view.details.openFor(view.serverList.get(0))
        tryCompare(view.details, "opened", true)
        const help = findChild(view.details.contentItem, "helpButton")
        verify(help.visible)
        help.clicked()
        compare(serversTest.encodedOpenedUrls(), [data.url])
        verify(view.details.opened)
    }

    function test_popupConnectClosesFirst() {
        serversTest.registerHandler("steam")
        const view = readyView([server("pc-1")])
        view.details.openFor(view.serverList.get(0))
        tryCompare(view.details, "opened", true)
        findChild(view.details.contentItem, "detailsConnect").clicked()
        tryCompare(view.details, "opened", false)
        compare(view.statusMessage, "Connecting to Server pc-1 …")
    }

    function test_modPackFolderRow_data() {
        return [
            { tag: "fivem app", key: "fivem", make: "/FiveM/FiveM.app", shows: "/FiveM/FiveM.app" },
            { tag: "fivem plain", key: "FiveM ", make: "/FiveM", shows: "/FiveM" },
            { tag: "rust", key: "rust", make: "/Steam/steamapps/common/Rust", shows: "/Steam/steamapps/common/Rust" },
            { tag: "dayz missing", key: "dayz", make: "/Steam/steamapps/common/Rust", shows: "" },
            { tag: "custom", key: undefined, make: "", shows: "" }
        ]
    }
    function test_modPackFolderRow(data) {
        const home = serversTest.dataHome()
        if (data.make !== "")
            verify(serversTest.makeFolder(home + data.make))
        const fields = { requiresModPack: true, modPackName: "", modPackVersion: "1.0", modPackSize: "2 GB" }
        if (data.key !== undefined)
            fields.gameIdentifier = data.key
        const view = readyView([server("mp-1", fields)])
        view.details.openFor(view.serverList.get(0))
        tryCompare(view.details, "opened", true)
        const content = view.details.contentItem
        compare(findChild(content, "modPackLine").text, "📦 Mod pack: unnamed (v1.0) – 2 GB")
        const pathText = findChild(content, "pathText")
        const button = findChild(content, "folderButton")
        if (data.shows !== "") {
            compare(pathText.text, home + data.shows)
            compare(button.text, "Change")
        } else {
            compare(pathText.text, "Not set")
            compare(button.text, "Choose folder")
            // The folder the player accepts shows at once.
            view.activeGamePathPickerKey = view.details.gameKey
            view.acceptGameFolder("file:///opt/games/picked")
            compare(pathText.text, "/opt/games/picked")
            compare(button.text, "Change")
        }
        verify(!findChild(content, "detailsConnect").enabled)
    }

    // The mod pack's folder picker opens fresh in the game's folder (or the
    // nearest folder above it that exists) and keeps nothing typed before.
    function test_modPackPickerStartsInTheGameFolder() {
        const home = serversTest.dataHome()
        const folder = home + "/Steam/steamapps/common/Rust"
        verify(serversTest.makeFolder(folder))
        const view = readyView([server("mp-2", { requiresModPack: true, modPackVersion: "1.0",
                                                  gameIdentifier: "rust" })])
        view.details.openFor(view.serverList.get(0))
        tryCompare(view.details, "opened", true)
        const picker = view.extGameFolderBrowser
        // The offscreen platform says so when a picker window shows.
        ignoreWarning("This plugin does not support propagateSizeHints()")
        findChild(view.details.contentItem, "folderButton").clicked()
        tryVerify(() => picker.dialog && picker.dialog.visible)
        compare(qmlTest.shownFolderPickerFolder(), folder)
        verify(qmlTest.typeIntoShownFolderPicker("typed before"))
        picker.dialog.reject()
        verify(picker.dialog === null)

        ignoreWarning("This plugin does not support propagateSizeHints()")
        view.openGameFolderPicker("rust", "Rust", folder + "/not there/yet")
        tryVerify(() => picker.dialog && picker.dialog.visible)
        compare(qmlTest.shownFolderPickerFolder(), folder)
        compare(qmlTest.shownFolderPickerTypedText(), "")
        picker.dialog.reject()
    }

    // --- geometry -----------------------------------------------------------

    function test_tileGeometry_data() {
        return [
            { tag: "1000", width: 1000, columns: 5, tile: 190.4, height: 369.6 },
            { tag: "892", width: 892, columns: 4, tile: 214, height: 405 },
            { tag: "560", width: 560, columns: 2, tile: 260, height: 474 },
            { tag: "300", width: 300, columns: 1, tile: 260, height: 474 },
            { tag: "180", width: 180, columns: 1, tile: 180, height: 354 }
        ]
    }
    function test_tileGeometry(data) {
        const list = []
        for (let i = 0; i < 7; ++i)
            list.push(server("g-" + i))
        const view = readyView(list)
        view.width = data.width + 48
        const grid = findChild(view, "tileView")
        findChild(view, "tileGrid").forceLayout()
        // Tiles of the old width go with the next deferred deletion.
        wait(50)
        compare(grid.width, data.width)
        const t = tiles(view, Math.min(7, data.columns))
        const placed = tile => Math.abs(tile.x - (tile.index % data.columns) * (data.tile + 12)) < 0.01
            && Math.abs(tile.y - Math.floor(tile.index / data.columns) * (data.height + 12)) < 0.01
        tryVerify(() => tiles(view).every(placed), 3000)
        for (const tile of tiles(view)) {
            fuzzyCompare(tile.width, data.tile, 0.01)
            fuzzyCompare(tile.height, data.height, 0.01)
        }
    }

    // The parts a tile places by hand, at a grid 1000 px wide (tiles of
    // 190.4 px): the title block on the poster's bottom margin, the status
    // label in its corner, the player row and the button in the band below.
    function test_tileParts() {
        const view = readyView([server("p-1", { map: "Northern Reach", category: "PvE", players: 45, maxPlayers: 50 }),
                                server("p-2", { status: "maintenance" })])
        view.width = 1000 + 48
        findChild(view, "tileGrid").forceLayout()
        const t = tiles(view, 2)
        tryVerify(() => Math.abs(t[0].width - 190.4) < 0.01)
        const [tile, bare] = t
        const poster = findChild(tile, "posterArea")
        const at = (item, x, y) => item.mapToItem(tile, x, y)
        const title = findChild(tile, "tileTitle")
        const subline = findChild(tile, "tileSubline")
        fuzzyCompare(at(subline, 0, subline.height).y, poster.y + poster.height - 10, 0.5)
        fuzzyCompare(at(title, 0, title.height).y, at(subline, 0, 0).y - 2, 0.5)
        fuzzyCompare(at(title, 0, 0).x, 11, 0.5)
        compare(title.width, poster.width - 20)
        // Without a subline the title sits on the bottom margin.
        const bareTitle = findChild(bare, "tileTitle")
        verify(!findChild(bare, "tileSubline").visible)
        fuzzyCompare(bareTitle.mapToItem(bare, 0, bareTitle.height).y,
                     poster.y + poster.height - 10, 0.5)

        const band = poster.y + poster.height + 10
        const button = findChild(tile, "tileButton")
        compare(button.height, 30)
        compare(button.width, tile.width - 20)
        fuzzyCompare(at(button, 0, 0).x, 10, 0.01)
        const players = findChild(tile, "playerText")
        const ping = findChild(tile, "pingText")
        const icon = findChild(tile, "playerIcon")
        // The player row: icon and count 4 px apart, the ping text ending
        // 10 px in from the right, the button 8 px below the row.
        fuzzyCompare(at(icon, 0, 0).x, 10, 0.01)
        fuzzyCompare(at(players, 0, 0).x, 10 + 13 + 4, 0.01)
        fuzzyCompare(at(ping, ping.width, 0).x, tile.width - 10, 0.01)
        const rowBottom = at(button, 0, 0).y - 8
        verify(at(players, 0, 0).y >= band - 0.5)
        fuzzyCompare(at(ping, 0, ping.height).y, rowBottom, 0.5)
        verify(at(button, 0, button.height).y <= tile.height - 10 + 0.5)
        // The icon is one image every bar shares, drawn at 13 px.
        compare(icon.status, Image.Ready)
        compare(icon.width, 13)
        compare(findChild(bare, "playerIcon").source, icon.source)
        // 45 of 50 fills nine tenths of the track, in the warning colour.
        const fill = findChild(tile, "playerFill")
        fuzzyCompare(fill.width, fill.parent.width * 0.9, 0.01)
        compare(fill.color, Theme.warning)
        // The placeholder: accentDark to backgroundDark, one fill for all.
        const placeholder = findChild(tile, "placeholderLetter").parent
        compare(placeholder.gradient.stops[0].color, Theme.accentDark)
        compare(placeholder.gradient.stops[1].color, Theme.backgroundDark)
        verify(findChild(bare, "placeholderLetter").parent.gradient === placeholder.gradient)
        // The status label: 8 px in from the top right corner.
        const label = findChild(tile, "statusLabel")
        fuzzyCompare(at(label, label.width, 0).x, poster.x + poster.width - 8, 0.01)
        fuzzyCompare(at(label, 0, 0).y, poster.y + 8, 0.01)
        compare(findChild(bare, "statusWord").text, "Maintenance")
    }

    // The poster clips its parts only where one reaches past it: a zoomed
    // poster. A plain tile draws without that clip, and so does one whose
    // long category label is elided short of the status label.
    function test_posterClip() {
        const longCategory = "A category far too long for any poster of this grid"
        const view = readyView([server("c-1", { category: "PvE" }),
                                server("c-2", { category: longCategory })])
        const [plain, wide] = tiles(view, 2)
        const poster = findChild(plain, "posterArea")
        // The pointer of an earlier test may rest on a tile.
        mouseMove(view, view.width - 2, view.height - 2)
        tryVerify(() => !poster.clip && !findChild(wide, "posterArea").clip, 3000)
        verify(!findChild(plain, "chipText").truncated)
        const chip = findChild(wide, "tileChip")
        verify(findChild(chip, "chipText").truncated)
        const label = findChild(wide, "statusLabel")
        fuzzyCompare(chip.x + chip.width, label.x - 8, 0.5)
        mouseMove(poster, poster.width / 2, poster.height / 2)
        verify(findChild(plain, "tileMouse").containsMouse)
        tryVerify(() => poster.clip)
        mouseMove(view, view.width - 2, view.height - 2)
        tryVerify(() => !poster.clip, 3000)
    }

    // The page holds the player icon from its start, at the address and
    // size the bars show it, in either palette: the first bars find it
    // decoded.
    function test_playerIconLoadedAhead() {
        const view = readyView([server("i-1")])
        const ahead = findChild(view, "playerIconPreload")
        verify(!ahead.visible)
        tryCompare(ahead, "status", Image.Ready)
        const icon = findChild(tiles(view, 1)[0], "playerIcon")
        compare(icon.status, Image.Ready)
        compare(ahead.source, icon.source)
        compare(ahead.sourceSize, icon.sourceSize)
        const light = icon.source
        Theme.name = "dark"
        verify(icon.source !== light)
        compare(ahead.source, icon.source)
        Theme.name = "originalBlue"
        compare(ahead.source, light)
    }

    function test_listTitleAndChip() {
        appConfig.serversView = "list"
        const longTitle = "A very long server title that can never fit beside the chip in this row at all, not even close to it"
        const view = readyView([server("l-1", { title: "Short", category: "PvE" }),
                                server("l-2", { title: longTitle, category: "PvP", description: "" }),
                                server("l-3", { category: "" })])
        // The list builds its rows after the model is reset.
        tryVerify(() => rows(view).length === 3)
        const r = rows(view)
        const title0 = findChild(r[0], "rowTitle")
        const chip0 = findChild(r[0], "rowChip")
        verify(!title0.truncated)
        const titleEnd = title0.mapToItem(r[0], title0.width, 0).x
        fuzzyCompare(chip0.mapToItem(r[0], 0, 0).x, titleEnd + 12, 1)
        const title1 = findChild(r[1], "rowTitle")
        const chip1 = findChild(r[1], "rowChip")
        verify(title1.truncated)
        verify(chip1.visible)
        verify(chip1.mapToItem(r[1], chip1.width, 0).x <= r[1].width)
        verify(!findChild(r[1], "rowDescription").visible)
        verify(!findChild(r[2], "rowChip").visible)
        compare(findChild(r[2], "rowMeta").text, "Online")
        // A click on the row opens the details, one on the button joins.
        mouseClick(findChild(r[0], "playerText"))
        tryCompare(view.details, "opened", true)
        compare(view.details.server.id, "l-1")
    }

    // German words are longer: the list's "keine Antwort" stays clear of
    // "Verbinden", and a tile's wipe age takes a second line rather than
    // being cut.
    function test_germanTextsFit() {
        verify(qmlTest.setLanguage("de"))
        const silent = serversTest.startResponder("silent")
        serversTest.allowPingPass()
        const wiped = new Date(Date.now() - 623 * 86400 * 1000 - 3600 * 1000).toISOString()
        const view = readyView([server("de-1", { map: "Northern Reach", wipeAt: wiped,
                                                 ping: { host: "127.0.0.1", port: silent } })])
        view.width = 1000 + 48
        findChild(view, "tileGrid").forceLayout()
        const tile = tiles(view, 1)[0]
        const subline = findChild(tile, "tileSubline")
        compare(subline.text, "Northern Reach · Vor 623 Tagen gewiped")
        verify(!subline.truncated)
        tryCompare(findChild(tile, "pingText"), "text", "keine Antwort", 5000)

        appConfig.serversView = "list"
        tryVerify(() => rows(view).length === 1)
        const row = rows(view)[0]
        const label = findChild(row, "pingText")
        tryCompare(label, "text", "keine Antwort", 5000)
        const button = findChild(row, "rowButton")
        compare(button.text, "Verbinden")
        const end = label.mapToItem(row, label.implicitWidth, 0).x
        verify(end <= button.x - Theme.spacingLarge + 0.5, end + " / " + button.x)
    }

    // The player and ping columns stand at the same place in every row,
    // also in German where a server that does not answer says "keine
    // Antwort" and its neighbours show a time or nothing.
    function test_columnsInLineInGerman() {
        verify(qmlTest.setLanguage("de"))
        appConfig.serversView = "list"
        const silent = serversTest.startResponder("silent")
        serversTest.allowPingPass()
        const view = readyView([server("c-1", { ping: { host: "127.0.0.1", port: silent } }),
                                server("c-2", { status: "offline" }),
                                server("c-3", {})])
        tryVerify(() => rows(view).length === 3)
        const r = rows(view)
        tryCompare(findChild(r[0], "pingText"), "text", "keine Antwort", 5000)
        const left = (row, name) => findChild(row, name).parent.mapToItem(row, 0, 0).x
        for (const row of [r[1], r[2]]) {
            compare(left(row, "pingText"), left(r[0], "pingText"))
            compare(left(row, "playerText"), left(r[0], "playerText"))
        }
        const label = findChild(r[0], "pingText")
        const end = label.mapToItem(r[0], label.implicitWidth, 0).x
        verify(end <= findChild(r[0], "rowButton").x - Theme.spacingLarge + 0.5, "clear of the button")
    }

    // The parts a row places by hand: from the right the button, the ping
    // and the player bar, Theme.spacingLarge apart and centred vertically;
    // the text column in the width left, its lines 4 px apart and the
    // whole column centred, with or without a description.
    function test_rowParts() {
        appConfig.serversView = "list"
        const view = readyView([server("r-1", { description: "Fresh every Friday", map: "Chernarus" }),
                                server("r-2", { description: "" })])
        tryVerify(() => rows(view).length === 2)
        const [row, bare] = rows(view)
        const gap = Theme.spacingLarge
        const box = (parent, item) => {
            const p = item.mapToItem(parent, 0, 0)
            return { x: p.x, y: p.y, right: p.x + item.width, bottom: p.y + item.height,
                     middle: p.y + item.height / 2 }
        }
        const button = box(row, findChild(row, "rowButton"))
        compare(button.right - button.x, 110)
        compare(button.bottom - button.y, 34)
        fuzzyCompare(button.right, row.width - gap, 0.01)
        const ping = findChild(row, "pingText").parent
        compare(ping.width, 78)
        fuzzyCompare(box(row, ping).right, button.x - gap, 0.01)
        const bar = findChild(row, "playerText").parent
        compare(bar.width, 150)
        fuzzyCompare(box(row, bar).right, box(row, ping).x - gap, 0.01)
        for (const item of [findChild(row, "rowButton"), ping, bar])
            fuzzyCompare(box(row, item).middle, row.height / 2, 0.5)

        const title = box(row, findChild(row, "rowTitle"))
        const description = box(row, findChild(row, "rowDescription"))
        const meta = box(row, findChild(row, "rowMeta"))
        fuzzyCompare(title.x, gap + 9 + Theme.spacing, 0.01)
        fuzzyCompare(description.x, gap, 0.01)
        fuzzyCompare(description.right, box(row, bar).x - gap, 0.01)
        verify(description.y >= title.bottom - 0.5)
        fuzzyCompare(meta.y, description.bottom + 4, 0.01)
        // Centred: as much room above the title line as below the meta line.
        const top = Math.min(title.y, box(row, findChild(row, "rowChip")).y)
        fuzzyCompare(top - 0, row.height - meta.bottom, 1)

        verify(!findChild(bare, "rowDescription").visible)
        const bareTitle = box(bare, findChild(bare, "rowTitle"))
        const bareMeta = box(bare, findChild(bare, "rowMeta"))
        verify(bareMeta.y > bareTitle.y)
        verify(bareMeta.y - bareTitle.bottom <= 4 + 6)
        fuzzyCompare(Math.min(bareTitle.y, box(bare, findChild(bare, "rowChip")).y),
                     bare.height - bareMeta.bottom, 1)
    }

    // --- long texts ---------------------------------------------------------

    // A text shows whole, or cut with "…" at its end (elided): it never runs
    // past its own box, nor past the part that holds it, where a clip would
    // cut it without the mark.
    function verifyWholeOrElided(item, holder, name) {
        verify(item, name)
        verify(item.visible, name)
        verify(item.width > 0, name)
        verify(item.contentWidth <= item.width + 0.5,
               name + " runs " + (item.contentWidth - item.width) + " px past its box")
        if (item.height > 0 && item.maximumLineCount > 1)
            verify(item.contentHeight <= item.height + 0.5, name + " runs past its box's bottom")
        if (item.truncated)
            compare(item.elide, Text.ElideRight, name)
        const left = item.mapToItem(holder, 0, 0).x
        verify(left >= -0.5 && left + item.width <= holder.width + 0.5,
               name + " lies from " + left + " to " + (left + item.width) + " in " + holder.width)
    }

    // A server's long texts, and its news', end in "…" where the page cuts
    // them: in the tile, the row, the details with their news, and the
    // status line of a join.
    function test_longTextsEndInAnEllipsis() {
        serversTest.registerHandler("steam")
        const words = "Endless words of a server that never stops talking about itself ".repeat(12)
        const word = "W".repeat(600)
        const longServer = server("long-1", {
            title: "Title " + words, description: words + word + " " + words,
            category: "Category " + words, map: "Map " + words,
            version: "1." + "0".repeat(400), ipPort: "203.0.113.5:27015 " + words
        })
        serversTest.addNews({ "id": 31, "title": "News " + words,
                              "content": (words + word + " ").repeat(4),
                              "published_at": "Some day " + words, "server": "long-1" })
        const view = readyView([longServer])

        const tile = tiles(view, 1)[0]
        const poster = findChild(tile, "posterArea")
        for (const name of ["tileTitle", "tileSubline", "chipText"]) {
            const text = findChild(tile, name)
            verifyWholeOrElided(text, poster, "tile " + name)
            verify(text.truncated, "tile " + name)
        }
        const chip = findChild(tile, "tileChip")
        verify(chip.x + chip.width <= findChild(tile, "statusLabel").x - 8 + 0.5)

        view.details.openFor(view.serverList.get(0))
        tryCompare(view.details, "opened", true)
        tryVerify(() => view.details.news.length === 1, 5000)
        const content = view.details.contentItem
        // The news entry is laid out with the next frame.
        tryVerify(() => findChild(content, "newsContent") !== null
                        && findChild(content, "newsContent").lineCount === 8)
        const cut = ["detailsTitle", "chipText", "wipeVersionLine", "newsTitle", "newsDate",
                     "newsContent"]
        for (const name of cut) {
            const text = findChild(content, name)
            verifyWholeOrElided(text, content, "details " + name)
            verify(text.truncated, "details " + name)
        }
        const map = byName(content, "figureValue")[3]
        verifyWholeOrElided(map, content, "details map")
        verify(map.truncated)
        compare(findChild(content, "newsContent").lineCount, 8)
        // The category takes at most half the title's line.
        const detailsChip = findChild(content, "detailsChip")
        verify(detailsChip.width <= detailsChip.parent.width / 2 + 0.5)
        verify(findChild(content, "detailsTitle").width >= detailsChip.parent.width / 3)
        // The address shows cut, and is copied whole.
        const address = findChild(content, "addressText")
        verify(address.elided)
        const shownAddress = address.children[0]
        verify(shownAddress.text.endsWith("\u2026"))
        verify(shownAddress.mapToItem(content, shownAddress.width, 0).x <= content.width + 0.5)
        verify(address.mapToItem(content, address.width, 0).x <= content.width + 0.5)
        address.copy()
        compare(qmlTest.clipboardText(), longServer.ipPort)
        // The description is shown whole: the popup scrolls.
        const description = findChild(content, "detailsDescription")
        verifyWholeOrElided(description, content, "details description")
        verify(!description.truncated)

        findChild(content, "detailsConnect").clicked()
        tryCompare(view.details, "opened", false)
        const status = findChild(view, "statusLine")
        // A server's name is bounded as every name is; on a narrow page
        // the line with it still needs more than its three lines.
        view.width = 420
        // Laid out with the next frame.
        tryVerify(() => status.visible && status.lineCount === 3)
        verifyWholeOrElided(status, view, "status line")
        verify(status.truncated)
        compare(status.lineCount, 3)
        view.width = testCase.width

        appConfig.serversView = "list"
        tryVerify(() => rows(view).length === 1)
        const row = rows(view)[0]
        for (const name of ["rowTitle", "chipText", "rowDescription", "rowMeta"]) {
            const text = findChild(row, name)
            verifyWholeOrElided(text, findChild(row, "rowTitle").parent, "row " + name)
            verify(text.truncated, "row " + name)
        }
        const rowChip = findChild(row, "rowChip")
        const rowTitle = findChild(row, "rowTitle")
        verify(rowChip.x + rowChip.width <= rowTitle.parent.width + 0.5)
        verify(rowTitle.width >= rowChip.width - Theme.spacing - 1)
    }

    // --- markup -------------------------------------------------------------

    function test_markupShownLiterally() {
        const odd = serversTest.oddServers()
        const markupServer = odd.find(s => s.id === "odd markup")
        verify(markupServer)
        const view = readyView([markupServer])
        const tile = tiles(view, 1)[0]
        const title = findChild(tile, "tileTitle")
        compare(title.text, markupServer.title)
        compare(title.textFormat, Text.PlainText)
        compare(findChild(tile, "tileSubline").text, markupServer.map)
        verify(findChild(tile, "placeholderLetter").visible)
        view.details.openFor(markupServer)
        tryCompare(view.details, "opened", true)
        const content = view.details.contentItem
        compare(findChild(content, "detailsTitle").textFormat, Text.PlainText)
        compare(findChild(content, "detailsDescription").text, markupServer.description)
        compare(findChild(content, "detailsDescription").textFormat, Text.PlainText)
        compare(findChild(content, "wipeVersionLine").text, "Version " + markupServer.version)
        appConfig.serversView = "list"
        const row = rows(view)[0]
        compare(findChild(row, "rowTitle").textFormat, Text.PlainText)
        compare(findChild(row, "rowMeta").text, ["Online", markupServer.map, markupServer.ipPort].join("  ·  "))
    }

    // A server's name and texts are shown as every name is: nothing that
    // reverses or hides part of them, in the tile, the row, the details and
    // the friend menu's invite list.
    function test_namesWithoutDirectionOverrides() {
        const reversed = "Quarns \u202eUE anerA\u200b"
        const shown = "Quarns UE anerA"
        const view = readyView([server("rlo", { title: reversed, map: "Map\u202e pam",
                                                 category: "\u202dPvP", version: "1.2\u2066",
                                                 description: "Line one\u202e\nline two" })])
        const hidden = /[\u202a-\u202e\u2066-\u2069\u200b]/
        const tile = tiles(view, 1)[0]
        compare(findChild(tile, "tileTitle").text, shown)
        compare(findChild(tile, "tileSubline").text, "Map pam")
        compare(findChild(tile, "chipText").text, "PvP")
        view.details.openFor(view.serverList.get(0))
        tryCompare(view.details, "opened", true)
        const content = view.details.contentItem
        compare(findChild(content, "detailsTitle").text, shown)
        compare(findChild(content, "detailsDescription").text, "Line one\nline two")
        verify(!hidden.test(findChild(content, "wipeVersionLine").text))
        view.details.close()
        tryCompare(view.details, "opened", false)
        appConfig.serversView = "list"
        tryVerify(() => rows(view).length === 1)
        compare(findChild(rows(view)[0], "rowTitle").text, shown)
        const choice = gamesService.serverChoices.find(c => c.id === "rlo")
        verify(choice)
        compare(choice.title, shown)
    }

    function test_everyShapeLoads() {
        const view = readyView(serversTest.oddServers())
        const t = tiles(view, 4)
        compare(findChild(t[1], "tileTitle").text, "")
        compare(findChild(t[1], "placeholderLetter").text, "?")
        compare(findChild(t[1], "playerText").text, "\u2013")
        compare(findChild(t[0], "pingText").text, "\u2014")
        compare(findChild(t[2], "tileSubline").text, "Wiped just now")
        compare(findChild(t[3], "tileSubline").text, "")
        compare(findChild(t[3], "playerText").text, "12 / ?")
    }
}
