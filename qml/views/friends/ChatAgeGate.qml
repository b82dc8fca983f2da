import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// The one-time age confirmation before the first chat, or the notice that
// the chat is locked for the account.
Item {
    id: gate

    required property QtObject messenger
    // The launcher's gate for outside links (`safeUrl`).
    required property QtObject linkGate

    readonly property alias ageBox: ageBox
    readonly property bool blocked: messenger.ageBlocked
    readonly property string privacyUrl: Links.support + "datenschutz#chat"

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingLarge
        spacing: Theme.spacing

        Text {
            objectName: "ageBadge"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.PlainText
            text: gate.blocked ? "⛔" : "16+"
            font.pixelSize: 28
            font.bold: true
            color: Theme.accent
        }

        Text {
            objectName: "ageExplanation"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textSecondary
            text: gate.blocked
                  ? qsTranslate("ChatView", "The chat is locked for your account. Please contact support.")
                  : qsTranslate("ChatView", "The chat is for players aged 16 and over. Please confirm your age once - we store the confirmation with the time.")
        }

        CheckBox {
            id: ageBox
            objectName: "ageBox"
            Layout.alignment: Qt.AlignHCenter
            visible: !gate.blocked
            text: qsTranslate("ChatView", "I am at least 16 years old.")
            contentItem: Text {
                leftPadding: ageBox.indicator.width + 6
                textFormat: Text.PlainText
                text: ageBox.text
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.textPrimary
                verticalAlignment: Text.AlignVCenter
            }
        }

        CustomButton {
            objectName: "confirmAgeButton"
            Layout.alignment: Qt.AlignHCenter
            visible: !gate.blocked
            enabled: ageBox.checked
            text: qsTranslate("ChatView", "Confirm")
            onClicked: gate.messenger.confirmAge()
        }

        Text {
            objectName: "privacyLink"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.StyledText
            linkColor: Theme.accent
            font.pixelSize: Theme.fontSizeSmall
            // The label is fixed text of the launcher, so it may carry markup.
            text: "<a href=\"" + gate.privacyUrl + "\">"
                  + qsTranslate("ChatView", "How the chat handles your data") + "</a>"
            onLinkActivated: (link) => gate.linkGate.openWebLink(link)

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
