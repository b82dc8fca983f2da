import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuarnsLauncher

// The launcher news: a heading and one card per entry, asked for once when
// the page is built. A first load that fails says so and offers to ask
// again; a later failure keeps the news already shown. While a request is
// under way and nothing is shown yet, the page says that it loads rather
// than that there is no news.
Rectangle {
    id: view

    property var newsItems: []
    // True once any news reply arrived, empty or not.
    property bool loaded: false
    // The service's failure text of a first load that failed; "" otherwise.
    property string loadError: ""
    // A news request is under way.
    property bool loading: false

    color: Theme.background

    function load() {
        if (loading)
            return
        loadError = ""
        loading = true
        newsService.fetchNews()
    }

    Component.onCompleted: load()

    Connections {
        target: newsService
        function onNewsLoaded(news) {
            view.newsItems = Array.from(news)
            view.loaded = true
            view.loading = false
            view.loadError = ""
        }
        function onError(message) {
            view.loading = false
            if (!view.loaded)
                view.loadError = message
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingLarge

        Text {
            text: qsTr("News")
            font.pixelSize: Theme.fontSizeTitle
            font.bold: true
            color: Theme.textPrimary
        }

        ListView {
            id: list
            objectName: "newsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spacing
            model: view.newsItems.length
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: NewsCard {
                objectName: "newsCard"
                required property int index
                readonly property var item: view.newsItems[index] || {}

                width: list.width
                title: typeof item.title === "string" ? item.title : ""
                content: typeof item.content === "string" ? item.content : ""
                author: typeof item.author === "string" && item.author !== "" ? item.author
                                                                                : qsTr("Admin")
                date: typeof item.published_at === "string" ? item.published_at : ""
                server: typeof item.server_title === "string" ? item.server_title : ""
            }

            Text {
                objectName: "loadingText"
                anchors.centerIn: parent
                visible: view.newsItems.length === 0 && view.loading
                text: qsTr("Loading news…")
                font.pixelSize: Theme.fontSizeLarge
                color: Theme.textMuted
            }

            Text {
                objectName: "emptyText"
                anchors.centerIn: parent
                visible: view.newsItems.length === 0 && view.loadError === "" && !view.loading
                text: qsTr("No news yet. Check back later!")
                font.pixelSize: Theme.fontSizeLarge
                color: Theme.textMuted
            }

            ColumnLayout {
                objectName: "failure"
                anchors.centerIn: parent
                width: Math.min(parent.width, 480)
                visible: view.newsItems.length === 0 && view.loadError !== "" && !view.loading
                spacing: Theme.spacing

                Text {
                    objectName: "failureText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: view.loadError
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeLarge
                    color: Theme.textMuted
                }
                CustomButton {
                    objectName: "retryButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Try again")
                    onClicked: view.load()
                }
            }
        }
    }
}
