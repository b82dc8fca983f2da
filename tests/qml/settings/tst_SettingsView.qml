import QtQuick
import QtTest
import QuarnsLauncher

// The settings view against the real configuration, language, autostart and
// updater services: the frame and its cards, the general, display and
// startup settings, the autostart entry in the temporary autostart folder,
// the update status line over the updater's real states, the release
// channel and the repair program.
TestCase {
    id: testCase
    name: "SettingsView"
    width: 820
    // Every card fits, so the pointer reaches every control.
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

    // Lives as long as the file's engine, so no connection outlives it.
    SignalSpy {
        id: configSpy
        target: appConfig
        signalName: "configChanged"
    }

    function init() {
        // Every warning fails the test, except the one Qt's HTTP server in the
        // in-process devserver prints when a client closes a connection it
        // still answers on.
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        settingsTest.reset()
        settingsTest.removeAutostartEntry()
        localization.language = "en"
        appConfig.theme = "originalBlue"
        appConfig.uiScale = "auto"
        appConfig.friendsPanelWidth = 340
        appConfig.friendsPanelResizable = false
        appConfig.installPath = ""
        appConfig.startTab = "library"
        appConfig.closeToTray = true
        appConfig.autostartToTray = true
        appConfig.releaseChannel = "stable"
    }

    function cleanup() {
        settingsTest.unblockConfigFile()
        Theme.name = "originalBlue"
        localization.language = "en"
        settingsTest.unblockAutostartFolder()
        settingsTest.removeAutostartEntry()
        settingsTest.setRepairToolPresent(false)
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

    function configChanges() {
        configSpy.clear()
        return configSpy
    }

    // The segment of a SegmentedChoice with that label, and whether it is marked.
    function segment(choice, label) {
        for (let i = 0; i < choice.children.length; ++i) {
            const child = choice.children[i]
            if (child.modelData !== undefined && child.modelData.label === label)
                return child
        }
        fail("no segment " + label)
    }

    function markedLabels(choice) {
        const marked = []
        for (let i = 0; i < choice.children.length; ++i) {
            const child = choice.children[i]
            if (child.modelData !== undefined && child.isActive)
                marked.push(child.modelData.label)
        }
        return marked
    }

    function pick(choice, label) {
        mouseClick(segment(choice, label))
    }

    function test_frame_and_cards() {
        const view = makeView()
        verify(Qt.colorEqual(view.color, Theme.background))
        const column = item(view, "settingsColumn")
        compare(column.width, item(view, "settingsScroll").width)
        const order = ["generalCard", "displayCard", "startupCard", "chatDevicesLoader",
                       "accountCard", "aboutCard"]
        for (let i = 0; i < order.length; ++i)
            compare(column.children[i].objectName, order[i])
        // Without the messenger there is no chat devices card; signed out, no
        // account card. Hidden cards take no room.
        verify(!item(view, "chatDevicesLoader").visible)
        verify(!item(view, "accountCard").visible)
        const about = item(view, "aboutCard")
        const startup = item(view, "startupCard")
        compare(about.y, startup.y + startup.height + Theme.spacingLarge)
        for (const name of ["generalCard", "displayCard", "startupCard", "aboutCard"]) {
            const card = item(view, name)
            compare(card.width, column.width)
            compare(card.height, item(card, card.columnName).implicitHeight + 2 * Theme.spacingLarge)
            verify(Qt.colorEqual(card.color, Theme.surface))
        }

        settingsTest.signInNewUser("Ava", "AVA#1001")
        tryVerify(() => item(view, "accountCard").visible)
        const account = item(view, "accountCard")
        tryCompare(account, "y", startup.y + startup.height + Theme.spacingLarge)
        tryCompare(about, "y", account.y + account.height + Theme.spacingLarge)
    }

    function test_auto_update_switch() {
        appConfig.autoUpdate = true
        const view = makeView()
        const toggle = item(view, "autoUpdateSwitch")
        verify(toggle.checked)
        mouseClick(toggle)
        verify(!appConfig.autoUpdate)
        verify(!toggle.checked)
        toggle.forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(appConfig.autoUpdate)
        verify(toggle.checked)
        // A change elsewhere shows at once.
        appConfig.autoUpdate = false
        verify(!toggle.checked)
        appConfig.autoUpdate = false
    }

    // On reads as on: the accent track with a light handle on the right; off
    // a muted track with the handle on the left, in both palettes.
    function test_switch_colours_data() {
        return [ { tag: "originalBlue" }, { tag: "dark" } ]
    }

    function test_switch_colours(data) {
        // The main window binds the palette to the setting; here the test does.
        Theme.name = data.tag
        appConfig.autoUpdate = true
        const view = makeView()
        const toggle = item(view, "autoUpdateSwitch")
        const track = item(toggle, "switchTrack")
        const handle = item(toggle, "switchHandle")
        mouseMove(view, 0, 0)
        verify(toggle.checked)
        verify(Qt.colorEqual(track.color, Theme.accent), String(track.color))
        verify(Qt.colorEqual(handle.color, Theme.onAccent))
        tryVerify(() => handle.x > track.width / 2)
        compare(track.opacity, 1)

        appConfig.autoUpdate = false
        verify(!toggle.checked)
        verify(Qt.colorEqual(track.color, Theme.surfaceLight), String(track.color))
        verify(Qt.colorEqual(track.border.color, Theme.textMuted))
        verify(Qt.colorEqual(handle.color, Theme.textSecondary))
        tryVerify(() => handle.x + handle.width < track.width / 2)
        // The accent differs from the muted track in both palettes.
        verify(!Qt.colorEqual(Theme.accent, Theme.surfaceLight))

        // A switch that cannot be used now is faded in either position.
        const traySwitch = item(view, "autostartTraySwitch")
        verify(!traySwitch.enabled)
        verify(traySwitch.checked)
        const trayTrack = item(traySwitch, "switchTrack")
        verify(Qt.colorEqual(trayTrack.color, Theme.accent))
        verify(trayTrack.opacity < 1)
    }

    function test_games_folder() {
        const view = makeView()
        const card = item(view, "generalCard")
        const defaultPath = appConfig.installPath
        verify(appConfig.installPathIsDefault)
        compare(item(view, "installPathText").text, defaultPath)
        verify(!item(view, "defaultFolderButton").visible)
        // The test program's folder is writable: the default lies next to it.
        verify(appConfig.defaultInstallPathNextToLauncher)
        verify(defaultPath.endsWith("/Games"))
        compare(item(view, "installPathHint").text,
                "Games go into " + defaultPath + ", next to the launcher. Pick a different folder to put them on another disk.")

        // The dialog's answer, a file URL, becomes the games folder.
        const chosen = settingsTest.homeFolder() + "/My Games"
        card.folderChosen("file://" + chosen)
        compare(appConfig.installPath, chosen)
        verify(!appConfig.installPathIsDefault)
        compare(item(view, "installPathText").text, chosen)
        verify(item(view, "defaultFolderButton").visible)
        compare(item(view, "installPathHint").text,
                "Games go where you chose. \"Default\" puts them back next to the launcher.")

        // Accepting the folder that is already set stores nothing.
        const changes = configChanges()
        card.folderChosen(appConfig.installPathUrl)
        compare(changes.count, 0)

        // Browse opens the picker in the games folder, or in the nearest
        // folder above it while it does not exist yet; Cancel changes nothing.
        const picker = item(view, "folderDialog")
        // The offscreen platform says so when the picker window shows.
        ignoreWarning("This plugin does not support propagateSizeHints()")
        mouseClick(item(view, "browseButton"))
        tryVerify(() => picker.dialog && picker.dialog.visible)
        compare(qmlTest.shownFolderPickerFolder(), settingsTest.homeFolder())
        picker.dialog.reject()
        verify(picker.dialog === null)
        compare(appConfig.installPath, chosen)
        compare(changes.count, 0)
        verify(qmlTest.makeFolder(chosen))
        ignoreWarning("This plugin does not support propagateSizeHints()")
        mouseClick(item(view, "browseButton"))
        tryVerify(() => picker.dialog && picker.dialog.visible)
        compare(qmlTest.shownFolderPickerFolder(), chosen)
        compare(String(picker.dialog.currentFolder), "file://" + chosen)
        picker.dialog.reject()

        mouseClick(item(view, "defaultFolderButton"))
        verify(appConfig.installPathIsDefault)
        compare(appConfig.installPath, defaultPath)
        verify(!item(view, "defaultFolderButton").visible)
    }

    Component {
        id: generalCardComponent
        GeneralCard {
            width: 600
        }
    }

    // Where the launcher's folder is not writable (or a per-user install),
    // the hint says the default is the data folder, and so does the text
    // for a folder of the user's own.
    function test_games_folder_hint_names_the_default() {
        const stub = { installPath: "/home/p/.local/share/Games", installPathUrl: "",
                       installPathIsDefault: true, defaultInstallPathNextToLauncher: false,
                       autoUpdate: true, folderRunsPrograms: folder => true }
        const card = createTemporaryObject(generalCardComponent, testCase, { config: stub })
        verify(card)
        compare(item(card, "installPathHint").text,
                "Games go into /home/p/.local/share/Games in your data folder, since you cannot write next to the launcher or it was installed just for you. Pick a different folder to put them on another disk.")
        card.config = Object.assign({}, stub, { installPath: "/srv/games", installPathIsDefault: false })
        compare(item(card, "installPathHint").text,
                "Games go where you chose. \"Default\" puts them back into your data folder.")
        card.config = Object.assign({}, stub, { defaultInstallPathNextToLauncher: true })
        compare(item(card, "installPathHint").text,
                "Games go into /home/p/.local/share/Games, next to the launcher. Pick a different folder to put them on another disk.")
    }

    // A games folder on a drive that runs no program ("noexec") is said
    // where it is chosen: games installed there could not start.
    function test_games_folder_on_a_drive_that_runs_no_program() {
        const view = makeView()
        const hint = item(view, "noProgramsDriveHint")
        verify(!hint.visible)
        const drive = settingsTest.homeFolder() + "/noexec"
        qmlTest.pretendNoExecDrive(drive)
        try {
            appConfig.installPath = "file://" + drive + "/Games"
            compare(appConfig.installPath, drive + "/Games")
            verify(hint.visible)
            compare(hint.text, "This drive does not let programs run, so games installed into "
                    + "this folder could not start. Pick a folder on another drive.")
            verify(Qt.colorEqual(hint.color, Theme.warning))
            mouseClick(item(view, "defaultFolderButton"))
            verify(appConfig.installPathIsDefault)
            verify(!hint.visible)
        } finally {
            qmlTest.pretendNoExecDrive("")
            appConfig.installPath = ""
        }
    }

    function test_theme_choice() {
        const view = makeView()
        const choice = item(view, "themeChoice")
        compare(markedLabels(choice), ["Original Blue"])
        const changes = configChanges()
        pick(choice, "Original Blue")
        compare(changes.count, 0)
        pick(choice, "Dark")
        compare(appConfig.theme, "dark")
        compare(markedLabels(choice), ["Dark"])
        // A change from the View menu shows at once.
        appConfig.theme = "originalBlue"
        compare(markedLabels(choice), ["Original Blue"])
    }

    // A setting that cannot be saved still changes on screen, and the page
    // says that it was not saved, and why, until a save goes through.
    function test_failed_save_is_shown() {
        const view = makeView()
        const notice = item(view, "saveErrorNotice")
        verify(!notice.visible)
        compare(appConfig.saveError, "")

        verify(settingsTest.blockConfigFile())
        pick(item(view, "themeChoice"), "Dark")
        compare(appConfig.theme, "dark")
        compare(markedLabels(item(view, "themeChoice")), ["Dark"])
        // The save runs beside the window.
        tryVerify(() => notice.visible, 10000)
        const text = item(view, "saveErrorText")
        verify(text.text.startsWith("Settings could not be saved ("), text.text)
        verify(text.text.indexOf("launcher_config.json: a folder is in the way). They apply until the launcher closes") > 0,
               text.text)
        verify(Qt.colorEqual(text.color, Theme.error))
        verify(notice.height > 0)

        // The notice follows the language, and a settings window opened
        // later still shows it.
        pick(item(view, "languageChoice"), "Deutsch")
        verify(item(view, "saveErrorText").text.startsWith("Die Einstellungen konnten nicht gespeichert werden ("))
        // The reason in German too, not the system's English text.
        verify(item(view, "saveErrorText").text.indexOf("launcher_config.json: ein Ordner steht im Weg)") > 0,
               item(view, "saveErrorText").text)
        pick(item(view, "languageChoice"), "English")
        verify(item(makeView(), "saveErrorNotice").visible)

        // With the way clear, the next change saves everything and the
        // notice goes.
        settingsTest.unblockConfigFile()
        pick(item(view, "themeChoice"), "Original Blue")
        tryCompare(appConfig, "saveError", "", 10000)
        verify(!item(view, "saveErrorNotice").visible)
    }

    // The user's launcher in another session holds the settings (its save
    // takes long): the change applies at once, the page says that saving
    // waits, and the note goes once the save went through.
    function test_waiting_save_is_shown() {
        const view = makeView()
        const note = item(view, "saveWaitingText")
        verify(!note.visible)
        verify(settingsTest.holdConfigLock())
        pick(item(view, "themeChoice"), "Dark")
        compare(appConfig.theme, "dark")
        tryVerify(() => note.visible, 10000)
        compare(note.text, "Saving waits for the launcher in your other session; your changes apply now.")
        settingsTest.releaseConfigLock()
        tryVerify(() => !note.visible, 10000)
        compare(appConfig.saveWaiting, false)
        pick(item(view, "themeChoice"), "Original Blue")
    }

    function test_language_retranslates_at_once() {
        const view = makeView()
        const choice = item(view, "languageChoice")
        compare(markedLabels(choice), ["English"])
        pick(choice, "Deutsch")
        compare(localization.language, "de")
        compare(markedLabels(choice), ["Deutsch"])
        compare(item(item(view, "generalCard"), "generalColumn").children[0].text, "Allgemein")
        compare(item(view, "browseButton").text, "Durchsuchen")
        compare(segment(item(view, "themeChoice"), "Original Blau").modelData.value, "originalBlue")
        compare(item(view, "updateStatus").text, "Noch nicht geprüft")
        // The options keep their own names.
        compare(choice.options.map(o => o.label), ["System", "Deutsch", "English"])
        pick(choice, "English")
        compare(item(view, "browseButton").text, "Browse")
    }

    function test_interface_size() {
        appConfig.uiScale = "1.3"
        const view = makeView()
        const choice = item(view, "sizeChoice")
        compare(appConfig.uiScale, "1.3")
        compare(markedLabels(choice), [])
        pick(choice, "150%")
        compare(appConfig.uiScale, "1.5")
        compare(markedLabels(choice), ["150%"])
        pick(choice, "Auto")
        compare(appConfig.uiScale, "auto")
    }

    function test_friends_list_width() {
        appConfig.friendsPanelWidth = 347
        const view = makeView()
        const slider = item(view, "widthSlider")
        const label = item(view, "widthValue")
        compare(slider.value, 347)
        compare(label.text, "347 px")

        // A drag shows every step and stores one value, at release.
        const changes = configChanges()
        const handle = slider.handle
        const y = handle.y + handle.height / 2
        let x = handle.x + handle.width / 2
        mousePress(slider, x, y)
        for (let i = 0; i < 8; ++i) {
            x += 12
            mouseMove(slider, x, y)
        }
        verify(slider.value > 347)
        compare(slider.value % 10, 0)
        compare(label.text, slider.value + " px")
        compare(changes.count, 0)
        compare(appConfig.friendsPanelWidth, 347)
        mouseRelease(slider, x, y)
        compare(changes.count, 1)
        compare(appConfig.friendsPanelWidth, slider.value)

        // Every arrow-key step stores its value.
        const before = appConfig.friendsPanelWidth
        slider.forceActiveFocus()
        keyClick(Qt.Key_Left)
        compare(appConfig.friendsPanelWidth, before - 10)
        compare(changes.count, 2)
        keyClick(Qt.Key_Left)
        compare(appConfig.friendsPanelWidth, before - 20)
        compare(changes.count, 3)
        compare(label.text, (before - 20) + " px")

        // A width stored elsewhere moves the handle.
        appConfig.friendsPanelWidth = 500
        compare(slider.value, 500)
    }

    function test_dynamic_friends_list() {
        const view = makeView()
        const hint = item(view, "resizableHint")
        compare(hint.text, "The friends list at the right side of the window keeps the width set above.")
        mouseClick(item(view, "resizableSwitch"))
        verify(appConfig.friendsPanelResizable)
        compare(hint.text, "Drag the left edge of the friends list at the right side of the window. The width you drag to is kept and shows up above.")
    }

    function test_start_tab_and_close_button() {
        const view = makeView()
        const choice = item(view, "startTabChoice")
        compare(markedLabels(choice), ["Library"])
        compare(choice.options.map(o => o.value),
                ["shop", "library", "servers", "news", "friends", "community"])
        pick(choice, "News")
        compare(appConfig.startTab, "news")
        compare(markedLabels(choice), ["News"])

        const hint = item(view, "closeToTrayHint")
        verify(hint.text.startsWith("Friends, downloads and updates keep working"))
        mouseClick(item(view, "closeToTraySwitch"))
        verify(!appConfig.closeToTray)
        compare(hint.text, "The close button quits the launcher.")
    }

    function entry(extra) {
        return "[Desktop Entry]\nType=Application\nName=Rovuvur Ozideduz\nExec=\"/opt/quarns/RerideDudaRuvedidi\" --autostart\n" + extra
    }

    function test_autostart_blocked_entry_data() {
        return [
            { tag: "Hidden", line: "Hidden=true\n" },
            { tag: "GNOME switch", line: "X-GNOME-Autostart-enabled=false\n" }
        ]
    }

    function test_autostart_blocked_entry(data) {
        verify(settingsTest.writeAutostartEntry(entry(data.line)))
        const view = makeView()
        const toggle = item(view, "autostartSwitch")
        const warning = item(view, "autostartBlockedWarning")
        verify(toggle.checked)
        verify(warning.visible)
        verify(Qt.colorEqual(warning.color, Theme.warning))
        verify(item(view, "autostartTraySwitch").enabled)

        // Off removes the entry with its mark; on writes it anew without one.
        mouseClick(toggle)
        verify(!toggle.checked)
        verify(!warning.visible)
        compare(settingsTest.autostartEntryText(), "")
        mouseClick(toggle)
        verify(toggle.checked)
        verify(!warning.visible)
        const written = settingsTest.autostartEntryText()
        verify(written.indexOf("--autostart") > 0, written)
        verify(written.indexOf("Hidden=true") < 0, written)
        verify(written.indexOf("X-GNOME-Autostart-enabled=false") < 0, written)
    }

    function test_autostart_state_is_read_when_built() {
        const view = makeView()
        verify(!item(view, "autostartSwitch").checked)
        // Changed outside while the window was closed: the next view reads it.
        verify(settingsTest.writeAutostartEntry(entry("Hidden=true\n")))
        const again = makeView()
        verify(item(again, "autostartSwitch").checked)
        verify(item(again, "autostartBlockedWarning").visible)
    }

    function test_autostart_tray_row_follows_the_switch() {
        const view = makeView()
        const label = item(view, "autostartTrayLabel")
        const traySwitch = item(view, "autostartTraySwitch")
        verify(!item(view, "autostartSwitch").checked)
        verify(!traySwitch.enabled)
        verify(traySwitch.checked)
        verify(Qt.colorEqual(label.color, Theme.textMuted))
        mouseClick(traySwitch)
        verify(appConfig.autostartToTray)

        mouseClick(item(view, "autostartSwitch"))
        verify(item(view, "autostartSwitch").checked)
        verify(settingsTest.autostartEntryText().indexOf("--autostart") > 0)
        verify(traySwitch.enabled)
        verify(Qt.colorEqual(label.color, Theme.textSecondary))
        mouseClick(traySwitch)
        verify(!appConfig.autostartToTray)
    }

    function test_autostart_unwritable_folder_leaves_the_switch_off() {
        verify(settingsTest.blockAutostartFolder())
        const view = makeView()
        const toggle = item(view, "autostartSwitch")
        verify(!toggle.checked)
        mouseClick(toggle)
        verify(!toggle.checked)
        verify(!autostart.enabled)
        verify(!item(view, "autostartBlockedWarning").visible)
    }
}
