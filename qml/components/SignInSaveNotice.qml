import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// Says that "Stay signed in" or the trusted computer could not be saved on
// this computer, and why, until a later save goes through: otherwise the
// next start would ask for the password, or the next sign-in for a code,
// without a word. After a sign-out it says what is left of a stored sign-in
// that could not be removed. The main window shows it under its menu bar,
// where the user may close it until a save fails anew; the settings page
// shows it beside its own save notice.
Rectangle {
    id: notice

    // Why each could not be saved; empty while it is saved (or nothing is
    // to be kept).
    required property string signInError
    required property string trustError
    // The sign-out's whole text, as the service words it.
    property string signOutError: ""
    property bool closable: false

    readonly property bool failing: signInError !== "" || trustError !== "" || signOutError !== ""
    readonly property string failures: signInError + "\n" + trustError + "\n" + signOutError
    // The failures the user closed the notice on.
    property string closedFor: ""

    onFailingChanged: if (!failing) closedFor = ""

    visible: failing && closedFor !== failures
    implicitHeight: content.implicitHeight + 2 * Theme.spacing
    radius: Theme.borderRadiusSmall
    color: Theme.surface
    border.color: Theme.error

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacing

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.spacingSmall

            Text {
                objectName: "signInSaveText"
                Layout.fillWidth: true
                visible: notice.signInError !== ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.error
                text: notice.signInError !== "" ? qsTr("\"Stay signed in\" could not be saved on this computer (%1), so the next start will ask you to sign in again. The launcher tries again while you are signed in.").arg(notice.signInError)
                                                : ""
            }

            Text {
                objectName: "trustSaveText"
                Layout.fillWidth: true
                visible: notice.trustError !== ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.error
                text: notice.trustError !== "" ? qsTr("This computer could not be saved as a trusted device (%1), so the next sign-in will ask for a code again. The launcher tries again while you are signed in.").arg(notice.trustError)
                                               : ""
            }

            Text {
                objectName: "signOutLeftText"
                Layout.fillWidth: true
                visible: notice.signOutError !== ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSizeNormal
                color: Theme.error
                text: notice.signOutError
            }
        }

        CustomButton {
            objectName: "signInSaveClose"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredHeight: 28
            visible: notice.closable
            flat: true
            text: "✕"
            Accessible.name: qsTr("Close")
            onClicked: notice.closedFor = notice.failures
        }
    }
}
