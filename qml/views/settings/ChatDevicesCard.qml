import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// Chat devices: the signed-in user's computers that hold chat keys, with a
// confirmed removal of the ones no longer used (also on a computer the
// server refused for too many devices, which then gets in), and how long
// read messages stay on this computer. Shown only while the messenger is
// enabled for a signed-in user whose age is confirmed. Device names come from other
// computers: they are shown as plain text everywhere, the confirmation
// included.
SettingsCard {
    id: chatDevices

    // `messengerService` and `sessionManager`; the card exists only where
    // the messenger does.
    required property var messenger
    required property var session

    readonly property bool shown: chatDevices.session.isLoggedIn && chatDevices.messenger.enabled
                                  && chatDevices.messenger.ageConfirmed

    // Whole hours as text: two days or more in whole days read as days.
    function hours(h) {
        if (h >= 48 && h % 24 === 0)
            return qsTranslate("SettingsView", "%n day(s)", "", h / 24)
        return qsTranslate("SettingsView", "%n hour(s)", "", h)
    }

    // A device date as the calendar day of this computer's time zone, in
    // the interface language; "–" when unknown.
    function day(d) {
        const text = d instanceof Date ? Dates.day(d) : ""
        return text !== "" ? text : "–"
    }

    function deviceName(device) {
        return device.name ? String(device.name) : qsTranslate("SettingsView", "Unnamed computer")
    }

    // Computers of the same name are told apart by the start of their
    // device id, which no other listed device shares (their last use may
    // fall in the same minute, or be unknown), in the list and in the
    // removal question.
    function distinctName(device) {
        const name = deviceName(device)
        const devices = chatDevices.messenger.ownDevices || []
        if (devices.filter(other => deviceName(other) === name).length < 2)
            return name
        const id = device.shortId ? String(device.shortId) : "–"
        return qsTranslate("SettingsView", "%1 (ID %2)").arg(name).arg(id)
    }

    // The fixed choices below the policy's maximum, then the maximum itself
    // ("0": as long as the policy allows).
    readonly property var keepOptions: {
        const max = chatDevices.messenger.historyMaxHours
        const options = []
        for (const h of [1, 6, 24]) {
            if (h < max)
                options.push({ value: String(h), label: chatDevices.hours(h) })
        }
        options.push({ value: "0", label: chatDevices.hours(max) })
        return options
    }

    visible: shown
    heading: qsTranslate("SettingsView", "Chat devices")
    columnName: "chatDevicesColumn"

    // Set once the card is complete: the services arrive while it is built.
    property bool completed: false

    // The list is asked for when the card appears, not while it stays.
    onShownChanged: if (completed && shown) messenger.loadOwnDevices()
    Component.onCompleted: {
        completed = true
        if (shown)
            messenger.loadOwnDevices()
    }

    SettingHint {
        text: qsTranslate("SettingsView", "Every computer you chat on has its own keys, and each message is encrypted for all of them. Remove computers you no longer use - they stop receiving messages at once. Signing out on a computer removes it too, together with the chat history there.")
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacing

        SettingLabel {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTranslate("SettingsView", "Keep read messages")
        }

        SegmentedChoice {
            objectName: "keepChoice"
            options: chatDevices.keepOptions
            value: String(chatDevices.messenger.historyChoice)
            onPicked: (value) => chatDevices.messenger.setHistoryHours(parseInt(value, 10))
        }
    }

    SettingHint {
        text: qsTranslate("SettingsView", "Read messages are deleted from this computer after this time, your own after sending. Unread ones stay until you have seen them. The team allows at most %1.")
              .arg(chatDevices.hours(chatDevices.messenger.historyMaxHours))
    }

    // Refused for too many devices, this computer lists the others so one
    // can be removed right here; it tries again once one is gone.
    Text {
        objectName: "notSetUpNote"
        Layout.fillWidth: true
        visible: !chatDevices.messenger.transportReady
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: chatDevices.messenger.setupError === "too_many_devices"
              ? qsTranslate("SettingsView", "The chat cannot be set up on this computer: you use it on too many computers. Remove one you no longer use below.")
              : qsTranslate("SettingsView", "The chat is not set up on this computer yet. Open a chat to set it up.")
        font.pixelSize: Theme.fontSizeNormal
        color: Theme.textSecondary
    }

    Repeater {
        model: chatDevices.messenger.ownDevices

        delegate: RowLayout {
            id: deviceRow
            objectName: "deviceRow"

            required property var modelData

            Layout.fillWidth: true
            spacing: Theme.spacing

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    objectName: "deviceName"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: deviceRow.modelData.current
                          ? chatDevices.distinctName(deviceRow.modelData) + "  "
                            + qsTranslate("SettingsView", "(this computer)")
                          : chatDevices.distinctName(deviceRow.modelData)
                    font.pixelSize: Theme.fontSizeNormal
                    font.bold: deviceRow.modelData.current === true
                    color: Theme.textPrimary
                }

                Text {
                    objectName: "deviceDates"
                    textFormat: Text.PlainText
                    text: qsTranslate("SettingsView", "Added %1 · last used %2")
                          .arg(chatDevices.day(deviceRow.modelData.createdAt))
                          .arg(chatDevices.day(deviceRow.modelData.lastSeenAt))
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textMuted
                }
            }

            // This computer's own device cannot be removed from here.
            CustomButton {
                objectName: "removeDeviceButton"
                Layout.preferredHeight: 30
                visible: deviceRow.modelData.current !== true
                outline: true
                text: qsTranslate("SettingsView", "Remove")
                onClicked: {
                    removeDeviceConfirm.deviceId = deviceRow.modelData.deviceId
                    removeDeviceConfirm.deviceName = chatDevices.distinctName(deviceRow.modelData)
                    removeDeviceConfirm.open()
                }
            }
        }
    }

    ConfirmDialog {
        id: removeDeviceConfirm
        objectName: "removeDeviceConfirm"

        property string deviceId: ""
        property string deviceName: ""

        title: qsTranslate("SettingsView", "Remove chat device?")
        text: qsTranslate("SettingsView", "%1 will no longer receive messages. Its chat history stays there until the launcher on it opens again - then it is deleted.")
              .arg(deviceName)
        confirmText: qsTranslate("SettingsView", "Remove")
        onConfirmed: chatDevices.messenger.removeDevice(deviceId)
    }
}
