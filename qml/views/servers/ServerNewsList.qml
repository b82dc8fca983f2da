import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// The latest news of one server in its details, in the order received.
ColumnLayout {
    id: block

    required property var news

    spacing: Theme.spacingSmall

    Text {
        text: qsTranslate("ServerView", "News")
        font.pixelSize: Theme.fontSizeLarge
        font.bold: true
        color: Theme.textPrimary
    }

    Repeater {
        model: block.news

        Rectangle {
            objectName: "serverNewsEntry"
            required property var modelData
            Layout.fillWidth: true
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark
            implicitHeight: entry.implicitHeight + 2 * Theme.spacing

            ColumnLayout {
                id: entry
                anchors.fill: parent
                anchors.margins: Theme.spacing
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true

                    Text {
                        objectName: "newsTitle"
                        Layout.fillWidth: true
                        text: Helpers.text(modelData.title)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeNormal
                        font.bold: true
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                    }
                    // A date the server wrote as text keeps the title at
                    // least half the line.
                    Text {
                        objectName: "newsDate"
                        Layout.maximumWidth: Math.round(entry.width / 2)
                        text: Dates.dayOrText(Helpers.text(modelData.published_at))
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textMuted
                        elide: Text.ElideRight
                    }
                }
                Text {
                    objectName: "newsContent"
                    Layout.fillWidth: true
                    text: Helpers.text(modelData.content)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall + 1
                    color: Theme.textSecondary
                    // A word longer than the line breaks rather than running
                    // past the entry's edge.
                    wrapMode: Text.Wrap
                    maximumLineCount: 8
                    elide: Text.ElideRight
                }
            }
        }
    }
}
