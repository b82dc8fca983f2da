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
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }

                Row {
                    objectName: "cardFooter"
                    spacing: Theme.spacing

                    Rectangle {
                        objectName: "serverLabel"
                        visible: card.server !== ""
                        width: serverText.implicitWidth + 12
                        height: serverText.implicitHeight + 4
                        radius: 8
                        color: Theme.surfaceLight

                        Text {
                            id: serverText
                            anchors.centerIn: parent
                            text: card.server
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontSizeSmall
                            font.bold: true
                            color: Theme.success
                        }
                    }
                    // A name, not a link: nothing opens from it, so it is
                    // not drawn in the link colour.
                    Text {
                        objectName: "cardAuthor"
                        text: card.author
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textSecondary
                    }
                    Text {
                        objectName: "cardDate"
                        text: Dates.dayOrText(card.date)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textMuted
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
