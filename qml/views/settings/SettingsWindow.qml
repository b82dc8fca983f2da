import QtQuick
import QuarnsLauncher

// The settings in a window of their own. The page is built at every opening
// and dropped at closing, so it always shows the current state. It loads from
// its file, so that the main window's first frame does not wait for it.
Window {
    id: settingsWindow
    objectName: "settingsWindow"
    width: 820
    height: Math.min(760, Screen.desktopAvailableHeight - 80)
    minimumWidth: 600
    minimumHeight: 460
    title: qsTranslate("Main", "Settings — Rovuvur Ozideduz")
    color: Theme.background

    // Escape closes the window as it closes a dialog; an open popup in it
    // takes the key first.
    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: settingsWindow.close()
    }

    Loader {
        objectName: "settingsContent"
        anchors.fill: parent
        active: settingsWindow.visible
        source: Qt.resolvedUrl("SettingsView.qml")
    }
}
