import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QuarnsLauncher

// Display: interface language, colour palette, interface size and the
// friends list's width and resizing.
SettingsCard {
    id: card

    // `appConfig` and `localization`, or null where there is none.
    required property var config
    required property var localization

    readonly property bool resizable: card.config ? card.config.friendsPanelResizable : false

    readonly property var themeOptions: [
        { value: "originalBlue", label: qsTranslate("SettingsView", "Original Blue") },
        { value: "dark", label: qsTranslate("SettingsView", "Dark") }
    ]
    readonly property var sizeOptions: [
        { value: "auto", label: qsTranslate("SettingsView", "Auto") },
        { value: "1.0", label: "100%" },
        { value: "1.1", label: "110%" },
        { value: "1.25", label: "125%" },
        { value: "1.5", label: "150%" },
        { value: "2.0", label: "200%" }
    ]

    // One store per drag (at release) and per arrow-key step; the stored
    // width rewrites the configuration file.
    function storeWidth() {
        if (card.config)
            card.config.friendsPanelWidth = Math.round(widthSlider.value)
    }

    heading: qsTranslate("SettingsView", "Display")
    columnName: "displayColumn"

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            text: qsTranslate("SettingsView", "Language")
        }

        Item {
            Layout.fillWidth: true
        }

        SegmentedChoice {
            objectName: "languageChoice"
            options: card.localization ? card.localization.available : []
            value: card.localization ? card.localization.language : "system"
            onPicked: (value) => {
                if (card.localization)
                    card.localization.language = value
            }
        }
    }

    SettingDivider {}

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            text: qsTranslate("SettingsView", "Theme")
        }

        Item {
            Layout.fillWidth: true
        }

        SegmentedChoice {
            objectName: "themeChoice"
            options: card.themeOptions
            value: card.config ? card.config.theme : "originalBlue"
            onPicked: (value) => {
                if (card.config)
                    card.config.theme = value
            }
        }
    }

    SettingDivider {}

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            text: qsTranslate("SettingsView", "Interface size")
        }

        Item {
            Layout.fillWidth: true
        }

        SegmentedChoice {
            objectName: "sizeChoice"
            options: card.sizeOptions
            value: card.config ? card.config.uiScale : "auto"
            onPicked: (value) => {
                if (card.config)
                    card.config.uiScale = value
            }
        }
    }

    SettingHint {
        text: qsTranslate("SettingsView", "Auto follows your desktop's display scaling. Pick a fixed value only if that comes out too small or too large. Takes effect after a restart — Qt reads the size before the interface exists.")
    }

    SettingDivider {}

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            text: qsTranslate("SettingsView", "Friends list width")
        }

        // Snaps to steps of 10 under the user's hand; a width stored
        // elsewhere (dragged in the main window) shows as it is.
        Slider {
            id: widthSlider
            objectName: "widthSlider"
            Layout.fillWidth: true
            from: 260
            to: 560
            stepSize: 10
            snapMode: Slider.SnapAlways
            value: card.config ? card.config.friendsPanelWidth : 340
            onPressedChanged: if (!pressed) card.storeWidth()
            onMoved: if (!pressed) card.storeWidth()
        }

        Text {
            objectName: "widthValue"
            Layout.preferredWidth: 56
            horizontalAlignment: Text.AlignRight
            textFormat: Text.PlainText
            text: qsTranslate("SettingsView", "%1 px").arg(Math.round(widthSlider.value))
            font.pixelSize: Theme.fontSizeNormal
            color: Theme.textPrimary
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTranslate("SettingsView", "Dynamic friends list (resize it by dragging its left edge)")
        }

        SettingSwitch {
            objectName: "resizableSwitch"
            value: card.resizable
            onToggledTo: (on) => {
                if (card.config)
                    card.config.friendsPanelResizable = on
            }
        }
    }

    SettingHint {
        objectName: "resizableHint"
        text: card.resizable
              ? qsTranslate("SettingsView", "Drag the left edge of the friends list at the right side of the window. The width you drag to is kept and shows up above.")
              : qsTranslate("SettingsView", "The friends list at the right side of the window keeps the width set above.")
    }
}
