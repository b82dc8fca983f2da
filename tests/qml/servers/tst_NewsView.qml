import QtQuick
import QtTest
import QuarnsLauncher

// The news page and its cards against the real news service and the
// stand-in server: the list, the empty text, a failed first load with its
// retry, and markup shown as text.
TestCase {
    id: testCase
    name: "NewsView"
    width: 900
    height: 800
    visible: true
    when: windowShown

    Component {
        id: viewComponent
        NewsView {
            width: testCase.width
            height: testCase.height
        }
    }
    Component {
        id: cardComponent
        NewsCard { width: 700 }
    }

    SignalSpy {
        id: loadedSpy
        target: newsService
        signalName: "newsLoaded"
    }
    SignalSpy {
        id: errorSpy
        target: newsService
        signalName: "error"
    }

    function init() {
        // Qt's socket engine also warns when a write meets a socket that
        // was closed a moment before (a sign-out closes the channel).
        failOnWarning(/^(?!QIODevice::peek \(QTcpSocket\): device not open$|QNativeSocketEngine::write\(\) was not called in QAbstractSocket::ConnectedState$)/)
        serversTest.reset()
        qmlTest.setLanguage("en")
        loadedSpy.clear()
        errorSpy.clear()
    }
    function cleanup() {
        serversTest.reset()
        qmlTest.setLanguage("en")
        qmlTest.setSystemLocale("C")
    }

    function cards(view) {
        const list = findChild(view, "newsList")
        const found = []
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const c = list.contentItem.children[i]
            if (c.objectName === "newsCard")
                found.push(c)
        }
        return found.sort((a, b) => a.index - b.index)
    }

    function test_listAndFields() {
        // The feed lists the newest first: the one added last.
        serversTest.addNews({ "id": 2, "title": "", "content": "No author" })
        serversTest.addNews({ "id": 1, "title": "First", "content": "Text", "author": "Mara",
                              "published_at": "2025-02-14T12:00:00Z", "server_title": "Survival #1" })
        const view = createTemporaryObject(viewComponent, testCase)
        tryCompare(loadedSpy, "count", 1)
        const c = cards(view)
        compare(c.length, 2)
        compare(c[0].title, "First")
        compare(c[0].author, "Mara")
        compare(c[0].date, "2025-02-14T12:00:00Z")
        compare(c[0].server, "Survival #1")
        verify(findChild(c[0], "serverLabel").visible)
        compare(c[1].title, "")
        compare(c[1].author, "Admin")
        compare(c[1].date, "")
        verify(!findChild(c[1], "serverLabel").visible)
        verify(!findChild(view, "emptyText").visible)
        qmlTest.setLanguage("de")
        compare(c[1].author, "Admin")
    }

    // The day of a news entry in the interface language, never in the
    // system's locale, and again at once after a switch.
    function test_dates_data() {
        return [
            { tag: "en on a German system", language: "en", system: "de_DE",
              day: "14 Feb 2025", other: "14.02.2025" },
            { tag: "de on an English system", language: "de", system: "en_US",
              day: "14.02.2025", other: "14 Feb 2025" }
        ]
    }

    function test_dates(data) {
        qmlTest.setSystemLocale(data.system)
        qmlTest.setLanguage(data.language)
        // Noon UTC: the same calendar day from UTC-11 to UTC+11.
        serversTest.addNews({ "id": 1, "title": "Dated", "content": "Text",
                              "published_at": "2025-02-14T12:00:00.000000Z" })
        serversTest.addNews({ "id": 2, "title": "Undated", "content": "Text",
                              "published_at": "some day soon" })
        const view = createTemporaryObject(viewComponent, testCase)
        tryCompare(loadedSpy, "count", 1)
        const c = cards(view)
        compare(c.length, 2)
        compare(findChild(c[1], "cardDate").text, data.day)
        compare(findChild(c[0], "cardDate").text, "some day soon")
        qmlTest.setLanguage(data.language === "de" ? "en" : "de")
        compare(findChild(c[1], "cardDate").text, data.other)
    }

    // A click on a card does nothing on the news page, so the pointer
    // promises nothing: no highlight, no hand. A card whose click does
    // something lights up.
    function test_cardsPromiseNoClick() {
        serversTest.addNews({ "id": 3, "title": "Quiet", "content": "Nothing to open" })
        const view = createTemporaryObject(viewComponent, testCase)
        tryCompare(loadedSpy, "count", 1)
        const card = cards(view)[0]
        const area = findChild(card, "pointerArea")
        const resting = card.color
        mouseMove(card, card.width / 2, card.height / 2)
        wait(Theme.animationDuration + 50)
        verify(Qt.colorEqual(card.color, resting))
        verify(Qt.colorEqual(card.color, Theme.surface))
        compare(area.cursorShape, Qt.ArrowCursor)

        card.clickable = true
        mouseMove(card, card.width / 2 + 1, card.height / 2)
        tryVerify(() => Qt.colorEqual(card.color, Theme.surfaceLight))
        compare(area.cursorShape, Qt.PointingHandCursor)
    }

    function test_emptyList() {
        const view = createTemporaryObject(viewComponent, testCase)
        tryCompare(loadedSpy, "count", 1)
        verify(findChild(view, "emptyText").visible)
        compare(findChild(view, "emptyText").text, "No news yet. Check back later!")
        verify(!findChild(view, "failure").visible)
    }

    // While a request is under way and nothing is shown, the page says that
    // it loads, not that there is no news: at the first visit and while
    // "Try again" waits for its answer.
    function test_loadingIsShown() {
        serversTest.hold("GET", "/api/launcher/news*")
        const view = createTemporaryObject(viewComponent, testCase)
        tryVerify(() => serversTest.heldCount("GET", "/api/launcher/news*") === 1)
        verify(findChild(view, "loadingText").visible)
        compare(findChild(view, "loadingText").text, "Loading news…")
        verify(!findChild(view, "emptyText").visible)
        verify(!findChild(view, "failure").visible)
        serversTest.release()
        tryCompare(loadedSpy, "count", 1)
        verify(!findChild(view, "loadingText").visible)
        verify(findChild(view, "emptyText").visible)
        serversTest.clearOverrides()
    }

    function test_tryAgainShowsThatItLoads() {
        serversTest.fail("GET", "/api/launcher/news", 500, "The news are resting.")
        const view = createTemporaryObject(viewComponent, testCase)
        tryCompare(errorSpy, "count", 1)
        serversTest.hold("GET", "/api/launcher/news*")
        mouseClick(findChild(view, "retryButton"))
        tryVerify(() => serversTest.heldCount("GET", "/api/launcher/news*") === 1)
        verify(findChild(view, "loadingText").visible)
        verify(!findChild(view, "emptyText").visible)
        verify(!findChild(view, "failure").visible)
        // A second request is not sent while the first waits.
        view.load()
        wait(50)
        compare(serversTest.heldCount("GET", "/api/launcher/news*"), 1)
        serversTest.addNews({ "id": 6, "title": "Awake", "content": "Hello" })
        serversTest.release()
        tryCompare(loadedSpy, "count", 1)
        verify(!findChild(view, "loadingText").visible)
        verify(!findChild(view, "failure").visible)
        compare(cards(view).length, 1)
        serversTest.clearOverrides()
    }

    function test_failedFirstLoadThenTryAgain() {
        serversTest.fail("GET", "/api/launcher/news", 500, "The news are resting.")
        serversTest.addNews({ "id": 5, "title": "Back again", "content": "Hello" })
        const view = createTemporaryObject(viewComponent, testCase)
        tryCompare(errorSpy, "count", 1)
        verify(!findChild(view, "emptyText").visible)
        verify(findChild(view, "failure").visible)
        compare(findChild(view, "failureText").text, "The news are resting.")
        const retry = findChild(view, "retryButton")
        compare(retry.text, "Try again")
        qmlTest.setLanguage("de")
        compare(retry.text, "Erneut versuchen")
        qmlTest.setLanguage("en")
        mouseClick(retry)
        tryCompare(loadedSpy, "count", 1)
        verify(!findChild(view, "failure").visible)
        compare(cards(view).length, 1)

        // A failure once news are shown keeps them.
        serversTest.fail("GET", "/api/launcher/news", 500, "Down again")
        view.load()
        tryCompare(errorSpy, "count", 2)
        compare(cards(view).length, 1)
        verify(!findChild(view, "failure").visible)
    }

    function test_markupShownLiterally() {
        const item = serversTest.markupNews()[0]
        serversTest.addNews(item)
        const view = createTemporaryObject(viewComponent, testCase)
        tryCompare(loadedSpy, "count", 1)
        const card = cards(view)[0]
        for (const name of ["cardTitle", "cardContent", "cardAuthor", "cardDate"]) {
            const text = findChild(card, name)
            compare(text.textFormat, Text.PlainText, name)
        }
        compare(findChild(card, "cardDate").text, item.published_at)
        compare(findChild(card, "cardContent").text, item.content)
        verify(findChild(card, "serverLabel").visible)
        // The author opens nothing, so it does not look like a link.
        verify(!Qt.colorEqual(findChild(card, "cardAuthor").color, Theme.accent))
        compare(findChild(card, "cardAuthor").color, Theme.textSecondary)
    }

    function test_cardTextAndClicks() {
        const card = createTemporaryObject(cardComponent, testCase, {
            content: "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten"
        })
        const content = findChild(card, "cardContent")
        compare(content.lineCount, 3)
        verify(content.truncated)
        compare(card.title, "News Title")
        qmlTest.setLanguage("de")
        compare(card.title, "Titel der Neuigkeit")
        compare(card.content.substring(0, 3), "one")
        qmlTest.setLanguage("en")
        let clicks = 0
        card.clicked.connect(() => ++clicks)
        mouseClick(card, 300, 80, Qt.RightButton)
        mouseClick(card, 300, 80, Qt.MiddleButton)
        compare(clicks, 0)
        mouseClick(card, 300, 80)
        compare(clicks, 1)
        // The footer stays at the bottom of the column for a one-line text.
        card.content = "short"
        const footer = findChild(card, "cardFooter")
        fuzzyCompare(footer.mapToItem(card, 0, footer.height).y, 160 - 24, 1)
    }

    // A long headline, text, server, author or date text ends in "…" where
    // the card cuts it: none runs past the card's edge (which would cut it
    // without the mark) or under its neighbour, a word longer than the
    // line breaks, and short ones are shown whole.
    function test_longTextsEndInAnEllipsis() {
        const words = "Endless words of a news entry that never ends ".repeat(15)
        const card = createTemporaryObject(cardComponent, testCase, {
            title: "News " + words, content: words + "W".repeat(600) + " " + words,
            author: "Author " + words, server: "Server " + words, date: "Some day " + words
        })
        const inside = (item) => {
            const left = item.mapToItem(card, 0, 0).x
            return left >= -0.5 && left + item.width <= card.width - Theme.spacingLarge + 0.5
        }
        for (const name of ["cardTitle", "cardContent", "cardServer", "cardAuthor", "cardDate"]) {
            const text = findChild(card, name)
            verify(text.width > 0, name)
            verify(text.contentWidth <= text.width + 0.5, name)
            verify(text.truncated, name)
            compare(text.elide, Text.ElideRight, name)
            verify(inside(text), name)
        }
        const content = findChild(card, "cardContent")
        compare(content.lineCount, 3)
        verify(content.contentHeight <= content.height + 0.5)
        // In order along the line, apart; the date keeps room for a date.
        const label = findChild(card, "serverLabel")
        const author = findChild(card, "cardAuthor")
        const date = findChild(card, "cardDate")
        verify(label.x + label.width <= author.x)
        verify(author.x + author.width <= date.x)
        verify(date.width >= 120 - 0.5)

        card.title = "Short"
        card.content = "Short"
        card.author = "Admin"
        card.server = "EU 1"
        card.date = "2025-02-14T12:00:00Z"
        // Laid out again with the next frame.
        for (const name of ["cardServer", "cardAuthor", "cardDate"]) {
            const text = findChild(card, name)
            tryVerify(() => Math.abs(text.width - text.implicitWidth) < 1, 1000, name)
        }
        for (const name of ["cardTitle", "cardContent", "cardServer", "cardAuthor", "cardDate"])
            verify(!findChild(card, name).truncated, name)
        compare(findChild(card, "cardDate").text, Dates.dayOrText("2025-02-14T12:00:00Z"))
    }
}
