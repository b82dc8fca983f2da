/*
 * Drives ServerListModel from outside: setServers hands in a whole list, setPing a single
 * measurement, and the outcome is read back through roles, lookups and recorded signals. Most test
 * functions use a bare model with hand-written JSON, while the last one lets GamesService fill its
 * own model from a local dev server. Nothing is shared between test functions, so they can run in
 * any order. Within a function order matters: spies and handlers are attached either before the
 * first fill, to count it, or after it, to see only later changes.
 */
#include "DevServerFixture.h"
#include "TestEnvironment.h"

#include "devserver/GamesArea.h"
#include "devserver/PingResponders.h"
#include "services/GamesService.h"
#include "services/ServerListModel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

// The server rows the server page shows: filled from the server list the
// games service loaded, with each measured ping changing only the rows of
// its server.
class TestServerListModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rolesFollowTheRecord()
    {
        ServerListModel model;
        // Attached while the model is still empty, so the tester also checks the consistency of
        // the row insertions that setServers causes.
        QAbstractItemModelTester tester(&model);
        QSignalSpy count(&model, &ServerListModel::countChanged);
        // The first row has a null field, a missing field (map) and a ping target; the second has
        // no id at all. The last argument maps server ids to known pings.
        model.setServers(QJsonArray{QJsonObject{{"id", "a"},
                                                {"title", "Alpha"},
                                                {"players", QJsonValue::Null},
                                                {"maxPlayers", 10},
                                                {"ping", QJsonObject{{"host", "h"}, {"port", 1}}}},
                                    QJsonObject{{"title", "No id"}}},
                         QVariantMap{{"a", 42}});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(count.count(), 1);
        const QHash<int, QByteArray> names = model.roleNames();
        QCOMPARE(names.value(ServerListModel::MaxPlayersRole), QByteArray("maxPlayers"));
        QCOMPARE(names.value(ServerListModel::PingRole), QByteArray("ping"));
        const QModelIndex a = model.index(0);
        QCOMPARE(a.data(ServerListModel::TitleRole).toString(), QString("Alpha"));
        // Null stays null, a missing field stays undefined (invalid).
        QVERIFY(a.data(ServerListModel::PlayersRole).isValid());
        QVERIFY(a.data(ServerListModel::PlayersRole).isNull());
        QVERIFY(!a.data(ServerListModel::MapRole).isValid());
        // The 42 comes from the ping map, looked up by id "a". The record's own "ping" object
        // holds only host and port, and is what HasPingTargetRole answers for.
        QCOMPARE(a.data(ServerListModel::PingRole).toInt(), 42);
        QVERIFY(a.data(ServerListModel::HasPingTargetRole).toBool());
        QCOMPARE(a.data(ServerListModel::RecordRole).toMap().value("title").toString(),
                 QString("Alpha"));
        const QModelIndex noId = model.index(1);
        // Without an id there is no key to find a ping by, so the role stays invalid instead of
        // reading as 0.
        QVERIFY(!noId.data(ServerListModel::PingRole).isValid());
        QVERIFY(!noId.data(ServerListModel::HasPingTargetRole).toBool());
        QCOMPARE(model.get(1).value("title").toString(), QString("No id"));
        // Row 2 is one past the end; get answers with an empty map there.
        QVERIFY(model.get(2).isEmpty());
        QVERIFY(!model.pingOf("").isValid());
    }

    void aPingChangesOnlyTheRowsOfItsServer()
    {
        ServerListModel model;
        // Rows 0 and 2 share id "a", row 1 is "b" and row 3 has no id, so one ping has to reach
        // two separate rows and skip the others.
        model.setServers(QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}},
                                    QJsonObject{{"id", "a"}}, QJsonObject{{"title", "x"}}},
                         {});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setPing("a", 30);
        QCOMPARE(changed.count(), 2);
        QList<int> rows;
        // std::as_const makes the loop use the const iterators, so the spy's list is not detached.
        for (const QList<QVariant> &args : std::as_const(changed)) {
            const QModelIndex from = args.at(0).toModelIndex();
            // Each signal covers exactly one row: a range 0-2 would wrongly include row 1. The
            // role list names PingRole alone, so a view need not read the other roles again.
            QCOMPARE(args.at(1).toModelIndex(), from);
            QCOMPARE(args.at(2).value<QList<int>>(), QList<int>{ServerListModel::PingRole});
            rows.append(from.row());
        }
        // The order in which the two rows are announced is not part of what is checked.
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int>{0, 2}));
        // The same value again changes nothing; an empty id is never a row.
        model.setPing("a", 30);
        model.setPing("", 5);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.index(2).data(ServerListModel::PingRole).toInt(), 30);
        QVERIFY(!model.index(1).data(ServerListModel::PingRole).isValid());

        // A first ping without a reply marks its row; so does a reply after it.
        changed.clear();
        // Server b had no ping so far, so going from invalid to -1 counts as a change. The spy
        // keeps counting, hence 2 after the reply of 12.
        model.setPing("b", -1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(model.index(1).data(ServerListModel::PingRole), QVariant(-1));
        QCOMPARE(model.pingOf("b"), QVariant(-1));
        model.setPing("b", 12);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(model.index(1).data(ServerListModel::PingRole).toInt(), 12);
    }

    // A new list changes the rows in place: the rows whose record (or
    // known ping) differs report dataChanged, in runs of neighbours; rows
    // come and go at the end; nothing is reset.
    void aNewListChangesRowsInPlace_data()
    {
        // Qt Test calls this function first and then runs the test of the same name once for each
        // row added here.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QVariantMap>("pings");
        QTest::addColumn<QString>("expected"); // signals in order

        const QStringList abc{"a", "b", "c"};
        QTest::newRow("same list") << abc << abc << QVariantMap() << "";
        QTest::newRow("one record changed")
            << abc << QStringList{"a", "b*", "c"} << QVariantMap() << "changed 1-1";
        // Rows 0 and 1 differ and touch, giving 0-1; row 2 is equal and ends the run; row 3
        // differs alone, giving 3-3; row 4 is equal.
        QTest::newRow("neighbours in one run, the rest apart")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a*", "b*", "c", "d*", "e"}
            << QVariantMap() << "changed 0-1, changed 3-3";
        QTest::newRow("longer") << abc << QStringList{"a", "b", "c", "d", "e"} << QVariantMap()
                                << "inserted 3-4";
        // The surplus rows 1-2 go first, then the remaining row 0 is compared. The expected text
        // fixes that order.
        QTest::newRow("shorter and changed")
            << abc << QStringList{"a*"} << QVariantMap() << "removed 1-2, changed 0-0";
        QTest::newRow("from empty") << QStringList() << abc << QVariantMap() << "inserted 0-2";
        QTest::newRow("to empty") << abc << QStringList() << QVariantMap() << "removed 0-2";
        // Rows are compared by position, not matched by id: row 0 turns from a into c and row 2
        // from c into a, while b stays in row 1. No move is reported.
        QTest::newRow("reordered")
            << abc << QStringList{"c", "b", "a"} << QVariantMap() << "changed 0-0, changed 2-2";
        // The records are equal here, so the ping alone has to mark row 1.
        QTest::newRow("a new ping for a kept server")
            << abc << abc << QVariantMap{{"b", 12}} << "changed 1-1";
        // No reply is a measurement too: the row no longer reads "never
        // measured".
        QTest::newRow("an unanswered first ping for a kept server")
            << abc << abc << QVariantMap{{"b", -1}} << "changed 1-1";
    }

    void aNewListChangesRowsInPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QVariantMap, pings);
        QFETCH(QString, expected);
        // "b*" is server b with other figures.
        const auto list = [](const QStringList &names) {
            QJsonArray servers;
            for (const QString &name : names) {
                // The star is removed from a copy, so "b*" and "b" give the same id and differ
                // only in players, 7 against 1.
                const QString id = QString(name).remove('*');
                servers.append(QJsonObject{{"id", id}, {"players", name.endsWith('*') ? 7 : 1}});
            }
            return servers;
        };
        ServerListModel model;
        QAbstractItemModelTester tester(&model);
        // The first fill comes before the handlers are connected, so its insertions do not end up
        // in the recorded signals.
        model.setServers(list(before), {});
        QStringList seen;
        const auto range = [](const QModelIndex &from, const QModelIndex &to) {
            return QStringLiteral("%1-%2").arg(from.row()).arg(to.row());
        };
        // All three handlers append to one list, which keeps the order between different kinds of
        // signal; separate spies would lose it.
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to) {
                    seen << "changed " + range(from, to);
                });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("inserted %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("removed %1-%2").arg(first).arg(last);
                });
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &ServerListModel::countChanged);

        model.setServers(list(after), pings);
        QCOMPARE(seen.join(", "), expected);
        QCOMPARE(reset.count(), 0);
        // countChanged follows the number of rows, not their content: 3 to 1 rows gives one
        // signal, a reordered list of 3 gives none.
        QCOMPARE(count.count(), before.size() == after.size() ? 0 : 1);
        QCOMPARE(model.rowCount(), after.size());
        // Correct signals alone would not show that the data is right, so every row is also
        // compared with the new list.
        for (int row = 0; row < after.size(); ++row) {
            QCOMPARE(model.index(row).data(ServerListModel::ServerIdRole).toString(),
                     QString(after.at(row)).remove('*'));
            QCOMPARE(model.index(row).data(ServerListModel::PlayersRole).toInt(),
                     after.at(row).endsWith('*') ? 7 : 1);
        }
        // A ping reaches the row where its server is now.
        if (after.contains("a")) {
            // Reached only when the list holds a plain "a"; "a*" does not match. No data row
            // supplies a ping for a, so 30 is always a new value.
            seen.clear();
            model.setPing("a", 30);
            // In the reordered case a now sits in row 2, so "changed 2-2" is expected; a row
            // remembered from the old list would give 0-0.
            const QString row = QString::number(after.indexOf("a"));
            QCOMPARE(seen, QStringList{"changed " + row + "-" + row});
        }
    }

    // What the page reads of a list without holding it: every delivery is
    // announced, also an unchanged list; the online figure follows the
    // records; a server is found by id, the last row of an id winning.
    void aDeliveredListIsCountedAndFound()
    {
        ServerListModel model;
        QSignalSpy delivered(&model, &ServerListModel::delivered);
        QSignalSpy online(&model, &ServerListModel::onlineCountChanged);
        // Three rows count as online: both rows of a and the one without an id. Rows are counted,
        // not distinct servers, and the match is exact, so "maintenance", "Online" and a missing
        // status do not count.
        const QJsonArray servers{
            QJsonObject{{"id", "a"}, {"status", "online"}, {"title", "First a"}},
            QJsonObject{{"id", "b"}, {"status", "maintenance"}},
            QJsonObject{{"id", "a"}, {"status", "online"}, {"title", "Second a"}},
            QJsonObject{{"status", "online"}, {"title", "No id"}},
            QJsonObject{{"id", "c"}, {"status", "Online"}},
            QJsonObject{{"id", "d"}}};
        model.setServers(servers, {});
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(model.onlineCount(), 3);
        QCOMPARE(online.count(), 1);
        QCOMPARE(model.recordOf("a").value("title").toString(), QString("Second a"));
        QCOMPARE(model.recordOf("b").value("status").toString(), QString("maintenance"));
        QVERIFY(model.recordOf("x").isEmpty());
        QVERIFY(model.recordOf("").isEmpty());

        model.setServers(servers, {});
        // The same list again is a second delivery, but the online figure stays at 3 and is not
        // announced.
        QCOMPARE(delivered.count(), 2);
        QCOMPARE(online.count(), 1);

        model.setServers(QJsonArray{QJsonObject{{"id", "b"}, {"status", "online"}}}, {});
        QCOMPARE(model.onlineCount(), 1);
        QCOMPARE(online.count(), 2);
        // Looking up a by id must find nothing once its rows are gone, and b must give its new
        // record.
        QVERIFY(model.recordOf("a").isEmpty());
        QCOMPARE(model.recordOf("b").value("status").toString(), QString("online"));

        model.setServers({}, {});
        QCOMPARE(model.onlineCount(), 0);
        // The spy has counted all four setServers calls, the empty list included.
        QCOMPARE(delivered.count(), 4);
    }

    // The games service fills the model with every list and each measured
    // ping reaches its row without a reset; a server that never answers is
    // marked so once its ping timed out.
    void gamesServiceFeedsTheModel()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        DevQueryResponder responder;
        const quint16 port = responder.listen();
        DevQueryResponder silent(DevQueryResponder::Mode::Silent);
        const quint16 silentPort = silent.listen();
        // One server answers, one has no ping target and one has a target that stays silent, which
        // covers the three outcomes a row can have.
        dev->area<GamesArea>()->setServers(QJsonArray{
            QJsonObject{{"id", "near"},
                        {"ping", QJsonObject{{"host", "127.0.0.1"}, {"port", port}}}},
            QJsonObject{{"id", "none"}},
            QJsonObject{{"id", "mute"},
                        {"ping", QJsonObject{{"host", "127.0.0.1"}, {"port", silentPort}}}}});
        GamesService service;
        service.setPingAddressFilter([](const QHostAddress &a) { return a.isLoopback(); });
        // Kept short so that the silent server times out well within the waiting time of
        // QTRY_COMPARE below.
        service.setPingTimeout(300);
        // Fetched once and used to the end, so the service has to update this same object with
        // each list.
        ServerListModel *model = service.serverModel();
        QSignalSpy loaded(&service, &GamesService::serversLoaded);
        service.fetchServers();
        QVERIFY(loaded.wait());
        QCOMPARE(model->rowCount(), 3);
        // Before any ping the silent server reads as invalid, which is distinct from the -1 it
        // gets later.
        QVERIFY(!model->index(2).data(ServerListModel::PingRole).isValid());

        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        service.pingServers();
        // Runs the event loop until both results are in: the reply for row 0 and the timeout for
        // row 2. The server without a target adds no signal.
        QTRY_COMPARE(changed.count(), 2);
        QList<int> rows;
        for (const QList<QVariant> &args : std::as_const(changed))
            rows.append(args.at(0).toModelIndex().row());
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int>{0, 2}));
        // A local round trip can measure as 0, so zero has to be accepted.
        QVERIFY(model->index(0).data(ServerListModel::PingRole).toInt() >= 0);
        QCOMPARE(model->index(2).data(ServerListModel::PingRole), QVariant(-1));
        QCOMPARE(service.pings().value("mute"), QVariant(-1));
        QVERIFY(!model->index(1).data(ServerListModel::PingRole).isValid());
        QCOMPARE(reset.count(), 0);

        // A new list keeps the pings already known, and the same list
        // again changes no row.
        changed.clear();
        service.fetchServers();
        // The spy already holds the first load; wait() returns true only for a further signal. If
        // the known pings were not passed along with the new list, rows 0 and 2 would lose theirs
        // and report a change.
        QVERIFY(loaded.wait());
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(model->pingOf("near").isValid());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
QUARNS_TEST_MAIN(TestServerListModel)
#include "tst_serverlistmodel.moc"
