import QtQuick
import QtTest
import QuarnsLauncher

// The game page inside the library view, against the real games service,
// updater and devserver with a temporary games folder: install, verify,
// update, uninstall, leaving mid-chain, pause during the check, cancel and
// the measured transfer rate.
TestCase {
    id: testCase
    name: "GamePage"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    Component {
        id: viewComponent
        LibraryView {
            width: testCase.width
            height: testCase.height
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    property var view: null

    function initTestCase() {
        view = viewComponent.createObject(testCase)
        tryVerify(() => view.gameCount === 4, 10000)
    }

    function cleanupTestCase() {
        view.destroy()
    }

    function init() {
        dev.setRateLimit(0)
        dev.setStalled(false)
    }

    function show(gameId) {
        view.selectedGameId = gameId
        const page = findChild(view, "gamePageLoader").item
        verify(page)
        compare(page.gameId, gameId)
        return page
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    function group(key) {
        return view.groups.find(g => g.key === key)
    }

    function groupIds(key) {
        const g = group(key)
        return g ? g.games.map(game => game.id) : []
    }

    function test_1_install_verify_update_uninstall() {
        const page = show(1)
        const changes = createTemporaryObject(spyComponent, testCase,
                                              { target: page, signalName: "localStateChanged" })
        compare(child(page, "mainButton").text, "INSTALL")
        verify(groupIds("installable").indexOf(1) >= 0)

        page.promptInstallOrDownload()
        const install = page.dialogs.installDialog
        tryCompare(install, "opened", true)
        compare(page.installDialogSelectedPath, gamesFolder + "/game_1")
        compare(child(page, "defaultButton").visible, false)
        page.confirmInstall()
        tryCompare(install, "visible", false)
        verify(page.downloading)
        compare(child(page, "mainButton").text, "INSTALLING…")
        verify(child(page, "progressBar").visible)

        tryCompare(page, "gameInstalled", true, 20000)
        compare(page.downloading, false)
        compare(dev.markerVersion(1), "1.4.2")
        tryVerify(() => dev.serverInstalledVersion(1) === "1.4.2", 5000)
        compare(changes.count, 1)
        compare(child(page, "mainButton").text, "▶  PLAY")
        compare(page.installedVersion, "1.4.2")
        // The sidebar moved the game from INSTALLABLE to INSTALLED.
        verify(groupIds("installed").indexOf(1) >= 0)
        verify(groupIds("installable").indexOf(1) < 0)

        // One damaged file is replaced.
        verify(dev.damageFile(1, "data/base.pak"))
        page.verifyFiles()
        compare(child(page, "mainButton").text, "VERIFYING…")
        tryCompare(page, "statusMessage", "Damaged or missing files were replaced.", 20000)
        compare(page.statusIsError, false)
        compare(page.downloading, false)
        page.verifyFiles()
        tryCompare(page, "statusMessage",
                   "All files verified - nothing was missing or damaged.", 20000)

        // A newer server version is offered and installed; an older one is not.
        dev.publishUpdate(1, "1.5.0")
        page.gameVersion = "1.5.0"
        verify(page.updateAvailable)
        verify(child(page, "updateButton").visible)
        compare(child(page, "updateButton").text, "Update to v1.5.0")
        page.promptInstallOrDownload()
        tryCompare(page, "installedVersion", "1.5.0", 20000)
        compare(dev.markerVersion(1), "1.5.0")
        tryVerify(() => dev.serverInstalledVersion(1) === "1.5.0", 5000)
        verify(!page.updateAvailable)
        page.gameVersion = "1.4.9"
        verify(!page.updateAvailable)
        compare(child(page, "updateButton").visible, false)

        page.confirmUninstall()
        compare(page.statusMessage, "Quarns Survival was uninstalled.")
        compare(page.gameInstalled, false)
        tryVerify(() => dev.serverInstalledVersion(1) === "", 5000)
        verify(groupIds("installable").indexOf(1) >= 0)
        changes.target = null
    }

    // Another game is chosen while the manifest check is held and again
    // during the downloads; each return continues the chain, so the game
    // ends installed with its marker and the server knows. A pause asked
    // for during the check holds the first download.
    function test_2_leaving_mid_chain_loses_nothing() {
        let page = show(2)
        dev.hold("GET", "/api/games/2/manifest", 1)
        page.installDialogSelectedPath = gamesFolder + "/game_2"
        page.confirmInstall()
        tryVerify(() => dev.heldCount() === 1, 5000)
        page.pause()
        verify(gameUpdater.isPaused(2))

        page = show(3)
        compare(page.downloading, false)
        page = show(2)
        // Back during the check: still installing, still paused.
        verify(page.downloading)
        verify(page.downloadPaused)

        page = show(3)
        compare(dev.release("*", "/api/games/2/manifest*"), 1)
        tryVerify(() => gameUpdater.operationStage(2) === "offered", 5000)
        wait(100)
        compare(dev.requestCount("GET", "/files/games/2/*"), 0)

        page = show(2)
        // The page answered the offer; the downloads start paused.
        compare(gameUpdater.operationStage(2), "downloading")
        verify(page.downloadPaused)
        wait(200)
        compare(dev.requestCount("GET", "/files/games/2/*"), 0)

        dev.setRateLimit(150000)
        page.resume()
        tryVerify(() => dev.requestCount("GET", "/files/games/2/*") > 0, 5000)
        page = show(3)
        tryVerify(() => gameUpdater.operationStage(2) === "downloaded", 20000)
        compare(dev.markerVersion(2), "<none>")

        page = show(2)
        tryVerify(() => dev.markerVersion(2) === "2.0.1", 10000)
        tryCompare(page, "downloading", false)
        verify(page.gameInstalled)
        tryVerify(() => dev.serverInstalledVersion(2) === "2.0.1", 5000)
        compare(page.downloading, false)
    }

    // The rate shows while bytes arrive, not while paused, and not after the
    // end. Cancel removes the sidebar's bar.
    function test_3_rate_pause_and_cancel() {
        let page = show(3)
        dev.setRateLimit(50000)
        page.installDialogSelectedPath = gamesFolder + "/game_3"
        page.confirmInstall()
        compare(page.rateText, "")
        tryVerify(() => page.rateText !== "", 10000)
        // The host sends 50000 bytes a second at most: about 0.05 MB/s.
        verify(/^\d+\.\d\d MB\/s$/.test(page.rateText), page.rateText)
        const shown = parseFloat(page.rateText)
        verify(shown > 0 && shown <= 0.07, page.rateText)
        compare(child(page, "rateText").text, page.rateText)
        verify(view.progressById[3] !== undefined)

        page.pause()
        compare(page.rateText, "")
        page.resume()
        compare(page.rateText, "")

        page.cancel()
        compare(page.downloading, false)
        compare(view.progressById[3], undefined)
        const row = findChild(view.sidebar, "row-3")
        if (row)
            compare(child(row, "rowProgress").visible, false)

        dev.setRateLimit(0)
        page.startDownload("")
        tryCompare(page, "gameInstalled", true, 20000)
        compare(page.rateText, "")
        compare(view.progressById[3], undefined)
    }

    function test_4_version_offers_data() {
        return [
            { tag: "newer", server: "2.1.0", installed: "2.0.1", offered: true },
            { tag: "same", server: "2.0.1", installed: "2.0.1", offered: false },
            { tag: "older server", server: "2.0.0", installed: "2.0.1", offered: false },
            { tag: "numeric", server: "2.0.10", installed: "2.0.9", offered: true },
            { tag: "no server version", server: "", installed: "2.0.1", offered: false }
        ]
    }
    function test_4_version_offers(data) {
        const page = show(2)
        verify(page.gameInstalled)
        page.installedVersion = data.installed
        page.gameVersion = data.server
        compare(page.updateAvailable, data.offered)
    }

    function test_5_texts_data() {
        return [
            { tag: "0", bytes: 0, text: "0 MB" },
            { tag: "negative", bytes: -5, text: "0 MB" },
            { tag: "1.5 MB", bytes: 1.5 * 1048576, text: "1.5 MB" },
            { tag: "1.50 GB", bytes: 1536 * 1048576, text: "1.50 GB" },
            { tag: "just under 1 GB", bytes: 1023.96 * 1048576, text: "1024.0 MB" }
        ]
    }
    function test_5_texts(data) {
        compare(show(2).formatBytes(data.bytes), data.text)
    }

    function test_6_player_text_data() {
        const f = name => ({ "userId": 1, "username": name, "avatarUrl": "" })
        return [
            { tag: "none", friends: [], text: "" },
            { tag: "one", friends: [f("Ann")], text: "Ann is playing right now" },
            { tag: "two", friends: [f("Ann"), f("Bo")], text: "Ann and Bo are playing right now" },
            { tag: "three", friends: [f("Ann"), f("Bo"), f("Cy")],
              text: "Ann and 2 others are playing right now" },
            { tag: "markup", friends: [f("<b>x</b>")], text: "<b>x</b> is playing right now" },
            { tag: "placeholder in a name", friends: [f("%2"), f("Bo")],
              text: "%2 and Bo are playing right now" }
        ]
    }
    function test_6_player_text(data) {
        const page = show(2)
        page.playingFriends = data.friends
        compare(page.playerText, data.text)
        compare(child(page, "playerText").textFormat, Text.PlainText)
    }

    function test_7_markup_in_texts_is_shown_literally() {
        const page = show(2)
        page.gameTitle = "<b>Bold</b> & <img src=x>"
        page.gameDescription = "<a href='x'>link</a>"
        compare(child(page, "titleText").text, "<b>Bold</b> & <img src=x>")
        compare(child(page, "titleText").textFormat, Text.PlainText)
        compare(child(page, "descriptionText").textFormat, Text.PlainText)
        compare(child(page, "statusLine").textFormat, Text.PlainText)
    }
}
