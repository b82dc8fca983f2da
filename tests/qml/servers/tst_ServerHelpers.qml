import QtQuick
import QtTest
import QuarnsLauncher
import "qrc:/QuarnsLauncher/views/servers/ServerHelpers.js" as Helpers

// The server page's rules for one record, as tables: ping text and level,
// players, wipe age against a fixed clock, image addresses, joining, the
// help address and the tile grid.
TestCase {
    name: "ServerHelpers"

    function init() { qmlTest.setLanguage("en") }
    function cleanup() { qmlTest.setLanguage("en") }

    function test_ping_data() {
        return [
            { tag: "no target", target: false, ping: 20, text: "\u2014", level: 3 },
            { tag: "not measured", target: true, ping: undefined, text: "\u2026", level: 0 },
            { tag: "null", target: true, ping: null, text: "\u2026", level: 0 },
            { tag: "no reply", target: true, ping: -1, text: "no reply", level: 0 },
            { tag: "0 ms", target: true, ping: 0, text: "0 ms", level: 3 },
            { tag: "59 ms", target: true, ping: 59, text: "59 ms", level: 3 },
            { tag: "60 ms", target: true, ping: 60, text: "60 ms", level: 2 },
            { tag: "119 ms", target: true, ping: 119, text: "119 ms", level: 2 },
            { tag: "120 ms", target: true, ping: 120, text: "120 ms", level: 1 },
            { tag: "900 ms", target: true, ping: 900, text: "900 ms", level: 1 }
        ]
    }
    function test_ping(data) {
        compare(Helpers.pingText(data.target, data.ping), data.text)
        compare(Helpers.pingLevel(data.ping), data.level)
    }

    function test_pingColours() {
        compare(Helpers.pingColorKey(3), "online")
        compare(Helpers.pingColorKey(2), "warning")
        compare(Helpers.pingColorKey(1), "error")
        compare(Helpers.pingColorKey(0), "textMuted")
    }

    function test_players_data() {
        return [
            { tag: "12 of unknown", players: 12, max: 0, text: "12 / ?", ratio: 0 },
            { tag: "12 of missing", players: 12, max: undefined, text: "12 / ?", ratio: 0 },
            { tag: "over full", players: 70, max: 64, text: "70 / 64", ratio: 1 },
            { tag: "unknown of 64", players: null, max: 64, text: "\u2013 / 64", ratio: 0 },
            { tag: "unknown of none", players: undefined, max: undefined, text: "\u2013", ratio: 0 },
            { tag: "45 of 50", players: 45, max: 50, text: "45 / 50", ratio: 0.9 },
            { tag: "0 of 10", players: 0, max: 10, text: "0 / 10", ratio: 0 }
        ]
    }
    function test_players(data) {
        compare(Helpers.playerText(data.players, data.max), data.text)
        fuzzyCompare(Helpers.playerRatio(data.players, data.max), data.ratio, 1e-9)
    }

    function test_wipe_data() {
        const now = Date.parse("2025-06-10T12:00:00Z")
        const hoursAgo = h => new Date(now - h * 3600000).toISOString()
        return [
            { tag: "missing", wipe: undefined, now: now, text: "" },
            { tag: "empty", wipe: "", now: now, text: "" },
            { tag: "unreadable", wipe: "next tuesday", now: now, text: "" },
            { tag: "30 min", wipe: hoursAgo(0.5), now: now, text: "Wiped just now" },
            { tag: "future", wipe: hoursAgo(-2), now: now, text: "Wiped just now" },
            { tag: "1 h", wipe: hoursAgo(1), now: now, text: "Wiped 1 h ago" },
            { tag: "47 h", wipe: hoursAgo(47), now: now, text: "Wiped 47 h ago" },
            { tag: "48 h", wipe: hoursAgo(48), now: now, text: "Wiped 2 days ago" },
            { tag: "71 h", wipe: hoursAgo(71), now: now, text: "Wiped 2 days ago" },
            { tag: "offset", wipe: "2025-06-10T13:00:00+02:00", now: now, text: "Wiped 1 h ago" }
        ]
    }
    function test_wipe(data) {
        compare(Helpers.wipeText(data.wipe, data.now), data.text)
    }

    function test_wipeGerman() {
        qmlTest.setLanguage("de")
        const now = Date.parse("2025-06-10T12:00:00Z")
        compare(Helpers.wipeText("2025-06-08T12:00:00Z", now), "Vor 2 Tagen gewiped")
        compare(Helpers.pingText(true, -1), "keine Antwort")
        compare(Helpers.statusText("maintenance"), "Wartung")
    }

    function test_imageUrl_data() {
        const store = "https://quarns.net/media/servers/"
        return [
            { tag: "store", url: store + "a.png", result: store + "a.png" },
            { tag: "upper-case scheme", url: "HTTPS://quarns.net/media/servers/a.png", result: "" },
            { tag: "other host", url: "https://tracker.example/media/servers/a.png", result: "" },
            { tag: "host prefix", url: "https://quarns.net.evil.example/media/servers/a.png", result: "" },
            { tag: "other folder", url: "https://quarns.net/media/a.png", result: "" },
            { tag: "http", url: "http://quarns.net/media/servers/a.png", result: "" },
            { tag: "not a text", url: 42, result: "" },
            { tag: "missing", url: undefined, result: "" }
        ]
    }
    function test_imageUrl(data) {
        compare(Helpers.imageUrl(data.url, "https://quarns.net/media/servers/"), data.result)
    }

    function test_canConnect_data() {
        const link = "steam://connect/203.0.113.5:27015"
        return [
            { tag: "online", server: { status: "online", connectUrl: link }, result: true },
            { tag: "maintenance", server: { status: "maintenance", connectUrl: link }, result: true },
            { tag: "unknown status", server: { status: "starting", connectUrl: link }, result: true },
            { tag: "no status", server: { connectUrl: link }, result: true },
            { tag: "offline", server: { status: "offline", connectUrl: link }, result: false },
            { tag: "mod pack", server: { status: "online", connectUrl: link, requiresModPack: true }, result: false },
            { tag: "mod pack as text", server: { status: "online", connectUrl: link, requiresModPack: "true" }, result: true },
            { tag: "no link", server: { status: "online" }, result: false },
            { tag: "empty link", server: { status: "online", connectUrl: "" }, result: false }
        ]
    }
    function test_canConnect(data) {
        compare(Helpers.canConnect(data.server), data.result)
    }

    function test_helpUrl_data() {
        return [
            { tag: "main-1", id: "main-1",
              url: "https://account.quarns.net/hilfe-weiterleitung?ziel=%2Fticket-erstellen%3Fserver%3Dmain-1" },
            { tag: "blank", id: "main 1",
              url: "https://account.quarns.net/hilfe-weiterleitung?ziel=%2Fticket-erstellen%3Fserver%3Dmain%25201" }
        ]
    }
    function test_helpUrl(data) {
        compare(Helpers.helpUrl("https://account.quarns.net", data.id), data.url)
    }

    function test_smallRules() {
        compare(Helpers.placeholderLetter(""), "?")
        compare(Helpers.placeholderLetter(undefined), "?")
        compare(Helpers.placeholderLetter("dayz"), "D")
        compare(Helpers.placeholderLetter(" x"), " ")
        compare(Helpers.linkScheme("  steam://connect/1.2.3.4"), "steam")
        compare(Helpers.text(undefined), "")
        compare(Helpers.text(null), "")
        compare(Helpers.modPackLine("", "", ""), "📦 Mod pack: unnamed")
        compare(Helpers.modPackLine("City", "2.4", "1 GB"), "📦 Mod pack: City (v2.4) – 1 GB")
    }

    // A size in bytes reads as every size of the launcher does; a size the
    // server wrote out stays as it is.
    function test_modPackSize_data() {
        return [
            { tag: "bytes as text", size: "734003200", text: "📦 Mod pack: City – 700.0 MB" },
            { tag: "bytes as number", size: 1610612736, text: "📦 Mod pack: City – 1.50 GB" },
            { tag: "padded digits", size: " 1048576 ", text: "📦 Mod pack: City – 1.0 MB" },
            { tag: "written out", size: "2 GB", text: "📦 Mod pack: City – 2 GB" },
            { tag: "zero", size: "0", text: "📦 Mod pack: City" },
            { tag: "zero number", size: 0, text: "📦 Mod pack: City" },
            { tag: "missing", size: undefined, text: "📦 Mod pack: City" }
        ]
    }
    function test_modPackSize(data) {
        compare(Helpers.modPackLine("City", "", data.size), data.text)
    }

    function test_modPackSizeInGerman() {
        verify(qmlTest.setLanguage("de"))
        compare(Helpers.modPackLine("City", "", "734003200"), "📦 Modpaket: City – 700,0 MB")
    }

    function test_grid_data() {
        return [
            { tag: "1000", width: 1000, columns: 5, tile: 190.4 },
            { tag: "892", width: 892, columns: 4, tile: 214 },
            { tag: "560", width: 560, columns: 2, tile: 260 },
            { tag: "300", width: 300, columns: 1, tile: 260 },
            { tag: "180", width: 180, columns: 1, tile: 180 },
            { tag: "1199", width: 1199, columns: 5, tile: 230.2 },
            { tag: "1200", width: 1200, columns: 6, tile: 190 }
        ]
    }
    function test_grid(data) {
        const columns = Helpers.columnCount(data.width, 12)
        compare(columns, data.columns)
        fuzzyCompare(Helpers.tileWidth(data.width, 12, columns), data.tile, 1e-9)
    }

    // The player icon as an image address: the colour and width of the
    // icon, a path that cannot leave its attribute, one address per look.
    function test_lineIconSource() {
        const prefix = "data:image/svg+xml;utf8,"
        const source = Helpers.lineIconSource("M1 2h3", Qt.color("#6a6a8a"), 2)
        verify(source.startsWith(prefix))
        const svg = decodeURIComponent(source.substring(prefix.length))
        verify(svg.includes("d=\"M1 2h3\""))
        verify(svg.includes("stroke=\"#6a6a8a\" stroke-opacity=\"1\" stroke-width=\"2\""))
        compare(Helpers.lineIconSource("M1 2h3", Qt.color("#6a6a8a"), 2), source)
        verify(Helpers.lineIconSource("M1 2h3", Qt.color("#7a8591"), 2) !== source)
        const odd = decodeURIComponent(Helpers.lineIconSource("M0 0\"/><image href=\"x", Qt.color("white"), 1)
                                       .substring(prefix.length))
        verify(odd.includes("d=\"M0 0&quot;/&gt;&lt;image href=&quot;x\""))
        verify(!odd.includes("<image"))
        const halfClear = decodeURIComponent(Helpers.lineIconSource("M1 2h3", Qt.rgba(1, 0, 0, 0.5), 2)
                                             .substring(prefix.length))
        verify(halfClear.includes("stroke=\"#ff0000\" stroke-opacity=\"0.5\""))
    }
}
