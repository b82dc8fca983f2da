import QtQuick
import QtTest
import QuarnsLauncher

// The update banner and the start-up update popup against the real
// self-update service and the devserver's launcher manifest. The offered
// installers are harmless scripts; ending the launcher is switched off.
TestCase {
    id: testCase
    name: "UpdatePrompts"
    width: 1000
    height: 700
    visible: true
    when: windowShown

    Component {
        id: popupComponent
        UpdatePopup {}
    }

    Component {
        id: bannerComponent
        UpdateBanner {
            width: testCase.width
        }
    }

    Component {
        id: mainComponent
        Main {}
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    SignalSpy {
        id: notesSpy
        target: autoUpdater
        signalName: "releaseNotesChanged"
    }

    // Stand in for the game updater and the games service where a test
    // needs work under way.
    Component {
        id: updaterDouble
        QtObject {
            property var working: []
            function workingGameIds() { return working }
        }
    }

    Component {
        id: gamesDouble
        QtObject {
            property var running: []
            readonly property var runningGameIds: running
            function gameTitle(id) { return "Game " + id }
        }
    }

    SignalSpy {
        id: statusSpy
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
        dev.clearOverrides()
        dev.clearRequests()
    }

    // Back to "idle" with nothing newer than the running launcher.
    function cleanup() {
        dev.clearOverrides()
        if (autoUpdater.updateState === "ready") {
            dev.removeDownloadedInstaller(autoUpdater.latestVersion)
            autoUpdater.installAndRestart()
        }
        tryVerify(() => autoUpdater.updateState !== "downloading", 5000)
        dev.offerLauncherUpdate(appConfig.launcherVersion, false)
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateState === "idle" && !autoUpdater.updateAvailable, 5000)
    }

    function failCheck() {
        dev.fail("GET", "/api/launcher/manifest", 503, "", -1)
        autoUpdater.checkForUpdate()
        tryCompare(autoUpdater, "updateState", "error", 5000)
    }

    function fileRequests() {
        return dev.requests("/files/launcher/").length
    }

    // "Try again" downloads only after its own check answered, never on the
    // failed attempt's manifest and never twice into one file.
    function test_try_again_waits_for_its_check() {
        failCheck()
        const popup = createTemporaryObject(popupComponent, testCase, { version: "9.3.0" })
        popup.open()
        tryVerify(() => popup.opened)
        compare(findChild(popup, "heading").text, "Update failed")
        const update = findChild(popup, "updateButton")
        const postpone = findChild(popup, "postponeButton")
        compare(update.text, "Try again")
        verify(findChild(popup, "body").text.indexOf("You can try again or update later.") > 0)

        dev.clearOverrides()
        dev.offerLauncherUpdate("9.3.0", false)
        dev.delay("GET", "/api/launcher/manifest", 400, -1)
        dev.clearRequests()
        mouseClick(update)
        verify(popup.retryPending)
        verify(!update.enabled)
        verify(postpone.enabled)
        compare(fileRequests(), 0)
        // A second click while the check runs does nothing.
        mouseClick(update)

        tryVerify(() => fileRequests() > 0, 5000)
        tryCompare(autoUpdater, "updateState", "error", 5000)
        const log = dev.requests("/")
        verify(log.indexOf("GET /api/launcher/manifest") >= 0)
        verify(log.indexOf("GET /api/launcher/manifest")
               < log.findIndex(line => line.startsWith("GET /files/launcher/")))
        compare(fileRequests(), 1)
        compare(dev.requests("/api/launcher/manifest").length, 1)
        verify(!popup.retryPending)
        verify(update.enabled)

        // A check that fails again downloads nothing.
        dev.fail("GET", "/api/launcher/manifest", 503, "", -1)
        dev.clearRequests()
        mouseClick(update)
        tryVerify(() => !popup.retryPending, 5000)
        compare(autoUpdater.updateState, "error")
        compare(fileRequests(), 0)
        verify(update.enabled)
    }

    // Once the installer is ready the popup still offers a way on and out.
    function test_ready_keeps_a_way_out() {
        dev.offerLauncherUpdate("9.4.0", true)
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateAvailable, 5000)
        const popup = createTemporaryObject(popupComponent, testCase, { version: "9.4.0" })
        popup.open()
        tryVerify(() => popup.opened)
        const update = findChild(popup, "updateButton")
        compare(update.text, "Update")
        mouseClick(update)
        // Downloaded, checked and started; the launcher would end here.
        tryCompare(autoUpdater, "updateState", "ready", 5000)
        compare(findChild(popup, "body").text,
                "Version 9.4.0 is being installed. The launcher will close briefly and then start again by itself.")
        compare(update.text, "Restart now")
        verify(update.enabled)
        verify(findChild(popup, "postponeButton").enabled)
        verify(findChild(popup, "quitButton").enabled)
    }

    // An installer whose size neither the manifest nor the host names: the
    // popup counts what arrived instead of a share that stays at 0 %, and
    // Quit stays at hand while it arrives.
    function test_unsized_installer_shows_its_bytes() {
        dev.offerLauncherUpdate("9.4.5", true, 300000, -1, false)
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateAvailable, 5000)
        const popup = createTemporaryObject(popupComponent, testCase, { version: "9.4.5" })
        popup.open()
        tryVerify(() => popup.opened)
        const progressText = findChild(popup, "progressText")
        dev.setFileHostRate(40000)
        mouseClick(findChild(popup, "updateButton"))
        tryCompare(autoUpdater, "updateState", "downloading", 5000)
        tryVerify(() => autoUpdater.downloadedBytes > 0, 5000)
        compare(autoUpdater.downloadTotal, 0)
        verify(findChild(popup, "progress").indeterminate)
        verify(/^\d+ kB received$/.test(progressText.text), progressText.text)
        verify(findChild(popup, "quitButton").enabled)
        verify(!findChild(popup, "updateButton").enabled)
        verify(!findChild(popup, "postponeButton").enabled)

        dev.setFileHostRate(0)
        tryCompare(autoUpdater, "updateState", "ready", 10000)
        compare(autoUpdater.downloadedBytes, 300000)
    }

    function test_banner_states() {
        const banner = createTemporaryObject(bannerComponent, testCase)
        verify(!banner.visible)
        // Hidden, the strip has no content yet.
        verify(!findChild(banner, "bannerText"))

        dev.offerLauncherUpdate("9.5.0", false)
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateAvailable, 5000)
        verify(banner.visible)
        const text = findChild(banner, "bannerText")
        const later = findChild(banner, "bannerLater")
        compare(text.text, "Launcher update 9.5.0 available")
        compare(findChild(banner, "bannerDownload").text, "Download and install")
        compare(later.text, "Later")

        // The start-up popup says the same; the banner steps aside.
        banner.popupOpen = true
        verify(!banner.visible)
        banner.popupOpen = false

        mouseClick(findChild(banner, "bannerDownload"))
        tryCompare(autoUpdater, "updateState", "error", 5000)
        compare(text.text, "Update failed: Downloaded update failed integrity check (hash mismatch)")
        verify(Qt.colorEqual(text.color, Theme.error))
        compare(later.text, "Try again")
        mouseClick(later)
        tryVerify(() => autoUpdater.updateState === "idle", 5000)

        // "Later" hides this version only.
        tryCompare(later, "text", "Later")
        banner.dismissed.connect(version => banner.dismissedVersion = version)
        mouseClick(later)
        verify(!banner.visible)
        dev.offerLauncherUpdate("9.6.0", false)
        autoUpdater.checkForUpdate()
        tryVerify(() => banner.visible, 5000)
    }

    // The user's own check answers "up to date" in the banner for a while;
    // a background check says nothing, and a newer version replaces it.
    function test_check_says_up_to_date() {
        const banner = createTemporaryObject(bannerComponent, testCase, { upToDateMs: 300 })
        dev.offerLauncherUpdate(appConfig.launcherVersion, false)

        banner.checkNow()
        tryVerify(() => banner.visible, 5000)
        const text = findChild(banner, "bannerText")
        const later = findChild(banner, "bannerLater")
        compare(text.text, "The launcher is up to date (version " + appConfig.launcherVersion + ").")
        verify(!findChild(banner, "bannerDownload").visible)
        verify(!findChild(banner, "bannerRestart").visible)
        compare(later.text, "OK")
        tryVerify(() => !banner.visible, 5000)

        statusSpy.clear()
        autoUpdater.checkForUpdate()
        tryVerify(() => statusSpy.count > 0 && autoUpdater.lastCheckResult === "succeeded", 5000)
        wait(50)
        verify(!banner.visible)

        banner.upToDateMs = 60000
        banner.checkNow()
        tryVerify(() => banner.visible, 5000)
        mouseClick(later)
        verify(!banner.visible)

        dev.offerLauncherUpdate("9.4.0", false)
        banner.checkNow()
        tryCompare(text, "text", "Launcher update 9.4.0 available", 5000)
        compare(later.text, "Later")
    }

    // "Check for updates" in the menu answers in the window's banner.
    function test_menu_check_answers_in_the_window() {
        const window = createTemporaryObject(mainComponent, null)
        window.quitAction = function () {}
        dev.offerLauncherUpdate(appConfig.launcherVersion, false)
        const bar = window.menuBar
        bar.menuAt(0).buildEntries()
        let entry = null
        for (let i = 0; i < bar.menuAt(0).count; ++i) {
            if (bar.menuAt(0).itemAt(i).objectName === "checkUpdatesEntry")
                entry = bar.menuAt(0).itemAt(i)
        }
        verify(entry)
        entry.triggered()
        tryVerify(() => window.updateBanner.visible, 5000)
        compare(findChild(window.updateBanner, "bannerText").text,
                "The launcher is up to date (version " + appConfig.launcherVersion + ").")
    }

    function test_startup_popup_in_the_window() {
        const window = createTemporaryObject(mainComponent, null)
        window.quitAction = function () {}
        dev.offerLauncherUpdate("9.7.0", false)
        autoUpdater.checkAtStartup()
        // Built when the offer arrives.
        tryVerify(() => window.updateDialog !== null && window.updateDialog.opened, 5000)
        const popup = window.updateDialog
        compare(popup.version, "9.7.0")
        verify(!window.updateBanner.visible)

        // It is answered with the keyboard too: the keys reach its buttons,
        // never the sign-in form it blocks.
        window.requestActivate()
        tryVerify(() => window.active)
        // It opens with its main button at the keyboard.
        const email = findChild(window.mainStack.currentItem, "emailField")
        verify(findChild(popup, "updateButton").activeFocus)
        keyClick(Qt.Key_A)
        compare(email.text, "")
        verify(findChild(popup, "updateButton").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(findChild(popup, "postponeButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryVerify(() => !popup.visible)
        compare(email.text, "")
        compare(window.dismissedUpdateVersion, "9.7.0")
        verify(!window.updateBanner.visible)
    }

    // Escape answers the popup as it answers every other question, with its
    // safe choice: Postpone. A question above it (Restart now?) takes the
    // Escape for itself; while the installer arrives, when Postpone cannot
    // be pressed, Escape does nothing either.
    function test_escape_postpones() {
        const window = createTemporaryObject(mainComponent, null)
        window.quitAction = function () {}
        dev.offerLauncherUpdate("9.7.1", false)
        autoUpdater.checkAtStartup()
        tryVerify(() => window.updateDialog !== null && window.updateDialog.opened, 5000)
        const popup = window.updateDialog
        window.requestActivate()
        tryVerify(() => window.active)
        const postponed = createTemporaryObject(spyComponent, testCase,
                                                { target: popup, signalName: "postponed" })

        // Update asks first while a game installs; Escape closes that question.
        const confirm = findChild(popup, "restartConfirm")
        confirm.updater = createTemporaryObject(updaterDouble, testCase, { working: [7] })
        confirm.games = createTemporaryObject(gamesDouble, testCase)
        mouseClick(findChild(popup, "updateButton"))
        tryVerify(() => confirm.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !confirm.visible)
        verify(popup.opened)
        compare(postponed.count, 0)
        compare(autoUpdater.updateState, "idle")

        // The installer held on its way: Postpone is off, and so is Escape.
        dev.hold("GET", "/files/launcher/*")
        confirm.updater = createTemporaryObject(updaterDouble, testCase)
        mouseClick(findChild(popup, "updateButton"))
        tryCompare(autoUpdater, "updateState", "downloading", 5000)
        tryVerify(() => dev.heldCount() === 1, 5000)
        verify(!findChild(popup, "postponeButton").enabled)
        keyClick(Qt.Key_Escape)
        verify(popup.opened)
        compare(postponed.count, 0)
        dev.release()
        tryCompare(autoUpdater, "updateState", "error", 5000)

        keyClick(Qt.Key_Escape)
        tryVerify(() => !popup.visible)
        compare(postponed.count, 1)
        compare(window.dismissedUpdateVersion, "9.7.1")
    }

    // After the start-up popup's "Postpone" the checks the user did not ask
    // for keep quiet about that version; the menu's "Check for updates"
    // always answers: the postponed version shows again in the banner, and
    // so does a check that failed. "Later" puts it off again.
    function test_user_check_shows_a_postponed_update() {
        const window = createTemporaryObject(mainComponent, null)
        window.quitAction = function () {}
        dev.offerLauncherUpdate("9.7.2", false)
        autoUpdater.checkAtStartup()
        tryVerify(() => window.updateDialog !== null && window.updateDialog.opened, 5000)
        mouseClick(findChild(window.updateDialog, "postponeButton"))
        tryVerify(() => !window.updateDialog.visible)
        compare(window.dismissedUpdateVersion, "9.7.2")
        verify(!window.updateBanner.visible)

        statusSpy.clear()
        autoUpdater.checkForUpdate()
        tryVerify(() => statusSpy.count > 0 && autoUpdater.lastCheckResult === "succeeded", 5000)
        verify(autoUpdater.updateAvailable)
        wait(50)
        verify(!window.updateBanner.visible)

        const bar = window.menuBar
        bar.menuAt(0).buildEntries()
        let entry = null
        for (let i = 0; i < bar.menuAt(0).count; ++i) {
            if (bar.menuAt(0).itemAt(i).objectName === "checkUpdatesEntry")
                entry = bar.menuAt(0).itemAt(i)
        }
        verify(entry)
        dev.clearRequests()
        entry.triggered()
        tryVerify(() => window.updateBanner.visible, 5000)
        compare(dev.requests("/api/launcher/manifest").length, 1)
        const text = findChild(window.updateBanner, "bannerText")
        compare(text.text, "Launcher update 9.7.2 available")
        compare(window.dismissedUpdateVersion, "")

        const later = findChild(window.updateBanner, "bannerLater")
        compare(later.text, "Later")
        mouseClick(later)
        verify(!window.updateBanner.visible)
        compare(window.dismissedUpdateVersion, "9.7.2")

        dev.fail("GET", "/api/launcher/manifest", 503, "", -1)
        entry.triggered()
        tryVerify(() => window.updateBanner.visible, 5000)
        compare(text.text, "Update failed: Could not reach the update server")
    }

    // 480 px on the surface colour, centred on the window.
    function test_popup_frame() {
        const popup = createTemporaryObject(popupComponent, testCase, { version: "9.0.1" })
        popup.open()
        tryVerify(() => popup.opened)
        compare(popup.width, 480)
        verify(Qt.colorEqual(popup.background.color, Theme.surface))
        compare(popup.background.border.color, Theme.surfaceLight)
        compare(popup.background.radius, Theme.borderRadius)
        fuzzyCompare(popup.contentItem.mapToItem(null, 0, 0).x - popup.leftPadding,
                     (testCase.width - 480) / 2, 1)
    }

    // The release notes of the versions in between, in their box: a heading
    // per version (with its date when there is one) and a bullet per line;
    // tall notes scroll within 200 px; a failed update shows none.
    function test_release_notes_box() {
        const lines = []
        for (let i = 0; i < 30; ++i)
            lines.push("Change number " + (i + 1))
        dev.setReleaseNotes(JSON.stringify({ entries: [
            { version: "9.9.0", date: "", en: ["Faster start", "  ", "Fixed the friends list"] },
            { version: "9.8.5", date: "2026-03-01", en: lines },
            { version: "1.0.0", date: "2020-01-01", en: ["Far too old"] }
        ] }))
        notesSpy.clear()
        dev.offerLauncherUpdate("9.9.0", false)
        autoUpdater.checkForUpdate()
        notesSpy.wait(5000)
        compare(autoUpdater.releaseNotes.length, 2)

        const popup = createTemporaryObject(popupComponent, testCase, { version: "9.9.0" })
        popup.open()
        tryVerify(() => popup.opened)
        const box = findChild(popup, "releaseNotes")
        verify(box.visible)
        tryCompare(box, "height", 200)
        verify(Qt.colorEqual(box.color, Theme.background))
        const texts = []
        const collect = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.text !== undefined && child.visible)
                    texts.push(child.text)
                collect(child)
            }
        }
        collect(box)
        compare(texts[0], "9.9.0")
        compare(texts[1], "•  Faster start")
        compare(texts[2], "•  Fixed the friends list")
        compare(texts[3], "9.8.5 · " + Dates.dayOrText("2026-03-01"))
        compare(texts.length, 4 + 30)
        const view = findChild(popup, "releaseNotesView")
        verify(view.contentHeight > view.height)
        verify(view.interactive)

        // Without notes the box goes.
        dev.setReleaseNotes(JSON.stringify({ entries: [] }))
        dev.offerLauncherUpdate("9.9.1", false)
        notesSpy.clear()
        autoUpdater.checkForUpdate()
        notesSpy.wait(5000)
        verify(!box.visible)

        // A failed update shows the error, not the notes.
        dev.setReleaseNotes(JSON.stringify({ entries: [
            { version: "9.9.2", date: "", en: ["Short"] } ] }))
        dev.offerLauncherUpdate("9.9.2", false)
        notesSpy.clear()
        autoUpdater.checkForUpdate()
        notesSpy.wait(5000)
        verify(box.visible)
        tryVerify(() => box.height === findChild(popup, "releaseNotesView").contentHeight + 2 * Theme.spacing)
        autoUpdater.downloadAndInstall()
        tryCompare(autoUpdater, "updateState", "error", 5000)
        verify(!box.visible)

        // No notes are left for the prompts of later tests.
        dev.setReleaseNotes(JSON.stringify({ entries: [] }))
        dev.offerLauncherUpdate("9.9.5", false)
        notesSpy.clear()
        autoUpdater.checkForUpdate()
        notesSpy.wait(5000)
        compare(autoUpdater.releaseNotes.length, 0)
        dev.setReleaseNotes("")
    }

    // "Check for updates" stands disabled only while the installer
    // downloads.
    function test_menu_check_disabled_while_downloading() {
        const window = createTemporaryObject(mainComponent, null)
        window.quitAction = function () {}
        const bar = window.menuBar
        bar.menuAt(0).buildEntries()
        let entry = null
        for (let i = 0; i < bar.menuAt(0).count; ++i) {
            if (bar.menuAt(0).itemAt(i).objectName === "checkUpdatesEntry")
                entry = bar.menuAt(0).itemAt(i)
        }
        verify(entry)
        verify(entry.enabled)
        dev.offerLauncherUpdate("9.9.3", false)
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateAvailable, 5000)
        verify(entry.enabled)
        // The installer is held back, then comes and fails its check.
        dev.hold("GET", "/files/launcher/*")
        autoUpdater.downloadAndInstall()
        tryCompare(autoUpdater, "updateState", "downloading", 5000)
        tryVerify(() => dev.heldCount() === 1, 5000)
        verify(!entry.enabled)
        dev.release()
        tryCompare(autoUpdater, "updateState", "error", 5000)
        verify(entry.enabled)
    }

    // "Restart now" ends the launcher at once only when that stops nothing;
    // with a game installing it says first what stops, and that a game in
    // play runs on. A game in play alone stops nothing.
    function test_restart_says_what_it_stops() {
        dev.offerLauncherUpdate("9.9.4", true)
        autoUpdater.checkForUpdate()
        tryVerify(() => autoUpdater.updateAvailable, 5000)
        autoUpdater.downloadAndInstall()
        tryCompare(autoUpdater, "updateState", "ready", 5000)

        const banner = createTemporaryObject(bannerComponent, testCase)
        tryVerify(() => findChild(banner, "bannerRestart") !== null && findChild(banner, "bannerRestart").visible)
        const confirm = findChild(banner, "restartConfirm")
        const updater = createTemporaryObject(updaterDouble, testCase, { working: [7] })
        const games = createTemporaryObject(gamesDouble, testCase, { running: [3] })
        confirm.updater = updater
        confirm.games = games
        statusSpy.clear()
        mouseClick(findChild(banner, "bannerRestart"))
        tryVerify(() => confirm.opened)
        compare(confirm.title, "Restart now?")
        compare(confirm.text, "The launcher closes to install the update.\n\n"
                + "What is being updated or checked stops and starts over next time: Game 7.\n\n"
                + "Game 3 keeps running; the launcher takes it back once it has restarted.")
        // Cancel keeps everything as it was.
        mouseClick(findChild(confirm, "cancelButton"))
        tryVerify(() => !confirm.visible)
        compare(autoUpdater.updateState, "ready")
        compare(statusSpy.count, 0)

        // Only a game in play: at once, without a question.
        updater.working = []
        dev.removeDownloadedInstaller("9.9.4")
        mouseClick(findChild(banner, "bannerRestart"))
        verify(!confirm.visible)
        // The installer was gone, so the updater says so instead of ending.
        tryCompare(autoUpdater, "updateState", "error", 5000)
    }

    // The popup's Quit asks as the menu's does while a game installs: it
    // says what stops, above the popup, and quits only once confirmed;
    // Cancel keeps the launcher, the install and the popup's question.
    function test_popup_quit_asks_while_an_install_runs() {
        const window = createTemporaryObject(mainComponent, null)
        let quits = 0
        window.quitAction = function () { quits += 1 }
        const email = "popup-quit@example.test"
        dev.addAccount(email, "secret-password", "Quinn", "")
        authService.login(email, "secret-password", false)
        tryVerify(() => sessionManager.isLoggedIn, 5000)
        const gameId = dev.addHostedGame("Harbour Keeper")
        dev.setFileHostStalled(true)
        try {
            gamesService.fetchLibrary()
            tryVerify(() => gamesService.gameTitle(gameId) === "Harbour Keeper", 5000)
            const job = gameUpdater.install(gameId, appConfig.defaultGameInstallDir(gameId), "")
            verify(job)
            tryCompare(job, "stage", "downloading", 5000)

            dev.offerLauncherUpdate("9.9.6", false)
            autoUpdater.checkAtStartup()
            tryVerify(() => window.updateDialog !== null && window.updateDialog.opened, 5000)
            const popup = window.updateDialog
            const quit = findChild(popup, "quitButton")
            verify(quit.enabled)

            mouseClick(quit)
            tryVerify(() => window.quitConfirm !== null && window.quitConfirm.opened, 5000)
            const confirm = window.quitConfirm
            compare(confirm.title, "Quit?")
            compare(confirm.text, "Installing stops and goes on next time with the files already in place: Harbour Keeper.")
            compare(quits, 0)
            verify(!window.quitting)
            // The question lies above the popup: its buttons take the clicks.
            mouseClick(findChild(confirm, "cancelButton"))
            tryVerify(() => !confirm.visible)
            compare(quits, 0)
            verify(job.running)
            verify(popup.opened)

            mouseClick(quit)
            tryVerify(() => confirm.opened)
            compare(quits, 0)
            mouseClick(findChild(confirm, "confirmButton"))
            tryVerify(() => !confirm.visible)
            compare(quits, 1)
            verify(window.quitting)
        } finally {
            dev.setFileHostStalled(false)
            authService.logout()
            tryVerify(() => !sessionManager.isLoggedIn, 5000)
        }
    }
}
