import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuarnsLauncher
import "ServerHelpers.js" as Helpers

// One server in full over the server page: banner, key figures, wipe and
// version, description, address, the mod-pack box with the game folder,
// the server's latest news and the actions. Opened only through openFor().
ModalFrame {
    id: details
    objectName: "serverDetails"

    // The page it sits over; only its size is read.
    required property Item page
    required property string imageStore
    required property string accountSite
    required property var clock

    property var server: ({})
    property var news: []
    // The shown server's measured ping; follows new measurements.
    property var ping: undefined

    signal connectRequested(var server)
    signal folderRequested(string gameKey, string title, string currentPath)

    readonly property string serverId: Helpers.text(server.id)
    readonly property string serverTitle: Helpers.text(server.title)
    readonly property bool modPack: Helpers.requiresModPack(server)
    readonly property string gameKey: Helpers.text(server.gameIdentifier) !== ""
                                      ? Helpers.text(server.gameIdentifier) : "custom"
    // Re-read on every shown record and every configuration change.
    property string currentPath: ""
    readonly property bool hasPath: currentPath !== ""

    function openFor(s) {
        server = s
        news = []
        open()
        gamesService.pingServers()
        newsService.fetchServerNews(Helpers.text(s ? s.id : ""))
    }

    // Both read the record itself: they run from onServerChanged, before
    // the bindings above may have followed the new record.
    function refreshPath() {
        const s = server || {}
        const key = Helpers.text(s.gameIdentifier) !== "" ? Helpers.text(s.gameIdentifier) : "custom"
        currentPath = Helpers.requiresModPack(s) ? appConfig.externalGamePath(key) : ""
    }

    function refreshPing() {
        ping = gamesService.serverModel.pingOf(Helpers.text(server ? server.id : ""))
    }

    onServerChanged: {
        refreshPath()
        refreshPing()
    }

    Connections {
        target: appConfig
        function onConfigChanged() { details.refreshPath() }
    }
    Connections {
        target: gamesService
        function onPingsChanged() { details.refreshPing() }
    }
    Connections {
        target: newsService
        function onServerNewsLoaded(serverKey, listing) {
            if (serverKey === details.serverId)
                details.news = Array.from(listing)
        }
    }

    padding: 0
    width: Math.min(620, page.width - 64)
    height: Math.min(content.implicitHeight, page.height - 48)

    contentItem: Flickable {
        id: scroller
        objectName: "detailsScroller"
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: content
            width: scroller.width
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: width / 4
                clip: true

                ServerBlocks.PosterPlaceholder {
                    anchors.fill: parent
                    fill: ServerBlocks.PosterGradient {}
                    heading: details.serverTitle
                    visible: banner.status !== Image.Ready
                }
                Image {
                    id: banner
                    anchors.fill: parent
                    source: Helpers.imageUrl(details.server.bannerUrl, details.imageStore)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 0.35; color: "transparent" }
                        GradientStop { position: 1.0; color: Theme.background }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingLarge
                Layout.rightMargin: Theme.spacingLarge
                Layout.bottomMargin: Theme.spacingLarge
                spacing: Theme.spacing

                RowLayout {
                    id: titleRow
                    Layout.fillWidth: true
                    spacing: Theme.spacing

                    ServerBlocks.StatusDot { status: Helpers.text(details.server.status) }
                    Text {
                        objectName: "detailsTitle"
                        Layout.fillWidth: true
                        text: details.serverTitle
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontSizeTitle
                        font.bold: true
                        color: Theme.textPrimary
                        elide: Text.ElideRight
                    }
                    // At most half the line: the title keeps the rest.
                    ServerBlocks.CategoryChip {
                        objectName: "detailsChip"
                        text: Helpers.text(details.server.category)
                        maximumWidth: Math.round(titleRow.width / 2)
                    }
                }

                ServerKeyFigures {
                    Layout.fillWidth: true
                    server: details.server
                    ping: details.ping
                }

                Text {
                    objectName: "wipeVersionLine"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: Helpers.joinNonEmpty(
                        [Helpers.wipeText(details.server.wipeAt, details.clock()),
                         Helpers.text(details.server.version) !== ""
                             ? qsTranslate("ServerView", "Version %1").arg(Helpers.text(details.server.version)) : ""],
                        "  ·  ")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                }

                // Shown whole (the popup scrolls); a word longer than the
                // line breaks rather than running past the popup's edge.
                Text {
                    objectName: "detailsDescription"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: Helpers.text(details.server.description)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontSizeNormal
                    color: Theme.textSecondary
                }

                RowLayout {
                    objectName: "addressLine"
                    Layout.fillWidth: true
                    visible: Helpers.text(details.server.ipPort) !== ""
                    spacing: Theme.spacingSmall

                    Text {
                        text: qsTranslate("ServerView", "Address:")
                        font.pixelSize: Theme.fontSizeSmall
                        color: Theme.textMuted
                    }
                    // A long one is shown elided; Copy takes it whole.
                    CopyableText {
                        objectName: "addressText"
                        Layout.fillWidth: true
                        maximumWidth: width
                        text: Helpers.text(details.server.ipPort)
                        font.pixelSize: Theme.fontSizeSmall
                        font.family: Qt.fontFamilies().indexOf("Consolas") >= 0 ? "Consolas" : "monospace"
                    }
                }

                ServerModPackBox {
                    Layout.fillWidth: true
                    visible: details.modPack
                    server: details.server
                    currentPath: details.currentPath
                    onFolderRequested: details.folderRequested(details.gameKey, details.serverTitle,
                                                               details.currentPath)
                }

                ServerNewsList {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacingSmall
                    visible: details.news.length > 0
                    news: details.news
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spacingSmall
                    spacing: Theme.spacingSmall

                    CustomButton {
                        objectName: "helpButton"
                        flat: true
                        visible: details.serverId !== ""
                        text: qsTranslate("ServerView", "Get help")
                        onClicked: safeUrl.openWebLink(Helpers.helpUrl(details.accountSite, details.serverId))
                    }
                    Item { Layout.fillWidth: true }
                    CustomButton {
                        objectName: "closeButton"
                        flat: true
                        text: qsTranslate("ServerView", "Close")
                        onClicked: details.close()
                    }
                    CustomButton {
                        objectName: "detailsConnect"
                        play: true
                        enabled: Helpers.canConnect(details.server)
                        text: qsTranslate("ServerView", "Connect")
                        onClicked: {
                            const shown = details.server
                            details.close()
                            details.connectRequested(shown)
                        }
                    }
                }
            }
        }
    }
}
