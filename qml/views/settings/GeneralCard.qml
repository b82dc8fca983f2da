import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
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
    function browse() { folderDialog.open(card.config ? card.config.installPath : "") }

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

    // Says which default applies: next to the launcher, or the data folder
    // when the user cannot write there or the launcher is a per-user install.
    SettingHint {
        objectName: "installPathHint"
        readonly property bool nextToLauncher: card.config ? card.config.defaultInstallPathNextToLauncher : true
        text: card.defaultFolder
              ? (nextToLauncher
                 ? qsTranslate("SettingsView", "Games go into %1, next to the launcher. Pick a different folder to put them on another disk.")
                 : qsTranslate("SettingsView", "Games go into %1 in your data folder, since you cannot write next to the launcher or it was installed just for you. Pick a different folder to put them on another disk."))
                .arg(card.config ? card.config.installPath : "")
              : (nextToLauncher
                 ? qsTranslate("SettingsView", "Games go where you chose. \"Default\" puts them back next to the launcher.")
                 : qsTranslate("SettingsView", "Games go where you chose. \"Default\" puts them back into your data folder."))
    }

    // Games on a drive that runs no program could never start.
    SettingHint {
        objectName: "noProgramsDriveHint"
        visible: card.config ? !card.config.folderRunsPrograms(card.config.installPath) : false
        text: qsTranslate("SettingsView", "This drive does not let programs run, so games installed into this folder could not start. Pick a folder on another drive.")
        color: Theme.warning
    }

    FolderPicker {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTranslate("SettingsView", "Choose games folder")
        onChosen: (folder) => card.folderChosen(folder)
    }
}
