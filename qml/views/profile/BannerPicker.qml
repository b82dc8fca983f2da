import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import QuarnsLauncher

// Chooses the banner of the own profile among those the server offers;
// locked ones are dimmed with what unlocks them. The list and the current
// choice are the progress service's.
ModalFrame {
    id: picker

    signal chosen(string key)

    function requirementText(entry) {
        const r = entry.requirement || {}
        if (r.type === "level")
            return qsTr("From level %1").arg(r.level)
        if (r.type === "achievement")
            return qsTr("For: %1").arg(r.achievement)
        return ""
    }

    title: qsTr("Choose banner")
    // Sized by the item that hosts it (440 px without one), centred on the
    // window.
    preferredWidth: 480
    bounds: parent
    sideMargin: 40
    boundsFallbackWidth: 480
    fill: Theme.surface

    onOpened: progressService.fetchBanners()

    ListView {
        id: list
        objectName: "bannerList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 360)
        model: progressService.banners
        spacing: Theme.spacingSmall
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: row

            required property var modelData
            required property int index
            readonly property bool unlocked: modelData.unlocked === true
            readonly property string picture: modelData.image_url ? String(modelData.image_url) : ""

            objectName: "bannerRow" + index
            width: ListView.view.width
            height: 64
            opacity: unlocked ? 1.0 : 0.5
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: row.width
                    height: row.height
                    radius: Theme.borderRadiusSmall
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: Theme.borderRadiusSmall
                color: Theme.backgroundDark
                gradient: row.picture !== "" ? null : fill
                Gradient {
                    id: fill
                    GradientStop { position: 0; color: row.modelData.color_from || Theme.surface }
                    GradientStop { position: 1; color: row.modelData.color_to || Theme.surfaceLight }
                }
            }
            Image {
                anchors.fill: parent
                visible: row.picture !== ""
                source: row.picture
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "#00000000" }
                    GradientStop { position: 1; color: "#80000000" }
                }
            }
            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacing
                spacing: Theme.spacing

                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2
                    clip: true
                    Text {
                        text: row.modelData.title ? String(row.modelData.title) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeNormal
                        font.bold: true
                        color: "#ffffff"
                    }
                    Text {
                        objectName: "requirementText"
                        visible: !row.unlocked
                        text: picker.requirementText(row.modelData)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeSmall
                        color: "#d8d8d8"
                    }
                }
                Text {
                    objectName: "selectedMark"
                    visible: row.modelData.key === progressService.selectedBanner
                    text: qsTr("Selected")
                    font.pixelSize: Theme.fontSizeSmall
                    color: "#ffffff"
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: row.unlocked
                cursorShape: row.unlocked ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    const key = String(row.modelData.key)
                    progressService.chooseBanner(key)
                    picker.chosen(key)
                    picker.close()
                }
            }
        }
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
