import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The consent check box of the registration form with its text, whose two
// links are stops of the Tab chain of their own. Texts stay in the page's
// catalogue context.
RowLayout {
    id: consentRow

    // The registration page: its link helpers and consent text.
    required property var page
    property alias checked: legalBox.checked

    spacing: Theme.spacingSmall

    Rectangle {
        id: legalBox
        objectName: "legalBox"
        property bool checked: false
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        Layout.preferredWidth: 18
        Layout.preferredHeight: 18
        radius: Theme.borderRadiusSmall
        color: checked ? Theme.accent : Theme.backgroundDark
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.accentHover
                                  : checked ? Theme.accent : Theme.surfaceLight
        activeFocusOnTab: true
        Keys.onPressed: (event) => {
            if (page.isActivationKey(event)) {
                event.accepted = true
                legalBox.checked = !legalBox.checked
            }
        }

        Accessible.role: Accessible.CheckBox
        Accessible.name: consentText.text
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.onToggleAction: legalBox.checked = !legalBox.checked
        Accessible.onPressAction: legalBox.checked = !legalBox.checked

        Text {
            anchors.centerIn: parent
            visible: legalBox.checked
            text: "✓"
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: Theme.textPrimary
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: legalBox.checked = !legalBox.checked
        }
    }

    Text {
        id: consentText
        objectName: "consentText"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.RichText
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textSecondary
        linkColor: Theme.accent
        text: page.consentHtml(termsLink.activeFocus ? "terms"
                               : privacyLink.activeFocus ? "privacy" : "")
        onLinkActivated: (link) => page.openLink(link)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            hoverEnabled: true
            cursorShape: consentText.linkAt(mouseX, mouseY) !== ""
                         ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: (mouse) => {
                const link = consentText.linkAt(mouse.x, mouse.y)
                if (link !== "")
                    page.openLink(link)
                else
                    legalBox.checked = !legalBox.checked
            }
        }

        // The two links as stops of the Tab chain; the
        // text marks the one that has the focus.
        Item {
            id: termsLink
            objectName: "termsLink"
            anchors.fill: parent
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (page.isActivationKey(event)) {
                    event.accepted = true
                    page.openLink(page.termsUrl)
                }
            }
            Accessible.role: Accessible.Link
            Accessible.name: qsTranslate("RegisterView", "Terms of Service")
            Accessible.onPressAction: page.openLink(page.termsUrl)
        }

        Item {
            id: privacyLink
            objectName: "privacyLink"
            anchors.fill: parent
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (page.isActivationKey(event)) {
                    event.accepted = true
                    page.openLink(page.privacyUrl)
                }
            }
            Accessible.role: Accessible.Link
            Accessible.name: qsTranslate("RegisterView", "Privacy Policy")
            Accessible.onPressAction: page.openLink(page.privacyUrl)
        }
    }
}
