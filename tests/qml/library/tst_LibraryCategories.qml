import QtQuick
import QtTest
import QuarnsLauncher

// Own categories from the library's menus against the real categories
// service and devserver: a category made from a game's menu takes that
// game, also when another client makes one in the same reload; a failed
// creation files nothing; quick toggles all stick.
TestCase {
    id: testCase
    name: "LibraryCategories"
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

    property var view: null

    function initTestCase() {
        view = viewComponent.createObject(testCase)
        tryVerify(() => view.gameCount === 4, 10000)
    }

    function cleanupTestCase() {
        view.destroy()
    }

    function categoryNamed(name) {
        return categoriesService.categories.find(c => c.name === name)
    }

    function namesOfGame(gameId) {
        return categoriesService.categoriesOfGame(gameId)
            .map(id => categoriesService.categories.find(c => c.id === id).name).sort()
    }

    function confirmName(name) {
        const dialog = view.menus.nameDialog
        tryCompare(dialog, "opened", true)
        dialog.field.text = name
        dialog.submit()
        tryCompare(dialog, "visible", false)
    }

    function test_1_created_from_a_game_menu_while_another_client_creates_one() {
        view.openGameMenu(1, "Quarns Survival")
        view.menus.gameMenu.newCategoryRequested()
        view.menus.gameMenu.dismiss()
        compare(view.menus.nameDialog.pendingGameId, 1)
        // The reload after the creation waits; meanwhile another computer
        // makes a category, listed after ours.
        const loads = dev.requestCount("GET", "/api/games/categories*")
        dev.hold("GET", "/api/games/categories", 1)
        confirmName("Together")
        tryVerify(() => dev.heldCount() === 1, 5000)
        dev.addCategoryElsewhere("Elsewhere")
        dev.release("*", "/api/games/categories*")
        tryVerify(() => namesOfGame(1).length === 1, 5000)
        compare(namesOfGame(1), ["Together"])
        compare(categoryNamed("Elsewhere").gameIds, [])
        // The sidebar lists the game under its new category only.
        const together = view.groups.find(g => g.name === "Together")
        compare(together.games.map(g => g.id), [1])
        compare(together.title, "TOGETHER (1)")
        verify(!view.groups.some(g => g.categoryId === 0 && g.games.some(game => game.id === 1)))
    }

    function test_2_failed_creation_files_nothing_later() {
        dev.failCategoryCreations(1)
        view.openGameMenu(2, "Quarns Arena")
        view.menus.gameMenu.newCategoryRequested()
        view.menus.gameMenu.dismiss()
        confirmName("Broken")
        tryCompare(view.menus, "categoryError", "The category could not be stored.", 5000)
        compare(view.menus.awaitingCategory, 0)
        compare(findChild(view.sidebar, "categoryError").visible, true)

        // A later creation from "+ New category" takes no game.
        view.newCategory()
        compare(view.menus.nameDialog.pendingGameId, 0)
        confirmName("  Plain  ")
        tryVerify(() => categoryNamed("Plain") !== undefined, 5000)
        wait(300)
        compare(categoryNamed("Plain").gameIds, [])
        compare(namesOfGame(2), [])
    }

    function test_3_quick_toggles_both_stick() {
        const menu = view.menus.gameMenu
        view.openGameMenu(3, "Quarns Racing")
        const together = categoryNamed("Together")
        const plain = categoryNamed("Plain")
        const entryOf = category => {
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item && item.objectName === "category-" + category.id)
                    return item
            }
            return null
        }
        verify(entryOf(together).text.startsWith("     "))
        entryOf(together).triggered()
        entryOf(plain).triggered()
        menu.dismiss()
        tryVerify(() => namesOfGame(3).length === 2, 5000)
        compare(namesOfGame(3), ["Plain", "Together"])
        view.openGameMenu(3, "Quarns Racing")
        tryVerify(() => entryOf(categoryNamed("Together")).text === "✓  Together", 5000)
        menu.dismiss()
    }

    function test_4_rename_and_delete() {
        const plain = categoryNamed("Plain")
        view.openCategoryMenu(plain.id, plain.name)
        view.menus.categoryMenu.dismiss()
        view.menus.nameDialog.openForRename(plain.id, plain.name)
        tryCompare(view.menus.nameDialog, "opened", true)
        compare(view.menus.nameDialog.field.selectedText, "Plain")
        view.menus.nameDialog.field.text = "Later"
        view.menus.nameDialog.submit()
        tryVerify(() => categoryNamed("Later") !== undefined, 5000)
        verify(view.groups.some(g => g.key === "cat-" + plain.id && g.title === "LATER (1)"))

        view.openCategoryMenu(plain.id, "Later")
        view.menus.categoryMenu.dismiss()
        compare(view.menus.deleteDialog.text,
                "“Later” disappears from the sidebar. Your games stay in the library — only the grouping goes.")
        view.menus.deleteDialog.confirmed()
        tryVerify(() => categoryNamed("Later") === undefined, 5000)
        compare(namesOfGame(3), ["Together"])
    }
}
