import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The about box: logo, name, version and release channel, and the maker's
// web site and Discord.
ModalFrame {
    id: popup

    readonly property bool haveConfig: typeof appConfig !== "undefined" && appConfig !== null

    preferredWidth: 400
    fill: Theme.surface

    Image {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 112
        Layout.preferredHeight: 112
        source: "qrc:/branding/logo-128.png"
        sourceSize.width: 128
        sourceSize.height: 128
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    Text {
        Layout.alignment: Qt.AlignHCenter
        textFormat: Text.PlainText
        text: qsTr("Rovuvur Ozideduz")
        font.pixelSize: Theme.fontSizeLarge
        font.bold: true
        color: Theme.textPrimary
    }

    Text {
        objectName: "versionLine"
        Layout.alignment: Qt.AlignHCenter
        textFormat: Text.PlainText
        text: popup.haveConfig ? qsTr("Version %1 · %2").arg(appConfig.launcherVersion)
                                                           .arg(appConfig.releaseChannel)
                               : ""
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textSecondary
    }

    Text {
        objectName: "links"
        Layout.alignment: Qt.AlignHCenter
        textFormat: Text.StyledText
        text: "<a href=\"" + Links.website + "\">" + Links.websiteName + "</a> · "
              + "<a href=\"" + Links.discord + "\">Discord</a>"
        linkColor: Theme.accent
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textSecondary
        onLinkActivated: (link) => safeUrl.openWebLink(link)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    CustomButton {
        objectName: "closeButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.spacingSmall
        flat: true
        text: qsTr("Close")
        onClicked: popup.close()
    }
}
