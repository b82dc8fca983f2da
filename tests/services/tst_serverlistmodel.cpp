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
        QAbstractItemModelTester tester(&model);
        QSignalSpy count(&model, &ServerListModel::countChanged);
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
        QCOMPARE(a.data(ServerListModel::PingRole).toInt(), 42);
        QVERIFY(a.data(ServerListModel::HasPingTargetRole).toBool());
        QCOMPARE(a.data(ServerListModel::RecordRole).toMap().value("title").toString(),
                 QString("Alpha"));
        const QModelIndex noId = model.index(1);
        QVERIFY(!noId.data(ServerListModel::PingRole).isValid());
        QVERIFY(!noId.data(ServerListModel::HasPingTargetRole).toBool());
        QCOMPARE(model.get(1).value("title").toString(), QString("No id"));
        QVERIFY(model.get(2).isEmpty());
        QVERIFY(!model.pingOf("").isValid());
    }

    void aPingChangesOnlyTheRowsOfItsServer()
    {
        ServerListModel model;
        model.setServers(QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}},
                                    QJsonObject{{"id", "a"}}, QJsonObject{{"title", "x"}}},
                         {});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setPing("a", 30);
        QCOMPARE(changed.count(), 2);
        QList<int> rows;
        for (const QList<QVariant> &args : std::as_const(changed)) {
            const QModelIndex from = args.at(0).toModelIndex();
            QCOMPARE(args.at(1).toModelIndex(), from);
            QCOMPARE(args.at(2).value<QList<int>>(), QList<int>{ServerListModel::PingRole});
            rows.append(from.row());
        }
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, (QList<int>{0, 2}));
        // The same value again changes nothing; an empty id is never a row.
        model.setPing("a", 30);
        model.setPing("", 5);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.index(2).data(ServerListModel::PingRole).toInt(), 30);
        QVERIFY(!model.index(1).data(ServerListModel::PingRole).isValid());
    }

    // The games service fills the model with every list and each measured
    // ping reaches its row without a reset.
    void gamesServiceFeedsTheModel()
    {
        DevServerFixture dev;
        dev.signInNewUser();
        DevQueryResponder responder;
        const quint16 port = responder.listen();
        dev->area<GamesArea>()->setServers(
            QJsonArray{QJsonObject{{"id", "near"},
                                   {"ping", QJsonObject{{"host", "127.0.0.1"}, {"port", port}}}},
                       QJsonObject{{"id", "none"}}});
        GamesService service;
        service.setPingAddressFilter([](const QHostAddress &a) { return a.isLoopback(); });
        ServerListModel *model = service.serverModel();
        QSignalSpy loaded(&service, &GamesService::serversLoaded);
        service.fetchServers();
        QVERIFY(loaded.wait());
        QCOMPARE(model->rowCount(), 2);

        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        service.pingServers();
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QVERIFY(model->index(0).data(ServerListModel::PingRole).toInt() >= 0);
        QCOMPARE(reset.count(), 0);

        // A new list keeps the pings already known.
        service.fetchServers();
        QVERIFY(loaded.wait());
        QCOMPARE(reset.count(), 1);
        QVERIFY(model->pingOf("near").isValid());
    }
};

QUARNS_TEST_MAIN(TestServerListModel)
#include "tst_serverlistmodel.moc"
