import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt.labs.platform as Platform
import QuarnsLauncher

// General: whether the launcher updates itself, and the folder new games are
// installed into. Controls show the configuration and write it only when the
// user acts; the configuration normalises what it stores.
SettingsCard {
    id: card

    // `appConfig`, or null where there is none.
    required property var config

    readonly property bool defaultFolder: card.config ? card.config.installPathIsDefault : true

    // The picker opens in the current games folder.
    function browse() {
        const start = card.config && card.config.installPath !== "" ? card.config.installPathUrl : ""
        if (start !== "")
            folderDialog.currentFolder = start
        folderDialog.open()
        // The widget fallback starts in the working folder at its first
        // showing; once shown it takes the folder.
        if (start !== "")
            folderDialog.currentFolder = start
    }

    // The dialog's answer; an unchanged folder stores nothing.
    function folderChosen(folderUrl) {
        if (card.config)
            card.config.installPath = String(folderUrl)
    }

    heading: qsTranslate("SettingsView", "General")
    columnName: "generalColumn"

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            Layout.fillWidth: true
            text: qsTranslate("SettingsView", "Auto-update launcher")
        }

        SettingSwitch {
            objectName: "autoUpdateSwitch"
            value: card.config ? card.config.autoUpdate : true
            onToggledTo: (on) => {
                if (card.config)
                    card.config.autoUpdate = on
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            text: qsTranslate("SettingsView", "Games folder")
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            radius: Theme.borderRadiusSmall
            color: Theme.backgroundDark

            Text {
                objectName: "installPathText"
                anchors.fill: parent
                anchors.leftMargin: Theme.spacing
                anchors.rightMargin: Theme.spacing
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                text: card.config ? card.config.installPath : ""
                font.pixelSize: Theme.fontSizeSmall
                color: Theme.textMuted
            }
        }

        CustomButton {
            objectName: "browseButton"
            Layout.preferredHeight: 36
            outline: true
            text: qsTranslate("SettingsView", "Browse")
            onClicked: card.browse()
        }

        // Offered only while there is a folder of the user's own to reset.
        CustomButton {
            objectName: "defaultFolderButton"
            Layout.preferredHeight: 36
            visible: !card.defaultFolder
            flat: true
            text: qsTranslate("SettingsView", "Default")
            onClicked: if (card.config) card.config.installPath = ""
        }
    }

    SettingHint {
        objectName: "installPathHint"
        text: card.defaultFolder
              ? qsTranslate("SettingsView", "Games go into %1 — next to the launcher, or in your home folder if the launcher was installed just for you. Never into your data folders (~/.local, ~/.config). Pick a different folder to put them on another drive.")
                .arg(card.config ? card.config.installPath : "")
              : qsTranslate("SettingsView", "Games go where you chose. \"Default\" puts them back next to the launcher.")
    }

    Platform.FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTranslate("SettingsView", "Choose games folder")
        onAccepted: card.folderChosen(folder)
    }
}
