import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The launcher's pop-up menu in the look of the menu bar's menus. Only the
// frame, its width and the entries' look are replaced; opening, keyboard
// navigation, submenus and triggering are the Menu control's own.
Menu {
    id: menu

    // The widest shown entry's own width: the menu is at least that wide, so
    // no entry is cut in either language. An entry wider than `maxWidth` (a
    // long name of a game or a server) widens nothing and is shortened.
    property real maxWidth: 400
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry && entry.visible && entry.implicitWidth <= maxWidth)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }

    topPadding: 4
    bottomPadding: 4

    delegate: StyledMenuItem {}

    background: Rectangle {
        implicitWidth: Math.max(250, menu.widestEntry)
        color: Theme.backgroundLight
        border.width: 1
        border.color: Theme.surfaceLight
        radius: 6
    }
}
