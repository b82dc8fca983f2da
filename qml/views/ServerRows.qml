import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// The list mode of the server page: one wide row per server, with the
// server's banner fading in at the right.
ListView {
    id: listView

    required property string imageStore
    required property var clock

    signal connectRequested(var server)
    signal detailsRequested(var server)

    spacing: Theme.spacingSmall
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    delegate: Rectangle {
        id: rowItem
        objectName: "rowItem"

        required property var record
        required property var ping
        required property bool hasPingTarget
        required property int index

        readonly property bool modPack: Helpers.requiresModPack(record)
        readonly property string title: Helpers.text(record.title)

        width: listView.width
        height: 104
        radius: Theme.borderRadius
        color: Theme.surface
        border.width: 1
        border.color: rowMouse.containsMouse ? Theme.accent : Theme.surfaceLight
        clip: true
        Behavior on border.color { ColorAnimation { duration: Theme.animationDuration } }

        Item {
            objectName: "bannerArea"
            anchors.right: parent.right
            anchors.rightMargin: 1
            y: 1
            height: rowItem.height - 2
            width: Math.min(0.75 * rowItem.width, 4 * (rowItem.height - 2))
            clip: true

            ServerBlocks.PosterPlaceholder {
                anchors.fill: parent
                heading: rowItem.title
                letterSize: 56
                opacity: 0.6
                visible: banner.status !== Image.Ready
            }
            Image {
                id: banner
                anchors.fill: parent
                source: Helpers.imageUrl(rowItem.record.bannerUrl, listView.imageStore)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: true
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: Theme.surface }
                    GradientStop { position: 0.55; color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.7) }
                    GradientStop { position: 1.0; color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.15) }
                }
            }
        }

        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: listView.detailsRequested(rowItem.record)
        }

        TextMetrics {
            id: titleMetrics
            font.pixelSize: Theme.fontSizeLarge
            font.bold: true
            text: rowItem.title
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingLarge
            anchors.rightMargin: Theme.spacingLarge
            spacing: Theme.spacingLarge

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacing

                    ServerBlocks.StatusDot { status: Helpers.text(rowItem.record.status) }
                    Text {
                        objectName: "rowTitle"
                        Layout.fillWidth: true
                        Layout.maximumWidth: Math.ceil(titleMetrics.advanceWidth) + 2
                        text: rowItem.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeLarge
                        font.bold: true
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                    }
                    ServerBlocks.CategoryChip {
                        objectName: "rowChip"
                        text: Helpers.text(rowItem.record.category)
                    }
                    Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
                }

                Text {
                    objectName: "rowDescription"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: Helpers.text(rowItem.record.description)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textSecondary
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "rowMeta"
                    Layout.fillWidth: true
                    text: Helpers.joinNonEmpty([Helpers.statusText(rowItem.record.status),
                                                Helpers.text(rowItem.record.map),
                                                Helpers.wipeText(rowItem.record.wipeAt, listView.clock()),
                                                Helpers.text(rowItem.record.ipPort)], "  ·  ")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                    elide: Text.ElideRight
                }
            }

            ServerBlocks.PlayerBar {
                Layout.preferredWidth: 150
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignVCenter
                players: rowItem.record.players
                maxPlayers: rowItem.record.maxPlayers
            }

            ServerBlocks.PingIndicator {
                Layout.preferredWidth: 78
                Layout.alignment: Qt.AlignVCenter
                hasPingTarget: rowItem.hasPingTarget
                ping: rowItem.ping
            }

            CustomButton {
                objectName: "rowButton"
                Layout.preferredWidth: 110
                Layout.preferredHeight: 34
                Layout.alignment: Qt.AlignVCenter
                text: rowItem.modPack ? qsTranslate("ServerView", "Details")
                                      : qsTranslate("ServerView", "Connect")
                play: !rowItem.modPack
                enabled: rowItem.modPack || Helpers.canConnect(rowItem.record)
                onClicked: rowItem.modPack ? listView.detailsRequested(rowItem.record)
                                           : listView.connectRequested(rowItem.record)
            }
        }
    }
}
