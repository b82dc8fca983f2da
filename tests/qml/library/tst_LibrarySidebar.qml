import QtQuick
import QtTest
import QuarnsLauncher

// The library's sidebar on its own terms, against the real services and the
// devserver's demo games: the look of the home entry, the headings and the
// rows by their state, what each click does, the heading of a long category
// name, and the home page's count beside a search.
TestCase {
    id: testCase
    name: "LibrarySidebar"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    Component {
        id: viewComponent
        LibraryView {
            width: testCase.width
            height: testCase.height
        }
    }

    SignalSpy {
        id: selectSpy
        signalName: "selectRequested"
    }

    property var view: null

    function initTestCase() {
        view = viewComponent.createObject(testCase)
        tryVerify(() => view.gameCount === 4, 10000)
        selectSpy.target = view
        // A job another file's test left asking would open its question
        // over the sidebar as soon as its game's page shows.
        for (let id = 1; id <= 4; ++id) {
            const job = gameUpdater.job(id)
            if (job !== null && (job.running || job.asking))
                job.cancel()
        }
    }

    function cleanupTestCase() {
        view.destroy()
    }

    function init() {
        // No row under the pointer, so none shows its hover colour.
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        view.selectedGameId = 0
        view.collapsed = {}
        view.sidebar.searchField.text = ""
        selectSpy.clear()
    }

    function cleanup() {
        view.menus.gameMenu.dismiss()
        view.menus.categoryMenu.dismiss()
    }

    function child(item, name) {
        const found = findChild(item, name)
        verify(found, name)
        return found
    }

    // The delegate of that name among the list's current rows; rows taken
    // away wait in a pool for reuse and are not counted.
    function entry(name) {
        const listing = view.sidebar.listing
        for (let i = 0; i < listing.count; ++i) {
            const item = listing.itemAtIndex(i)
            if (item && item.objectName === name)
                return item
        }
        return null
    }

    // A press on the entry's visible body (a heading's spacing lies above it).
    function clickEntry(item, button) {
        mouseClick(item, item.width / 2, item.height - 10, button === undefined ? Qt.LeftButton : button)
    }

    function bodyOf(item) {
        return item.children[0]
    }

    function test_1_home_entry_look_and_click() {
        const home = child(view.sidebar, "homeEntry")
        compare(home.color, Theme.surfaceLight)
        compare(child(home, "homeLabel").color, Theme.textPrimary)
        compare(child(home, "homeLabel").text, "HOME")

        view.selectedGameId = 1
        compare(home.color, "#00000000")
        compare(child(home, "homeLabel").color, Theme.textSecondary)
        mouseMove(home, home.width / 2, home.height / 2)
        tryCompare(home, "color", Theme.sidebarItemHover)
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
        tryCompare(home, "color", "#00000000")

        mouseClick(home)
        compare(selectSpy.count, 1)
        compare(selectSpy.signalArguments[0][0], 0)
    }

    // Each row's look follows its game's install state and the choice: the
    // initial and title colours, bold only while chosen, and no highlight
    // for a heading.
    function test_0_rows_look_by_state() {
        tryVerify(() => entry("row-1") !== null)
        for (let id = 1; id <= 4; ++id) {
            const row = entry("row-" + id)
            verify(row, "row " + id)
            const installed = view.localState(id).installed === true
            const title = child(row, "rowTitle")
            compare(title.color, installed ? Theme.textPrimary : Theme.textMuted, "title " + id)
            compare(title.font.bold, false)
            compare(bodyOf(row).color, "#00000000")
        }

        view.selectedGameId = 3
        const chosen = entry("row-3")
        compare(bodyOf(chosen).color, Theme.surfaceLight)
        compare(child(chosen, "rowTitle").font.bold, true)
        compare(child(chosen, "rowTitle").color, Theme.textPrimary)
        compare(child(view.sidebar, "homeEntry").color, "#00000000")
        // Hovering the chosen row leaves its highlight as it is.
        mouseMove(chosen, chosen.width / 2, chosen.height - 10)
        wait(50)
        compare(bodyOf(chosen).color, Theme.surfaceLight)
        const other = entry("row-4")
        mouseMove(other, other.width / 2, other.height - 10)
        tryCompare(bodyOf(other), "color", Theme.sidebarItemHover)
        mouseMove(testCase, testCase.width - 1, testCase.height - 1)
    }

    // A left click chooses; a right click opens the game's menu and leaves
    // the choice where it was.
    function test_row_clicks() {
        tryVerify(() => entry("row-2") !== null)
        clickEntry(entry("row-2"))
        compare(selectSpy.count, 1)
        compare(selectSpy.signalArguments[0][0], 2)

        view.selectedGameId = 2
        selectSpy.clear()
        clickEntry(entry("row-1"), Qt.RightButton)
        tryCompare(view.menus.gameMenu, "opened", true)
        compare(view.menus.gameMenu.gameId, 1)
        compare(view.menus.gameMenu.gameTitle, "Quarns Survival")
        compare(selectSpy.count, 0)
        compare(view.selectedGameId, 2)
    }

    // A left click on any heading folds its group and opens it again; a
    // right click opens a menu only on an own category's heading.
    function test_heading_clicks() {
        const key = view.groups.find(g => g.categoryId === 0).key
        tryVerify(() => entry("header-" + key) !== null)
        let heading = entry("header-" + key)
        const games = view.groups.find(g => g.key === key).games
        verify(games.length > 0)
        compare(child(heading, "mark").text, "▾")
        clickEntry(heading)
        verify(!view.isOpen(key))
        tryVerify(() => entry("row-" + games[0].id) === null)
        // The heading's row takes its new state once the list has placed
        // the change; on a busy machine that may come a frame later.
        tryVerify(() => {
            heading = entry("header-" + key)
            const mark = heading !== null ? findChild(heading, "mark") : null
            return mark !== null && mark.text === "▸"
        }, 5000, "the heading shows its group folded")
        clickEntry(heading, Qt.RightButton)
        wait(50)
        verify(!view.menus.categoryMenu.opened)
        clickEntry(heading)
        verify(view.isOpen(key))
        tryVerify(() => entry("row-" + games[0].id) !== null)

        categoriesService.create("Sidebar Picks")
        tryVerify(() => categoriesService.categories.some(c => c.name === "Sidebar Picks"), 5000)
        const picks = categoriesService.categories.find(c => c.name === "Sidebar Picks")
        tryVerify(() => entry("header-cat-" + picks.id) !== null)
        const own = entry("header-cat-" + picks.id)
        compare(child(own, "headerTitle").text + child(own, "headerCount").text, "SIDEBAR PICKS (0)")
        clickEntry(own, Qt.RightButton)
        tryCompare(view.menus.categoryMenu, "opened", true)
        compare(view.menus.categoryMenu.categoryId, picks.id)
        compare(view.menus.categoryMenu.categoryName, "Sidebar Picks")
        view.menus.categoryMenu.dismiss()
        categoriesService.remove(picks.id)
        tryVerify(() => !categoriesService.categories.some(c => c.id === picks.id), 5000)
    }

    // A name wider than the sidebar is cut with "…" and its count stays
    // beside it, inside the list.
    function test_long_category_name_keeps_its_count() {
        const longName = "A very long category name that never fits the sidebar"
        categoriesService.create(longName)
        tryVerify(() => categoriesService.categories.some(c => c.name === longName), 5000)
        const category = categoriesService.categories.find(c => c.name === longName)
        categoriesService.addGame(category.id, 4)
        tryVerify(() => view.groups.some(g => g.key === "cat-" + category.id && g.games.length === 1), 5000)
        tryVerify(() => entry("header-cat-" + category.id) !== null)
        const heading = entry("header-cat-" + category.id)
        const title = child(heading, "headerTitle")
        const count = child(heading, "headerCount")
        tryCompare(title, "truncated", true)
        compare(count.text, " (1)")
        verify(count.visible)
        const right = count.mapToItem(view.sidebar.listing, count.width, 0).x
        verify(right <= view.sidebar.listing.width, "the count stays inside: " + right)
        compare(count.x, title.x + title.width)

        // A short name is not cut, and its count follows it directly.
        const shortHeading = entry("header-" + view.groups.find(g => g.categoryId === 0).key)
        verify(!child(shortHeading, "headerTitle").truncated)

        categoriesService.remove(category.id)
        tryVerify(() => !categoriesService.categories.some(c => c.id === category.id), 5000)
    }

    // While a search hides games, the home page counts the tiles it shows
    // beside the library's; without one, and for a search of spaces, the
    // library alone.
    function test_count_beside_a_search_data() {
        return [
            { tag: "no search", search: "", count: "4 games", tiles: 4, empty: "" },
            { tag: "spaces", search: "   ", count: "4 games", tiles: 4, empty: "" },
            { tag: "one match", search: " arena", count: "1 of 4 games", tiles: 1, empty: "" },
            { tag: "all match", search: "quarns", count: "4 games", tiles: 4, empty: "" },
            { tag: "no match", search: "zzz", count: "0 of 4 games", tiles: 0, empty: "No match" },
        ]
    }

    function test_count_beside_a_search(data) {
        view.sidebar.searchField.text = data.search
        const count = child(view, "gameCount")
        compare(count.text, data.count)
        compare(child(view, "gameGrid").count, data.tiles)
        const empty = child(view.sidebar, "emptyText")
        compare(empty.visible, data.empty !== "")
        if (data.empty !== "")
            compare(empty.text, data.empty)
    }

    function test_count_in_german() {
        view.sidebar.searchField.text = "arena"
        qmlTest.setLanguage("de")
        compare(child(view, "gameCount").text, "1 von 4 Spielen")
        qmlTest.setLanguage("en")
        compare(child(view, "gameCount").text, "1 of 4 games")
    }
}
