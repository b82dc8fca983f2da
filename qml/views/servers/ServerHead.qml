import QtQuick
import QtQuick.Layouts
import QuarnsLauncher

// The head of the server page: title, server count, the tiles or list
// switch and the refresh button. Texts belong to the page ("ServerView").
RowLayout {
    id: head

    required property string loadState
    required property int serverCount
    required property int onlineCount
    required property bool tileMode

    signal modePicked(string mode)
    signal refreshRequested()

    spacing: Theme.spacing

    Text {
        text: qsTranslate("ServerView", "Servers")
        font.pixelSize: Theme.fontSizeTitle
        font.bold: true
        color: Theme.textPrimary
    }

    Text {
        objectName: "serverCount"
        Layout.alignment: Qt.AlignBottom
        Layout.bottomMargin: 4
        visible: head.loadState === "ready"
        text: qsTranslate("ServerView", "%1 %2 · %3 online")
            .arg(head.serverCount)
            .arg(head.serverCount === 1 ? qsTranslate("ServerView", "server")
                                        : qsTranslate("ServerView", "servers"))
            .arg(head.onlineCount)
        font.pixelSize: Theme.fontSizeSmall
        color: Theme.textMuted
    }

    Item { Layout.fillWidth: true }

    SegmentedChoice {
        objectName: "viewSwitch"
        options: [
            { "value": "tiles", "label": qsTranslate("ServerView", "Tiles") },
            { "value": "list", "label": qsTranslate("ServerView", "List") }
        ]
        value: head.tileMode ? "tiles" : "list"
        onPicked: (value) => head.modePicked(value)
    }

    CustomButton {
        objectName: "refreshButton"
        flat: true
        Layout.preferredHeight: 32
        enabled: head.loadState !== "loading"
        text: head.loadState === "loading" ? qsTranslate("ServerView", "Loading …")
                                           : qsTranslate("ServerView", "Refresh")
        onClicked: head.refreshRequested()
    }
}
