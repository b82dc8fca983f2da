/*
 * Checks how the category service keeps a player's game categories in step with the server,
 * against a local development server. The tests put categories into the server directly or through
 * the service, call the service, and then compare what it lists, the requests the server received
 * and, in places, what the server stored. Server overrides delay, refuse or replace answers, so
 * that overlapping saves and fetches come in a known order. Answers arrive through the event loop,
 * so a check has to wait for a signal or a condition before it looks at the result.
 */
#include "DevServerFixture.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "devserver/GamesArea.h"
#include "services/CategoriesService.h"

#include <QSignalSpy>

// Each test makes its CategoriesService as a local variable, so the service is destroyed when the
// test returns, before cleanup() takes the server away.
class TestCategoriesService : public QObject {
    Q_OBJECT

    std::unique_ptr<DevServerFixture> m_dev;
    // The signed-in account's id, set anew by init(); categories added for another id belong to
    // someone else.
    int m_user = 0;

    // Both accessors dereference m_dev, so they may be used only between init() and cleanup().
    GamesArea &area() { return *m_dev->server().area<GamesArea>(); }
    DevServer &server() { return m_dev->server(); }

    // Wraps the ints as variants, so that a comparison with a service's list checks the order as
    // well as the content.
    static QVariantList ids(std::initializer_list<int> values)
    {
        QVariantList out;
        for (int v : values)
            out.append(v);
        return out;
    }
    // Reads what the service shows at this moment. An unknown category gives an empty list, just
    // as a category without games does, so an empty result does not prove that the category
    // exists.
    static QVariantList gameIdsOf(const CategoriesService &service, int categoryId)
    {
        for (const QVariant &c : service.categories()) {
            if (c.toMap().value("id").toInt() == categoryId)
                return c.toMap().value("gameIds").toList();
        }
        return {};
    }
    // Reads the server's own records without a request, so a test can tell what was stored from
    // what the service shows, and the request counts stay untouched. A missing category gives an
    // empty list here too.
    static QList<int> serverGameIds(GamesArea &area, int user, int categoryId)
    {
        for (const QJsonValue &c : area.categories(user)) {
            if (c.toObject().value("id").toInt() != categoryId)
                continue;
            QList<int> out;
            for (const QJsonValue &id : c.toObject().value("game_ids").toArray())
                out.append(id.toInt());
            return out;
        }
        return {};
    }
    // Loads the list as a test's starting point. The spy exists before the fetch so that the
    // signal cannot be missed. A failed QVERIFY leaves only this helper: the test is marked as
    // failed, but its remaining lines still run.
    void fetched(CategoriesService &service)
    {
        QSignalSpy changed(&service, &CategoriesService::changed);
        service.fetch();
        QVERIFY(changed.wait());
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so no category, override or
    // recorded request carries over. Games 1 to 5 exist on the server afterwards.
    void init()
    {
        m_dev = std::make_unique<DevServerFixture>();
        m_user = m_dev->signInNewUser().id;
        for (int id = 1; id <= 5; ++id)
            area().addGame({{"id", id}, {"title", QStringLiteral("Game %1").arg(id)}});
    }
    void cleanup() { m_dev.reset(); }

    void fetchBuildsTheList()
    {
        area().addCategory(m_user, "Shooters", {3, 1});
        area().addCategory(m_user, "Empty");
        // Owned by another user id, so the list of two expected below proves that it is left out.
        area().addCategory(m_user + 100, "Someone else's");
        CategoriesService service;
        fetched(service);
        QCOMPARE(service.categories().size(), 2);
        const QVariantMap first = service.categories().at(0).toMap();
        QCOMPARE(first.value("name").toString(), QStringLiteral("Shooters"));
        QCOMPARE(first.value("position").toInt(), 0);
        QCOMPARE(first.value("gameIds").toList(), ids({3, 1})); // the server's order
        // QVariantMap returns its keys sorted, hence the alphabetical order. The comparison covers
        // the whole set, so a field added to the records fails here.
        QCOMPARE(first.keys(), QStringList({"gameIds", "id", "name", "position"}));
        QCOMPARE(service.categoriesOfGame(1), QVariantList{first.value("id")});
        QVERIFY(service.categoriesOfGame(4).isEmpty());
    }

    // Values of the wrong type or missing ones become defaults, and the record is kept: the id "x"
    // becomes 0, the game "a" becomes 0 beside the valid 4, and a missing name, position or game
    // list becomes an empty string, 0 or an empty list.
    void oddRecords()
    {
        server().setOverride(
            "GET", "/api/games/categories",
            DevOverride{
                200,
                QJsonObject{{"categories",
                             QJsonArray{QJsonObject{{"id", "x"}, {"game_ids", QJsonArray{"a", 4}}},
                                        QJsonObject{{"id", 9}, {"name", "N"}, {"position", 3}}}}}});
        CategoriesService service;
        fetched(service);
        QCOMPARE(service.categories(), QVariantList({QVariantMap{{"id", 0},
                                                                 {"name", QString()},
                                                                 {"position", 0},
                                                                 {"gameIds", ids({0, 4})}},
                                                     QVariantMap{{"id", 9},
                                                                 {"name", QString("N")},
                                                                 {"position", 3},
                                                                 {"gameIds", QVariantList()}}}));
    }

    // A failed background load leaves the shown list alone and sends neither changed nor error.
    void failedFetchIsOnlyLogged()
    {
        area().addCategory(m_user, "Kept");
        CategoriesService service;
        fetched(service);
        server().setOverride("GET", "/api/games/categories", DevOverride{500, {{"message", "no"}}});
        LogCapture log;
        QSignalSpy changed(&service, &CategoriesService::changed);
        QSignalSpy errors(&service, &CategoriesService::error);
        service.fetch();
        // No signal reports this failure, so the log line is what shows that the answer was
        // handled; the zero counts mean something only after it.
        QTRY_VERIFY(log.contains("Categories could not be loaded"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(service.categories().size(), 1);
    }

    void createRenameRemove()
    {
        CategoriesService service;
        QSignalSpy changed(&service, &CategoriesService::changed);
        service.create("   ");
        // Gives a request that should not exist the time to reach the server before its absence is
        // checked.
        QTest::qWait(50);
        QVERIFY(server().requestsTo("POST", "/api/games/categories").isEmpty());

        service.create("  Favourites  ");
        QVERIFY(changed.wait());
        QCOMPARE(server().requestsTo("POST", "/api/games/categories").last().json,
                 QJsonObject({{"name", "Favourites"}}));
        QCOMPARE(service.categories().size(), 1);
        const int id = service.categories().first().toMap().value("id").toInt();

        // The service sends changed after the refreshed list, not on the click, so each wait below
        // covers both the change and its fetch.
        service.create("Later");
        QVERIFY(changed.wait());
        // A new category is the last of the refreshed list.
        QCOMPARE(service.categories().last().toMap().value("name").toString(),
                 QStringLiteral("Later"));

        // Ids below 1 and names that are blank after trimming must be dropped without a request.
        // The total of four below would rise if one of these five calls got through.
        service.rename(0, "x");
        service.rename(-1, "x");
        service.rename(id, "  ");
        service.remove(0);
        service.remove(-3);
        QTest::qWait(50);
        QCOMPARE(server().requests().size(), 4); // two posts, two fetches

        service.rename(id, " Best ");
        QVERIFY(changed.wait());
        QCOMPARE(server()
                     .requestsTo("PUT", QStringLiteral("/api/games/categories/%1").arg(id))
                     .last()
                     .json,
                 QJsonObject({{"name", "Best"}}));
        QCOMPARE(service.categories().first().toMap().value("name").toString(),
                 QStringLiteral("Best"));

        service.remove(id);
        QVERIFY(changed.wait());
        QCOMPARE(service.categories().size(), 1);
    }

    // Each row pairs a change with the text shown when the server's refusal carries no message.
    // Adding and removing a game share one text, since both save the category's game list.
    void failedChanges_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("create") << "create"
                                << "The category could not be created.";
        QTest::newRow("rename") << "rename"
                                << "The category could not be renamed.";
        QTest::newRow("remove") << "remove"
                                << "The category could not be deleted.";
        QTest::newRow("add game") << "add"
                                  << "The category could not be saved.";
        QTest::newRow("remove game") << "removeGame"
                                     << "The category could not be saved.";
    }
    void failedChanges()
    {
        QFETCH(QString, operation);
        QFETCH(QString, expected);
        const int id = area().addCategory(m_user, "One", {1});
        CategoriesService service;
        fetched(service);
        // Drops the initial fetch from the record, so the check for no GET below counts only what
        // follows the refused change.
        server().clearRequests();
        // The wildcards cover every method, and both the collection's path and the paths with a
        // category id, so one override refuses all five operations.
        server().setOverride("*", "/api/games/categories*", DevOverride{500, {}});
        QSignalSpy errors(&service, &CategoriesService::error);
        QSignalSpy changed(&service, &CategoriesService::changed);
        // Game 2 is not in the category and game 1 is. The other way round, adding or removing
        // would change nothing, no request would be sent and the wait for an error would time out.
        if (operation == "create")
            service.create("New");
        else if (operation == "rename")
            service.rename(id, "New");
        else if (operation == "remove")
            service.remove(id);
        else if (operation == "add")
            service.addGame(id, 2);
        else
            service.removeGame(id, 1);
        QVERIFY(errors.wait());
        QCOMPARE(errors.first().first().toString(), expected);
        // Leaves time for a refresh that a refused change must not start.
        QTest::qWait(50);
        QCOMPARE(server().requestsTo("GET", "/api/games/categories").size(), 0);
        QCOMPARE(changed.count(), 0);

        // The server's own text wins.
        server().setOverride("*", "/api/games/categories*",
                             DevOverride{422, {{"message", "Name taken"}}});
        service.create("Other");
        QVERIFY(errors.wait());
        QCOMPARE(errors.last().first().toString(), QStringLiteral("Name taken"));
    }

    // A save sends the category's whole game list, not the single change: adding 4 to {1, 2} puts
    // {1, 2, 4}. A click that would leave the list as it is sends nothing.
    void addAndRemoveGames()
    {
        const int id = area().addCategory(m_user, "One", {1, 2});
        CategoriesService service;
        fetched(service);
        server().clearRequests();
        const QString path = QStringLiteral("/api/games/categories/%1").arg(id);

        service.addGame(id, 2);    // already there
        service.removeGame(id, 5); // not there
        QTest::qWait(50);
        QVERIFY(server().requests().isEmpty());

        QSignalSpy changed(&service, &CategoriesService::changed);
        service.addGame(id, 4);
        // Nothing changes locally before the server's list arrives.
        QCOMPARE(gameIdsOf(service, id), ids({1, 2}));
        QVERIFY(changed.wait());
        QCOMPARE(server().requestsTo("PUT", path).last().json,
                 QJsonObject({{"game_ids", QJsonArray{1, 2, 4}}}));
        QCOMPARE(gameIdsOf(service, id), ids({1, 2, 4}));

        service.removeGame(id, 1);
        QVERIFY(changed.wait());
        QCOMPARE(gameIdsOf(service, id), ids({2, 4}));

        // A category the list does not know: the server decides.
        service.addGame(777, 3);
        // With no known list to build on, the save holds just the clicked game.
        QTRY_COMPARE(server().requestsTo("PUT", "/api/games/categories/777").size(), 1);
        QCOMPARE(server().requestsTo("PUT", "/api/games/categories/777").last().json,
                 QJsonObject({{"game_ids", QJsonArray{3}}}));
    }

    // Quick clicks before the refreshed list arrives all take effect.
    void quickChangesAreNotLost()
    {
        const int id = area().addCategory(m_user, "One", {1});
        CategoriesService service;
        fetched(service);
        const QString path = QStringLiteral("/api/games/categories/%1").arg(id);
        // The save is still stored, but its answer comes late, which leaves the first save open
        // while the other clicks are made.
        server().setOverride("PUT", path, DevOverride{0, {}, 150});

        QSignalSpy errors(&service, &CategoriesService::error);
        service.addGame(id, 2);
        service.addGame(id, 3);
        service.removeGame(id, 1);
        service.addGame(id, 4);
        service.addGame(id, 3); // already wanted
        // The wish grows from {1} through {1, 2}, {1, 2, 3} and {2, 3} to {2, 3, 4}. The first
        // step is sent at once; the later ones merge into a single second save.
        QTRY_COMPARE(gameIdsOf(service, id), ids({2, 3, 4}));
        QCOMPARE(serverGameIds(area(), m_user, id), QList<int>({2, 3, 4}));
        QCOMPARE(errors.count(), 0);

        // One save at a time: the first as clicked, then the latest wish.
        const QList<DevRequest> puts = server().requestsTo("PUT", path);
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts.at(0).json, QJsonObject({{"game_ids", QJsonArray{1, 2}}}));
        QCOMPARE(puts.at(1).json, QJsonObject({{"game_ids", QJsonArray{2, 3, 4}}}));
    }

    // A click after a save was accepted but before the refreshed list arrived
    // builds on that save, not on the list shown before it.
    void clickWhileRefreshIsOnItsWay()
    {
        const int id = area().addCategory(m_user, "One", {1});
        CategoriesService service;
        fetched(service);
        const QString path = QStringLiteral("/api/games/categories/%1").arg(id);
        // The initial load is already in the record, so later checks count from this number.
        const qsizetype fetches = server().requestsTo("GET", "/api/games/categories").size();
        server().setOverride("GET", "/api/games/categories", DevOverride{0, {}, 300});

        QSignalSpy errors(&service, &CategoriesService::error);
        service.addGame(id, 2);
        // A further GET follows an accepted save, so its arrival shows that {1, 2} was taken,
        // while the delayed answer keeps the old list on display.
        QTRY_COMPARE(server().requestsTo("GET", "/api/games/categories").size(), fetches + 1);
        QCOMPARE(gameIdsOf(service, id), ids({1})); // the refresh is still on its way
        // Builds on the accepted {1, 2} and is sent at once as {1, 2, 3}. The next two clicks wait
        // behind it: removing 2 gives {1, 3}, and adding it again appends it, {1, 3, 2}. That
        // makes three saves in all.
        service.addGame(id, 3);
        service.removeGame(id, 2); // also sees the accepted save
        service.addGame(id, 2);
        QTRY_COMPARE(server().requestsTo("PUT", path).size(), 3);
        QCOMPARE(server().requestsTo("PUT", path).at(1).json,
                 QJsonObject({{"game_ids", QJsonArray{1, 2, 3}}}));
        QCOMPARE(server().requestsTo("PUT", path).at(2).json,
                 QJsonObject({{"game_ids", QJsonArray{1, 3, 2}}}));
        // The PUT is already recorded, but its effect is polled for on the server and then in the
        // service, as the refreshed list arrives later still.
        QTRY_COMPARE(serverGameIds(area(), m_user, id), QList<int>({1, 3, 2}));
        QTRY_COMPARE(gameIdsOf(service, id), ids({1, 3, 2}));
        // The list fetched after the last save arrives, so nothing is left on
        // its way for the next test's server to receive.
        QTRY_COMPARE(service.categoriesOfGame(3), QVariantList{id});
        QCOMPARE(errors.count(), 0);
    }

    // A refused save falls back to what the server last accepted.
    void refusedSaveAfterAnAcceptedOne()
    {
        const int id = area().addCategory(m_user, "One", {1});
        CategoriesService service;
        fetched(service);
        const QString path = QStringLiteral("/api/games/categories/%1").arg(id);
        const qsizetype fetches = server().requestsTo("GET", "/api/games/categories").size();
        server().setOverride("GET", "/api/games/categories", DevOverride{0, {}, 300});

        QSignalSpy errors(&service, &CategoriesService::error);
        service.addGame(id, 2);
        QTRY_COMPARE(server().requestsTo("GET", "/api/games/categories").size(), fetches + 1);
        // Refuses a single PUT; the save after it is handled normally again.
        server().setOverride("PUT", path, DevOverride{500, {}, 0, false, false, 1});
        service.addGame(id, 3);
        // The refusal has to be handled before the next click. Game 4 then builds on the accepted
        // {1, 2} and gives {1, 2, 4}; the refused game 3 must not come back with it.
        QVERIFY(errors.wait());
        service.addGame(id, 4);
        QTRY_COMPARE(server().requestsTo("PUT", path).size(), 3);
        QCOMPARE(server().requestsTo("PUT", path).at(2).json,
                 QJsonObject({{"game_ids", QJsonArray{1, 2, 4}}}));
        QTRY_COMPARE(gameIdsOf(service, id), ids({1, 2, 4}));
        QTRY_COMPARE(service.categoriesOfGame(4), QVariantList{id});
        QCOMPARE(errors.count(), 1);
    }

    // Two games added quickly: the first save is taken, the queued second
    // one refused. The list is fetched after the accepted save, so it shows
    // the first game, and the menu works on what the server holds.
    void queuedSaveRefusedAfterAnAcceptedOne()
    {
        const int id = area().addCategory(m_user, "One");
        CategoriesService service;
        fetched(service);
        const QString path = QStringLiteral("/api/games/categories/%1").arg(id);
        const qsizetype fetches = server().requestsTo("GET", "/api/games/categories").size();
        // The first save is taken and the second refused, as the stored list {1} below confirms.
        area().refuseCategorySaves(1, 1);

        QSignalSpy errors(&service, &CategoriesService::error);
        service.addGame(id, 1);
        service.addGame(id, 2); // queued behind the first save
        QVERIFY(errors.wait());
        QCOMPARE(errors.size(), 1);
        // This wording differs from the service's own text for a failed save, which shows that the
        // server's message was passed on.
        QCOMPARE(errors.first().first().toString(),
                 QStringLiteral("The category could not be stored."));
        const QList<DevRequest> puts = server().requestsTo("PUT", path);
        QCOMPARE(puts.size(), 2);
        QCOMPARE(puts.at(0).json, QJsonObject({{"game_ids", QJsonArray{1}}}));
        QCOMPARE(puts.at(1).json, QJsonObject({{"game_ids", QJsonArray{1, 2}}}));
        QCOMPARE(serverGameIds(area(), m_user, id), QList<int>{1});

        QTRY_COMPARE(gameIdsOf(service, id), ids({1}));
        QTRY_COMPARE(service.categoriesOfGame(1), QVariantList{id});
        QVERIFY(service.categoriesOfGame(2).isEmpty());
        // Asks for more fetches than before, not for an exact number, so the test does not fix how
        // many refreshes the two saves cause.
        QVERIFY(server().requestsTo("GET", "/api/games/categories").size() > fetches);

        // Ticking the first game off and the second one on is sent and shown.
        QSignalSpy changed(&service, &CategoriesService::changed);
        // Starts from the server's {1}, so the save is an empty list. If the refused wish for game
        // 2 were still kept, {2} would be sent instead.
        service.removeGame(id, 1);
        QTRY_COMPARE(server().requestsTo("PUT", path).size(), 3);
        QCOMPARE(server().requestsTo("PUT", path).last().json,
                 QJsonObject({{"game_ids", QJsonArray{}}}));
        // Waits until the removal is shown, so that the next click builds on the refreshed, empty
        // list.
        QTRY_VERIFY(service.categoriesOfGame(1).isEmpty());
        service.addGame(id, 2);
        QTRY_COMPARE(service.categoriesOfGame(2), QVariantList{id});
        QCOMPARE(serverGameIds(area(), m_user, id), QList<int>{2});
        QCOMPARE(errors.size(), 1);
    }

    // An older list that arrives after a newer one is not shown.
    void staleListIsIgnored()
    {
        area().addCategory(m_user, "Current");
        CategoriesService service;
        // Replaces one GET with an old list and delays it; the fetch after it gets the server's
        // live answer at once.
        server().setOverride(
            "GET", "/api/games/categories",
            DevOverride{200,
                        {{"categories", QJsonArray{QJsonObject{{"id", 1}, {"name", "Old"}}}}},
                        300,
                        false,
                        false,
                        1});
        QSignalSpy changed(&service, &CategoriesService::changed);
        service.fetch();
        // Lets the first request reach the server and use up the one-time override. Without the
        // pause the second fetch might take it, and the order would no longer be certain.
        QTest::qWait(50);
        service.fetch();
        QVERIFY(changed.wait());
        QCOMPARE(service.categories().first().toMap().value("name").toString(),
                 QStringLiteral("Current"));
        // Longer than the delay of 300, so the old answer has arrived by now; a count still at 1
        // shows that it was dropped without a signal.
        QTest::qWait(400);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(service.categories().first().toMap().value("name").toString(),
                 QStringLiteral("Current"));
    }

    void clear()
    {
        CategoriesService service;
        QSignalSpy changed(&service, &CategoriesService::changed);
        // Clearing a list that is already empty sends no signal.
        service.clear();
        QCOMPARE(changed.count(), 0);

        area().addCategory(m_user, "Mine", {1});
        fetched(service);
        // Forgets the signal of the load, so the count of 1 below belongs to clear() alone.
        changed.clear();
        service.clear();
        QCOMPARE(changed.count(), 1);
        QVERIFY(service.categories().isEmpty());

        // An answer for the signed-out user does not bring the list back.
        server().setOverride("GET", "/api/games/categories", DevOverride{0, {}, 150});
        service.fetch();
        // Called while the fetch is still open. The list is empty already, so this sends nothing,
        // and the late answer must not either: the count stays at 1 after a wait of twice the
        // delay.
        service.clear();
        QTest::qWait(300);
        QCOMPARE(changed.count(), 1);
        QVERIFY(service.categories().isEmpty());
    }
};

// The moc include after this is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
QUARNS_TEST_MAIN(TestCategoriesService)
#include "tst_categoriesservice.moc"
