import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// One news entry as a wide card: a picture block, the headline, the start
// of the text and a footer with server, author and date. Entries come from
// the maker and from server operators, so every text is shown literally:
// nothing in it can load an image or show a link.
Rectangle {
    id: card

    property string title: qsTr("News Title")
    property string content: qsTr("News content preview...")
    property string author: qsTr("Admin")
    property string date: ""
    property string server: ""

    // Whether a click does something (its user handles `clicked`): only
    // then does the card light up under the pointer and show the hand.
    property bool clickable: false

    signal clicked()

    implicitHeight: 160
    height: 160
    radius: Theme.borderRadius
    clip: true
    color: clickable && mouse.containsMouse ? Theme.surfaceLight : Theme.surface
    Behavior on color { ColorAnimation { duration: Theme.animationDuration } }

    Row {
        anchors.fill: parent

        Rectangle {
            width: 240
            height: parent.height
            color: Theme.backgroundDark

            Text {
                anchors.centerIn: parent
                text: "📰"
                font.pixelSize: 48
                opacity: 0.3
            }
        }

        Item {
            width: parent.width - 240
            height: parent.height

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: Theme.spacingSmall

                Text {
                    objectName: "cardTitle"
                    Layout.fillWidth: true
                    text: card.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeLarge
                    font.bold: true
                    color: Theme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Text {
                    objectName: "cardContent"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    verticalAlignment: Text.AlignTop
                    text: card.content
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeNormal
                    color: Theme.textSecondary
                    // A word longer than the line breaks rather than running
                    // past the card's edge.
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }

                // Server, author and date share the line; a long one is
                // elided rather than cut at the card's edge. Each keeps a
                // little of the line, the date the most.
                RowLayout {
                    objectName: "cardFooter"
                    Layout.fillWidth: true
                    spacing: Theme.spacing

                    Rectangle {
                        objectName: "serverLabel"
                        visible: card.server !== ""
                        Layout.fillWidth: true
                        Layout.maximumWidth: serverText.implicitWidth + 12
                        Layout.minimumWidth: Math.min(serverText.implicitWidth + 12, 60)
                        implicitHeight: serverText.implicitHeight + 4
                        radius: 8
                        color: Theme.surfaceLight

                        Text {
                            id: serverText
                            objectName: "cardServer"
                            x: 6
                            width: Math.max(0, parent.width - 12)
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.server
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontSizeSmall
                            font.bold: true
                            color: Theme.success
                            elide: Text.ElideRight
                        }
                    }
                    // A name, not a link: nothing opens from it, so it is
                    // not drawn in the link colour.
                    Text {
                        objectName: "cardAuthor"
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        Layout.minimumWidth: Math.min(implicitWidth, 60)
                        text: card.author
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textSecondary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "cardDate"
                        Layout.fillWidth: true
                        Layout.maximumWidth: implicitWidth
                        Layout.minimumWidth: Math.min(implicitWidth, 120)
                        text: Dates.dayOrText(card.date)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textMuted
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    MouseArea {
        id: mouse
        objectName: "pointerArea"
        anchors.fill: parent
        hoverEnabled: card.clickable
        cursorShape: card.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        acceptedButtons: Qt.LeftButton
        onClicked: card.clicked()
    }
}
