import QtQuick
import QtTest
import QuarnsLauncher

// Quit and the restart into a launcher update stop an uninstall under way
// where it is (its mark keeps it to be finished): they ask first, as they
// do for an install, and say so beside the installs they stop.
TestCase {
    id: testCase
    name: "StoppedWorkQuestions"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: updaterDouble
        QtObject {
            property var working: []
            // Game id -> true for a first installation.
            property var first: ({})
            function workingGameIds() { return working }
            function job(id) { return working.indexOf(id) >= 0 ? { "freshInstall": first[id] === true } : null }
        }
    }

    Component {
        id: gamesDouble
        QtObject {
            property var running: []
            property var uninstalling: []
            property var titles: ({})
            readonly property var runningGameIds: running
            function uninstallingGameIds() { return uninstalling }
            function gameTitle(id) { return titles[id] || "" }
        }
    }

    Component {
        id: quitComponent
        QuitConfirmDialog {
            property int quits: 0
            onQuitAccepted: quits += 1
        }
    }

    Component {
        id: restartComponent
        RestartConfirmDialog {}
    }

    readonly property string installs: "What is being updated or checked stops and starts over next time: Quarns Arena."
    readonly property string uninstalls: "Uninstalling stops and can be finished next time: Quarns Racing."
    // A first installation keeps what it put in place when the launcher
    // ends, and goes on with it next time.
    readonly property string firstInstalls: "Installing stops and goes on next time with the files already in place: Quarns Survival."

    function doubles(working, uninstalling, first) {
        return {
            "updater": createTemporaryObject(updaterDouble, testCase, { working: working, first: first || {} }),
            "games": createTemporaryObject(gamesDouble, testCase, {
                uninstalling: uninstalling,
                titles: { 1: "Quarns Survival", 2: "Quarns Arena", 3: "Quarns Racing" }
            })
        }
    }

    function test_quit_data() {
        return [
            { tag: "nothing under way", working: [], uninstalling: [], text: "" },
            { tag: "an uninstall", working: [], uninstalling: [3], text: uninstalls },
            { tag: "both", working: [2], uninstalling: [3], text: installs + "\n\n" + uninstalls },
            { tag: "a first installation", working: [1], first: { 1: true }, uninstalling: [],
              text: firstInstalls },
            { tag: "a first installation and an update", working: [2, 1], first: { 1: true },
              uninstalling: [3], text: firstInstalls + "\n\n" + installs + "\n\n" + uninstalls },
            { tag: "an unknown game", working: [], uninstalling: [9],
              text: "Uninstalling stops and can be finished next time: game 9." }
        ]
    }
    function test_quit(data) {
        const dialog = createTemporaryObject(quitComponent, testCase, doubles(data.working, data.uninstalling, data.first))
        const asks = dialog.ask()
        compare(asks, data.text !== "")
        if (!asks) {
            compare(dialog.quits, 1)
            return
        }
        tryVerify(() => dialog.opened)
        compare(dialog.text, data.text)
        compare(dialog.quits, 0)
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        tryVerify(() => !dialog.visible)
        compare(dialog.quits, 1)
    }

    // A games service of an older shape (no uninstalls) asks nothing of them.
    function test_quit_with_a_service_without_uninstalls() {
        const dialog = createTemporaryObject(quitComponent, testCase, {
            "updater": createTemporaryObject(updaterDouble, testCase),
            "games": { "runningGameIds": [], "gameTitle": id => "" }
        })
        compare(dialog.ask(), false)
        compare(dialog.quits, 1)
    }

    function test_restart_asks_while_an_uninstall_runs() {
        const dialog = createTemporaryObject(restartComponent, testCase, doubles([], [3]))
        let ran = 0
        dialog.ask(() => { ran += 1 })
        tryVerify(() => dialog.opened)
        compare(dialog.text, "The launcher closes to install the update.\n\n" + uninstalls)
        compare(ran, 0)
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        tryVerify(() => !dialog.visible)
        compare(ran, 1)

        const idle = createTemporaryObject(restartComponent, testCase, doubles([], []))
        idle.ask(() => { ran += 1 })
        compare(ran, 2)
        verify(!idle.visible)

        // A first installation goes on next time, as after Quit.
        const installing = createTemporaryObject(restartComponent, testCase,
                                                 doubles([1], [], { 1: true }))
        installing.ask(() => { ran += 1 })
        tryVerify(() => installing.opened)
        compare(installing.text, "The launcher closes to install the update.\n\n" + firstInstalls)
        compare(ran, 2)
    }
}
