import QtQuick
import QuarnsLauncher
import "LibraryRules.js" as Rules

// One row of the sidebar's list, from the library's row model: a group's
// heading (chevron and title; a left click opens or collapses the group, a
// right click on an own category opens its menu) or one of its games (the
// initial, the title and, while a transfer of the game runs, a thin progress
// bar, else an install state to see to; a left click chooses the game, a
// right click opens its category menu). One light delegate for both, so scrolling makes no loaders.
Item {
    id: entry

    required property Item library
    required property int index
    // The model's roles.
    required property bool header
    required property string key
    required property string title
    required property bool expanded
    required property int categoryId
    required property string name
    required property int gameId
    required property bool installed
    // GamesService::localInstall's "state" ("" for a header).
    required property string installState

    readonly property bool isSelected: !header && gameId === library.selectedGameId
    readonly property var progressData: header ? undefined : library.progressById[gameId]
    // An install state to see to, or the work of the launcher in another
    // session, under the title while no transfer runs.
    readonly property string note: header || progressData !== undefined
                                   ? "" : Rules.elsewhereNote(library.otherSessionWork[String(gameId)])
                                          || Rules.stateNote(installState)
    readonly property string shownTitle: header || title !== ""
                                         ? title : qsTranslate("LibraryView", "Unknown")
    // A heading's title split into its name and the count at its end
    // (" (3)"); a title without one is all name.
    readonly property var headerParts: {
        if (!header)
            return { "name": "", "count": "" }
        const m = /^([\s\S]*?)( \(\d+\))$/.exec(title)
        return m ? { "name": m[1], "count": m[2] } : { "name": title, "count": "" }
    }

    objectName: header ? "header-" + key : "row-" + gameId
    height: header ? (index > 0 ? Theme.spacingSmall : 0) + 24 : 2 + 38

    Rectangle {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: entry.header ? 24 : 38
        radius: Theme.borderRadiusSmall
        color: entry.isSelected ? Theme.surfaceLight
                                : area.containsMouse ? Theme.sidebarItemHover : "transparent"

        // The game's initial in its square, or the group's chevron.
        Rectangle {
            id: badge
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            width: entry.header ? mark.implicitWidth : 26
            height: entry.header ? mark.implicitHeight : 26
            radius: 4
            color: entry.header ? "transparent" : Theme.backgroundDark

            Text {
                id: mark
                objectName: "mark"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: entry.header ? (entry.expanded ? "▾" : "▸")
                                   : Rules.initialOf(entry.title, "?")
                font.pixelSize: entry.header ? Theme.fontSizeSmall : Theme.fontSizeSmall + 1
                font.bold: !entry.header
                color: !entry.header && entry.installed ? Theme.accent : Theme.textMuted
            }
        }

        // A heading's name gives way to its count: a long name is cut with
        // "…" and the count stays right behind it.
        FontMetrics {
            id: headerMetrics
            font: titleText.font
        }

        Text {
            id: titleText
            objectName: entry.header ? "headerTitle" : "rowTitle"
            readonly property real room: body.width - x - Theme.spacingSmall
            anchors.left: badge.right
            anchors.leftMargin: entry.header ? 6 : Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: progress.visible ? -3 : noteText.visible ? -6 : 0
            width: entry.header
                   ? Math.max(0, Math.min(Math.ceil(headerMetrics.advanceWidth(entry.headerParts.name)) + 2,
                                          room - countText.implicitWidth))
                   : room
            textFormat: Text.PlainText
            text: entry.header ? entry.headerParts.name : entry.shownTitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: entry.header ? Theme.fontSizeSmall : Theme.fontSizeSmall + 1
            font.bold: entry.header || entry.isSelected
            font.letterSpacing: entry.header ? 1 : 0
            color: entry.header ? Theme.textMuted
                                : entry.installed || entry.isSelected ? Theme.textPrimary
                                                                      : Theme.textMuted
        }

        Text {
            id: countText
            objectName: "headerCount"
            visible: entry.header && text !== ""
            x: titleText.x + titleText.width
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: entry.header ? entry.headerParts.count : ""
            font: titleText.font
            color: Theme.textMuted
        }

        Text {
            id: noteText
            objectName: "rowNote"
            anchors.left: titleText.left
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 9
            visible: entry.note !== ""
            textFormat: Text.PlainText
            text: entry.note
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.fontSizeSmall - 1
            color: Theme.warning
        }

        Rectangle {
            id: progress
            objectName: "rowProgress"
            anchors.left: badge.right
            anchors.leftMargin: Theme.spacingSmall
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 10
            height: 3
            visible: entry.progressData !== undefined
            radius: 1.5
            color: Theme.backgroundDark

            Rectangle {
                readonly property real fraction: {
                    const v = Number(entry.progressData)
                    return isNaN(v) ? 0 : Math.max(0, Math.min(1, v))
                }
                width: parent.width * fraction
                height: parent.height
                radius: 1.5
                color: Theme.accent
            }
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: (mouse) => {
                if (entry.header) {
                    if (mouse.button === Qt.LeftButton)
                        entry.library.toggleGroup(entry.key)
                    else if (entry.categoryId > 0)
                        entry.library.openCategoryMenu(entry.categoryId, entry.name)
                } else if (mouse.button === Qt.LeftButton) {
                    entry.library.selectRequested(entry.gameId)
                } else {
                    entry.library.openGameMenu(entry.gameId, entry.title)
                }
            }
        }
    }
}
