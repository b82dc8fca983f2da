import QtQuick
import QuarnsLauncher

// Signs out, asking first when that loses something: the chat history kept
// on this computer (the messenger deletes it at a sign-out) and installs,
// updates, file checks and uninstalls under way (they stop with the
// session). Without
// either it signs out at once.
ConfirmDialog {
    id: dialog

    // Null where there is no messenger (some test runners).
    property var messenger: null
    // The services asked what a sign-out stops; null for none.
    property var updater: typeof gameUpdater !== "undefined" ? gameUpdater : null
    property var games: typeof gamesService !== "undefined" ? gamesService : null

    readonly property string historyText: qsTr("Your chat history on this computer will be deleted. Chats are end-to-end encrypted - the server has no copy. Your other devices keep theirs.")

    function ask() {
        const history = messenger !== null && messenger.hasLocalHistory === true
        const installs = StoppedWork.installsLine(updater, games)
        const uninstalls = StoppedWork.uninstallsLine(games)
        if (!history && installs === "" && uninstalls === "") {
            authService.logout()
            return
        }
        text = [history ? historyText : "", installs, uninstalls].filter(line => line !== "").join("\n\n")
        open()
    }

    title: qsTr("Log out?")
    confirmText: qsTr("Log out")
    onConfirmed: authService.logout()
}
