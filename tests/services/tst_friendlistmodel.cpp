/*
 * Tests how a list model turns a JSON array of friendship records into row objects and how it
 * announces changes. A table of single records goes through setFriends(), and one property of the
 * first row is read back for each. The other slots read rows through item roles and from a QML
 * expression, then follow signals and row lifetime across resets and clears. Each run builds a
 * fresh model, so the order of the slots does not matter.
 */
#include "TestEnvironment.h"

#include "services/Friend.h"
#include "services/FriendListModel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>

// The rows behind the friends views: how a friendship record of the web API
// becomes a row, and that the model behaves as Qt's views expect.
class TestFriendListModel : public QObject {
    Q_OBJECT

    // Records written with single quotes for readability.
    static QJsonObject json(const char *text)
    {
        // Every single quote is replaced, so a record's text cannot hold an apostrophe. Text that
        // fails to parse gives an empty object, which then reads as a record with no fields.
        return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
    }

private Q_SLOTS:
    void readsFriendshipRecord_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("property");
        // Held as a QVariant so that one table can serve int, bool and string properties.
        QTest::addColumn<QVariant>("expected");

        // The user id is taken from other_user_id, then friend_user_id, then user_id, and a 0
        // passes the choice on. All three are present here and 3 wins; in the next row the leading
        // 0 lets 5 through.
        QTest::newRow("user id: other first")
            << json("{'other_user_id': 3, 'friend_user_id': 5, 'user_id': 9}") << "userId"
            << QVariant(3);
        QTest::newRow("user id: friend when other is 0")
            << json("{'other_user_id': 0, 'friend_user_id': 5, 'user_id': 9}") << "userId"
            << QVariant(5);
        QTest::newRow("user id: user_id alone")
            << json("{'user_id': 9}") << "userId" << QVariant(9);
        // A number written as text is not converted, so '7' counts as no id.
        QTest::newRow("user id: text gives 0")
            << json("{'other_user_id': '7'}") << "userId" << QVariant(0);
        // The direction replaces the status only when the status is pending and the direction
        // matches exactly, as the rows down to "blocked kept" show.
        QTest::newRow("incoming") << json("{'status': 'pending', 'direction': 'incoming'}")
                                  << "friendshipStatus" << QVariant("incoming");
        QTest::newRow("outgoing") << json("{'status': 'pending', 'direction': 'outgoing'}")
                                  << "friendshipStatus" << QVariant("outgoing");
        QTest::newRow("direction in other case stays pending")
            << json("{'status': 'pending', 'direction': 'Incoming'}") << "friendshipStatus"
            << QVariant("pending");
        QTest::newRow("no direction stays pending")
            << json("{'status': 'pending'}") << "friendshipStatus" << QVariant("pending");
        QTest::newRow("accepted ignores direction")
            << json("{'status': 'accepted', 'direction': 'incoming'}") << "friendshipStatus"
            << QVariant("accepted");
        QTest::newRow("blocked kept")
            << json("{'status': 'blocked'}") << "friendshipStatus" << QVariant("blocked");
        // A record without a status gives an empty string, not the "pending" that a newly made
        // Friend starts with.
        QTest::newRow("no status is empty") << json("{}") << "friendshipStatus" << QVariant("");
        // The record's status describes the friendship; the row's status property is presence and
        // comes from user_status.
        QTest::newRow("presence default") << json("{}") << "status" << QVariant("offline");
        QTest::newRow("presence number gives default")
            << json("{'user_status': 4}") << "status" << QVariant("offline");
        QTest::newRow("presence") << json("{'user_status': 'in_game'}") << "status"
                                  << QVariant("in_game");
        QTest::newRow("muted true") << json("{'muted': true}") << "muted" << QVariant(true);
        QTest::newRow("muted 1") << json("{'muted': 1}") << "muted" << QVariant(true);
        QTest::newRow("muted \"1\"") << json("{'muted': '1'}") << "muted" << QVariant(true);
        // Of the text forms, "1" mutes but "true" does not, so the flag is not read as a general
        // truth value.
        QTest::newRow("muted \"true\"") << json("{'muted': 'true'}") << "muted" << QVariant(false);
        QTest::newRow("muted 0") << json("{'muted': 0}") << "muted" << QVariant(false);
        QTest::newRow("muted missing") << json("{}") << "muted" << QVariant(false);
        QTest::newRow("game") << json("{'current_game_id': 4, 'current_game': 'Arena'}")
                              << "currentGameName" << QVariant("Arena");
        QTest::newRow("friend id")
            << json("{'user_friend_id': 'NOVA#1'}") << "friendId" << QVariant("NOVA#1");
        // Other players' text as the views show it.
        QTest::newRow("name with an override")
            << QJsonObject{{"username", QString("invoice") + QChar(0x202e) + "gpj.exe"}}
            << "username" << QVariant("invoicegpj.exe");
        // A zero-width space, a Hangul filler and a right-to-left mark leave nothing to see, so
        // the row shows the same placeholder as a record with no name.
        QTest::newRow("name of invisible characters")
            << QJsonObject{{"username", QString(QChar(0x200b)) + QChar(0x3164) + QChar(0x200f)}}
            << "username" << QVariant("(no visible name)");
        QTest::newRow("no name") << json("{}") << "username" << QVariant("(no visible name)");
        // The ellipsis counts towards the limit: 199 letters and one U+2026 make 200 characters.
        QTest::newRow("name of 1,000 characters")
            << QJsonObject{{"username", QString(1000, 'n')}} << "username"
            << QVariant(QString(199, 'n') + QChar(0x2026));
        QTest::newRow("game title with an isolate and a mark")
            << QJsonObject{{"current_game", QString("Are") + QChar(0x2067) + "na" + QChar(0x200e)}}
            << "currentGameName" << QVariant("Arena");
        // The doubled backslash leaves an escape for the JSON parser, which turns it into a real
        // line break. The row must hold a space there, keeping the id on one line.
        QTest::newRow("friend id with a line break")
            << json("{'user_friend_id': 'NOVA#1\\n[INFO]'}") << "friendId"
            << QVariant("NOVA#1 [INFO]");
    }
    void readsFriendshipRecord()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        FriendListModel model;
        model.setFriends(QJsonArray{record});
        // Ends the run before get(0) is dereferenced if no row was made.
        QCOMPARE(model.count(), 1);
        QCOMPARE(model.get(0)->property(property.toLatin1()), expected);
    }

    void rolesAndData()
    {
        FriendListModel model;
        const QHash<int, QByteArray> roles = model.roleNames();
        // Ten roles run without a gap from 257, one above Qt::UserRole, to 266. Inserting or
        // reordering a role shifts these numbers and fails the checks below.
        QCOMPARE(roles.size(), 10);
        QCOMPARE(roles.value(257), QByteArray("id"));
        QCOMPARE(roles.value(258), QByteArray("userId"));
        QCOMPARE(roles.value(265), QByteArray("friendshipStatus"));
        QCOMPARE(roles.value(266), QByteArray("muted"));
        QVERIFY(!roles.contains(Qt::DisplayRole));

        model.setFriends(QJsonArray{
            json("{'id': 11, 'other_user_id': 4, 'username': '<b>Nova</b>', 'user_status': "
                 "'in_game', 'current_game_id': 2, 'current_game': 'Arena', 'status': 'accepted', "
                 "'muted': true}"),
            QJsonValue(42), // not an object: a row of defaults
        });
        // The entry that is not an object still takes a row, so row numbers keep matching
        // positions in the array.
        QCOMPARE(model.rowCount(), 2);
        const QModelIndex first = model.index(0);
        QCOMPARE(model.data(first, FriendListModel::IdRole), QVariant(11));
        QCOMPARE(model.data(first, FriendListModel::UserIdRole), QVariant(4));
        // Names are data, never markup.
        QCOMPARE(model.data(first, FriendListModel::UsernameRole), QVariant("<b>Nova</b>"));
        QCOMPARE(model.data(first, FriendListModel::StatusRole), QVariant("in_game"));
        QCOMPARE(model.data(first, FriendListModel::CurrentGameIdRole), QVariant(2));
        QCOMPARE(model.data(first, FriendListModel::MutedRole), QVariant(true));
        const QModelIndex second = model.index(1);
        QCOMPARE(model.data(second, FriendListModel::StatusRole), QVariant("offline"));
        QCOMPARE(model.data(second, FriendListModel::FriendshipStatusRole), QVariant(""));

        // 256 and 267 lie just outside the role range on either side.
        QVERIFY(!model.data(first, 256).isValid());
        QVERIFY(!model.data(first, 267).isValid());
        QVERIFY(!model.data(first, Qt::DisplayRole).isValid());
        // With two rows, index(2) is out of range and yields an invalid index, so data() must cope
        // with one here as well as on the next line.
        QVERIFY(!model.data(model.index(2), FriendListModel::IdRole).isValid());
        QVERIFY(!model.data(QModelIndex(), FriendListModel::IdRole).isValid());
        // A flat list reports no children under a row; Qt's views and the model tester rely on
        // that.
        QCOMPARE(model.rowCount(first), 0);
        QVERIFY(model.get(-1) == nullptr);
        QVERIFY(model.get(2) == nullptr);
        QVERIFY(model.get(1) != nullptr);
        // The parent matters for QML too: the engine may take ownership of a parentless object
        // returned from a method call and delete it while the model still uses it.
        QCOMPARE(model.get(1)->parent(), &model);
    }

    // The views read a row's object by its property names.
    void rowObjectFromQml()
    {
        // Declared before the engine so that it is destroyed after it; a context property does not
        // take ownership of the object.
        FriendListModel model;
        model.setFriends(QJsonArray{json("{'username': 'Nova', 'status': 'accepted'}")});
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("friends", &model);
        // The last part asks for a row past the end, and the null pointer must reach QML as null
        // for the strict comparison to hold.
        QQmlExpression expression(engine.rootContext(), nullptr,
                                  "friends.get(0).username + '/' + friends.get(0).friendshipStatus"
                                  " + '/' + (friends.get(5) === null)");
        QCOMPARE(expression.evaluate().toString(), "Nova/accepted/true");
        QVERIFY(!expression.hasError());
    }

    void resetsAndCountSignals()
    {
        FriendListModel model;
        // Attached before the first change, the tester checks the model's consistency on each
        // signal and reports a breach as a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &FriendListModel::countChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // Clearing an empty model is silent; an empty reset still announces.
        model.clear();
        QCOMPARE(count.count(), 0);
        QCOMPARE(reset.count(), 0);
        model.setFriends({});
        QCOMPARE(count.count(), 1);
        QCOMPARE(reset.count(), 1);

        model.setFriends(QJsonArray{json("{'id': 1}"), json("{'id': 2}")});
        QCOMPARE(model.count(), 2);
        // A QPointer turns null when its object is destroyed, which shows whether a reset frees
        // the old rows.
        QPointer<Friend> old = model.get(0);
        // Same number of rows: still one reset and one count signal.
        model.setFriends(QJsonArray{json("{'id': 3}"), json("{'id': 4}")});
        // Three calls to setFriends() so far, the empty one included, make three of each signal;
        // the silent clear() added none.
        QCOMPARE(count.count(), 3);
        QCOMPARE(reset.count(), 3);
        // No event loop runs in between, so the old rows must be deleted at once; a deferred
        // delete would leave this pointer set.
        QVERIFY(old.isNull());
        QCOMPARE(model.get(1)->id(), 4);

        QPointer<Friend> row = model.get(0);
        model.clear();
        QCOMPARE(model.count(), 0);
        QCOMPARE(count.count(), 4);
        QVERIFY(row.isNull());
        model.clear();
        // The first clear() removed rows and raised the count to 4; this one found the model empty
        // and stayed silent.
        QCOMPARE(count.count(), 4);
    }
};

QUARNS_TEST_MAIN(TestFriendListModel)
#include "tst_friendlistmodel.moc"
