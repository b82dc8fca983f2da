import QtQuick
import QtQuick.Controls
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// The tile mode of the server page: one poster tile per server in a
// scrolling grid whose columns and tile size follow its width.
Item {
    id: tileView

    required property var model
    required property string imageStore
    required property var clock

    signal connectRequested(var server)
    signal detailsRequested(var server)

    readonly property int gap: Theme.spacing
    readonly property int columnCount: Helpers.columnCount(width, gap)
    readonly property real tileWidth: Helpers.tileWidth(width, gap, columnCount)

    clip: true

    ScrollBar {
        id: scrollBar
        z: 1
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        policy: ScrollBar.AsNeeded
    }

    // The grid fits as many cells as its width holds, and a row of cells
    // ends with a gap the last tile does not need: one gap wider, it holds
    // exactly columnCount cells, and the spare gap lies past the clip.
    GridView {
        id: grid
        objectName: "tileGrid"
        width: tileView.width + tileView.gap
        height: tileView.height
        model: tileView.model
        cellWidth: tileView.tileWidth + tileView.gap
        cellHeight: tileView.tileWidth * 1.5 + 84 + tileView.gap
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: scrollBar

        delegate: Rectangle {
            id: tile
            objectName: "tile"

            required property var record
            required property var ping
            required property bool hasPingTarget
            required property int index

            readonly property bool modPack: Helpers.requiresModPack(record)
            readonly property string subline: Helpers.joinNonEmpty(
                [Helpers.text(record.map), Helpers.wipeText(record.wipeAt, tileView.clock())], " · ")

            width: tileView.tileWidth
            height: tileView.tileWidth * 1.5 + 84
            radius: Theme.borderRadius
            color: Theme.surface
            border.width: 1
            border.color: tileMouse.containsMouse ? Theme.accent : Theme.surfaceLight
            clip: true
            Behavior on border.color { ColorAnimation { duration: Theme.animationDuration } }

            Item {
                id: posterArea
                objectName: "posterArea"
                x: 1
                y: 1
                width: tile.width - 2
                height: tileView.tileWidth * 1.5
                clip: true

                ServerBlocks.PosterPlaceholder {
                    anchors.fill: parent
                    heading: Helpers.text(tile.record.title)
                    visible: poster.status !== Image.Ready
                }

                Image {
                    id: poster
                    anchors.fill: parent
                    source: Helpers.imageUrl(tile.record.posterUrl, tileView.imageStore)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    scale: tileMouse.containsMouse ? 1.04 : 1.0
                    Behavior on scale {
                        NumberAnimation { duration: Theme.animationDurationSlow; easing.type: Easing.OutCubic }
                    }
                }

                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.height * 0.45
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0) }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
                    }
                }

                ServerBlocks.CategoryChip {
                    x: 8
                    y: 8
                    text: Helpers.text(tile.record.category)
                }

                Rectangle {
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 8
                    height: 20
                    width: statusRow.implicitWidth + 14
                    radius: 10
                    color: Qt.rgba(0, 0, 0, 0.55)

                    Row {
                        id: statusRow
                        anchors.centerIn: parent
                        spacing: 5

                        ServerBlocks.StatusDot {
                            anchors.verticalCenter: parent.verticalCenter
                            status: Helpers.text(tile.record.status)
                        }
                        Text {
                            text: Helpers.statusText(tile.record.status)
                            font.pixelSize: Theme.fontSizeSmall - 1
                            color: "white"
                        }
                    }
                }

                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 10
                    spacing: 2

                    Text {
                        objectName: "tileTitle"
                        width: parent.width
                        text: Helpers.text(tile.record.title)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeLarge
                        font.bold: true
                        color: "white"
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "tileSubline"
                        width: parent.width
                        visible: text !== ""
                        text: tile.subline
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall - 1
                        color: Qt.rgba(1, 1, 1, 0.75)
                        elide: Text.ElideRight
                    }
                }
            }

            MouseArea {
                id: tileMouse
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }

            Column {
                x: 10
                y: posterArea.y + posterArea.height + 10
                width: tile.width - 20
                spacing: 8

                Item {
                    width: parent.width
                    height: Math.max(playerBar.implicitHeight, pingIndicator.implicitHeight)

                    ServerBlocks.PlayerBar {
                        id: playerBar
                        anchors.left: parent.left
                        anchors.right: pingIndicator.left
                        anchors.rightMargin: Theme.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        players: tile.record.players
                        maxPlayers: tile.record.maxPlayers
                    }
                    ServerBlocks.PingIndicator {
                        id: pingIndicator
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        hasPingTarget: tile.hasPingTarget
                        ping: tile.ping
                    }
                }

                CustomButton {
                    objectName: "tileButton"
                    width: parent.width
                    height: 30
                    text: tile.modPack ? qsTranslate("ServerView", "Details")
                                       : qsTranslate("ServerView", "Connect")
                    play: !tile.modPack
                    enabled: tile.modPack || Helpers.canConnect(tile.record)
                    onClicked: tile.modPack ? tileView.detailsRequested(tile.record)
                                            : tileView.connectRequested(tile.record)
                }
            }

            MouseArea {
                objectName: "posterClick"
                x: posterArea.x
                y: posterArea.y
                width: posterArea.width
                height: posterArea.height
                cursorShape: Qt.PointingHandCursor
                onClicked: tileView.detailsRequested(tile.record)
            }
        }
    }
}
