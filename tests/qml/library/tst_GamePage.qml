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
        dev.clearFileStalls()
    }

    // A test that failed halfway may leave a job asking or running: it
    // ends here, so the next test (and the next file, which shares the
    // services) starts without its question.
    function cleanup() {
        for (let id = 1; id <= 4; ++id) {
            const job = gameUpdater.job(id)
            if (job !== null && (job.running || job.asking))
                job.cancel()
        }
        tryVerify(() => [1, 2, 3, 4].every(id => gameUpdater.job(id) === null
                                           || !gameUpdater.job(id).running), 10000)
    }

    // Clicks the control where the page shows it. A control that has just
    // come into view takes its place at its layout's next polish; a click
    // before that lands where it stood while hidden, on whatever is there
    // (the Uninstall button above the Verify button of a row not laid out).
    function click(item) {
        tryVerify(() => item.visible && item.enabled, 5000, item.objectName + " is offered")
        for (let up = item; up; up = up.parent) {
            if (isPolishScheduled(up))
                waitForItemPolished(up, 5000)
        }
        mouseClick(item)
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

    // The home page's tile of the game, while the home page shows (not a
    // tile put aside for reuse, which keeps what it showed last).
    function homeTile(gameId) {
        const grid = child(view, "gameGrid")
        for (let i = 0; i < grid.count; ++i) {
            const tile = grid.itemAtIndex(i)
            if (tile && tile.gameId === gameId)
                return tile
        }
        return null
    }

    // What the home page's tile of the game says (the page closes for it).
    function tileInstalled(gameId) {
        view.selectedGameId = 0
        const tile = homeTile(gameId)
        return tile ? tile.installed : undefined
    }

    // A view shows a change of rows (a game moved to another group) at its
    // next layout; until then the row it shows is the one it had. The test
    // waits until what it reads (read(), a text) shows expected.
    function waitForText(read, expected, what) {
        const deadline = Date.now() + 5000
        let last = read()
        while (last !== expected && Date.now() < deadline) {
            wait(20)
            last = read()
        }
        compare(last, expected, what)
    }
    function rowNoteOf(gameId) {
        const row = sidebarRow(gameId)
        return row ? child(row, "rowNote").text : null
    }
    function tileStatusOf(gameId) {
        const tile = homeTile(gameId)
        return tile ? child(tile, "statusLine").text : null
    }

    // Page, sidebar and home tile agree that the game is not installed.
    function verifyNotInstalled(gameId) {
        let page = show(gameId)
        compare(page.gameInstalled, false)
        compare(child(page, "mainButton").text, "INSTALL")
        verify(child(page, "installLine").text.startsWith("Not installed"))
        verify(groupIds("installable").indexOf(gameId) >= 0)
        verify(groupIds("installed").indexOf(gameId) < 0)
        compare(tileInstalled(gameId), false)
    }

    // Uninstalls the page's game and waits until its files are gone.
    function uninstallToEnd(page) {
        page.confirmUninstall()
        tryVerify(() => !page.uninstalling && !page.gameInstalled && !page.uninstallUnfinished,
                  20000)
        verify(!page.statusIsError, page.statusMessage)
    }

    // Once the page's job has ended, its game goes again (also after a test
    // that failed halfway), so the next test finds it as this one did.
    function leaveUninstalled(page) {
        tryVerify(() => gameUpdater.job(page.gameId) === null
                  || !gameUpdater.job(page.gameId).running, 20000)
        page.refreshLocalState()
        if (page.gameInstalled || page.installUnfinished)
            uninstallToEnd(page)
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
        verify(page.downloading)
        compare(child(page, "mainButton").text, "UPDATING…")
        tryCompare(page, "installedVersion", "1.5.0", 20000)
        compare(dev.markerVersion(1), "1.5.0")
        tryVerify(() => dev.serverInstalledVersion(1) === "1.5.0", 5000)
        verify(!page.updateAvailable)
        page.gameVersion = "1.4.9"
        verify(!page.updateAvailable)
        compare(child(page, "updateButton").visible, false)

        // A save of the player's in the game's folder is named before it
        // goes with the game.
        verify(qmlTest.writeTextFile(page.localPath + "/saves/slot1.sav", "mine"))
        page.dialogs.openUninstall()
        const question = page.dialogs.uninstallDialog
        tryCompare(question, "opened", true)
        compare(child(question, "uninstallNotice").text,
                "These files are not the game's and are deleted with it: saves/slot1.sav.")
        verify(child(question, "uninstallNotice").visible)
        page.dialogs.closeUninstall()
        tryCompare(question, "visible", false)

        page.confirmUninstall()
        tryCompare(page, "statusMessage", "Quarns Survival was uninstalled.", 20000)
        compare(page.uninstalling, false)
        compare(page.gameInstalled, false)
        tryVerify(() => dev.serverInstalledVersion(1) === "", 5000)
        verify(groupIds("installable").indexOf(1) >= 0)
        changes.target = null
    }

    // The page and the sidebar read a game installed only once its first
    // installation has ended. Its marker lands a moment before that (the
    // folder is stored after it, and a failure there takes the marker away
    // again): a notice to read the disk again that comes in between leaves
    // the game installing. No moment of the page says installed and
    // installing at once, and PLAY never shows while the job runs.
    function test_1a_installed_once_its_install_ended() {
        const page = show(1)
        compare(page.gameInstalled, false)
        const button = child(page, "mainButton")
        let job = null
        const moments = []
        // What the page shows once the event loop runs again.
        const settled = []
        const settle = () => settled.push({ "installed": page.gameInstalled,
                                            "downloading": page.downloading })
        const note = () => {
            if (job === null)
                job = page.job
            moments.push({ "installed": page.gameInstalled, "downloading": page.downloading,
                           "running": job !== null && job.running === true, "text": button.text })
            Qt.callLater(settle)
        }
        page.gameInstalledChanged.connect(note)
        page.downloadingChanged.connect(note)
        button.textChanged.connect(note)
        dev.holdMarkerWrite(gameUpdater)
        try {
            page.installDialogSelectedPath = gamesFolder + "/game_1"
            page.confirmInstall()
            job = page.job
            verify(job !== null)
            tryVerify(() => dev.markerWriteHeld(), 20000)
            compare(job.stage, "installing")
            dev.releaseMarkerWrite(gameUpdater)
            // The event loop does not run here, so the job has not heard of
            // its marker yet.
            const deadline = Date.now() + 20000
            while (dev.markerVersion(1) === "<none>" && Date.now() < deadline) {}
            const version = dev.markerVersion(1)
            verify(version !== "<none>")
            verify(job.running)
            gamesService.localStatesChanged()
            compare(page.gameInstalled, false)
            verify(page.downloading)
            compare(button.text, "INSTALLING…")
            verify(child(page, "installLine").text.startsWith("Not installed"),
                   child(page, "installLine").text)
            verify(groupIds("installed").indexOf(1) < 0)

            tryCompare(page, "gameInstalled", true, 20000)
            compare(page.downloading, false)
            verify(!job.running)
            compare(button.text, "▶  PLAY")
            compare(page.installedVersion, version)
            verify(groupIds("installed").indexOf(1) >= 0)
            wait(10)
        } finally {
            dev.releaseMarkerWrite(gameUpdater)
            page.gameInstalledChanged.disconnect(note)
            page.downloadingChanged.disconnect(note)
            button.textChanged.disconnect(note)
            leaveUninstalled(page)
        }
        // Straight from installing to PLAY: no moment in between says
        // INSTALL either.
        compare(moments.map(m => m.text).filter((text, i, all) => i === 0 || all[i - 1] !== text),
                ["INSTALLING…", "▶  PLAY"])
        for (const m of moments) {
            verify(!(m.installed && m.downloading), JSON.stringify(m))
            verify(m.text !== "▶  PLAY" || !m.running, JSON.stringify(m))
        }
        verify(settled.length > 0)
        for (const s of settled)
            verify(!(s.installed && s.downloading), JSON.stringify(s))
        compare(settled[settled.length - 1].installed, true)
        verifyNotInstalled(1)
    }

    // A first installation cut after its last file and before its marker:
    // Install finds every file whole, writes the marker, and says so.
    function test_1b_install_finds_every_file_there() {
        let page = show(1)
        try {
            page.installDialogSelectedPath = gamesFolder + "/game_1"
            page.confirmInstall()
            tryCompare(page, "gameInstalled", true, 20000)
            verify(dev.cutBeforeMarker(1))
            page = show(2)
            page = show(1)
            verify(page.installUnfinished)
            compare(page.gameInstalled, false)

            page.promptInstallOrDownload()
            tryCompare(page, "statusMessage",
                       "All files were already there - the game is installed.", 20000)
            compare(page.statusIsError, false)
            verify(page.gameInstalled)
            compare(page.downloading, false)
            compare(child(page, "mainButton").text, "▶  PLAY")
            verify(groupIds("installed").indexOf(1) >= 0)
        } finally {
            leaveUninstalled(page)
        }
        verifyNotInstalled(1)
    }

    // A chain started on the page goes on while other games are shown: it
    // answers its own check, fetches, installs and tells the server with
    // the page closed. A pause asked for during the check holds the first
    // download; until the end the game is not installed anywhere.
    function test_2_chain_completes_with_the_page_closed() {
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
        // Back during the check: still installing, still paused, and the
        // bar says what happens instead of "0 kB / 0 kB".
        verify(page.downloading)
        verify(page.downloadPaused)
        compare(child(page, "mainButton").text, "PAUSED")
        compare(child(page, "sizeText").text, "Checking…")

        page = show(3)
        compare(dev.release("*", "/api/games/2/manifest*"), 1)
        tryVerify(() => gameUpdater.operationStage(2) === "downloading", 5000)
        verify(gameUpdater.isPaused(2))
        wait(200)
        compare(dev.requestCount("GET", "/files/games/2/*"), 0)

        page = show(2)
        verify(page.downloadPaused)
        dev.setRateLimit(150000)
        page.resume()
        tryVerify(() => dev.requestCount("GET", "/files/games/2/*") > 1, 5000)
        // Files are in the folder, yet a page built now says "not installed".
        page = show(3)
        page = show(2)
        verify(page.downloading)
        compare(page.gameInstalled, false)
        verify(groupIds("installable").indexOf(2) >= 0)

        view.selectedGameId = 0
        // The home page's tile shows the running install.
        tryVerify(() => homeTile(2) !== null)
        const tile = homeTile(2)
        verify(/^Installing… \d+ %$/.test(child(tile, "statusLine").text),
               child(tile, "statusLine").text)
        verify(child(tile, "activityBar").visible)
        tryVerify(() => dev.markerVersion(2) === "2.0.1", 20000)
        tryVerify(() => dev.serverInstalledVersion(2) === "2.0.1", 5000)
        compare(appConfig.gameInstallDir(2), gamesFolder + "/game_2")
        tryVerify(() => tileInstalled(2) === true)
        verify(groupIds("installed").indexOf(2) >= 0)
        page = show(2)
        verify(page.gameInstalled)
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
        // The host sends 50000 bytes a second at most: about 49 kB/s.
        verify(/^\d+ kB\/s$/.test(page.rateText), page.rateText)
        const shown = parseFloat(page.rateText)
        verify(shown > 0 && shown <= 70, page.rateText)
        verify(/^\d+ kB \/ \d+ kB$/.test(child(page, "sizeText").text), child(page, "sizeText").text)
        compare(child(page, "rateText").text, page.rateText)
        verify(view.progressById[3] !== undefined)

        page.pause()
        compare(page.rateText, "")
        page.resume()
        compare(page.rateText, "")

        page.cancel()
        compare(page.downloading, false)
        compare(view.progressById[3], undefined)
        verifyNotInstalled(3)
        page = show(3)
        const row = findChild(view.sidebar, "row-3")
        if (row)
            compare(child(row, "rowProgress").visible, false)

        dev.setRateLimit(0)
        page.startDownload("")
        tryCompare(page, "gameInstalled", true, 20000)
        compare(page.rateText, "")
        compare(view.progressById[3], undefined)
    }

    // The bar's cancel button asks before a download is thrown away; "Keep
    // downloading" goes on, the confirmation cancels. A job that ends by
    // itself takes the question away.
    function test_3a_cancel_button_asks_first() {
        let page = show(3)
        if (page.gameInstalled)
            uninstallToEnd(page)
        dev.setStalled(true)
        page.installDialogSelectedPath = gamesFolder + "/game_3"
        page.confirmInstall()
        tryVerify(() => page.downloading && !page.checking, 10000)
        const bar = child(page, "progressBar")
        const question = page.dialogs.cancelDownloadDialog
        click(child(bar, "cancelButton"))
        tryVerify(() => question.opened)
        compare(question.title, "Cancel the download?")
        compare(question.text, "What has been downloaded of Quarns Racing so far is discarded. A new start begins again from the beginning.")
        compare(child(question, "confirmButton").text, "Cancel download")
        const keep = child(question, "cancelButton")
        compare(keep.text, "Keep downloading")
        verify(Qt.colorEqual(question.background.color, Theme.background))
        click(keep)
        tryVerify(() => !question.visible)
        verify(page.downloading)

        click(child(bar, "cancelButton"))
        tryVerify(() => question.opened)
        click(child(question, "confirmButton"))
        tryVerify(() => !question.visible)
        compare(page.downloading, false)
        verifyNotInstalled(3)

        // Asked, and then the download ended by itself: the question goes.
        dev.setStalled(false)
        page = show(3)
        dev.setRateLimit(20000)
        page.startDownload("")
        tryVerify(() => page.downloading && !page.checking, 10000)
        page.askCancel()
        tryVerify(() => page.dialogs.cancelDownloadDialog.opened)
        dev.setRateLimit(0)
        tryCompare(page, "gameInstalled", true, 20000)
        tryVerify(() => !page.dialogs.cancelDownloadDialog.visible)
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
            { tag: "0", bytes: 0, text: "0 kB" },
            { tag: "negative", bytes: -5, text: "0 kB" },
            { tag: "65 kB", bytes: 65 * 1024, text: "65 kB" },
            { tag: "1.5 MB", bytes: 1.5 * 1048576, text: "1.5 MB" },
            { tag: "1.50 GB", bytes: 1536 * 1048576, text: "1.50 GB" },
            { tag: "just under 1 GB", bytes: 1023.96 * 1048576, text: "1.00 GB" }
        ]
    }
    function test_5_texts(data) {
        compare(show(2).formatBytes(data.bytes), data.text)
    }

    // From the search to a game without the mouse: Return opens the first
    // match; Down takes the focus to the tiles, where the arrows move,
    // Return opens, and Up from the first row goes back to the search.
    function test_5b_search_keyboard_path() {
        const spy = createTemporaryObject(spyComponent, testCase,
                                          { target: view, signalName: "selectRequested" })
        view.selectedGameId = 0
        const field = view.sidebar.searchField
        field.forceActiveFocus()
        keyClick(Qt.Key_R)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_C)
        compare(view.rowModel.matches.count, 1)
        keyClick(Qt.Key_Return)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 3)

        field.text = ""
        compare(view.rowModel.matches.count, 4)
        keyClick(Qt.Key_Down)
        const grid = view.home.grid
        tryVerify(() => grid.activeFocus)
        compare(grid.currentIndex, 0)
        verify(grid.currentItem.keyboardCurrent)
        keyClick(Qt.Key_Right)
        compare(grid.currentIndex, 1)
        verify(grid.currentItem.keyboardCurrent)
        keyClick(Qt.Key_Return)
        compare(spy.count, 2)
        compare(spy.signalArguments[1][0], view.rowModel.matches.gameIdAt(1))
        keyClick(Qt.Key_Up)
        verify(field.activeFocus)
        verify(!grid.currentItem.keyboardCurrent)

        // From a game's page, Down goes back to the tiles.
        view.selectedGameId = 2
        field.forceActiveFocus()
        const follow = id => view.selectedGameId = id
        view.selectRequested.connect(follow)
        keyClick(Qt.Key_Down)
        view.selectRequested.disconnect(follow)
        compare(view.selectedGameId, 0)
        tryVerify(() => grid.activeFocus)
        compare(grid.currentIndex, 0)
        keyClick(Qt.Key_Escape)
        verify(field.activeFocus)
    }

    function test_6_player_text_data() {
        const f = name => ({ "userId": 1, "username": name, "avatarUrl": "" })
        return [
            { tag: "none", friends: [], text: "" },
            { tag: "one", friends: [f("Ann")], text: "\u2068Ann\u2069 is playing right now" },
            { tag: "two", friends: [f("Ann"), f("Bo")], text: "\u2068Ann\u2069 and \u2068Bo\u2069 are playing right now" },
            { tag: "three", friends: [f("Ann"), f("Bo"), f("Cy")],
              text: "\u2068Ann\u2069 and 2 others are playing right now" },
            { tag: "markup", friends: [f("<b>x</b>")], text: "\u2068<b>x</b>\u2069 is playing right now" },
            { tag: "placeholder in a name", friends: [f("%2"), f("Bo")],
              text: "\u2068%2\u2069 and \u2068Bo\u2069 are playing right now" }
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

    // Cancelled in the check, during a file, halfway and while a file is
    // moved into place: page, sidebar and tile say "not installed", and the
    // game's folder is not stored.
    function test_8_cancel_at_each_stage_data() {
        return [
            { tag: "check", stage: "check" },
            { tag: "download", stage: "download" },
            { tag: "halfway", stage: "halfway" },
            { tag: "copy", stage: "copy" }
        ]
    }
    function test_8_cancel_at_each_stage(data) {
        verifyNotInstalled(1)
        const page = show(1)
        if (data.stage === "check")
            dev.hold("GET", "/api/games/1/manifest", 1)
        else
            dev.setRateLimit(data.stage === "download" ? 20000 : 200000)
        page.installDialogSelectedPath = gamesFolder + "/game_1"
        page.confirmInstall()
        verify(page.downloading)
        if (data.stage === "check") {
            tryVerify(() => dev.heldCount() === 1, 5000)
        } else if (data.stage === "download") {
            tryVerify(() => page.bytesReceived > 0, 10000)
        } else if (data.stage === "halfway") {
            tryVerify(() => page.downloadProgress >= 0.5, 10000)
        }
        if (data.stage === "copy") {
            // Right when a file has arrived, while it is checked and moved.
            let asked = false
            const job = page.job
            job.stateChanged.connect(() => {
                if (!asked && job.stage === "downloading" && !job.transferring
                        && job.bytesReceived > 0) {
                    asked = true
                    Qt.callLater(page.cancel)
                }
            })
            tryVerify(() => asked && !page.downloading, 10000, "cancelled after a file")
        } else {
            page.cancel()
        }
        compare(page.downloading, false)
        if (data.stage === "check")
            compare(dev.release("*", "/api/games/1/manifest*"), 1)
        // A file being moved as the cancel came lands late and goes then,
        // with the folder's mark.
        tryVerify(() => !dev.hasPendingMark(1), 10000)
        verifyNotInstalled(1)
        compare(appConfig.hasGameInstallDir(1), false)
        compare(dev.serverInstalledVersion(1), "")
    }

    // While the game runs (the demo start file sleeps), PLAY starts no
    // second copy and Verify and Uninstall refuse with a text.
    function test_9_running_game_is_guarded() {
        const page = show(2)
        verify(page.gameInstalled)
        page.play()
        compare(page.statusMessage, "")
        tryCompare(page, "gameRunning", true)
        const main = child(page, "mainButton")
        compare(main.text, "RUNNING")
        compare(main.enabled, false)
        page.play()
        compare(page.statusMessage, page.gameTitle + " is already running.")
        compare(gamesService.launchGame(2, page.executablePath), "The game is already running.")

        page.verifyFiles()
        compare(page.statusMessage, "The game is running. Close it before its files are verified.")
        compare(page.statusIsError, true)
        compare(page.downloading, false)
        // Trying again is no use while the game still runs.
        const retry = child(page, "retryButton")
        verify(page.retryOffered)
        verify(!retry.visible)
        page.confirmUninstall()
        compare(page.statusMessage, "The game is running. Close it before uninstalling it.")
        verify(page.gameInstalled)
        compare(dev.markerVersion(2), "2.0.1")

        verify(gamesService.stopRunningGame())
        compare(page.gameRunning, false)
        compare(main.text, "▶  PLAY")
        verify(retry.visible)
        page.verifyFiles()
        tryCompare(page, "statusMessage",
                   "All files verified - nothing was missing or damaged.", 20000)
    }

    // The home page's tile says that its game runs, and stops saying so
    // when the game has ended.
    function test_9_running_game_on_its_tile() {
        const page = show(2)
        verify(page.gameInstalled)
        page.play()
        tryCompare(page, "gameRunning", true)
        view.selectedGameId = 0
        tryVerify(() => homeTile(2) !== null)
        const tile = homeTile(2)
        compare(child(tile, "statusLine").text, "Running")
        compare(child(tile, "statusLine").color, Theme.online)
        const other = homeTile(3)
        verify(other)
        verify(child(other, "statusLine").text !== "Running")
        verify(gamesService.stopRunningGame())
        tryCompare(child(tile, "statusLine"), "text", "v2.0.1")
    }

    // PLAY with the keyboard's focus shows it by a ring around the button,
    // which its accent fill would hide inside.
    function test_9_play_shows_the_focus() {
        const page = show(2)
        verify(page.gameInstalled)
        const main = child(page, "mainButton")
        compare(main.text, "▶  PLAY")
        const ring = child(main, "focusRing")
        verify(!ring.visible)
        main.forceActiveFocus(Qt.TabFocusReason)
        verify(ring.visible)
        main.focus = false
    }

    // A second game started leaves the first as guarded as before: its page
    // reads RUNNING, PLAY starts no second copy and Verify and Uninstall
    // refuse, each until its own game ends.
    function test_9a_every_running_game_is_guarded() {
        let page = show(2)
        verify(page.gameInstalled)
        page.play()
        tryCompare(page, "gameRunning", true)
        page = show(3)
        verify(page.gameInstalled)
        page.play()
        compare(page.statusMessage, "")
        tryCompare(page, "gameRunning", true)
        compare(gamesService.runningGameId, 3)

        page = show(2)
        compare(page.gameRunning, true)
        const main = child(page, "mainButton")
        compare(main.text, "RUNNING")
        compare(main.enabled, false)
        page.play()
        compare(page.statusMessage, page.gameTitle + " is already running.")
        compare(gamesService.launchGame(2, page.executablePath), "The game is already running.")
        page.verifyFiles()
        compare(page.statusMessage, "The game is running. Close it before its files are verified.")
        compare(page.downloading, false)
        page.confirmUninstall()
        compare(page.statusMessage, "The game is running. Close it before uninstalling it.")
        verify(page.gameInstalled)
        compare(dev.markerVersion(2), "2.0.1")

        // The later game ends; the first stays guarded.
        verify(gamesService.stopRunningGame())
        compare(gamesService.runningGameId, 2)
        compare(page.gameRunning, true)
        compare(main.text, "RUNNING")
        page = show(3)
        compare(page.gameRunning, false)
        compare(child(page, "mainButton").text, "▶  PLAY")

        verify(gamesService.stopRunningGame())
        page = show(2)
        compare(page.gameRunning, false)
        compare(child(page, "mainButton").text, "▶  PLAY")
        compare(gamesService.runningGameId, 0)
    }

    // A game the server lists without files: a translatable text, the
    // INSTALL button stays, nothing stored, and "Try again" asks again.
    function test_9b_game_without_files() {
        const page = show(4)
        page.installDialogSelectedPath = gamesFolder + "/game_4"
        page.confirmInstall()
        tryCompare(page, "statusMessage", "The server has no files for this game yet, so nothing "
                   + "was installed. Please try again later.", 10000)
        compare(page.statusIsError, true)
        compare(page.downloading, false)
        compare(child(page, "mainButton").text, "INSTALL")
        compare(appConfig.hasGameInstallDir(4), false)
        const retry = child(page, "retryButton")
        verify(retry.visible)
        const before = dev.requestCount("GET", "/api/games/4/manifest")
        retry.clicked()
        tryVerify(() => dev.requestCount("GET", "/api/games/4/manifest") === before + 1, 5000)
        tryCompare(page, "statusIsError", true)
        compare(appConfig.hasGameInstallDir(4), false)
    }

    // The page follows its own job. A download that fails shows the job's
    // failure text and the stopped job stays the game's; a check that fails
    // shows its text too, though the updater let that job go as it ended.
    function test_9c_page_shows_how_its_job_ended() {
        verifyNotInstalled(1)
        const page = show(1)
        dev.fail("GET", "/files/games/1/*", 500, "", -1)
        page.installDialogSelectedPath = gamesFolder + "/game_1"
        page.confirmInstall()
        const failed = page.job
        verify(failed !== null)
        tryCompare(page, "statusIsError", true, 10000)
        compare(page.downloading, false)
        compare(page.job, failed)
        compare(failed.running, false)
        compare(failed.stage, "stopped")
        compare(page.statusMessage, failed.failureText)
        verify(child(page, "retryButton").visible)
        dev.clearOverrides()

        // Try again: a new job of the game, which fails in its check.
        dev.fail("GET", "/api/games/1/manifest", 500, "The files are being moved.")
        child(page, "retryButton").clicked()
        verify(page.job !== null && page.job !== failed)
        tryCompare(page, "statusMessage", "The file list of this game could not be fetched "
                   + "(The files are being moved.). Please try again.", 10000)
        compare(page.statusIsError, true)
        compare(gameUpdater.job(1), null)
        tryCompare(page, "job", null)
        compare(page.downloading, false)

        // Once more, to the end; then as it was.
        child(page, "retryButton").clicked()
        tryCompare(page, "gameInstalled", true, 20000)
        compare(page.statusMessage, "")
        compare(page.job, null)
        uninstallToEnd(page)
        verifyNotInstalled(1)
    }

    // An update that stopped before all of its files were in place says
    // so: "Update not finished", the update offered first and PLAY asking
    // before it starts the game. A page built again (as at the next start)
    // reads the same from the folder. The update offered first finishes it;
    // with nothing newer on the server, "Verify files" does. One cancelled
    // before it replaced any file left the game as it was, and says so.
    function test_9d_update_cut_off_says_so() {
        let page = show(3)
        verify(page.gameInstalled)
        compare(page.updateUnfinished, false)
        const before = page.installedVersion
        verify(before !== "")
        dev.publishUpdate(3, "8.0.0")
        page.gameVersion = "8.0.0"
        dev.setStalled(true)
        page.promptInstallOrDownload()
        tryVerify(() => page.downloading && !page.checking, 10000)
        verify(dev.hasPendingMark(3))
        compare(child(page, "installLine").text, "Installed · v" + before)
        verify(!child(page, "unfinishedLine").visible)
        // The question says what stays.
        page.askCancel()
        const cancelQuestion = page.dialogs.cancelDownloadDialog
        tryVerify(() => cancelQuestion.opened)
        compare(cancelQuestion.text, "The files of Quarns Racing replaced so far stay in place, "
                + "so the update stays unfinished until it is done; the file being downloaded is "
                + "discarded. If no file was replaced yet, the game stays as it was.")
        click(child(cancelQuestion, "confirmButton"))
        tryVerify(() => !cancelQuestion.visible)
        compare(page.downloading, false)
        dev.setStalled(false)
        tryVerify(() => !dev.hasPendingMark(3), 10000)
        compare(page.updateUnfinished, false)
        compare(child(page, "installLine").text, "Installed · v" + before)
        page = show(2)
        page = show(3)
        compare(page.updateUnfinished, false)
        compare(page.installedVersion, before)

        // Cut off once its first file was in place: not finished.
        dev.publishPartlyHeldUpdate(3, "9.0.0")
        page.gameVersion = "9.0.0"
        page.promptInstallOrDownload()
        tryVerify(() => dev.installedFileContains(3, "Game.exe", "9.0.0"), 20000)
        page.cancel()
        compare(page.downloading, false)
        dev.clearFileStalls()
        verify(page.updateUnfinished)

        page = show(2)
        page = show(3)
        page.gameVersion = "9.0.0"
        verify(page.gameInstalled)
        verify(page.updateUnfinished)
        compare(page.updatingTo, "9.0.0")
        compare(page.installedVersion, before)
        compare(child(page, "installLine").text, "Update not finished")
        const line = child(page, "unfinishedLine")
        verify(line.visible)
        compare(line.text, "The update to v9.0.0 stopped before all of its files were in place, so "
                + "the game may not start or run properly. Update the game or verify its files "
                + "before you play.")
        compare(line.textFormat, Text.PlainText)
        const finish = child(page, "finishUpdateButton")
        const main = child(page, "mainButton")
        verify(finish.visible)
        compare(finish.text, "Update to v9.0.0")
        // First in the row, once the row has been laid out.
        tryVerify(() => finish.x + finish.width <= main.x, 5000)
        compare(child(page, "updateButton").visible, false)
        compare(main.text, "▶  PLAY")
        verify(main.enabled)
        verify(groupIds("installed").indexOf(3) >= 0)

        // PLAY asks; Cancel starts nothing, "Play anyway" starts the game.
        const question = page.dialogs.playUnfinishedDialog
        click(main)
        tryVerify(() => question.opened)
        compare(question.title, "Play with an unfinished update?")
        compare(question.text, "The update of Quarns Racing stopped before all of its files were "
                + "in place: some are new, some old. The game may not start or may not run "
                + "properly. Update it or verify its files first to be safe.")
        compare(child(question, "confirmButton").text, "Play anyway")
        click(child(question, "cancelButton"))
        tryVerify(() => !question.visible)
        compare(page.gameRunning, false)
        click(main)
        tryVerify(() => question.opened)
        click(child(question, "confirmButton"))
        tryCompare(page, "gameRunning", true)
        verify(!finish.visible)
        verify(gamesService.stopRunningGame())
        compare(page.gameRunning, false)
        verify(finish.visible)

        tryVerify(() => finish.x + finish.width <= main.x, 5000)
        click(finish)
        verify(page.downloading)
        tryCompare(page, "installedVersion", "9.0.0", 20000)
        compare(page.downloading, false)
        compare(page.updateUnfinished, false)
        compare(dev.markerVersion(3), "9.0.0")
        compare(child(page, "installLine").text, "Installed · v9.0.0")
        verify(!child(page, "unfinishedLine").visible)
        verify(!finish.visible)

        // Stopped again; the server has gone back to the installed version,
        // whose start file the check puts back.
        dev.publishPartlyHeldUpdate(3, "9.1.0")
        page.gameVersion = "9.1.0"
        page.promptInstallOrDownload()
        tryVerify(() => dev.installedFileContains(3, "Game.exe", "9.1.0"), 20000)
        page.cancel()
        dev.clearFileStalls()
        dev.publishUpdate(3, "9.0.0")
        page.gameVersion = "9.0.0"
        verify(page.updateUnfinished)
        compare(page.updatingTo, "9.1.0")
        compare(finish.text, "Verify files")
        tryVerify(() => finish.x + finish.width <= main.x, 5000)
        click(finish)
        tryCompare(page, "statusMessage", "Damaged or missing files were replaced.", 20000)
        verify(!dev.installedFileContains(3, "Game.exe", "9.1.0"))
        compare(page.updateUnfinished, false)
        compare(dev.markerVersion(3), "9.0.0")
        compare(child(page, "installLine").text, "Installed · v9.0.0")
    }

    // The line that refused Verify or Uninstall because the game runs goes
    // once the game has ended: after a refused verification it says that
    // "Try again" works now; other lines stay.
    function test_9e_running_refusal_goes_when_the_game_ends() {
        const page = show(2)
        verify(page.gameInstalled)
        const retry = child(page, "retryButton")
        page.play()
        tryCompare(page, "gameRunning", true)
        page.verifyFiles()
        compare(page.statusMessage, "The game is running. Close it before its files are verified.")
        verify(!retry.visible)
        verify(gamesService.stopRunningGame())
        compare(page.gameRunning, false)
        compare(page.statusMessage, "Quarns Arena has ended - you can try again now.")
        compare(page.statusIsError, false)
        verify(child(page, "statusLine").visible)
        verify(retry.visible)
        retry.clicked()
        tryCompare(page, "statusMessage",
                   "All files verified - nothing was missing or damaged.", 20000)

        page.play()
        tryCompare(page, "gameRunning", true)
        page.confirmUninstall()
        compare(page.statusMessage, "The game is running. Close it before uninstalling it.")
        verify(gamesService.stopRunningGame())
        compare(page.statusMessage, "")
        verify(!child(page, "statusLine").visible)
        verify(page.gameInstalled)

        page.play()
        tryCompare(page, "gameRunning", true)
        page.play()
        compare(page.statusMessage, page.gameTitle + " is already running.")
        verify(gamesService.stopRunningGame())
        compare(page.statusMessage, "")

        // A line about something else is not the game's to take away.
        page.play()
        tryCompare(page, "gameRunning", true)
        page.showStatus("Something else happened.", true)
        verify(gamesService.stopRunningGame())
        compare(page.statusMessage, "Something else happened.")
        page.showStatus("", false)
    }

    // A game folder deleted outside the launcher: what the page finds goes
    // to the sidebar's groups and the home tile at once, whether PLAY finds
    // the start file gone or the page is opened again.
    function test_9f_folder_deleted_under_the_page() {
        let page = show(2)
        verify(page.gameInstalled)
        verify(groupIds("installed").indexOf(2) >= 0)
        verify(dev.removeGameFolder(2))
        page.play()
        compare(page.statusIsError, true)
        compare(page.gameRunning, false)
        compare(page.gameInstalled, false)
        verify(child(page, "installLine").text.startsWith("Not installed"))
        compare(child(page, "mainButton").text, "INSTALL")
        verify(groupIds("installable").indexOf(2) >= 0)
        verify(groupIds("installed").indexOf(2) < 0)
        const tile = homeTile(2)
        verify(tile)
        compare(tile.installed, false)
        compare(child(tile, "statusLine").text, "Not installed")

        page = show(3)
        verify(page.gameInstalled)
        verify(groupIds("installed").indexOf(3) >= 0)
        verify(dev.removeGameFolder(3))
        page = show(1)
        page = show(3)
        compare(page.gameInstalled, false)
        verify(groupIds("installable").indexOf(3) >= 0)
        verify(groupIds("installed").indexOf(3) < 0)
        compare(homeTile(3).installed, false)
        compare(tileInstalled(3), false)
        verifyNotInstalled(2)
    }

    // The sidebar's row of the game, while it is shown (not a row put
    // aside for reuse, which keeps what it showed last).
    function sidebarRow(gameId) {
        const listing = view.sidebar.listing
        for (let i = 0; i < listing.count; ++i) {
            const row = listing.itemAtIndex(i)
            if (row && !row.header && row.gameId === gameId)
                return row
        }
        return null
    }

    // An uninstall deletes the files beside the window: the question goes at
    // once, the page, the sidebar and the home tile say "Uninstalling…", the
    // window renders, nothing plays or installs, and the server hears
    // nothing yet. Stopped where it is (as a sign-out or a kill stops it),
    // the game reads "Uninstall not finished" everywhere, with no PLAY and
    // no install over it; finishing it deletes the rest.
    function test_9g_uninstall_beside_the_window() {
        verifyNotInstalled(1)
        let page = show(1)
        page.installDialogSelectedPath = gamesFolder + "/game_1"
        page.confirmInstall()
        tryCompare(page, "gameInstalled", true, 20000)
        const version = page.installedVersion
        tryVerify(() => dev.serverInstalledVersion(1) === version, 5000)

        // Held before its fourth step: the mark, two entries, then this.
        dev.holdUninstall(gamesService, 4)
        click(child(page, "uninstallButton"))
        const question = page.dialogs.uninstallDialog
        tryVerify(() => question.opened)
        keyClick(Qt.Key_Return)
        tryVerify(() => !question.visible)
        verify(page.uninstalling)
        tryVerify(() => dev.uninstallHeld(), 10000)
        compare(child(page, "installLine").text, "Uninstalling…")
        let main = child(page, "mainButton")
        compare(main.text, "UNINSTALLING…")
        compare(main.enabled, false)
        verify(!child(page, "uninstallButton").visible)
        verify(!child(page, "verifyButton").visible)
        compare(page.gameInstalled, false)
        waitForRendering(page)
        page.play()
        compare(gamesService.runningGameIds.length, 0)
        compare(gamesService.launchGame(1, page.executablePath), "The game is being uninstalled.")
        compare(gameUpdater.verify(1), null)
        compare(gameUpdater.startRefusal(1), "The game is being uninstalled.")
        compare(view.rowModel.installState(1), "uninstalling")
        // Listed as installable only once it is gone.
        verify(groupIds("installed").indexOf(1) >= 0)
        verify(groupIds("installable").indexOf(1) < 0)
        tryVerify(() => sidebarRow(1) !== null && child(sidebarRow(1), "rowNote").visible)
        compare(child(sidebarRow(1), "rowNote").text, "Uninstalling…")
        view.selectedGameId = 0
        tryVerify(() => homeTile(1) !== null)
        compare(child(homeTile(1), "statusLine").text, "Uninstalling…")
        compare(dev.serverInstalledVersion(1), version)
        compare(dev.markerVersion(1), version)

        dev.stopUninstalls(gamesService)
        dev.releaseUninstall()
        tryVerify(() => !gamesService.isUninstalling(1), 10000)
        // The game moves from INSTALLED to INSTALLABLE: the list shows it at
        // its next layout.
        waitForText(() => tileStatusOf(1), "Uninstall not finished", "the tile")
        compare(homeTile(1).installed, false)
        waitForText(() => rowNoteOf(1), "Uninstall not finished", "the sidebar row")
        verify(groupIds("installable").indexOf(1) >= 0)
        page = show(1)
        verify(page.uninstallUnfinished)
        compare(page.gameInstalled, false)
        compare(child(page, "installLine").text, "Uninstall not finished")
        main = child(page, "mainButton")
        compare(main.text, "FINISH UNINSTALL")
        verify(main.enabled)
        const line = child(page, "unfinishedLine")
        verify(line.visible)
        compare(line.text, "An uninstall of this game stopped before all of its files were "
                + "deleted, so it cannot be played. Finish the uninstall to delete the rest.")
        verify(!child(page, "uninstallButton").visible)
        verify(!child(page, "verifyButton").visible)
        verify(child(page, "openFolderButton").visible)
        page.play()
        compare(gamesService.runningGameIds.length, 0)
        compare(gameUpdater.install(1, page.localPath, ""), null)
        compare(gameUpdater.startRefusal(1), "The uninstall of this game did not finish. Finish "
                + "it before the game is installed again.")
        compare(dev.serverInstalledVersion(1), version)

        dev.holdUninstall(gamesService, 0)
        click(main)
        tryCompare(page, "statusMessage", "Quarns Survival was uninstalled.", 20000)
        compare(page.statusIsError, false)
        compare(dev.hasPendingMark(1), false)
        tryVerify(() => dev.serverInstalledVersion(1) === "", 5000)
        verifyNotInstalled(1)
    }

    // A first installation cut off leaves files that the page names:
    // "Install not finished", nothing to play; Install goes on in the same
    // folder (its Cancel says the earlier files stay), and "Remove files"
    // asks, then deletes them.
    function test_9h_install_not_finished_says_what_is_left() {
        verifyNotInstalled(2)
        verify(dev.leaveUnfinishedInstall(2))
        // A fresh page that changes its game before it was first laid out
        // (two games shown in one go) still gives each line its place.
        let page = show(3)
        page = show(2)
        const folder = page.localPath
        verify(page.installUnfinished)
        {
            const column = child(page, "contentColumn")
            const line = child(page, "unfinishedLine")
            const description = child(page, "descriptionText")
            const folderLine = child(page, "folderLine")
            tryVerify(() => line.width <= column.width && line.lineCount > 0
                      && line.y + line.height < description.y
                      && folderLine.y >= description.y + description.height, 5000,
                      "the lines are laid out one below the other")
        }
        compare(page.gameInstalled, false)
        compare(child(page, "installLine").text, "Install not finished")
        const main = child(page, "mainButton")
        compare(main.text, "INSTALL")
        verify(child(page, "removeFilesButton").visible)
        verify(!child(page, "uninstallButton").visible)
        verify(child(page, "unfinishedLine").visible)
        compare(child(page, "unfinishedLine").text, "An installation of this game stopped before "
                + "all of its files were in place, so it cannot be played yet. Install goes on "
                + "with the files that are there; \"Remove files\" deletes them.")
        compare(gamesService.launchGame(2, page.executablePath),
                "The installation of this game did not finish. Install it before you play.")
        compare(view.rowModel.installState(2), "installUnfinished")
        tryVerify(() => sidebarRow(2) !== null && child(sidebarRow(2), "rowNote").visible)
        compare(child(sidebarRow(2), "rowNote").text, "Install not finished")

        dev.setStalled(true)
        // Once the action bar is laid out with its new buttons.
        waitForRendering(page)
        click(main)
        compare(page.dialogs.installDialog.visible, false)
        verify(page.downloading)
        tryVerify(() => page.downloading && !page.checking, 10000)
        verify(page.job.freshInstall)
        verify(page.job.continuesEarlierInstall)
        // It goes on with what an earlier one left: still not finished.
        compare(child(page, "installLine").text, "Install not finished")
        page.askCancel()
        const cancelQuestion = page.dialogs.cancelDownloadDialog
        tryVerify(() => cancelQuestion.opened)
        compare(cancelQuestion.text, "What this download has added to Quarns Arena is discarded. "
                + "The files of the earlier installation that did not finish stay on this PC: "
                + "Install goes on with them, and \"Remove files\" deletes them.")
        click(child(cancelQuestion, "confirmButton"))
        tryVerify(() => !cancelQuestion.visible)
        dev.setStalled(false)
        compare(page.downloading, false)
        verify(page.installUnfinished)
        verify(dev.installedFileContains(2, "Game.exe", "Demo game 2"))

        click(main)
        tryCompare(page, "gameInstalled", true, 20000)
        compare(page.installUnfinished, false)
        compare(appConfig.gameInstallDir(2), folder)
        uninstallToEnd(page)
        tryVerify(() => dev.serverInstalledVersion(2) === "", 5000)

        verify(dev.leaveUnfinishedInstall(2))
        page = show(3)
        page = show(2)
        verify(page.installUnfinished)
        const reports = dev.requestCount("PUT", "/api/games/2/install")
        click(child(page, "removeFilesButton"))
        const question = page.dialogs.uninstallDialog
        tryVerify(() => question.opened)
        compare(question.title, "Remove the files of Quarns Arena?")
        compare(child(question, "uninstallText").text, "This deletes the files that the "
                + "unfinished installation left on this PC:\n" + page.localPath + "\n\nThe game "
                + "stays in your library and can be installed again at any time.")
        const confirm = child(question, "confirmUninstallButton")
        compare(confirm.text, "Remove files")
        click(confirm)
        tryCompare(page, "statusMessage", "The files of the unfinished installation were removed.",
                   20000)
        compare(page.statusIsError, false)
        compare(dev.hasPendingMark(2), false)
        // Never installed here: the server is not told of it.
        const loads = dev.requestCount("GET", "/api/games/library*")
        gamesService.fetchLibrary()
        tryVerify(() => dev.requestCount("GET", "/api/games/library*") > loads, 5000)
        compare(dev.requestCount("PUT", "/api/games/2/install"), reports)
        verifyNotInstalled(2)
    }

    // "Remove files" of what an unfinished first installation left, cut
    // off: the game reads "Removing files not finished" everywhere (never
    // an uninstall of the game, which was never installed); finishing it
    // removes the rest and says what went.
    function test_9h_removing_files_cut_off() {
        verify(dev.leaveUnfinishedInstall(2))
        let page = show(3)
        page = show(2)
        verify(page.installUnfinished)
        // Held before its third step: the mark, one entry, then this.
        dev.holdUninstall(gamesService, 3)
        click(child(page, "removeFilesButton"))
        const question = page.dialogs.uninstallDialog
        tryVerify(() => question.opened)
        click(child(question, "confirmUninstallButton"))
        tryVerify(() => dev.uninstallHeld(), 10000)
        dev.stopUninstalls(gamesService)
        dev.releaseUninstall()
        tryVerify(() => !gamesService.isUninstalling(2), 10000)
        tryVerify(() => page.uninstallUnfinished)
        verify(page.removeFilesUnfinished)
        compare(child(page, "installLine").text, "Removing files not finished")
        const main = child(page, "mainButton")
        compare(main.text, "FINISH REMOVING")
        compare(child(page, "unfinishedLine").text, "Removing the files that an unfinished "
                + "installation of this game left stopped before all of them were deleted. "
                + "Finish removing them before the game is installed.")
        tryVerify(() => view.rowModel.installState(2) === "removeFilesUnfinished")
        tryVerify(() => sidebarRow(2) !== null
                  && child(sidebarRow(2), "rowNote").text === "Removing files not finished")

        dev.holdUninstall(gamesService, 0)
        click(main)
        tryCompare(page, "statusMessage", "The files of the unfinished installation were removed.",
                   20000)
        verifyNotInstalled(2)
    }

    // The install and the uninstall question each open with their main
    // button's focus: Return answers as that button does, Escape closes.
    function test_9i_questions_answer_return() {
        let page = show(1)
        verify(!page.gameInstalled)
        click(child(page, "mainButton"))
        const install = page.dialogs.installDialog
        tryVerify(() => install.opened)
        verify(child(install, "confirmInstallButton").activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !install.visible)
        compare(page.downloading, false)
        click(child(page, "mainButton"))
        tryVerify(() => install.opened)
        verify(child(install, "confirmInstallButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryVerify(() => !install.visible)
        verify(page.downloading)
        tryCompare(page, "gameInstalled", true, 20000)

        click(child(page, "uninstallButton"))
        const question = page.dialogs.uninstallDialog
        tryVerify(() => question.opened)
        verify(child(question, "confirmUninstallButton").activeFocus)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !question.visible)
        verify(page.gameInstalled)
        click(child(page, "uninstallButton"))
        tryVerify(() => question.opened)
        verify(child(question, "confirmUninstallButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryCompare(page, "statusMessage", "Quarns Survival was uninstalled.", 20000)
        verifyNotInstalled(1)
    }

    // A game's folder that is a link to its files elsewhere: the Uninstall
    // question says that only the link goes and the files stay, and so it
    // is.
    function test_9k_uninstall_of_a_linked_folder() {
        let page = show(2)
        verify(!page.gameInstalled)
        page.installDialogSelectedPath = gamesFolder + "/game_2"
        page.confirmInstall()
        // The installation is over, the server told of it: a folder moved
        // while its marker is being committed holds no installation.
        tryVerify(() => page.gameInstalled && dev.serverInstalledVersion(2) !== "", 20000)
        const link = page.localPath
        const real = dev.putGameFolderBehindLink(2)
        verify(real !== "")
        try {
            page.refreshLocalState()
            verify(page.gameInstalled)
            compare(page.linkTarget, real)
            click(child(page, "uninstallButton"))
            const question = page.dialogs.uninstallDialog
            tryVerify(() => question.opened)
            compare(child(question, "uninstallText").text, "The game's folder " + link
                    + " is a link to " + real + ". Only the link is removed; the files in " + real
                    + " stay on this PC.\n\nThe game stays in your library and can be installed "
                    + "again at any time.")
            verify(child(question, "confirmUninstallButton").activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => !page.uninstalling && !page.gameInstalled, 20000)
            compare(page.statusMessage, "Only the link " + link + " was removed. The game's files "
                    + "in " + real + ", where it led, were not deleted.")
            verify(!dev.exists(link))
            verify(dev.exists(real + "/Game.exe"))
            compare(page.linkTarget, "")
            tryVerify(() => dev.serverInstalledVersion(2) === "", 5000)
        } finally {
            dev.removeFolder(real)
        }
        verifyNotInstalled(2)
    }

    // The same link, and nothing where it leads says the game is there any
    // more (the player's own folder): the question and what is done still
    // agree, only the link goes, and the page then reads "not installed".
    function test_9ka_uninstall_of_a_link_to_a_folder_not_the_games() {
        let page = show(2)
        verify(!page.gameInstalled)
        page.installDialogSelectedPath = gamesFolder + "/game_2"
        page.confirmInstall()
        // The installation is over, the server told of it: a folder moved
        // while its marker is being committed holds no installation.
        tryVerify(() => page.gameInstalled && dev.serverInstalledVersion(2) !== "", 20000)
        const link = page.localPath
        const real = dev.putGameFolderBehindLink(2)
        verify(real !== "")
        try {
            verify(dev.forgetMarker(2))
            page.refreshLocalState()
            verify(page.gameInstalled)
            compare(page.linkTarget, real)
            click(child(page, "uninstallButton"))
            const question = page.dialogs.uninstallDialog
            tryVerify(() => question.opened)
            compare(child(question, "uninstallText").text, "The game's folder " + link
                    + " is a link to " + real + ". Only the link is removed; the files in " + real
                    + " stay on this PC.\n\nThe game stays in your library and can be installed "
                    + "again at any time.")
            verify(!child(question, "uninstallNotice").visible)
            verify(child(question, "confirmUninstallButton").activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => !page.uninstalling && !page.gameInstalled, 20000)
            verify(!page.statusIsError, page.statusMessage)
            compare(page.statusMessage, "Only the link " + link + " was removed. Nothing in "
                    + real + ", where it led, was deleted.")
            verify(!dev.exists(link))
            verify(dev.exists(real + "/Game.exe"))
            compare(page.linkTarget, "")
            tryVerify(() => dev.serverInstalledVersion(2) === "", 5000)
        } finally {
            dev.removeFolder(real)
        }
        verifyNotInstalled(2)
    }

    // Where the uninstall would delete nothing (a folder without the game's
    // marker, a link whose own path the launcher never removes), the
    // question says so before anything is asked: no Uninstall button, the
    // keyboard on Close, and nothing goes.
    function test_9kb_uninstall_question_where_nothing_would_be_deleted() {
        let page = show(2)
        verify(!page.gameInstalled)
        page.installDialogSelectedPath = gamesFolder + "/game_2"
        page.confirmInstall()
        tryVerify(() => page.gameInstalled && dev.serverInstalledVersion(2) !== "", 20000)
        const folder = page.localPath
        const version = dev.markerVersion(2)
        const question = page.dialogs.uninstallDialog
        // The question opens on what the uninstall would do, and closes
        // with nothing done.
        function asksNothing(title, text) {
            click(child(page, "uninstallButton"))
            tryVerify(() => question.opened)
            compare(question.title, title)
            compare(child(question, "uninstallText").text, text)
            verify(!child(question, "uninstallNotice").visible)
            verify(!child(question, "confirmUninstallButton").visible)
            verify(child(question, "closeUninstallButton").visible)
            verify(child(question, "closeUninstallButton").activeFocus)
            keyClick(Qt.Key_Return)
            tryVerify(() => !question.visible)
            verify(!page.uninstalling)
            verify(page.gameInstalled)
            verify(dev.exists(folder + "/Game.exe"))
            compare(dev.serverInstalledVersion(2), version)
        }

        verify(dev.forgetMarker(2))
        page.refreshLocalState()
        verify(page.gameInstalled)
        asksNothing("The launcher does not delete this folder",
                    "The launcher cannot tell that " + folder + " contains only this game, so it "
                    + "does not delete it. Please remove the game files yourself.")

        const desktop = dev.linkDesktopToGameFolder(2)
        verify(desktop !== "")
        try {
            page.refreshLocalState()
            verify(page.gameInstalled)
            compare(page.localPath, desktop)
            compare(page.linkTarget, folder)
            asksNothing("The launcher does not delete this folder",
                        "This folder is not deleted automatically: " + desktop + ". Please "
                        + "remove the game files yourself.")
            verify(dev.exists(desktop))
        } finally {
            verify(dev.takeBackDesktopLink(2))
        }

        // The game's again, the question asks as before.
        verify(dev.leaveFinishedInstall(2, version))
        page.refreshLocalState()
        compare(page.localPath, folder)
        click(child(page, "uninstallButton"))
        tryVerify(() => question.opened)
        compare(question.title, "Uninstall " + page.gameTitle + "?")
        verify(child(question, "confirmUninstallButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryVerify(() => !page.uninstalling && !page.gameInstalled, 20000)
        verify(!dev.exists(folder))
        tryVerify(() => dev.serverInstalledVersion(2) === "", 5000)
        verifyNotInstalled(2)
    }

    // A game page opened from the keyboard (Return on the search, or on a
    // tile) takes the keyboard at its main button, which shows it; the
    // search field or the hidden tile keeps nothing.
    function test_9l_keyboard_opens_a_page_at_its_main_button() {
        const follow = id => view.selectedGameId = id
        view.selectRequested.connect(follow)
        const field = view.sidebar.searchField
        try {
            view.selectedGameId = 0
            field.forceActiveFocus()
            keyClick(Qt.Key_R)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_Return)
            compare(view.selectedGameId, 3)
            let page = findChild(view, "gamePageLoader").item
            let main = child(page, "mainButton")
            tryVerify(() => main.activeFocus)
            verify(child(main, "focusRing").visible)
            verify(!field.activeFocus)
            keyClick(Qt.Key_Tab)
            verify(!main.activeFocus)

            field.text = ""
            field.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(view.selectedGameId, 0)
            const grid = view.home.grid
            tryVerify(() => grid.activeFocus)
            keyClick(Qt.Key_Right)
            const id = view.rowModel.matches.gameIdAt(1)
            keyClick(Qt.Key_Return)
            compare(view.selectedGameId, id)
            page = findChild(view, "gamePageLoader").item
            compare(page.gameId, id)
            main = child(page, "mainButton")
            tryVerify(() => main.activeFocus)
            verify(!grid.activeFocus)
        } finally {
            view.selectRequested.disconnect(follow)
            field.text = ""
            view.selectedGameId = 0
        }
    }

    // The main button is as wide as its label needs: the German "FINISH
    // UNINSTALL" at the smallest window stays inside the button and the
    // bar.
    function test_9m_main_button_fits_its_label() {
        const page = show(2)
        view.width = 1024
        view.height = 600
        page.gameInstalled = false
        page.uninstallUnfinished = true
        try {
            verify(qmlTest.setLanguage("de"))
            waitForRendering(page)
            const main = child(page, "mainButton")
            compare(main.text, "DEINSTALLATION ABSCHLIESSEN")
            verify(main.implicitWidth > 180)
            tryVerify(() => main.width >= main.implicitWidth, 2000,
                      "width " + main.width + " for " + main.implicitWidth)
            const place = main.mapToItem(page, 0, 0)
            verify(place.x >= 48 - 0.5, "left " + place.x)
            verify(place.x + main.width <= page.width - 48 + 0.5,
                   "right " + (place.x + main.width) + " of " + page.width)
            // Short labels keep the button's usual width.
            verify(qmlTest.setLanguage("en"))
            page.uninstallUnfinished = false
            tryCompare(main, "text", "INSTALL")
            tryCompare(main, "width", 180)
        } finally {
            verify(qmlTest.setLanguage("en"))
            view.width = testCase.width
            view.height = testCase.height
            page.refreshLocalState()
        }
    }

    // A folder chosen on a drive that runs no program: the install popup
    // says that the game could not start from it, and to choose another
    // drive. (The drive's real look is tested where a drive of the test's
    // own can be mounted.)
    function test_9n_install_popup_warns_of_a_drive_that_runs_no_program() {
        const page = show(4)
        page.promptInstallOrDownload()
        const popup = page.dialogs.installDialog
        tryCompare(popup, "opened", true)
        const warning = child(popup, "noProgramsDriveText")
        verify(!warning.visible)
        const drive = gamesFolder + "/noexec"
        qmlTest.pretendNoExecDrive(drive)
        try {
            page.installDialogSelectedPath = drive + "/game_4"
            verify(warning.visible)
            compare(warning.text, "This drive does not let programs run, so the game could not "
                    + "start from this folder. Choose a folder on another drive.")
            page.installDialogSelectedPath = gamesFolder + "/game_4"
            verify(!warning.visible)
        } finally {
            qmlTest.pretendNoExecDrive("")
            page.dialogs.closeInstall()
        }
        tryCompare(popup, "visible", false)
    }

    // A game that the launcher in another session works on says so on its
    // page, its tile and its sidebar row, from the start and as that work
    // begins, offering nothing the game's lock would refuse (only "Open
    // folder"), and each follows within seconds as the work ends or changes
    // the folder. A question open as that work begins goes.
    function test_9o_another_session_works_on_the_game() {
        verifyNotInstalled(4)
        let page = show(4)
        const line = child(page, "installLine")
        let main = child(page, "mainButton")
        verify(main.enabled)

        // It begins while the page shows, and has left files so far.
        verify(dev.leaveUnfinishedInstall(4))
        verify(dev.holdGameElsewhere(4, "install"))
        tryCompare(line, "text", "Being installed in another session", 5000)
        const unoffered = ["removeFilesButton", "verifyButton", "uninstallButton", "updateButton",
                           "finishUpdateButton", "retryButton"]
        const offersNothing = () => {
            compare(main.text, "IN ANOTHER SESSION")
            verify(!main.enabled)
            for (const name of unoffered)
                verify(!child(page, name).visible, name)
        }
        offersNothing()
        compare(child(page, "unfinishedLine").text, "The game is being installed by the launcher "
                + "in another session. Wait until it has finished there.")
        waitForText(() => rowNoteOf(4), "Being installed in another session", "the sidebar row")
        view.selectedGameId = 0
        waitForText(() => tileStatusOf(4), "Being installed in another session", "the tile")
        // A page opened meanwhile says so from the start.
        page = show(4)
        main = child(page, "mainButton")
        compare(child(page, "installLine").text, "Being installed in another session")
        offersNothing()

        // It ends whole: every view follows.
        verify(dev.leaveFinishedInstall(4, "3.0.0"))
        dev.releaseGameElsewhere(4)
        tryCompare(child(page, "installLine"), "text", "Installed · v3.0.0", 5000)
        compare(main.text, "▶  PLAY")
        verify(main.enabled)
        verify(child(page, "uninstallButton").visible)
        waitForText(() => rowNoteOf(4), "", "the sidebar row")
        view.selectedGameId = 0
        waitForText(() => tileStatusOf(4), "v3.0.0", "the tile")

        // An uninstall there begins while this one's question is open: the
        // question goes, and so does every action but "Open folder"; a
        // start asked for all the same is refused.
        page = show(4)
        main = child(page, "mainButton")
        page.dialogs.openUninstall()
        const question = page.dialogs.uninstallDialog
        tryVerify(() => question.opened)
        verify(dev.holdGameElsewhere(4, "uninstall"))
        tryVerify(() => !question.visible, 5000)
        compare(page.statusMessage, "The game changed while the question was open, so the "
                + "question was closed. The page shows the game as it is now.")
        compare(child(page, "installLine").text, "Being uninstalled in another session")
        offersNothing()
        verify(child(page, "openFolderButton").visible)
        compare(gamesService.launchGame(4, page.executablePath),
                "The game is being uninstalled by the launcher in another session.")
        compare(gamesService.runningGameIds.length, 0)

        // Done there: it is this launcher's to uninstall again.
        dev.releaseGameElsewhere(4)
        tryCompare(child(page, "installLine"), "text", "Installed · v3.0.0", 5000)
        uninstallToEnd(page)
        verifyNotInstalled(4)
    }

    // Work of the other session that is over before this launcher reads the
    // game's lock (an uninstall there takes well under a second) shows all
    // the same: the sidebar, the tile and an open page follow within
    // seconds, whatever they showed before.
    function test_9oa_quick_work_elsewhere_shows() {
        verifyNotInstalled(4)
        view.selectedGameId = 0
        // Installed there: taken and let go in one turn.
        verify(dev.holdGameElsewhere(4, "install"))
        verify(dev.leaveFinishedInstall(4, "3.0.0"))
        dev.releaseGameElsewhere(4)
        tryVerify(() => groupIds("installed").indexOf(4) >= 0, 5000, "the sidebar")
        waitForText(() => tileStatusOf(4), "v3.0.0", "the tile")
        const page = show(4)
        compare(child(page, "installLine").text, "Installed · v3.0.0")

        // Uninstalled there while the page shows.
        verify(dev.holdGameElsewhere(4, "uninstall"))
        verify(dev.removeGameFolder(4))
        dev.releaseGameElsewhere(4)
        tryVerify(() => child(page, "installLine").text.startsWith("Not installed"), 5000,
                  child(page, "installLine").text)
        compare(child(page, "mainButton").text, "INSTALL")
        tryVerify(() => groupIds("installable").indexOf(4) >= 0, 5000, "the sidebar")
        verifyNotInstalled(4)
    }

    // The page's note of what the other session does follows a change of
    // the interface language.
    function test_9ob_other_session_note_follows_language() {
        const page = show(4)
        verify(dev.holdGameElsewhere(4, "install"))
        const line = child(page, "unfinishedLine")
        try {
            tryCompare(line, "text", "The game is being installed by the launcher in another "
                       + "session. Wait until it has finished there.", 5000)
            verify(qmlTest.setLanguage("de"))
            tryCompare(line, "text", "Das Spiel wird gerade vom Launcher in einer anderen Sitzung "
                       + "installiert. Warte, bis er dort fertig ist.", 5000)
            compare(child(page, "installLine").text, "Wird in einer anderen Sitzung installiert")
            verify(qmlTest.setLanguage("en"))
            tryCompare(line, "text", "The game is being installed by the launcher in another "
                       + "session. Wait until it has finished there.", 5000)
        } finally {
            verify(qmlTest.setLanguage("en"))
            dev.releaseGameElsewhere(4)
        }
        tryCompare(page, "otherSession", "", 5000)
    }

    // An answer acts on what its question showed: "Remove files" asked on an
    // installation that did not finish, answered once it was finished
    // elsewhere, deletes nothing; the page says so and shows the game as it
    // is now, with what may be done there.
    function test_9p_answer_on_a_game_that_changed() {
        verifyNotInstalled(2)
        verify(dev.leaveUnfinishedInstall(2))
        let page = show(3)
        page = show(2)
        verify(page.installUnfinished)
        click(child(page, "removeFilesButton"))
        const question = page.dialogs.uninstallDialog
        tryVerify(() => question.opened)
        verify(dev.leaveFinishedInstall(2, "2.0.1"))
        click(child(question, "confirmUninstallButton"))
        tryVerify(() => !question.visible)
        compare(page.statusMessage, "Nothing was deleted: the game changed since the page "
                + "showed it. It is installed now (v2.0.1).")
        verify(page.statusIsError)
        verify(!gamesService.isUninstalling(2))
        verify(dev.exists(page.localPath + "/Game.exe"))
        compare(child(page, "installLine").text, "Installed · v2.0.1")
        compare(child(page, "mainButton").text, "▶  PLAY")
        verify(child(page, "uninstallButton").visible)
        verify(!child(page, "removeFilesButton").visible)
        waitForText(() => rowNoteOf(2), "", "the sidebar row")
        uninstallToEnd(page)
        verifyNotInstalled(2)
    }

    // The home tile shows what the page shows: a newer version on the
    // server beside the installed one (with the badge), and an update that
    // did not finish.
    function test_9j_home_tile_shows_updates() {
        let page = show(2)
        page.installDialogSelectedPath = gamesFolder + "/game_2"
        page.confirmInstall()
        tryCompare(page, "gameInstalled", true, 20000)
        const record = view.rowModel.recordOf(2)
        const newer = Object.assign({}, record, { "version": "2.1.0" })
        dev.replaceGame(newer)
        gamesService.fetchLibrary()
        tryVerify(() => view.rowModel.recordOf(2).version === "2.1.0", 5000)
        page = show(2)
        verify(page.updateAvailable)
        view.selectedGameId = 0
        tryVerify(() => homeTile(2) !== null)
        let tile = homeTile(2)
        tryCompare(child(tile, "statusLine"), "text", "v2.0.1 · update to v2.1.0")
        verify(tile.updateAvailable)
        verify(findChild(tile, "updateBadge"))

        dev.publishPartlyHeldUpdate(2, "2.1.0")
        page = show(2)
        page.promptInstallOrDownload()
        tryVerify(() => dev.installedFileContains(2, "Game.exe", "2.1.0"), 20000)
        page.cancel()
        dev.clearFileStalls()
        verify(page.updateUnfinished)
        tryVerify(() => sidebarRow(2) !== null && child(sidebarRow(2), "rowNote").visible)
        compare(child(sidebarRow(2), "rowNote").text, "Update not finished")
        view.selectedGameId = 0
        tryVerify(() => homeTile(2) !== null)
        tile = homeTile(2)
        tryCompare(child(tile, "statusLine"), "text", "Update not finished")
        compare(child(tile, "statusLine").color, Theme.warning)

        page = show(2)
        page.finishUpdate()
        tryCompare(page, "installedVersion", "2.1.0", 20000)
        view.selectedGameId = 0
        tryVerify(() => homeTile(2) !== null)
        tile = homeTile(2)
        tryCompare(child(tile, "statusLine"), "text", "v2.1.0")
        verify(!tile.updateAvailable)

        // As it was for the files that follow.
        dev.replaceGame(record)
        dev.publishUpdate(2, "2.0.1")
        gamesService.fetchLibrary()
        tryVerify(() => view.rowModel.recordOf(2).version === "2.0.1", 5000)
        page = show(2)
        uninstallToEnd(page)
    }

    // Browse in the install popup opens a fresh picker in the chosen folder,
    // or in the nearest folder above it that exists; nothing typed into an
    // earlier picker shows again.
    function test_8_install_picker_starts_in_the_chosen_folder() {
        const page = show(4)
        page.promptInstallOrDownload()
        tryCompare(page.dialogs.installDialog, "opened", true)
        const picker = page.dialogs.folderBrowser
        const base = gamesFolder + "/picked here"
        verify(qmlTest.makeFolder(base))
        page.installDialogSelectedPath = base + "/game_4"

        page.dialogs.browse()
        tryVerify(() => picker.dialog && picker.dialog.visible)
        compare(qmlTest.shownFolderPickerFolder(), base)
        verify(qmlTest.typeIntoShownFolderPicker("typed before"))
        compare(qmlTest.shownFolderPickerTypedText(), "typed before")
        picker.dialog.reject()
        verify(picker.dialog === null)
        compare(page.installDialogSelectedPath, base + "/game_4")

        verify(qmlTest.makeFolder(base + "/game_4"))
        page.dialogs.browse()
        tryVerify(() => picker.dialog && picker.dialog.visible)
        compare(qmlTest.shownFolderPickerFolder(), base + "/game_4")
        compare(qmlTest.shownFolderPickerTypedText(), "")
        picker.dialog.reject()
        page.dialogs.closeInstall()
        tryCompare(page.dialogs.installDialog, "visible", false)
    }

    // The install popup on a folder that holds files of the user's (or
    // lies inside another game's folder) says why before anything is
    // fetched, starts nothing, and offers an empty folder instead, which it
    // then takes. The user's file stays as it was.
    function test_8a_install_popup_refuses_a_folder_with_the_users_files() {
        const page = show(4)
        if (page.gameInstalled)
            uninstallToEnd(page)
        const mine = gamesFolder + "/mine/game_4"
        verify(qmlTest.writeTextFile(mine + "/saves/slot1.sav", "mine"))
        page.promptInstallOrDownload()
        const install = page.dialogs.installDialog
        tryCompare(install, "opened", true)
        const refusal = child(install, "folderRefusal")
        compare(refusal.visible, false)
        page.installDialogSelectedPath = mine
        compare(refusal.text, mine + " already holds files that are not this game's. Choose an empty folder or a new one, so that none of your files is replaced, or deleted with the game later.")
        verify(refusal.visible)
        const confirm = child(install, "confirmInstallButton")
        compare(confirm.enabled, false)
        page.confirmInstall()
        compare(page.downloading, false)
        verify(install.visible)
        const instead = child(install, "useSuggestedFolder")
        verify(instead.visible)
        compare(instead.text, "Use " + gamesFolder + "/game_4")
        click(instead)
        compare(page.installDialogSelectedPath, gamesFolder + "/game_4")
        compare(refusal.visible, false)
        compare(confirm.enabled, true)
        page.dialogs.closeInstall()
        tryCompare(install, "visible", false)
        compare(qmlTest.readTextFile(mine + "/saves/slot1.sav"), "mine")
        compare(page.gameInstalled, false)
    }

    // At the window's minimum width (1024) the action bar's buttons stay
    // inside its right margin, with every button shown and in German too.
    function test_9_action_bar_fits_the_minimum_width() {
        const page = show(2)
        view.width = 1024
        page.gameInstalled = true
        page.gameVersion = "10.20.300"
        page.installedVersion = "1.0.0"
        verify(page.updateAvailable)
        const names = ["mainButton", "updateButton", "verifyButton", "openFolderButton", "uninstallButton"]
        const bar = child(page, "actionBar")
        for (const language of ["en", "de"]) {
            verify(qmlTest.setLanguage(language))
            waitForRendering(page)
            for (const name of names) {
                const button = child(page, name)
                verify(button.visible, name)
                const place = button.mapToItem(page, 0, 0)
                verify(place.x >= 48 - 0.5, language + " " + name + " left " + place.x)
                verify(place.x + button.width <= page.width - 48 + 0.5,
                       language + " " + name + " right " + (place.x + button.width) + " of " + page.width)
                const inBar = button.mapToItem(bar, 0, 0)
                verify(inBar.y >= 0 && inBar.y + button.height <= bar.height, language + " " + name)
            }
        }
        // On a wide page one line holds them all.
        verify(qmlTest.setLanguage("en"))
        view.width = testCase.width
        tryCompare(child(page, "actions"), "columns", 2)
        view.width = 1024
        verify(qmlTest.setLanguage("de"))
        tryCompare(child(page, "actions"), "columns", 1)
        verify(qmlTest.setLanguage("en"))
        view.width = testCase.width
    }

    // The page of the game, installed through its install popup if it was
    // not.
    function installedPage(gameId) {
        const page = show(gameId)
        if (!page.gameInstalled) {
            page.promptInstallOrDownload()
            tryCompare(page.dialogs.installDialog, "opened", true)
            page.confirmInstall()
            tryCompare(page, "gameInstalled", true, 20000)
        }
        return page
    }

    // "Verify files" in the game's folder without its marker and list
    // (someone else filled it) asks on the page before it replaces a file
    // there, and the keyboard answers: the answer that keeps the player's
    // file holds the focus; Escape lets nothing happen; kept, the file
    // stays and the page says what that means; let go, the game's file
    // takes its place.
    function test_9o_verify_asks_before_the_players_files() {
        let page = installedPage(1)
        verify(dev.forgetMarker(1))
        verify(dev.damageFile(1, "readme.txt"))
        page = show(2)
        page = show(1)
        verify(page.gameInstalled)
        const question = page.dialogs.playersFilesDialog
        click(child(page, "verifyButton"))
        tryVerify(() => question.opened, 20000)
        compare(question.title, "Replace files that may be yours?")
        verify(child(question, "keepButton").activeFocus)
        compare(child(question, "playersFilesText").text,
                "1 file in " + page.localPath + " that may be yours would be replaced with the "
                + "game's: readme.txt. The launcher cannot tell that it is the game's. Replace "
                + "it, or keep yours as it is? A file you keep stays yours, also when the game "
                + "is uninstalled, and the game may not start or run properly with it.")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !question.visible)
        tryVerify(() => !page.downloading)
        verify(dev.installedFileContains(1, "readme.txt", "damaged"))
        verify(!dev.hasPendingMark(1))
        compare(dev.markerVersion(1), "<none>")

        click(child(page, "verifyButton"))
        tryVerify(() => question.opened, 20000)
        verify(child(question, "keepButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryVerify(() => !question.visible)
        tryCompare(page, "statusMessage", "The files you kept stay as they are; the other "
                   + "damaged or missing files were replaced.", 20000)
        verify(dev.installedFileContains(1, "readme.txt", "damaged"))
        compare(page.keptCount, 1)
        const line = child(page, "unfinishedLine")
        verify(line.visible)
        compare(line.text, "1 file of yours stands in place of the game's, kept at your choice: "
                + "readme.txt. The game may not start or run properly with it; \"Verify files\" "
                + "asks again whether to replace it.")

        click(child(page, "verifyButton"))
        tryVerify(() => question.opened, 20000)
        keyClick(Qt.Key_Tab)
        verify(child(question, "replaceButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryCompare(page, "statusMessage", "Damaged or missing files were replaced.", 20000)
        verify(!dev.installedFileContains(1, "readme.txt", "damaged"))
        compare(page.keptCount, 0)
        verify(!line.visible)
        uninstallToEnd(page)
    }

    // A check of the files cut off once it had replaced a file says so on
    // the page, not "Installed" alone, until a check finishes.
    function test_9p_cut_check_says_so() {
        // Files without the launcher's marker (a test before that stopped
        // halfway) would be asked about: the game is installed afresh.
        if (show(1).gameInstalled && dev.markerVersion(1) === "<none>") {
            verify(dev.removeGameFolder(1))
            show(2)
        }
        let page = installedPage(1)
        verify(dev.markerVersion(1) !== "<none>")
        verify(dev.damageFile(1, "Game.exe"))
        verify(dev.damageFile(1, "readme.txt"))
        dev.stallFile(1, "readme.txt")
        page.verifyFiles()
        tryVerify(() => !dev.installedFileContains(1, "Game.exe", "damaged"), 20000)
        page.cancel()
        dev.clearFileStalls()
        tryVerify(() => !page.downloading)
        verify(dev.hasPendingMark(1))
        page = show(2)
        page = show(1)
        verify(page.gameInstalled)
        verify(page.checkUnfinished)
        compare(child(page, "installLine").text, "The last check of the files did not finish")
        const line = child(page, "unfinishedLine")
        verify(line.visible)
        compare(line.text, "Some damaged or missing files may not have been replaced yet. Verify "
                + "the files before you play.")
        page.verifyFiles()
        tryCompare(page, "statusMessage", "Damaged or missing files were replaced.", 20000)
        compare(page.checkUnfinished, false)
        verify(child(page, "installLine").text.startsWith("Installed"))
        verify(!line.visible)
        uninstallToEnd(page)
    }

    // The launcher in the user's other session holds the disk claims' turn
    // (its disk is slow): an install waits for it without holding the
    // window, and the bar says what it waits for. A cancel then leaves the
    // game as it was; once the turn is let go, an install goes to its end.
    function test_9q_install_waits_for_the_other_sessions_claim() {
        const waiting = "Waiting for the launcher in your other session…"
        let page = show(1)
        if (page.gameInstalled)
            uninstallToEnd(page)
        verifyNotInstalled(1)
        page = show(1)
        verify(dev.holdClaimsTurnElsewhere(10000))
        page.installDialogSelectedPath = gamesFolder + "/game_1"
        page.confirmInstall()
        tryCompare(child(page, "sizeText"), "text", waiting, 5000)
        verify(page.downloading)
        compare(gameUpdater.operationStage(1), "claiming")
        // The window answers meanwhile: another page shows, and this one
        // again, still waiting.
        compare(show(2).gameId, 2)
        page = show(1)
        compare(child(page, "sizeText").text, waiting)

        page.cancel()
        tryVerify(() => !page.downloading, 5000)
        compare(page.gameInstalled, false)
        verify(!dev.exists(gamesFolder + "/game_1"))

        page.installDialogSelectedPath = gamesFolder + "/game_1"
        page.confirmInstall()
        tryCompare(child(page, "sizeText"), "text", waiting, 5000)
        dev.releaseClaimsTurnElsewhere()
        // Installed, and the job over (the marker may show before).
        tryVerify(() => page.gameInstalled && !page.downloading, 20000)
        verify(!page.statusIsError, page.statusMessage)
        uninstallToEnd(page)
    }
}
