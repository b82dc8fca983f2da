import QtQuick
import QtTest
import QuarnsLauncher

// The settings view and the name-change dialog where the main window hosts
// them: the settings window built at each opening and retranslated at once,
// and the one name-change dialog opened from the account menu.
TestCase {
    id: testCase
    name: "SettingsWindow"
    width: 100
    height: 100
    visible: true
    when: windowShown

    property int serial: 0

    Component {
        id: mainComponent
        Main {}
    }

    function init() {
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        settingsTest.reset()
        localization.language = "en"
    }

    function cleanup() {
        localization.language = "en"
        settingsTest.reset()
    }

    // The offscreen platform cannot raise windows; it says so.
    function allowRaise() {
        ignoreWarning("This plugin does not support raise()")
    }

    function makeWindow() {
        const window = createTemporaryObject(mainComponent, null)
        verify(window)
        window.quitAction = function () {}
        window.requestActivate()
        tryVerify(() => window.active)
        return window
    }

    function openSettings(window) {
        allowRaise()
        window.openSettings()
        const content = findChild(window.settingsWindow.contentItem, "settingsContent")
        tryVerify(() => content.item !== null)
        const view = content.item
        waitForRendering(view)
        return view
    }

    function segment(choice, label) {
        for (let i = 0; i < choice.children.length; ++i) {
            const child = choice.children[i]
            if (child.modelData !== undefined && child.modelData.label === label)
                return child
        }
        fail("no segment " + label)
    }

    // The window exists from its first opening on, over the main window,
    // and stays when closed.
    function test_window_is_built_when_first_opened() {
        const window = makeWindow()
        compare(window.settingsWindow, null)
        openSettings(window)
        const settings = window.settingsWindow
        verify(settings.visible)
        compare(settings.transientParent, window)
        settings.close()
        tryVerify(() => !settings.visible)
        openSettings(window)
        compare(window.settingsWindow, settings)
        settings.close()
    }

    function test_language_retranslates_the_window() {
        const window = makeWindow()
        const view = openSettings(window)
        const settings = window.settingsWindow
        compare(settings.title, "Settings — Rovuvur Ozideduz")
        mouseClick(segment(findChild(view, "languageChoice"), "Deutsch"))
        compare(localization.effectiveLanguage, "de")
        compare(settings.title, "Einstellungen — Rovuvur Ozideduz")
        compare(findChild(view, "browseButton").text, "Durchsuchen")
        compare(findChild(view, "updateButton").text, "Nach Updates suchen")
        mouseClick(segment(findChild(view, "languageChoice"), "English"))
        compare(settings.title, "Settings — Rovuvur Ozideduz")
    }

    function test_escape_closes_the_window() {
        const window = makeWindow()
        openSettings(window)
        const settings = window.settingsWindow
        settings.requestActivate()
        tryVerify(() => settings.active)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !settings.visible)
        tryVerify(() => !findChild(settings.contentItem, "settingsContent").active)
        // The main window stays.
        verify(window.visible)
    }

    function test_view_is_built_at_each_opening() {
        const window = makeWindow()
        const first = openSettings(window)
        findChild(first, "repairHint").failed = true
        window.settingsWindow.close()
        tryVerify(() => !findChild(window.settingsWindow.contentItem, "settingsContent").active)
        const second = openSettings(window)
        verify(second !== first)
        verify(!findChild(second, "repairHint").failed)
        // Signed out: no account card.
        verify(!findChild(second, "accountCard").visible)
        window.settingsWindow.close()
    }

    function test_name_change_from_the_account_menu() {
        serial += 1
        settingsTest.signInNewUser("Menu User " + String.fromCharCode(64 + serial), "MENU#2001")
        const window = makeWindow()
        tryVerify(() => window.mainStack.signedInShown)
        const bar = findChild(window.mainStack.currentItem, "navBar")
        verify(bar)
        mouseClick(findChild(bar, "accountArea"))
        const menu = findChild(bar, "accountMenu")
        tryVerify(() => menu.opened)
        mouseClick(findChild(bar, "changeUsernameEntry"))
        const dialog = findChild(window, "changeUsernameDialog")
        verify(dialog)
        tryVerify(() => dialog.opened && !dialog.checking)
        const field = findChild(dialog.contentItem, "nameField")
        verify(field.activeFocus)
        const newName = "Menu Renamed " + String.fromCharCode(64 + serial)
        for (let i = 0; i < newName.length; ++i)
            keyClick(newName[i])
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.visible)
        compare(sessionManager.username, newName)

        // The same instance opens again, with the new name.
        window.openUsernameDialog()
        tryVerify(() => dialog.opened)
        compare(field.text, newName)
        dialog.close()
    }
}
