import QtQuick
import QtQuick.Layouts
import QuarnsLauncher
import "../../components/SizeFormat.js" as SizeFormat

// About: the launcher's version, the release channel it takes its updates
// from (a pick checks at once), the state of its own update with the check
// or restart button, and the repair program. The update line shows the
// updater's states as they change, whoever started the check or download.
SettingsCard {
    id: card

    // `appConfig` and `autoUpdater`, or null where there is none.
    required property var config
    required property var updater

    readonly property string channel: card.config ? card.config.releaseChannel : "stable"
    readonly property string updateState: card.updater ? card.updater.updateState : "idle"

    readonly property var channelOptions: [
        { value: "stable", label: qsTranslate("SettingsView", "Stable") },
        { value: "beta", label: qsTranslate("SettingsView", "Beta") },
        { value: "preview", label: qsTranslate("SettingsView", "Preview") }
    ]

    // The status line: the first rule that holds. "Up to date" needs an
    // answer from the update server; before one, or after a background
    // check that failed, the line says so.
    readonly property string statusText: {
        const u = card.updater
        if (!u)
            return qsTranslate("SettingsView", "Not checked yet")
        // Without a size that an answer named, what arrived.
        if (u.updateState === "downloading" && u.downloadTotal <= 0 && u.downloadedBytes > 0)
            return qsTranslate("SettingsView", "Downloading update… %1 received")
                .arg(SizeFormat.size(u.downloadedBytes))
        if (u.updateState === "downloading")
            return qsTranslate("SettingsView", "Downloading update… %1%")
                .arg(Math.round(u.downloadProgress * 100))
        if (u.updateState === "ready")
            return qsTranslate("SettingsView", "Update to v%1 ready — restart to install")
                .arg(u.latestVersion)
        if (u.updateState === "error")
            return u.lastError
        if (u.updateAvailable)
            return qsTranslate("SettingsView", "Version v%1 available").arg(u.latestVersion)
        if (u.lastCheckResult === "succeeded")
            return qsTranslate("SettingsView", "Up to date")
        if (u.lastCheckResult === "failed")
            return qsTranslate("SettingsView", "Could not reach the update server")
        return qsTranslate("SettingsView", "Not checked yet")
    }

    function pickChannel(value) {
        if (card.config)
            card.config.releaseChannel = value
        // Whoever just switched wants to know now, not at the next start.
        if (card.updater)
            card.updater.checkForUpdate()
    }

    function updateButtonClicked() {
        if (!card.updater)
            return
        if (card.updateState === "ready")
            restartConfirm.ask(() => card.updater.installAndRestart())
        else
            card.updater.checkForUpdate()
    }

    // The repair program reinstalls only an installed launcher; for any
    // other copy the row says so instead of offering what would be refused.
    // An updater that cannot tell (a stand-in) leaves the row as it was.
    readonly property bool installedCopy: !card.updater
                                          || typeof card.updater.isInstalledCopy !== "function"
                                          || card.updater.isInstalledCopy()

    function repair() {
        repairHint.failed = !(card.updater && card.updater.startRepair())
    }

    heading: qsTranslate("SettingsView", "About")
    columnName: "aboutColumn"

    // Says first what the restart stops, while there is any.
    RestartConfirmDialog {
        id: restartConfirm
        objectName: "restartConfirm"
    }

    Text {
        objectName: "versionText"
        textFormat: Text.PlainText
        text: qsTranslate("SettingsView", "Rovuvur Ozideduz v%1")
              .arg(card.config ? card.config.launcherVersion : "1.0.0")
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacing

        SettingLabel {
            text: qsTranslate("SettingsView", "Updates")
        }

        Item {
            Layout.fillWidth: true
        }

        SegmentedChoice {
            objectName: "channelChoice"
            options: card.channelOptions
            value: card.channel
            onPicked: (value) => card.pickChannel(value)
        }
    }

    SettingHint {
        objectName: "channelHint"
        text: card.channel === "preview"
              ? qsTranslate("SettingsView", "Preview: interface changes, early. Expect rough edges — and tell us about them.")
              : card.channel === "beta"
                ? qsTranslate("SettingsView", "Beta: new systems that work but have not been out long.")
                : qsTranslate("SettingsView", "Stable: what is meant to stay. Recommended.")
    }

    SettingHint {
        text: qsTranslate("SettingsView", "A launcher on Preview also sees Beta and Stable, one on Beta also sees Stable — the newest build wins, whichever channel it came from.")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        // One line, neither wrapped nor elided; clipped at the button.
        Text {
            objectName: "updateStatus"
            Layout.fillWidth: true
            clip: true
            textFormat: Text.PlainText
            text: card.statusText
            font.pixelSize: Theme.fontSizeSmall
            color: card.updateState === "error" ? Theme.error : Theme.textSecondary
        }

        CustomButton {
            objectName: "updateButton"
            Layout.preferredHeight: 32
            outline: true
            enabled: card.updateState !== "downloading"
            text: card.updateState === "ready" ? qsTranslate("SettingsView", "Restart Now")
                                               : qsTranslate("SettingsView", "Check for Updates")
            onClicked: card.updateButtonClicked()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        spacing: Theme.spacing

        Text {
            id: repairHint
            objectName: "repairHint"

            // The last start of the repair program from here failed.
            property bool failed: false

            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: !card.installedCopy
                  ? qsTranslate("SettingsView", "Repair reinstalls an installed launcher. This copy was not installed (no installation names the folder it runs from), so there is nothing to repair.")
                  : failed
                  ? qsTranslate("SettingsView", "The repair tool is missing or would not start. Reinstall the launcher from")
                    + " " + Links.websiteName + "."
                  : qsTranslate("SettingsView", "Something broken? Repair downloads v%1 again and reinstalls it. Settings, login and games are kept.")
                    .arg(card.config ? card.config.launcherVersion : "")
            font.pixelSize: Theme.fontSizeSmall
            color: failed && card.installedCopy ? Theme.error : Theme.textMuted
        }

        CustomButton {
            objectName: "repairButton"
            Layout.preferredHeight: 32
            outline: true
            enabled: card.installedCopy
            text: qsTranslate("SettingsView", "Repair…")
            onClicked: card.repair()
        }
    }
}
