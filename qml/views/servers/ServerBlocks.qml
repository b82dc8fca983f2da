import QtQuick
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// The small pieces that the server tiles, the server rows and the details
// popup share, so that every place shows a server the same way. Each takes
// what it shows as required properties and reads nothing else of the page.
QtObject {
    // Three signal bars and the ping text. The blocks a tile or row shows
    // are placed by hand rather than by positioners or layouts: a page
    // builds a few dozen of them at once, on every reload.
    component PingIndicator: Item {
        id: indicator

        required property bool hasPingTarget
        // Milliseconds, -1 for no reply; undefined while none is known.
        required property var ping

        readonly property int level: Helpers.pingLevel(ping)
        readonly property color litColor: Theme[Helpers.pingColorKey(level)]

        implicitWidth: pingLabel.x + pingLabel.implicitWidth
        implicitHeight: pingLabel.implicitHeight

        // Bottom-aligned, 3 px above the indicator's bottom edge, 2 px apart.
        Rectangle {
            y: indicator.height - 3 - height
            width: 3
            height: 5
            radius: 1
            color: indicator.level > 0 ? indicator.litColor : Theme.surfaceLight
        }
        Rectangle {
            x: 5
            y: indicator.height - 3 - height
            width: 3
            height: 8
            radius: 1
            color: indicator.level > 1 ? indicator.litColor : Theme.surfaceLight
        }
        Rectangle {
            x: 10
            y: indicator.height - 3 - height
            width: 3
            height: 11
            radius: 1
            color: indicator.level > 2 ? indicator.litColor : Theme.surfaceLight
        }

        Text {
            id: pingLabel
            objectName: "pingText"
            // The bars' 13 px and the 6 px gap.
            x: 19
            text: Helpers.pingText(indicator.hasPingTarget, indicator.ping)
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            textFormat: Text.PlainText
        }
    }

    // Player count over a fill bar: the icon and the count on one line,
    // centred on it, the track 3 px below.
    component PlayerBar: Item {
        id: bar

        required property var players
        required property var maxPlayers

        readonly property real ratio: Helpers.playerRatio(players, maxPlayers)
        readonly property real lineHeight: Math.max(13, playerLabel.implicitHeight)

        implicitWidth: playerLabel.x + playerLabel.implicitWidth
        implicitHeight: lineHeight + 3 + 4

        // Two people; one shared image for every bar on the page, decoded
        // ahead (PlayerIconPreload).
        Image {
            objectName: "playerIcon"
            y: (bar.lineHeight - height) / 2
            width: 13
            height: 13
            sourceSize.width: 13
            sourceSize.height: 13
            source: Helpers.playersIconSource(Theme.textMuted)
        }
        Text {
            id: playerLabel
            objectName: "playerText"
            x: 13 + 4
            y: (bar.lineHeight - implicitHeight) / 2
            text: Helpers.playerText(bar.players, bar.maxPlayers)
            font.pixelSize: Theme.fontSizeSmall
            font.bold: true
            color: Theme.textPrimary
            textFormat: Text.PlainText
        }

        Rectangle {
            y: bar.lineHeight + 3
            width: bar.width
            height: 4
            radius: 2
            color: Theme.surfaceLight

            Rectangle {
                objectName: "playerFill"
                width: parent.width * bar.ratio
                height: parent.height
                radius: 2
                color: bar.ratio >= 0.9 ? Theme.warning : Theme.accent
            }
        }
    }

    // The player bar's icon, held by the page from its start: an image made
    // from a document address is decoded on the image loader's thread, so
    // bars built before that would show no icon for a frame. Same address
    // and size as the bar's icon.
    component PlayerIconPreload: Image {
        visible: false
        sourceSize.width: 13
        sourceSize.height: 13
        source: Helpers.playersIconSource(Theme.textMuted)
    }

    component StatusDot: Rectangle {
        property string status: ""

        implicitWidth: 9
        implicitHeight: 9
        radius: 4.5
        color: Theme[Helpers.statusColorKey(status)]
    }

    // The category on a dark label; an empty one takes no room. One wider
    // than maximumWidth is elided.
    component CategoryChip: Rectangle {
        id: chip

        property string text: ""
        property real maximumWidth: Infinity

        visible: text !== ""
        implicitWidth: visible ? Math.max(0, Math.min(Math.ceil(natural.advanceWidth) + 12,
                                                      maximumWidth)) : 0
        implicitHeight: 20
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.45)

        // The label's width uncut: an elided label's own implicit width
        // follows the width it is given.
        TextMetrics {
            id: natural
            font: label.font
            text: chip.text
        }

        Text {
            id: label
            objectName: "chipText"
            x: 6
            width: Math.max(0, chip.width - 12)
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeSmall - 1
            font.bold: true
            color: Theme.accent
            elide: Text.ElideRight
        }
    }

    // Shown while no poster or banner is available. Its gradient (a
    // PosterGradient) is handed in, so that a page's many placeholders
    // share one.
    component PosterPlaceholder: Rectangle {
        property string heading: ""
        property real letterSize: 64
        required property Gradient fill

        gradient: fill

        Text {
            objectName: "placeholderLetter"
            anchors.centerIn: parent
            text: Helpers.placeholderLetter(parent.heading)
            textFormat: Text.PlainText
            font.pixelSize: parent.letterSize
            font.bold: true
            color: Qt.rgba(1, 1, 1, 0.18)
        }
    }

    // The placeholder's fill: accentDark at the top to backgroundDark at
    // the bottom.
    component PosterGradient: Gradient {
        GradientStop { position: 0.0; color: Theme.accentDark }
        GradientStop { position: 1.0; color: Theme.backgroundDark }
    }
}
