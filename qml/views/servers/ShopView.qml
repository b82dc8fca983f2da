import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The shop tab: the launcher has no shop of its own yet, so the page says
// so and leads to the shop site in the browser.
Rectangle {
    id: view

    // Worked out once, when the page is built.
    readonly property string shopAddress: built.address

    QtObject {
        id: built
        property string address: ""
    }

    Component.onCompleted: {
        built.address = typeof authService !== "undefined" && authService ? authService.shopUrl()
                                                                          : ""
    }

    color: Theme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(560, view.width - 4 * Theme.spacingLarge)
        spacing: Theme.spacing

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "🛒"
            font.pixelSize: 64
            opacity: 0.5
        }
        Text {
            objectName: "shopTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("The shop is on its way")
            font.pixelSize: Theme.fontSizeLarge + 4
            font.bold: true
            color: Theme.textPrimary
        }
        Text {
            objectName: "shopExplanation"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("Games and keys will live here. Until then you can browse the shop in your web browser — everything you buy there shows up in your library right away.")
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
        }
        CustomButton {
            objectName: "shopButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacing
            visible: view.shopAddress !== ""
            text: qsTr("Open the shop in the browser")
            onClicked: safeUrl.openWebLink(view.shopAddress)
        }
        Text {
            objectName: "shopAddressLine"
            Layout.alignment: Qt.AlignHCenter
            visible: view.shopAddress !== ""
            text: view.shopAddress.replace("https://", "")
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textMuted
        }
    }
}
