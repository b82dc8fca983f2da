import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Shown when the system could not open a web link or a local folder (no
// browser, no file manager): otherwise the click would look like it did
// nothing. The address or path can be selected or copied whole, to open it
// by hand.
ModalFrame {
    id: notice

    property string link: ""
    // "link", "folder" or "file": what `link` is.
    property string kind: "link"

    // Copies a text to the clipboard; the window hands in its own helper.
    property var copyText: null

    function show(address, what) {
        link = address
        kind = what || "link"
        copied = false
        open()
    }

    property bool copied: false

    preferredWidth: 480

    onAboutToShow: closeButton.focus = true

    Text {
        objectName: "title"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: notice.kind === "folder" ? qsTr("The folder could not be opened")
              : notice.kind === "file" ? qsTr("The file could not be opened")
              : qsTr("The link could not be opened")
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSizeLarge
        font.bold: true
        color: Theme.textPrimary
    }

    Text {
        objectName: "text"
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: notice.kind === "folder"
              ? qsTr("No file manager on this computer opened it. Copy the path and open it yourself:")
              : notice.kind === "file"
                ? qsTr("No program on this computer opened it. Copy the path and open it yourself:")
                : qsTr("No web browser or other program on this computer opened it. Copy the address and open it yourself:")
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: address.implicitHeight + 2 * Theme.spacingSmall
        radius: Theme.borderRadiusSmall
        color: Theme.backgroundDark

        TextEdit {
            id: address
            objectName: "address"
            anchors.fill: parent
            anchors.margins: Theme.spacingSmall
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            text: notice.link
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textPrimary
            selectionColor: Theme.accentDark
            selectedTextColor: Theme.textPrimary
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Item {
            Layout.fillWidth: true
        }

        CustomButton {
            id: copyButton
            objectName: "copyButton"
            flat: true
            text: notice.copied ? qsTr("Copied!")
                  : notice.kind === "link" ? qsTr("Copy address") : qsTr("Copy path")
            KeyNavigation.tab: closeButton
            KeyNavigation.backtab: closeButton
            onClicked: {
                if (notice.copyText) {
                    notice.copyText(notice.link)
                    notice.copied = true
                }
            }
        }

        CustomButton {
            id: closeButton
            objectName: "closeButton"
            text: qsTr("Close")
            KeyNavigation.tab: copyButton
            KeyNavigation.backtab: copyButton
            onClicked: notice.close()
        }
    }
}
