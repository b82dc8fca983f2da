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

    // One placeholder fill and one shade for every tile's poster.
    ServerBlocks.PosterGradient { id: posterFill }
    Gradient {
        id: shade
        GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0) }
        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
    }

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

        // A tile places its parts by hand, without positioners: the grid
        // builds every visible tile at once whenever a list arrives.
        delegate: Rectangle {
            id: tile
            objectName: "tile"

            // The record's fields as the model's roles: a tile reads a few
            // of them, and the whole record is fetched only for a click.
            required property var title
            required property var status
            required property var players
            required property var maxPlayers
            required property var map
            required property var category
            required property var wipeAt
            required property var posterUrl
            required property var connectUrl
            required property var requiresModPack
            required property var ping
            required property bool hasPingTarget
            required property int index

            readonly property bool modPack: requiresModPack === true
            readonly property string heading: Helpers.text(title)
            readonly property string subline: Helpers.joinNonEmpty(
                [Helpers.text(map), Helpers.wipeText(wipeAt, tileView.clock())], " · ")
            function record() { return tileView.model.get(index) }
            // The band below the poster: the player row, 8 px, the button.
            readonly property real bandTop: posterArea.y + posterArea.height + 10
            readonly property real playerRowHeight: Math.max(playerBar.implicitHeight,
                                                             pingIndicator.implicitHeight)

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
                // A clip is one more node for the renderer in every tile of
                // a first frame; the poster's parts lie inside it except for
                // the zoomed poster and a status label wider than the poster
                // (the category label is elided short of the status label).
                clip: poster.scale !== 1 || statusLabel.x < 0

                ServerBlocks.PosterPlaceholder {
                    anchors.fill: parent
                    fill: posterFill
                    heading: tile.heading
                    visible: poster.status !== Image.Ready
                }

                Image {
                    id: poster
                    anchors.fill: parent
                    source: Helpers.imageUrl(tile.posterUrl, tileView.imageStore)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    scale: tileMouse.containsMouse ? 1.04 : 1.0
                    Behavior on scale {
                        NumberAnimation { duration: Theme.animationDurationSlow; easing.type: Easing.OutCubic }
                    }
                }

                // The shade that keeps the title readable on any poster.
                Rectangle {
                    y: parent.height - height
                    width: parent.width
                    height: parent.height * 0.45
                    gradient: shade
                }

                // Clear of the status label: a long one is elided.
                ServerBlocks.CategoryChip {
                    id: categoryChip
                    objectName: "tileChip"
                    x: 8
                    y: 8
                    text: Helpers.text(tile.category)
                    maximumWidth: statusLabel.x - 8 - x
                }

                // The status label: dot and word 5 px apart, 7 px in from
                // the label's rounded ends.
                Rectangle {
                    id: statusLabel
                    objectName: "statusLabel"
                    x: parent.width - 8 - width
                    y: 8
                    width: statusWord.x + statusWord.implicitWidth + 7
                    height: 20
                    radius: 10
                    color: Qt.rgba(0, 0, 0, 0.55)

                    ServerBlocks.StatusDot {
                        x: 7
                        anchors.verticalCenter: parent.verticalCenter
                        status: Helpers.text(tile.status)
                    }
                    Text {
                        id: statusWord
                        objectName: "statusWord"
                        x: 7 + 9 + 5
                        anchors.verticalCenter: parent.verticalCenter
                        text: Helpers.statusText(tile.status)
                        font.pixelSize: Theme.fontSizeSmall - 1
                        color: "white"
                    }
                }

                // Title over subline, 2 px apart, 10 px in from the edges;
                // without a subline the title sits on the bottom margin.
                Text {
                    objectName: "tileTitle"
                    x: 10
                    y: (sublineText.visible ? sublineText.y - 2 : parent.height - 10) - height
                    width: parent.width - 20
                    text: tile.heading
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeLarge
                    font.bold: true
                    color: "white"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    id: sublineText
                    objectName: "tileSubline"
                    x: 10
                    y: parent.height - 10 - height
                    width: parent.width - 20
                    visible: text !== ""
                    text: tile.subline
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall - 1
                    color: Qt.rgba(1, 1, 1, 0.75)
                    // A second line before a cut: "Vor 623 Tagen gewiped"
                    // is longer than its English form.
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }

            // One area for the whole tile: it follows the pointer for the
            // highlight, and a click on the poster opens the details (the
            // button in the band lies above it).
            MouseArea {
                id: tileMouse
                objectName: "tileMouse"
                readonly property bool overPoster: mouseY < posterArea.y + posterArea.height

                anchors.fill: parent
                hoverEnabled: true
                cursorShape: overPoster ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: if (overPoster) tileView.detailsRequested(tile.record())
            }

            ServerBlocks.PlayerBar {
                id: playerBar
                x: 10
                y: tile.bandTop + Math.round((tile.playerRowHeight - height) / 2)
                width: pingIndicator.x - Theme.spacing - x
                players: tile.players
                maxPlayers: tile.maxPlayers
            }
            ServerBlocks.PingIndicator {
                id: pingIndicator
                x: tile.width - 10 - width
                y: tile.bandTop + tile.playerRowHeight - height
                hasPingTarget: tile.hasPingTarget
                ping: tile.ping
            }

            CustomButton {
                objectName: "tileButton"
                x: 10
                y: tile.bandTop + tile.playerRowHeight + 8
                width: tile.width - 20
                height: 30
                text: tile.modPack ? qsTranslate("ServerView", "Details")
                                   : qsTranslate("ServerView", "Connect")
                play: !tile.modPack
                enabled: tile.modPack
                         || Helpers.canConnectWith(tile.status, tile.requiresModPack, tile.connectUrl)
                onClicked: tile.modPack ? tileView.detailsRequested(tile.record())
                                        : tileView.connectRequested(tile.record())
            }
        }
    }
}
