import QtQuick
import QtTest
import QuarnsLauncher

// The About card against real updaters and the devserver's launcher
// manifest: the status line over every state an updater reaches, the check
// button, the release channel and the repair program.
TestCase {
    id: testCase
    name: "SettingsAbout"
    width: 820
    height: 2400
    visible: true
    when: windowShown

    Component {
        id: viewComponent
        SettingsView {
            width: testCase.width
            height: testCase.height
        }
    }

    function init() {
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        settingsTest.reset()
        localization.language = "en"
        appConfig.releaseChannel = "stable"
    }

    function cleanup() {
        settingsTest.setRepairToolPresent(false)
        settingsTest.setInstalled(false)
        settingsTest.clearOverrides()
    }

    function makeView() {
        const view = createTemporaryObject(viewComponent, testCase)
        verify(view)
        waitForRendering(view)
        return view
    }

    function item(view, name) {
        const found = findChild(view, name)
        verify(found, name)
        return found
    }

    function segment(choice, label) {
        for (let i = 0; i < choice.children.length; ++i) {
            const child = choice.children[i]
            if (child.modelData !== undefined && child.modelData.label === label)
                return child
        }
        fail("no segment " + label)
    }

    // Brings a new updater into the state the row names, through its own
    // calls against the devserver.
    function reach(updater, state) {
        switch (state) {
        case "none":
            break
        case "current":
            settingsTest.offerLauncherUpdate(appConfig.launcherVersion, true, 64)
            updater.checkForUpdate()
            tryCompare(updater, "lastCheckResult", "succeeded")
            break
        case "newer":
            settingsTest.offerLauncherUpdate("1.8.0", true, 64)
            updater.checkForUpdate()
            tryCompare(updater, "updateAvailable", true)
            break
        case "backgroundFailed":
            settingsTest.answer("GET", "/api/launcher/manifest", 503)
            updater.checkAtStartup()
            tryCompare(updater, "lastCheckResult", "failed")
            compare(updater.updateState, "idle")
            break
        case "checkFailed":
            settingsTest.answer("GET", "/api/launcher/manifest", 503)
            updater.checkForUpdate()
            tryCompare(updater, "updateState", "error")
            break
        case "downloading":
            // The host sends the headers and then nothing: the size is known,
            // no byte has come.
            settingsTest.offerLauncherUpdate("1.8.0", true, 1000, 0)
            updater.checkForUpdate()
            tryCompare(updater, "updateAvailable", true)
            updater.downloadAndInstall()
            tryCompare(updater, "updateState", "downloading")
            compare(updater.downloadProgress, 0)
            break
        case "ready":
            settingsTest.offerLauncherUpdate("1.8.0", true, 64)
            updater.checkForUpdate()
            tryCompare(updater, "updateAvailable", true)
            updater.downloadAndInstall()
            tryCompare(updater, "updateState", "ready")
            break
        case "badDigest":
            settingsTest.offerLauncherUpdate("1.8.0", false, 64)
            updater.checkForUpdate()
            tryCompare(updater, "updateAvailable", true)
            updater.downloadAndInstall()
            tryCompare(updater, "updateState", "error")
            break
        default:
            fail("unknown state " + state)
        }
    }

    function test_status_line_data() {
        return [
            { tag: "no answer yet", state: "none", text: "Not checked yet",
              colour: "textSecondary", button: "Check for Updates", enabled: true },
            { tag: "up to date", state: "current", text: "Up to date",
              colour: "textSecondary", button: "Check for Updates", enabled: true },
            { tag: "newer version", state: "newer", text: "Version v1.8.0 available",
              colour: "textSecondary", button: "Check for Updates", enabled: true },
            { tag: "failed background check", state: "backgroundFailed",
              text: "Could not reach the update server", colour: "textSecondary",
              button: "Check for Updates", enabled: true },
            { tag: "failed check asked for", state: "checkFailed",
              text: "Could not reach the update server", colour: "error",
              button: "Check for Updates", enabled: true },
            { tag: "downloading", state: "downloading", text: "Downloading update… 0%",
              colour: "textSecondary", button: "Check for Updates", enabled: false },
            { tag: "ready", state: "ready", text: "Update to v1.8.0 ready — restart to install",
              colour: "textSecondary", button: "Restart Now", enabled: true },
            { tag: "download failed", state: "badDigest",
              text: "Downloaded update failed integrity check (hash mismatch)", colour: "error",
              button: "Check for Updates", enabled: true }
        ]
    }

    function test_status_line(data) {
        const updater = settingsTest.freshUpdater()
        const view = makeView()
        reach(updater, data.state)
        const line = item(view, "updateStatus")
        compare(line.text, data.text)
        verify(Qt.colorEqual(line.color, Theme[data.colour]), String(line.color))
        // One line, however long.
        compare(line.wrapMode, Text.NoWrap)
        compare(line.elide, Text.ElideNone)
        const button = item(view, "updateButton")
        compare(button.text, data.button)
        compare(button.enabled, data.enabled)
    }

    // The network stack reports progress at most every 100 ms, so a real
    // transfer cannot be held at an exact fraction; the card's rounding is
    // shown over an object with the updater's properties.
    Component {
        id: updaterDouble
        QtObject {
            property string updateState: "downloading"
            property bool updateAvailable: true
            property string latestVersion: "1.8.0"
            property string lastError: ""
            property real downloadProgress: 0
            property string lastCheckResult: "succeeded"
            function isInstalledCopy() { return true }
        }
    }

    Component {
        id: aboutCard
        AboutCard {
            width: testCase.width
            config: appConfig
        }
    }

    function test_download_percentage_data() {
        return [
            { tag: "0", progress: 0, text: "Downloading update… 0%" },
            { tag: "0.437", progress: 0.437, text: "Downloading update… 44%" },
            { tag: "half goes up", progress: 0.125, text: "Downloading update… 13%" },
            { tag: "1", progress: 1, text: "Downloading update… 100%" }
        ]
    }

    function test_download_percentage(data) {
        const updater = createTemporaryObject(updaterDouble, testCase, { downloadProgress: data.progress })
        const card = createTemporaryObject(aboutCard, testCase, { updater: updater })
        compare(item(card, "updateStatus").text, data.text)
    }

    Component {
        id: readyUpdater
        QtObject {
            property string updateState: "ready"
            property bool updateAvailable: true
            property string latestVersion: "1.8.0"
            property string lastError: ""
            property real downloadProgress: 1
            property string lastCheckResult: "succeeded"
            property int installs: 0
            function installAndRestart() { installs += 1 }
        }
    }

    Component {
        id: gameUpdaterDouble
        QtObject {
            property var working: []
            function workingGameIds() { return working }
        }
    }

    // "Restart Now" while a game installs asks first and says what stops;
    // with nothing under way it restarts at once.
    function test_restart_now_says_what_it_stops() {
        const updater = createTemporaryObject(readyUpdater, testCase)
        const card = createTemporaryObject(aboutCard, testCase, { updater: updater })
        const confirm = item(card, "restartConfirm")
        const jobs = createTemporaryObject(gameUpdaterDouble, testCase, { working: [1] })
        confirm.updater = jobs
        confirm.games = null
        const button = item(card, "updateButton")
        compare(button.text, "Restart Now")
        mouseClick(button)
        tryVerify(() => confirm.opened)
        compare(confirm.text, "The launcher closes to install the update.\n\n"
                + "What is being updated or checked stops and starts over next time: game 1.")
        compare(updater.installs, 0)
        mouseClick(item(confirm, "confirmButton"))
        tryVerify(() => !confirm.visible)
        compare(updater.installs, 1)

        jobs.working = []
        mouseClick(button)
        compare(updater.installs, 2)
        verify(!confirm.visible)
    }

    function test_check_after_error_clears_the_error_at_once() {
        const updater = settingsTest.freshUpdater()
        const view = makeView()
        reach(updater, "checkFailed")
        settingsTest.neverAnswer("GET", "/api/launcher/manifest")
        mouseClick(item(view, "updateButton"))
        compare(updater.updateState, "idle")
        compare(updater.lastError, "")
        verify(Qt.colorEqual(item(view, "updateStatus").color, Theme.textSecondary))
    }

    function test_update_line_follows_the_updater() {
        const updater = settingsTest.freshUpdater()
        const view = makeView()
        const line = item(view, "updateStatus")
        compare(line.text, "Not checked yet")
        settingsTest.offerLauncherUpdate("1.8.0", true, 64)
        mouseClick(item(view, "updateButton"))
        tryCompare(line, "text", "Version v1.8.0 available")
    }

    function test_release_channel() {
        const updater = settingsTest.freshUpdater()
        const view = makeView()
        const choice = item(view, "channelChoice")
        const hint = item(view, "channelHint")
        compare(hint.text, "Stable: what is meant to stay. Recommended.")
        settingsTest.offerLauncherUpdate(appConfig.launcherVersion, true, 64)

        // Picking the chosen channel stores nothing new but still checks.
        mouseClick(segment(choice, "Stable"))
        tryCompare(updater, "lastCheckResult", "succeeded")
        compare(settingsTest.requestQueries("GET", "/api/launcher/manifest"), ["channel=stable"])

        mouseClick(segment(choice, "Preview"))
        compare(appConfig.releaseChannel, "preview")
        compare(hint.text, "Preview: interface changes, early. Expect rough edges — and tell us about them.")
        tryCompare(updater, "updateState", "error")
        compare(settingsTest.requestQueries("GET", "/api/launcher/manifest"),
                ["channel=stable", "channel=preview"])
        mouseClick(segment(choice, "Beta"))
        compare(hint.text, "Beta: new systems that work but have not been out long.")
        compare(appConfig.releaseChannel, "beta")
    }

    function test_version_and_repair() {
        settingsTest.freshUpdater()
        verify(settingsTest.setInstalled(true))
        const view = makeView()
        compare(item(view, "versionText").text, "Rovuvur Ozideduz v" + appConfig.launcherVersion)
        const hint = item(view, "repairHint")
        const normal = "Something broken? Repair downloads v" + appConfig.launcherVersion
                + " again and reinstalls it. Settings, login and games are kept."
        compare(hint.text, normal)
        verify(Qt.colorEqual(hint.color, Theme.textMuted))

        verify(settingsTest.setRepairToolPresent(false))
        mouseClick(item(view, "repairButton"))
        verify(hint.failed)
        compare(hint.text, "The repair tool is missing or would not start. Reinstall the launcher from quarns.net.")
        verify(Qt.colorEqual(hint.color, Theme.error))
        compare(settingsTest.startedPrograms(), [])

        // A later start that works turns the hint back.
        verify(settingsTest.setRepairToolPresent(true))
        mouseClick(item(view, "repairButton"))
        verify(!hint.failed)
        compare(hint.text, normal)
        compare(settingsTest.startedPrograms(), ["RerideDudaRuvedidiRepair"])

        // A new window starts with the normal hint.
        verify(settingsTest.setRepairToolPresent(false))
        mouseClick(item(view, "repairButton"))
        verify(item(makeView(), "repairHint").failed === false)
    }

    // A copy of the launcher that was not installed (run from its build
    // folder) is not offered to the repair program, which would refuse it:
    // the row says why, and nothing is started.
    function test_repair_needs_an_installed_copy() {
        settingsTest.freshUpdater()
        verify(settingsTest.setRepairToolPresent(true))
        verify(settingsTest.setInstalled(false))
        const view = makeView()
        const hint = item(view, "repairHint")
        const button = item(view, "repairButton")
        verify(!button.enabled)
        compare(hint.text, "Repair reinstalls an installed launcher. This copy was not installed "
                + "(no installation names the folder it runs from), so there is nothing to repair.")
        verify(Qt.colorEqual(hint.color, Theme.textMuted))
        mouseClick(button)
        compare(settingsTest.startedPrograms(), [])
        verify(!hint.failed)
        localization.language = "de"
        compare(hint.text, "Reparieren installiert einen installierten Launcher neu. Diese Kopie wurde "
                + "nicht installiert (keine Installation nennt den Ordner, aus dem sie läuft), es gibt "
                + "also nichts zu reparieren.")
        localization.language = "en"

        // Installed, the same view's next opening offers the repair again.
        verify(settingsTest.setInstalled(true))
        const installed = makeView()
        verify(item(installed, "repairButton").enabled)
        mouseClick(item(installed, "repairButton"))
        compare(settingsTest.startedPrograms(), ["RerideDudaRuvedidiRepair"])
    }
}
