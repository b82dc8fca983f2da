import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Startup & tray: the tab the launcher opens on, starting with the desktop
// session (with the case where the session's startup settings switched that
// off), staying in the tray when started that way, and what the window's
// close button does. The autostart rows read the entry itself every time
// `autostart` reports a change; the view refreshes it when it is built.
SettingsCard {
    id: card

    // `appConfig` and `autostart`, or null where there is none.
    required property var config
    required property var autostart

    readonly property bool autostartOn: card.autostart ? card.autostart.enabled : false
    readonly property bool closeToTray: card.config ? card.config.closeToTray : true

    readonly property var tabOptions: [
        { value: "shop", label: qsTranslate("SettingsView", "Shop") },
        { value: "library", label: qsTranslate("SettingsView", "Library") },
        { value: "servers", label: qsTranslate("SettingsView", "Servers") },
        { value: "news", label: qsTranslate("SettingsView", "News") },
        { value: "friends", label: qsTranslate("SettingsView", "Friends") },
        { value: "community", label: qsTranslate("SettingsView", "Community") }
    ]

    heading: qsTranslate("SettingsView", "Startup & tray")
    columnName: "startColumn"

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            text: qsTranslate("SettingsView", "Open on")
        }

        Item {
            Layout.fillWidth: true
        }

        SegmentedChoice {
            objectName: "startTabChoice"
            options: card.tabOptions
            value: card.config ? card.config.startTab : "library"
            onPicked: (value) => {
                if (card.config)
                    card.config.startTab = value
            }
        }
    }

    SettingHint {
        text: qsTranslate("SettingsView", "The tab the launcher shows when it starts. Takes effect the next time you start it.")
    }

    SettingDivider {}

    RowLayout {
        objectName: "autostartRow"
        Layout.fillWidth: true
        visible: card.autostart ? card.autostart.supported : false
        spacing: Theme.spacing

        SettingLabel {
            Layout.fillWidth: true
            text: qsTranslate("SettingsView", "Start with the desktop session")
        }

        // A failed write reads back as off: the service reports the entry as
        // it is after every write.
        SettingSwitch {
            objectName: "autostartSwitch"
            value: card.autostartOn
            onToggledTo: (on) => {
                if (card.autostart)
                    card.autostart.enabled = on
            }
        }
    }

    Text {
        objectName: "autostartBlockedWarning"
        Layout.fillWidth: true
        visible: card.autostart ? card.autostart.blockedByWindows : false
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: qsTranslate("SettingsView", "Your desktop's startup settings have switched this off. Turn it off and on here to allow it again.")
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.warning
    }

    RowLayout {
        objectName: "autostartTrayRow"
        Layout.fillWidth: true
        visible: card.autostart ? card.autostart.supported : false
        spacing: Theme.spacing

        SettingLabel {
            objectName: "autostartTrayLabel"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTranslate("SettingsView", "When started with the desktop session, stay in the notification area")
            color: card.autostartOn ? Theme.textSecondary : Theme.textMuted
        }

        // Shows the stored choice even while it cannot be changed.
        SettingSwitch {
            objectName: "autostartTraySwitch"
            enabled: card.autostartOn
            value: card.config ? card.config.autostartToTray : true
            onToggledTo: (on) => {
                if (card.config)
                    card.config.autostartToTray = on
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTranslate("SettingsView", "Close button keeps the launcher running in the notification area")
        }

        SettingSwitch {
            objectName: "closeToTraySwitch"
            value: card.closeToTray
            onToggledTo: (on) => {
                if (card.config)
                    card.config.closeToTray = on
            }
        }
    }

    SettingHint {
        objectName: "closeToTrayHint"
        text: card.closeToTray
              ? qsTranslate("SettingsView", "Friends, downloads and updates keep working with the window closed. Quit from the menu (Dararer → Quit), with Ctrl+Q or by right-clicking the tray icon.")
              : qsTranslate("SettingsView", "The close button quits the launcher.")
    }
}
