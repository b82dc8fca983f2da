import QtQuick
import QtTest
import "qrc:/QuarnsLauncher/views/library/LibraryRules.js" as Rules

// The library's pure rules: search, groups, initials and the folder rule.
TestCase {
    name: "LibraryRules"

    readonly property var library: [
        { "id": 1, "title": "The abc game" },
        { "id": 2, "title": "ABCDE" },
        { "id": 3, "title": "A B C" },
        { "id": 4 },
        { "id": 5, "title": "Zed" }
    ]
    readonly property var titles: ({ "installed": "INSTALLED (%1)",
                                     "installable": "INSTALLABLE (%1)" })

    function ids(list) { return list.map(g => g.id) }

    function test_search_data() {
        return [
            { tag: "spaces around", filter: "  ABC ", expected: [1, 2] },
            { tag: "spaces only", filter: "   ", expected: [1, 2, 3, 4, 5] },
            { tag: "empty", filter: "", expected: [1, 2, 3, 4, 5] },
            { tag: "no title never matches", filter: "undefined", expected: [] },
            { tag: "inner space kept", filter: "a b", expected: [3] },
            { tag: "nothing", filter: "xyz", expected: [] }
        ]
    }
    function test_search(data) {
        compare(ids(Rules.filterGames(library, data.filter)), data.expected)
    }

    function test_empty_search_is_the_same_list() {
        verify(Rules.filterGames(library, "  ") === library)
    }

    function groupsOf(categories, filter, installed) {
        const byGame = {}
        for (const c of categories)
            for (const id of c.gameIds)
                (byGame[id] = byGame[id] || []).push(c.id)
        return Rules.groups(Rules.filterGames(library, filter), categories, filter,
                            id => byGame[id] || [], id => installed.indexOf(id) >= 0, titles)
    }
    function summary(groups) {
        return groups.map(g => g.key + "|" + g.title + "|" + ids(g.games).join(","))
    }

    function test_groups_data() {
        const fav = { "id": 10, "name": "Favourites", "gameIds": [1, 2, 99] }
        const empty = { "id": 11, "name": "Später", "gameIds": [] }
        const both = { "id": 12, "name": "mine", "gameIds": [2] }
        return [
            { tag: "no categories", categories: [], filter: "", installed: [2],
              expected: ["installed|INSTALLED (1)|2", "installable|INSTALLABLE (4)|1,3,4,5"] },
            { tag: "empty fixed group not shown", categories: [], filter: "", installed: [],
              expected: ["installable|INSTALLABLE (5)|1,2,3,4,5"] },
            { tag: "category first, unknown ids ignored", categories: [fav], filter: "",
              installed: [5],
              expected: ["cat-10|FAVOURITES (2)|1,2", "installed|INSTALLED (1)|5",
                         "installable|INSTALLABLE (2)|3,4"] },
            { tag: "counts follow the search", categories: [fav], filter: "game", installed: [],
              expected: ["cat-10|FAVOURITES (1)|1"] },
            { tag: "empty category shown without search", categories: [empty], filter: "",
              installed: [1, 2, 3, 4, 5],
              expected: ["cat-11|SPÄTER (0)|", "installed|INSTALLED (5)|1,2,3,4,5"] },
            { tag: "empty category hidden while searching", categories: [empty], filter: "zed",
              installed: [], expected: ["installable|INSTALLABLE (1)|5"] },
            { tag: "a game in two categories", categories: [fav, both], filter: "",
              installed: [],
              expected: ["cat-10|FAVOURITES (2)|1,2", "cat-12|MINE (1)|2",
                         "installable|INSTALLABLE (3)|3,4,5"] },
            { tag: "no match at all", categories: [fav], filter: "qqq", installed: [],
              expected: [] }
        ]
    }
    function test_groups(data) {
        compare(summary(groupsOf(data.categories, data.filter, data.installed)), data.expected)
    }

    function test_rows_follow_the_open_groups() {
        const groups = groupsOf([{ "id": 10, "name": "Fav", "gameIds": [1, 2] }], "", [])
        const rows = Rules.rows(groups, key => key !== "cat-10")
        compare(rows.map(r => r.header ? "h:" + r.group.key + ":" + r.expanded : "g:" + r.game.id),
                ["h:cat-10:false", "h:installable:true", "g:3", "g:4", "g:5"])
    }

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
        compare(Rules.gameFolderFor(data.path, 7), data.expected)
    }
}
