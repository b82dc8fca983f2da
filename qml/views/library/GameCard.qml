import QtQuick
import QuarnsLauncher
import "LibraryRules.js" as Rules

// The portrait tile of one game on the library's home page: the title's
// initial in place of a cover, badges for friends playing and an available
// update, the title and the installed version (with the update's), or what
// a running install does with a bar of its progress, or that the game runs,
// or an install state to see to (an unfinished update or uninstall). The whole tile is one click; the home
// page marks the tile the keyboard is on.
//
// A search makes a new tile for every game it shows, so the tile is kept
// flat: plain items placed by coordinates and anchors (no layouts), and the
// two badges, which most tiles never show, are made only when needed.
Rectangle {
    id: card

    property string title: qsTr("Game Title")
    property string version: "1.0.0"
    property bool installed: false
    property bool updateAvailable: false
    // The newer version an update brings; the status line names it.
    property string newVersion: ""
    // What the install state says beyond installed or not ("Update not
    // finished", "Uninstalling…"); it replaces the version.
    property string note: ""
    property int friendsPlaying: 0
    // A running install, update or verification: its text ("Installing…
    // 65 %") replaces the status line, and a bar shows its progress (0 to 1).
    property string activity: ""
    property real activityProgress: 0
    property bool activityPaused: false
    // The game runs: the status line says so while no install runs.
    property bool running: false
    // The keyboard's current tile.
    property bool keyboardCurrent: false

    signal clicked()

    width: 220
    height: 300
    radius: Theme.borderRadius
    clip: true
    color: area.containsMouse ? Theme.surfaceLight : Theme.surface
    Behavior on color {
        ColorAnimation { duration: Theme.animationDuration }
    }
    border.width: keyboardCurrent ? 2 : 0
    border.color: Theme.accentHover

    Rectangle {
        id: cover
        width: card.width
        height: 200
        color: Theme.backgroundDark

        Text {
            objectName: "initial"
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: Rules.initialOf(card.title, "")
            font.pixelSize: 64
            font.bold: true
            color: Theme.accent
            opacity: 0.3
        }
    }

    // Shown only while friends play the game, so made only then.
    Loader {
        objectName: "friendsBadge"
        x: 8
        y: 8
        active: card.friendsPlaying > 0
        visible: active
        sourceComponent: Rectangle {
            height: 22
            width: friendsText.implicitWidth + 16
            radius: 11
            color: Theme.success

            Text {
                id: friendsText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "● " + card.friendsPlaying
                font.pixelSize: Theme.fontSizeSmall
                font.bold: true
                color: Theme.textPrimary
            }
        }
    }

    Loader {
        x: card.width - 32
        y: 8
        active: card.updateAvailable
        sourceComponent: Rectangle {
            objectName: "updateBadge"
            width: 24
            height: 24
            radius: 12
            color: Theme.warning

            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "!"
                font.bold: true
                color: Theme.textPrimary
            }
        }
    }

    Text {
        id: titleLine
        objectName: "titleLine"
        x: Theme.spacing
        y: cover.height + Theme.spacing
        width: card.width - 2 * Theme.spacing
        textFormat: Text.PlainText
        text: card.title
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.fontSizeNormal
        font.bold: true
        color: Theme.textPrimary
    }

    // Made only while an install runs, along the cover's lower edge.
    Loader {
        objectName: "activityBar"
        y: cover.height - 4
        width: card.width
        height: 4
        active: card.activity !== ""
        visible: active
        sourceComponent: Rectangle {
            color: Theme.backgroundLight

            Rectangle {
                objectName: "activityFill"
                width: parent.width * Math.max(0, Math.min(1, card.activityProgress))
                height: parent.height
                color: card.activityPaused ? Theme.warning : Theme.accent
            }
        }
    }

    Text {
        objectName: "statusLine"
        x: Theme.spacing
        y: titleLine.y + titleLine.height + Theme.spacingSmall
        width: card.width - 2 * Theme.spacing
        textFormat: Text.PlainText
        text: card.activity !== "" ? card.activity
              : card.running ? qsTr("Running")
              : card.note !== "" ? card.note
              : card.installed && card.newVersion !== ""
              ? qsTr("v%1 · update to v%2").arg(card.version).arg(card.newVersion)
              : card.installed ? (card.version !== "" ? "v" + card.version : qsTr("Installed"))
              : qsTr("Not installed")
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSizeSmall
        color: card.activity !== "" ? (card.activityPaused ? Theme.warning : Theme.accent)
               : card.running ? Theme.online
               : card.note !== "" ? Theme.warning
               : card.installed ? Theme.textSecondary : Theme.textMuted
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: Qt.LeftButton
        onClicked: card.clicked()
    }
}
