import QtQuick
import QtQuick.Controls.Basic
import QuarnsLauncher

// The launcher's pop-up menu in the look of the menu bar's menus. Only the
// frame and the entries' look are replaced; opening, keyboard navigation,
// submenus and triggering are the Menu control's own.
Menu {
    id: menu

    topPadding: 4
    bottomPadding: 4

    delegate: StyledMenuItem {}

    background: Rectangle {
        implicitWidth: 250
        color: Theme.backgroundLight
        border.width: 1
        border.color: Theme.surfaceLight
        radius: 6
    }
}
