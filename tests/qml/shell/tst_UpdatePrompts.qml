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
        const email = findChild(window.mainStack.currentItem, "emailField")
        keyClick(Qt.Key_A)
        compare(email.text, "")
        keyClick(Qt.Key_Tab)
        verify(findChild(popup, "updateButton").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(findChild(popup, "postponeButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryVerify(() => !popup.visible)
        compare(email.text, "")
        compare(window.dismissedUpdateVersion, "9.7.0")
        verify(!window.updateBanner.visible)
    }
}
