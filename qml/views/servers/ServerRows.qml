import QtQuick
import QtQuick.Controls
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

    // One placeholder fill for every row's banner.
    readonly property Gradient posterFill: ServerBlocks.PosterGradient {}
    // One fade for every row's banner: the row's surface at the left,
    // nearly clear at the right.
    readonly property Gradient bannerFade: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0.0; color: Theme.surface }
        GradientStop { position: 0.55; color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.7) }
        GradientStop { position: 1.0; color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.15) }
    }

    // One width of the ping column for every row: wide enough for the
    // longest thing it says in the interface language ("keine Antwort"),
    // so a row whose server does not answer keeps its columns in line.
    readonly property real pingColumnWidth: Math.max(78, 19 + Math.ceil(Math.max(
        noReplyMetrics.advanceWidth, longPingMetrics.advanceWidth)) + 1)
    TextMetrics {
        id: noReplyMetrics
        font.pixelSize: Theme.fontSizeSmall
        text: qsTranslate("ServerView", "no reply")
    }
    TextMetrics {
        id: longPingMetrics
        font.pixelSize: Theme.fontSizeSmall
        text: qsTranslate("ServerView", "%1 ms").arg(9999)
    }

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
                fill: listView.posterFill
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
                gradient: listView.bannerFade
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

        // The foreground, placed by hand rather than by layouts (the list
        // builds every visible row at once whenever a list arrives): from
        // the right the button, the ping and the player bar, each centred
        // vertically and Theme.spacingLarge apart; the text column takes
        // the width that remains.
        CustomButton {
            id: rowButton
            objectName: "rowButton"
            x: rowItem.width - Theme.spacingLarge - width
            y: Math.round((rowItem.height - height) / 2)
            width: 110
            height: 34
            text: rowItem.modPack ? qsTranslate("ServerView", "Details")
                                  : qsTranslate("ServerView", "Connect")
            play: !rowItem.modPack
            enabled: rowItem.modPack || Helpers.canConnect(rowItem.record)
            onClicked: rowItem.modPack ? listView.detailsRequested(rowItem.record)
                                       : listView.connectRequested(rowItem.record)
        }

        ServerBlocks.PingIndicator {
            id: pingIndicator
            x: rowButton.x - Theme.spacingLarge - width
            y: Math.round((rowItem.height - height) / 2)
            width: listView.pingColumnWidth
            hasPingTarget: rowItem.hasPingTarget
            ping: rowItem.ping
        }

        ServerBlocks.PlayerBar {
            id: playerBar
            x: pingIndicator.x - Theme.spacingLarge - width
            y: Math.round((rowItem.height - height) / 2)
            width: 150
            players: rowItem.record.players
            maxPlayers: rowItem.record.maxPlayers
        }

        // Title line, description line (only with a description) and meta
        // line, 4 px apart.
        Item {
            id: textColumn
            x: Theme.spacingLarge
            y: Math.round((rowItem.height - height) / 2)
            width: Math.max(0, playerBar.x - Theme.spacingLarge - x)
            height: metaText.y + metaText.height

            // The title line: dot, title and chip Theme.spacing apart, each
            // centred on the line. The title grows to its own measured
            // width and no wider, so the chip follows it; a long one is
            // elided to leave the chip its room.
            readonly property real lineHeight: Math.max(9, titleText.implicitHeight,
                                                        chip.visible ? chip.height : 0)

            ServerBlocks.StatusDot {
                y: Math.round((textColumn.lineHeight - height) / 2)
                status: Helpers.text(rowItem.record.status)
            }
            Text {
                id: titleText
                objectName: "rowTitle"
                x: 9 + Theme.spacing
                y: Math.round((textColumn.lineHeight - height) / 2)
                width: Math.max(0, Math.min(Math.ceil(titleMetrics.advanceWidth) + 2,
                                            textColumn.width - x
                                            - (chip.visible ? Theme.spacing + chip.width : 0)))
                text: rowItem.title
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeLarge
                font.bold: true
                color: Theme.textPrimary
                elide: Text.ElideRight
            }
            // At most half the line after the dot: a long one is elided.
            ServerBlocks.CategoryChip {
                id: chip
                objectName: "rowChip"
                x: titleText.x + titleText.width + Theme.spacing
                y: Math.round((textColumn.lineHeight - height) / 2)
                text: Helpers.text(rowItem.record.category)
                maximumWidth: Math.round((textColumn.width - titleText.x) / 2)
            }

            Text {
                id: descriptionText
                objectName: "rowDescription"
                y: textColumn.lineHeight + 4
                width: textColumn.width
                visible: text !== ""
                text: Helpers.text(rowItem.record.description)
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textSecondary
                maximumLineCount: 1
                elide: Text.ElideRight
            }

            Text {
                id: metaText
                objectName: "rowMeta"
                y: descriptionText.visible ? descriptionText.y + descriptionText.height + 4
                                           : textColumn.lineHeight + 4
                width: textColumn.width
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
    }
}
