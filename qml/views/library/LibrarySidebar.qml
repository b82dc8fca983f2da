import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The library's left column: the home entry, the search, the games in
// collapsible groups and "+ New category". It shows the view's row model and
// reports choices back to the view; only the visible rows exist at a time.
Rectangle {
    id: sidebar

    required property Item library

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
                objectName: "homeLabel"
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
                Keys.onReturnPressed: sidebar.library.openFirstMatch()
                Keys.onEnterPressed: sidebar.library.openFirstMatch()
                Keys.onDownPressed: sidebar.library.focusTiles()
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
            // Rows that scroll out are reused for those that scroll in, and none
            // are made ahead: a keystroke builds only what shows.
            reuseItems: true
            cacheBuffer: 0
            model: sidebar.library.rowModel
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            // New game records (a reload) replace every row but keep the
            // scroll position: only the user moves the list. Searches and
            // installs change rows in place.
            property real keptY: 0
            onMovementEnded: keptY = contentY
            onContentYChanged: if (moving || (ScrollBar.vertical && ScrollBar.vertical.pressed)) keptY = contentY
            Connections {
                target: sidebar.library.rowModel
                function onModelReset() {
                    const y = listing.keptY
                    Qt.callLater(() => {
                        // The page may be gone by then (a sign-out).
                        if (!listing)
                            return
                        listing.contentY = Math.max(0, Math.min(y, listing.contentHeight - listing.height))
                    })
                }
            }

            delegate: LibrarySidebarRow {
                library: sidebar.library
                width: ListView.view.width
            }

            Text {
                objectName: "emptyText"
                anchors.top: parent.top
                anchors.topMargin: Theme.spacing
                anchors.horizontalCenter: parent.horizontalCenter
                visible: sidebar.library.rowModel.groupCount === 0
                textFormat: Text.PlainText
                text: sidebar.library.gameCount === 0 ? qsTranslate("LibraryView", "No games yet")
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
