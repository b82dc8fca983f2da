import QtQuick
import Qt.labs.platform as Platform
import QuarnsLauncher

// The launcher's icon in the desktop's tray and its menu, shown for the whole
// run where the desktop has a tray (switched on only once the icon is set).
// It reports what the user chose; the main window acts on it. Texts stay in
// the main window's catalogue context.
Platform.SystemTrayIcon {
    id: tray

    property bool signedIn: false

    signal showRequested()
    signal tabRequested(string tab)
    signal friendsRequested()
    signal quitRequested()

    icon.source: "qrc:/branding/app-32.png"
    tooltip: qsTranslate("Main", "Rovuvur Ozideduz")
    Component.onCompleted: visible = Qt.binding(() => available)

    // A message beside the icon; the window needs no tray types of its own.
    function notify(title, message, ms) {
        showMessage(title, message, Platform.SystemTrayIcon.Information, ms)
    }

    onActivated: (reason) => {
        if (reason !== Platform.SystemTrayIcon.Context)
            tray.showRequested()
    }

    // Built only where a tray shows it: on Linux the menu falls back to
    // widgets, which cost memory for nothing where there is no tray.
    menu: menuMaker.object

    property Instantiator menuMaker: Instantiator {
        active: tray.available
        delegate: TrayMenu {
            signedIn: tray.signedIn
            onShowRequested: tray.showRequested()
            onTabRequested: (tab) => tray.tabRequested(tab)
            onFriendsRequested: tray.friendsRequested()
            onQuitRequested: tray.quitRequested()
        }
    }
}
