/*
 * Checks the launcher's news client against a local development server, both for what it emits and
 * for the query it sends. Each test seeds news in the server's games area or replaces the route's
 * reply with an override, then builds its own service. The signal spy has to be attached before
 * the fetch, since the answer arrives through the event loop and the test waits on that spy.
 * Requests recorded by the server are read back to check the query string.
 */
#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "devserver/GamesArea.h"
#include "services/NewsService.h"

#include <QSignalSpy>

class TestNewsService : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> m_dev;

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so seeded news, overrides
    // and recorded requests don't carry over from one to the next.
    void init() { m_dev = std::make_unique<DevServerFixture>(); }
    void cleanup() { m_dev.reset(); }

    void feed()
    {
        GamesArea &area = *m_dev->server().area<GamesArea>();
        area.addNews({{"title", "Old"}, {"author", "A"}, {"published_at", "2025-01-01T00:00:00Z"}});
        area.addNews({{"title", "New"}, {"server", "eu-1"}, {"server_title", "EU"}});
        NewsService service;
        QSignalSpy loaded(&service, &NewsService::newsLoaded);
        service.fetchNews();
        QVERIFY(loaded.wait());
        const QJsonArray news = loaded.first().first().toJsonArray();
        QCOMPARE(news.size(), 2);
        // The entry added last comes first, so "New" precedes "Old".
        QCOMPARE(news.at(0).toObject().value("title").toString(), QStringLiteral("New"));
        QCOMPARE(news.at(1).toObject().value("author").toString(), QStringLiteral("A"));
        QCOMPARE(m_dev->server().requestsTo("GET", "/api/launcher/news").last().query.toString(),
                 QStringLiteral("per_page=20"));
    }

    void feedKeys_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("count");
        // The two arrays differ in length so that the count tells which key was read: 1 means
        // "news", 2 means "data".
        QTest::newRow("news wins over data")
            << QJsonObject{{"news", QJsonArray{1}}, {"data", QJsonArray{1, 2}}} << 1;
        QTest::newRow("data only") << QJsonObject{{"data", QJsonArray{1, 2}}} << 2;
        // A reply with neither key still counts as loaded, with an empty list, and is not reported
        // as an error.
        QTest::newRow("neither") << QJsonObject{{"items", QJsonArray{1}}} << 0;
    }
    void feedKeys()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, count);
        m_dev->server().setOverride("GET", "/api/launcher/news", DevOverride{200, reply});
        NewsService service;
        QSignalSpy loaded(&service, &NewsService::newsLoaded);
        service.fetchNews();
        QVERIFY(loaded.wait());
        QCOMPARE(loaded.first().first().toJsonArray().size(), count);
    }

    void feedFailure()
    {
        NewsService service;
        QSignalSpy errors(&service, &NewsService::error);
        m_dev->server().setOverride("GET", "/api/launcher/news", DevOverride{500, {}});
        service.fetchNews();
        QVERIFY(errors.wait());
        // With no message in the reply the fixed text is used; the 503 below carries one, which
        // replaces it.
        QCOMPARE(errors.last().first().toString(), QStringLiteral("Failed to load news"));
        m_dev->server().setOverride("GET", "/api/launcher/news",
                                    DevOverride{503, {{"message", "Later"}}});
        service.fetchNews();
        QVERIFY(errors.wait());
        QCOMPARE(errors.last().first().toString(), QStringLiteral("Later"));
    }

    void serverNews()
    {
        GamesArea &area = *m_dev->server().area<GamesArea>();
        // The space, "&" and "=" must be percent-encoded. A raw "&" would end the server value at
        // "eu 1" and add a separate parameter x=2.
        const QString key = QStringLiteral("eu 1&x=2");
        area.addNews({{"title", "Mine"}, {"server", key}});
        area.addNews({{"title", "Other"}, {"server", "eu-2"}});
        NewsService service;
        QSignalSpy loaded(&service, &NewsService::serverNewsLoaded);
        service.fetchServerNews(QString());
        // Running the event loop for a moment gives a stray request or signal time to show up
        // before both are checked to be absent.
        QTest::qWait(50);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(m_dev->server().requests().isEmpty());

        service.fetchServerNews(key);
        QVERIFY(loaded.wait());
        QCOMPARE(loaded.first().at(0).toString(), key);
        const QJsonArray news = loaded.first().at(1).toJsonArray();
        QCOMPARE(news.size(), 1);
        QCOMPARE(news.at(0).toObject().value("title").toString(), QStringLiteral("Mine"));
        const DevRequest request = m_dev->server().requestsTo("GET", "/api/launcher/news").last();
        QCOMPARE(request.query.toString(QUrl::FullyEncoded),
                 QStringLiteral("limit=5&server=eu%201%26x%3D2"));

        // A failure still answers, with no news.
        m_dev->server().setOverride("GET", "/api/launcher/news", DevOverride{500, {}});
        service.fetchServerNews("eu-2");
        QVERIFY(loaded.wait());
        QCOMPARE(loaded.last().at(0).toString(), QStringLiteral("eu-2"));
        QVERIFY(loaded.last().at(1).toJsonArray().isEmpty());
    }
};

QUARNS_TEST_MAIN(TestNewsService)
#include "tst_newsservice.moc"
