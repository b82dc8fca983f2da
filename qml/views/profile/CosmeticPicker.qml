import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Chooses the own profile's title or frame (`kind`) among those the server
// offers, or none; locked ones are dimmed with what unlocks them, retired
// ones noted. The lists and the current choices are the progress service's.
ModalFrame {
    id: picker

    property string kind: "title"
    readonly property bool isFrame: kind === "frame"
    readonly property var entries: isFrame ? progressService.frames : progressService.titles
    readonly property string selectedKey: isFrame ? progressService.selectedFrame
                                                  : progressService.selectedTitle

    signal chosen(string key)

    function noteText(entry) {
        if (entry.retired === true)
            return qsTr("No longer available — yours to keep")
        if (entry.unlocked === true)
            return ""
        const r = entry.requirement || {}
        if (r.type === "level")
            return qsTr("From level %1").arg(r.level)
        if (r.type === "achievement")
            return qsTr("For: %1").arg(r.achievement)
        if (r.type === "grant")
            return r.game ? qsTr("Awarded in %1").arg(r.game) : qsTr("Awarded in a game")
        return ""
    }

    function choose(key) {
        progressService.chooseCosmetic(kind, key)
        chosen(key)
        close()
    }

    title: picker.isFrame ? qsTr("Choose frame") : qsTr("Choose title")
    // Sized by the item that hosts it (440 px without one), centred on the
    // window.
    preferredWidth: 480
    bounds: parent
    sideMargin: 40
    boundsFallbackWidth: 480
    fill: Theme.surface

    onOpened: progressService.fetchCosmetics(kind)

    Rectangle {
        objectName: "noneRow"
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        radius: Theme.borderRadiusSmall
        color: noneArea.containsMouse ? Theme.surfaceLight : Theme.backgroundDark

        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacing
            spacing: Theme.spacing
            Text {
                Layout.fillWidth: true
                text: picker.isFrame ? qsTr("No frame") : qsTr("No title")
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textMuted
            }
            Text {
                objectName: "noneSelectedMark"
                visible: picker.selectedKey === ""
                text: qsTr("Selected")
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textPrimary
            }
        }
        MouseArea {
            id: noneArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: picker.choose("")
        }
    }

    ListView {
        objectName: "cosmeticList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 320)
        visible: count > 0
        model: picker.entries
        spacing: Theme.spacingSmall
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: Rectangle {
            id: row

            required property var modelData
            required property int index
            readonly property bool unlocked: modelData.unlocked === true
            readonly property string note: picker.noteText(modelData)
            readonly property string picture: modelData.image_url ? String(modelData.image_url) : ""

            objectName: "cosmeticRow" + index
            width: ListView.view.width
            height: 56
            radius: Theme.borderRadiusSmall
            color: unlocked && rowArea.containsMouse ? Theme.surfaceLight : Theme.backgroundDark
            opacity: unlocked ? 1.0 : 0.5

            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacing
                spacing: Theme.spacing

                Item {
                    objectName: "preview"
                    visible: picker.isFrame
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    Rectangle {
                        anchors.fill: parent
                        visible: row.picture === ""
                        radius: width / 2
                        color: "transparent"
                        border.width: 3
                        border.color: row.modelData.color_to || Theme.accent
                    }
                    Image {
                        anchors.fill: parent
                        visible: row.picture !== ""
                        source: row.picture
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                }
                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2
                    Text {
                        objectName: "nameText"
                        width: parent.width
                        text: row.modelData.title ? String(row.modelData.title) : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontSizeNormal
                        font.bold: !picker.isFrame
                        color: picker.isFrame ? Theme.textPrimary : Theme.accent
                    }
                    Text {
                        objectName: "noteText"
                        width: parent.width
                        visible: row.note !== ""
                        text: row.note
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textMuted
                    }
                }
                Text {
                    objectName: "selectedMark"
                    visible: row.modelData.key === picker.selectedKey
                    text: qsTr("Selected")
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textPrimary
                }
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                enabled: row.unlocked
                cursorShape: row.unlocked ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: picker.choose(String(row.modelData.key))
            }
        }
    }

    Text {
        objectName: "emptyText"
        Layout.fillWidth: true
        visible: picker.entries.length === 0
        text: picker.isFrame ? qsTr("No frames yet.") : qsTr("No titles yet.")
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textMuted
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        CustomButton {
            objectName: "closeButton"
            flat: true
            text: qsTr("Close")
            onClicked: picker.close()
        }
    }
}
