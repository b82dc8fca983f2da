import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Asks for the name of an own game category, for a new one or a rename. It
// only trims the name and reports it; its owner calls the service.
ModalFrame {
    id: dialog

    // 0: a new category; above 0: the category being renamed.
    property int categoryId: 0
    property string startName: ""
    readonly property bool isRename: categoryId > 0
    readonly property alias field: field

    signal nameConfirmed(string name)

    function openForNew() {
        categoryId = 0
        startName = ""
        open()
    }

    function openForRename(id, name) {
        categoryId = id
        startName = name
        open()
    }

    function submit() {
        const name = field.text.trim()
        if (name === "")
            return
        nameConfirmed(name)
        close()
    }

    title: dialog.isRename ? qsTr("Rename category") : qsTr("New category")
    // Sized by the item it is declared in (380 px without one), centred on
    // the window.
    preferredWidth: 420
    bounds: parent
    sideMargin: 40
    boundsFallbackWidth: 420
    fill: Theme.surface
    closePolicy: Popup.CloseOnEscape

    onOpened: {
        field.text = startName
        field.selectAll()
        field.forceActiveFocus()
    }

    Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        text: qsTr("Categories belong to your account — you will find them on every PC you sign in on.")
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textMuted
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 36
        radius: Theme.borderRadiusSmall
        color: Theme.backgroundLight
        border.width: field.activeFocus ? 1 : 0
        border.color: Theme.accent

        TextInput {
            id: field
            objectName: "nameField"
            anchors.fill: parent
            anchors.leftMargin: Theme.spacing
            anchors.rightMargin: Theme.spacing
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            maximumLength: 40
            selectByMouse: true
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textPrimary
            selectionColor: Theme.accent
            Keys.onReturnPressed: dialog.submit()
            Keys.onEnterPressed: dialog.submit()
        }

        Text {
            objectName: "placeholder"
            anchors.fill: parent
            anchors.leftMargin: Theme.spacing
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            text: qsTr("For example: Together with friends")
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textMuted
            visible: field.text === ""
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        Item { Layout.fillWidth: true }

        CustomButton {
            objectName: "cancelButton"
            flat: true
            text: qsTr("Cancel")
            onClicked: dialog.close()
        }

        CustomButton {
            objectName: "confirmButton"
            text: dialog.isRename ? qsTr("Rename") : qsTr("Create")
            enabled: field.text.trim() !== ""
            onClicked: dialog.submit()
        }
    }
}
