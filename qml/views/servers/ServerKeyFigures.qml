import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// The four key figures of the server details: status, players, ping, map.
GridLayout {
    id: figures

    required property var server
    required property var ping

    columns: 4
    columnSpacing: Theme.spacingLarge
    rowSpacing: 2

    Repeater {
        model: [
            { "label": qsTranslate("ServerView", "Status"),
              "value": Helpers.statusText(figures.server.status) },
            { "label": qsTranslate("ServerView", "Players"),
              "value": Helpers.playerText(figures.server.players, figures.server.maxPlayers) },
            { "label": qsTranslate("ServerView", "Ping"),
              "value": Helpers.pingText(typeof figures.server.ping === "object" && figures.server.ping !== null,
                                        figures.ping) },
            { "label": qsTranslate("ServerView", "Map"),
              "value": Helpers.text(figures.server.map) !== "" ? Helpers.text(figures.server.map) : "–" }
        ]

        ColumnLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 1

            Text {
                text: modelData.label
                font.pixelSize: Theme.fontSizeSmall - 1
                color: Theme.textMuted
            }
            Text {
                objectName: "figureValue"
                Layout.fillWidth: true
                text: modelData.value
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSizeNormal
                font.bold: true
                color: Theme.textPrimary
                elide: Text.ElideRight
            }
        }
    }
}
