import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher
import "LibraryRules.js" as Rules

// The library's left column: the home entry, the search, the games in
// collapsible groups and "+ New category". It shows what the view computes
// and reports choices back to it; only the visible rows exist at a time.
Rectangle {
    id: sidebar

    required property Item library

    // The group list's rows: a header per group, then the rows of an open one.
    readonly property var rows: Rules.rows(library.groups, key => library.isOpen(key))
    readonly property alias listing: listing
    readonly property alias searchField: searchField

    color: Theme.sidebarBackground

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: Theme.spacing
        anchors.bottomMargin: Theme.spacing
        spacing: Theme.spacingSmall

        Rectangle {
            id: homeEntry
            objectName: "homeEntry"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            Layout.preferredHeight: 36
            radius: Theme.borderRadiusSmall
            color: sidebar.library.selectedGameId === 0 ? Theme.surfaceLight
                   : homeArea.containsMouse ? Theme.sidebarItemHover : "transparent"

            Text {
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacing
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: qsTranslate("LibraryView", "HOME")
                font.pixelSize: Theme.fontSizeSmall + 1
                font.bold: true
                font.letterSpacing: 1
                color: sidebar.library.selectedGameId === 0 ? Theme.textPrimary
                                                            : Theme.textSecondary
            }

            MouseArea {
                id: homeArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                acceptedButtons: Qt.LeftButton
                onClicked: sidebar.library.selectRequested(0)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            Layout.preferredHeight: 34
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundLight
            border.width: searchField.activeFocus ? 1 : 0
            border.color: Theme.accent

            TextInput {
                id: searchField
                objectName: "searchField"
                anchors.fill: parent
                leftPadding: Theme.spacing
                rightPadding: Theme.spacing
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                activeFocusOnTab: true
                selectByMouse: true
                font.pixelSize: Theme.fontSizeSmall + 1
                color: Theme.textPrimary
                selectionColor: Theme.accent
                onTextChanged: sidebar.library.filter = text
            }

            Text {
                anchors.fill: parent
                leftPadding: Theme.spacing
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                text: qsTranslate("LibraryView", "Search games")
                font.pixelSize: Theme.fontSizeSmall + 1
                color: Theme.textMuted
                visible: searchField.text === "" && !searchField.activeFocus
            }
        }

        ListView {
            id: listing
            objectName: "listing"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            Layout.topMargin: Theme.spacingSmall
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.rows
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            // A new row list (a reload, a search, an install) keeps the
            // scroll position: only the user moves the list.
            property real keptY: 0
            onMovementEnded: keptY = contentY
            onModelChanged: {
                const y = keptY
                Qt.callLater(() => {
                    listing.contentY = Math.max(0, Math.min(y, listing.contentHeight - listing.height))
                })
            }
            onContentYChanged: if (moving || (ScrollBar.vertical && ScrollBar.vertical.pressed)) keptY = contentY

            delegate: Item {
                id: entry

                required property var modelData
                required property int index

                width: ListView.view.width
                height: modelData.header ? (index > 0 ? Theme.spacingSmall : 0) + 24 : 2 + 38

                Loader {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: entry.modelData.header ? 24 : 38
                    sourceComponent: entry.modelData.header ? headerComponent : rowComponent

                    Component {
                        id: headerComponent
                        LibraryGroupHeader {
                            library: sidebar.library
                            group: entry.modelData.group
                            expanded: entry.modelData.expanded
                        }
                    }

                    Component {
                        id: rowComponent
                        LibraryGameRow {
                            library: sidebar.library
                            game: entry.modelData.game
                        }
                    }
                }
            }

            Text {
                objectName: "emptyText"
                anchors.top: parent.top
                anchors.topMargin: Theme.spacing
                anchors.horizontalCenter: parent.horizontalCenter
                visible: sidebar.library.groups.length === 0
                textFormat: Text.PlainText
                text: sidebar.library.games.length === 0 ? qsTranslate("LibraryView", "No games yet")
                                                         : qsTranslate("LibraryView", "No match")
                font.pixelSize: Theme.fontSizeSmall + 1
                color: Theme.textMuted
            }
        }

        Text {
            objectName: "categoryError"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            visible: text !== ""
            textFormat: Text.PlainText
            text: sidebar.library.menus.categoryError
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.error
        }

        CustomButton {
            objectName: "newCategoryButton"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            Layout.preferredHeight: 34
            flat: true
            text: qsTranslate("LibraryView", "+ New category")
            onClicked: sidebar.library.newCategory()
        }
    }
}
