import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The library's one game menu and one category menu, shared by every row
// and heading, with the name dialog, the delete question, the game that
// waits for a category being created from its menu, and the text of the
// last failed category operation.
Item {
    id: menus

    required property Item library

    readonly property alias gameMenu: gameMenu
    readonly property alias categoryMenu: categoryMenu
    readonly property alias nameDialog: nameDialog
    readonly property alias deleteDialog: deleteDialog

    // The game that goes into the category being created, and its name.
    property int awaitingCategory: 0
    property string awaitingName: ""
    // The category ids of the list before the latest change.
    property var categoryIdsBefore: []
    property string categoryError: ""

    function openGameMenu(gameId, title) {
        gameMenu.gameId = gameId
        gameMenu.gameTitle = title
        gameMenu.popup()
    }

    function openCategoryMenu(categoryId, name) {
        categoryMenu.categoryId = categoryId
        categoryMenu.categoryName = name
        categoryMenu.popup()
    }

    function newCategory() {
        nameDialog.pendingGameId = 0
        nameDialog.openForNew()
    }

    function idsOf(list) {
        const ids = []
        for (let i = 0; i < list.length; ++i)
            ids.push(list[i].id)
        return ids
    }

    // The category a waiting game goes into: the one whose id was not in the
    // list before; by name when several are new. Null while none fits.
    function newCategoryFor(list, before, name) {
        const fresh = list.filter(c => before.indexOf(c.id) < 0)
        if (fresh.length === 1)
            return fresh[0]
        const named = fresh.filter(c => c.name === name)
        return named.length > 0 ? named[named.length - 1] : null
    }

    function onCategoriesChanged() {
        const list = categoriesService.categories
        if (awaitingCategory > 0) {
            const target = newCategoryFor(list, categoryIdsBefore, awaitingName)
            if (target !== null) {
                categoriesService.addGame(target.id, awaitingCategory)
                awaitingCategory = 0
                awaitingName = ""
            }
        }
        categoryIdsBefore = idsOf(list)
    }

    anchors.fill: parent

    Component.onCompleted: {
        if (typeof categoriesService !== "undefined" && categoriesService)
            categoryIdsBefore = idsOf(categoriesService.categories)
    }

    Connections {
        target: typeof categoriesService !== "undefined" ? categoriesService : null
        function onChanged() { menus.onCategoriesChanged() }
        function onError(message) {
            // A failed creation must not leave the game waiting for the next
            // category that someone makes.
            menus.awaitingCategory = 0
            menus.awaitingName = ""
            menus.categoryError = message
            errorTimer.restart()
        }
    }

    Timer {
        id: errorTimer
        interval: 6000
        onTriggered: menus.categoryError = ""
    }

    GameCategoryMenu {
        id: gameMenu
        onNewCategoryRequested: {
            nameDialog.pendingGameId = gameMenu.gameId
            nameDialog.openForNew()
        }
    }

    StyledMenu {
        id: categoryMenu

        property int categoryId: 0
        property string categoryName: ""

        StyledMenuItem {
            text: categoryMenu.categoryName
            enabled: false
            bold: true
        }
        MenuSeparator {}
        StyledMenuItem {
            objectName: "renameEntry"
            text: qsTranslate("LibraryView", "Rename…")
            onTriggered: nameDialog.openForRename(categoryMenu.categoryId, categoryMenu.categoryName)
        }
        StyledMenuItem {
            objectName: "deleteEntry"
            text: qsTranslate("LibraryView", "Delete category")
            warn: true
            onTriggered: deleteDialog.open()
        }
    }

    CategoryNameDialog {
        id: nameDialog

        property int pendingGameId: 0

        onNameConfirmed: (name) => {
            if (nameDialog.categoryId > 0) {
                categoriesService.rename(nameDialog.categoryId, name)
            } else {
                categoriesService.create(name)
                menus.awaitingCategory = nameDialog.pendingGameId
                menus.awaitingName = name
            }
            nameDialog.pendingGameId = 0
        }
    }

    ConfirmDialog {
        id: deleteDialog
        title: qsTranslate("LibraryView", "Delete category?")
        text: qsTranslate("LibraryView",
                          "“%1” disappears from the sidebar. Your games stay in the library — only the grouping goes.")
              .arg(categoryMenu.categoryName)
        confirmText: qsTranslate("LibraryView", "Delete")
        onConfirmed: categoriesService.remove(categoryMenu.categoryId)
    }
}
