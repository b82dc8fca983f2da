import QtQuick
import QtTest
import "qrc:/QuarnsLauncher/views/library/LibraryRules.js" as Rules

// The library's pure rules: initials and the folder rule (the search and the
// sidebar's groups: tst_libraryrowmodel).
TestCase {
    name: "LibraryRules"

    function test_initial_data() {
        return [
            { tag: "lower case", text: "quarns", expected: "Q" },
            { tag: "empty", text: "", expected: "" },
            { tag: "fallback", text: "", fallback: "?", expected: "?" },
            { tag: "missing", text: undefined, fallback: "?", expected: "?" },
            { tag: "umlaut", text: "überall", expected: "Ü" },
            { tag: "sharp s widens", text: "ßpiel", expected: "SS" },
            { tag: "surrogate pair", text: "\uD83D\uDE80 Rocket", expected: "\uD83D\uDE80" },
            { tag: "markup", text: "<b>bold</b>", expected: "<" }
        ]
    }
    function test_initial(data) {
        compare(Rules.initialOf(data.text, data.fallback), data.expected)
    }

    // What a tile says about a running install, update or verification.
    function test_activity_data() {
        const job = (fields) => Object.assign({ active: true, paused: false, stage: "downloading",
                                                verifying: false, progress: 0.654 }, fields)
        return [
            { tag: "none", job: null, update: false, text: "" },
            { tag: "stopped", job: job({ active: false, stage: "stopped" }), update: false, text: "" },
            { tag: "checking", job: job({ stage: "checking", progress: 0 }), update: false,
              text: "Checking…" },
            { tag: "installing", job: job({}), update: false, text: "Installing… 65 %" },
            { tag: "updating", job: job({}), update: true, text: "Updating… 65 %" },
            { tag: "verifying", job: job({ verifying: true }), update: true, text: "Verifying… 65 %" },
            { tag: "paused", job: job({ paused: true }), update: false, text: "Paused · 65 %" },
            { tag: "paused in the check", job: job({ paused: true, stage: "checking", progress: 0 }),
              update: false, text: "Paused · 0 %" },
            { tag: "placing the marker", job: job({ stage: "installing", progress: 1 }), update: false,
              text: "Installing… 100 %" }
        ]
    }
    function test_activity(data) {
        compare(Rules.activityText(data.job, data.update), data.text)
    }

    // What a tile and a sidebar row say of an install state.
    function test_state_note_data() {
        return [
            { tag: "not installed", state: "", text: "" },
            { tag: "installed", state: "installed", text: "" },
            { tag: "uninstalling", state: "uninstalling", text: "Uninstalling…" },
            { tag: "uninstall not finished", state: "uninstallUnfinished",
              text: "Uninstall not finished" },
            { tag: "removing files not finished", state: "removeFilesUnfinished",
              text: "Removing files not finished" },
            { tag: "install not finished", state: "installUnfinished", text: "Install not finished" },
            { tag: "update not finished", state: "updateUnfinished", text: "Update not finished" },
            { tag: "unknown", state: "something", text: "" },
            { tag: "none given", state: undefined, text: "" }
        ]
    }
    function test_state_note(data) {
        compare(Rules.stateNote(data.state), data.text)
    }

    function test_folder_data() {
        return [
            { tag: "folder", path: "/srv/games", expected: "/srv/games/game_7" },
            { tag: "already the game's", path: "/srv/games/game_7", expected: "/srv/games/game_7" },
            { tag: "root", path: "/", expected: "/game_7" },
            { tag: "trailing slashes", path: "/srv/games//", expected: "/srv/games/game_7" },
            { tag: "backslash", path: "/srv/odd\\", expected: "/srv/odd/game_7" },
            { tag: "other game", path: "/srv/games/game_70", expected: "/srv/games/game_70/game_7" },
            { tag: "case matters", path: "/srv/GAME_7", expected: "/srv/GAME_7/game_7" },
            { tag: "spaces", path: "/home/p/My Games", expected: "/home/p/My Games/game_7" },
            { tag: "empty", path: "", expected: "" }
        ]
    }
    function test_folder(data) {
        compare(appConfig.gameFolderIn(data.path, 7), data.expected)
    }
}
