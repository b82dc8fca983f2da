#include "TestEnvironment.h"

#include "messenger/ChatMessageModel.h"
#include "messenger/MessengerHistory.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

ChatEntry entry(const QString &id, qint64 at, bool mine = false, const QString &fk = {},
                const QString &kind = QStringLiteral("text"))
{
    ChatEntry e;
    e.id = id;
    e.kind = kind;
    e.mine = mine;
    e.at = at;
    e.body = e.raw = id;
    e.fk = fk;
    return e;
}

qint64 localMs(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

} // namespace

class TestChatMessageModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void rowsFollowTheHistory()
    {
        MessengerHistory history;
        history.open(m_dir.path() + "/follow", QByteArray(32, 'k'));
        ChatMessageModel model(&history);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &ChatMessageModel::countChanged);
        model.setPeer(4);
        QCOMPARE(count.count(), 1);
        model.setPeer(4);
        QCOMPARE(count.count(), 1);

        history.append(5, entry("other", 1));
        QCOMPARE(model.rowCount(), 0);
        history.append(4, entry("a", 1));
        history.append(4, entry("b", 2, true));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.data(model.index(1), ChatMessageModel::MessageIdRole).toString(),
                 QString("b"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        history.update(4, "b", [](ChatEntry &e) { e.state = "delivered"; });
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.data(model.index(1), ChatMessageModel::SendStateRole).toString(),
                 QString("delivered"));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        for (int i = 0; i < MessengerHistory::kMaxEntries - 1; ++i)
            history.append(4, entry(QString::number(i), 3));
        QCOMPARE(model.rowCount(), 2000);
        QCOMPARE(reset.count(), 1); // the 2001st entry of the shown chat
        QCOMPARE(model.data(model.index(1999), ChatMessageModel::MessageIdRole).toString(),
                 QString("1998"));

        model.setPeer(0);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0), ChatMessageModel::BodyRole).isValid());
    }

    void roles_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fk");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("reportable");
        QTest::newRow("received with key") << false << "text"
                                           << "fk" << false << "" << true;
        QTest::newRow("hidden with key") << false << "text"
                                         << "fk" << false << "hidden" << true;
        QTest::newRow("own") << true << "text"
                             << "fk" << false << "sent" << false;
        QTest::newRow("notice") << false << "notice"
                                << "fk" << false << "" << false;
        QTest::newRow("reported") << false << "text"
                                  << "fk" << true << "" << false;
        QTest::newRow("no franking key") << false << "text"
                                         << "" << false << "" << false;
    }
    void roles()
    {
        QFETCH(bool, mine);
        QFETCH(QString, kind);
        QFETCH(QString, fk);
        QFETCH(bool, reported);
        QFETCH(QString, state);
        QFETCH(bool, reportable);
        MessengerHistory history;
        history.open(m_dir.path() + "/roles-" + QTest::currentDataTag(), QByteArray(32, 'k'));
        ChatMessageModel model(&history);
        model.setPeer(2);
        ChatEntry e = entry("m", 1000, mine, fk, kind);
        e.reported = reported;
        e.state = state;
        history.append(2, e);
        const QModelIndex i = model.index(0);
        QCOMPARE(model.data(i, ChatMessageModel::ReportableRole).toBool(), reportable);
        QCOMPARE(model.data(i, ChatMessageModel::MineRole).toBool(), mine);
        QCOMPARE(model.data(i, ChatMessageModel::KindRole).toString(), kind);
        QCOMPARE(model.data(i, ChatMessageModel::AtRole).toDateTime().toMSecsSinceEpoch(),
                 qint64(1000));
        QVERIFY(!model.data(i, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(i, ChatMessageModel::NewDayRole + 1).isValid());
        QCOMPARE(model.roleNames().value(ChatMessageModel::MessageIdRole), QByteArray("messageId"));
        QCOMPARE(int(ChatMessageModel::MessageIdRole), 257);
        QCOMPARE(int(ChatMessageModel::NewDayRole), 268);
    }

    void newDay()
    {
        MessengerHistory history;
        history.open(m_dir.path() + "/days", QByteArray(32, 'k'));
        ChatMessageModel model(&history);
        model.setPeer(1);
        history.append(1, entry("a", localMs(2026, 3, 1, 23, 40)));
        history.append(1, entry("b", localMs(2026, 3, 1, 23, 55)));
        history.append(1, entry("c", localMs(2026, 3, 2, 0, 5)));
        const auto day = [&](int row) {
            return model.data(model.index(row), ChatMessageModel::NewDayRole).toBool();
        };
        QVERIFY(day(0));
        QVERIFY(!day(1));
        QVERIFY(day(2));
    }

    void closedHistoryShowsNothing()
    {
        MessengerHistory history;
        ChatMessageModel model(&history);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        history.append(6, entry("memory only", 1));
        model.setPeer(6);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0), ChatMessageModel::BodyRole).isValid());
        history.append(6, entry("next", 2)); // stays consistent for the tester
        history.open(m_dir.path() + "/closed", QByteArray(32, 'k'));
        QCOMPARE(model.rowCount(), 0);
    }
};

QUARNS_TEST_MAIN(TestChatMessageModel)
#include "tst_chatmessagemodel.moc"
