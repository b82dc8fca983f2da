import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The context menu of a game in the library's sidebar: every own category,
// with a check mark on those that hold the game; a click puts the game into
// the category or takes it out. "New category…" asks its user for a new one.
StyledMenu {
    id: menu

    property int gameId: 0
    property string gameTitle: ""

    signal newCategoryRequested()

    readonly property var categories: typeof categoriesService !== "undefined" && categoriesService
                                      ? categoriesService.categories : []

    function includesGame(category) {
        const ids = category.gameIds || []
        for (let i = 0; i < ids.length; ++i) {
            if (Number(ids[i]) === gameId)
                return true
        }
        return false
    }

    StyledMenuItem {
        objectName: "titleEntry"
        text: menu.gameTitle
        enabled: false
        bold: true
    }
    MenuSeparator {}
    StyledMenuItem {
        objectName: "emptyHint"
        text: qsTr("No categories yet")
        enabled: false
        visible: menu.categories.length === 0
    }
    MenuSeparator {}
    StyledMenuItem {
        objectName: "newCategoryEntry"
        text: qsTr("New category…")
        onTriggered: menu.newCategoryRequested()
    }

    Instantiator {
        model: menu.categories
        delegate: StyledMenuItem {
            required property var modelData
            objectName: "category-" + modelData.id
            // The entry's context goes before the entry while a new list
            // replaces the old entries.
            text: menu ? (menu.includesGame(modelData) ? "✓  " : "     ") + modelData.name : ""
            onTriggered: {
                if (menu.includesGame(modelData))
                    categoriesService.removeGame(modelData.id, menu.gameId)
                else
                    categoriesService.addGame(modelData.id, menu.gameId)
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index + 3, object)
        // The instantiator destroys its entries itself: the menu only lets go.
        onObjectRemoved: (index, object) => {
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i) === object) {
                    menu.takeItem(i)
                    return
                }
            }
        }
    }
}
