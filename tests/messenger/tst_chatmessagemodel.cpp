/*
 * Checks that the chat model mirrors one peer's messages from a MessengerHistory, row by row. A
 * case builds the model on the address of a history, picks a peer with setPeer, then changes only
 * the history and reads the outcome through the model's rows, roles and signals. The histories are
 * opened under different names in one shared temporary directory, so stored messages don't carry
 * over from one case to the next. Three cases also attach a QAbstractItemModelTester, which turns
 * inconsistent row signals or indexes into test failures.
 */
#include "TestEnvironment.h"

#include "messenger/ChatMessageModel.h"
#include "messenger/MessengerHistory.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The id doubles as body and raw text, so a row can be recognised by its id alone. The state and
// the reported flag keep their defaults until a case sets them.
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

// Takes the time in the machine's local zone, so the day marks are tested against local midnight
// wherever the test runs.
qint64 localMs(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

} // namespace

// The directory lives as long as the test object, across the cases, so a new case has to open its
// history under a name not yet used here.
class TestChatMessageModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void rowsFollowTheHistory()
    {
        MessengerHistory history;
        history.open(m_dir.path() + "/follow", QByteArray(32, 'k'));
        // The history is declared before the model and so outlives it; the model was given its
        // address.
        ChatMessageModel model(&history);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&model, &ChatMessageModel::countChanged);
        model.setPeer(4);
        QCOMPARE(count.count(), 1);
        // Picking the peer already shown must not signal again.
        model.setPeer(4);
        QCOMPARE(count.count(), 1);

        // An entry for a peer that isn't shown must not add a row.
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
        // Two entries are there already, so these make 2001, one over the limit, and only the last
        // append overflows. "a" is dropped and "b" becomes row 0, which puts entry "i" in row i +
        // 1 and "1998" in row 1999.
        for (int i = 0; i < MessengerHistory::kMaxEntries - 1; ++i)
            history.append(4, entry(QString::number(i), 3));
        QCOMPARE(model.rowCount(), 2000);
        QCOMPARE(reset.count(), 1); // the 2001st entry of the shown chat
        QCOMPARE(model.data(model.index(1999), ChatMessageModel::MessageIdRole).toString(),
                 QString("1998"));

        model.setPeer(0);
        QCOMPARE(model.rowCount(), 0);
        // With no rows, index(0) is an invalid index, and data must answer it with an invalid
        // value.
        QVERIFY(!model.data(model.index(0), ChatMessageModel::BodyRole).isValid());
    }

    // A message placed by the server's time is inserted where it belongs,
    // an own one settled by it moves there; the rows and their day marks
    // follow.
    void rowsFollowTheServersOrder()
    {
        MessengerHistory history;
        history.open(m_dir.path() + "/order", QByteArray(32, 'k'));
        ChatMessageModel model(&history);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPeer(4);
        // The two times are only 20 minutes apart but lie on either side of midnight.
        const qint64 day1 = localMs(2026, 3, 1, 23, 50);
        const qint64 day2 = localMs(2026, 3, 2, 0, 10);
        // Inserted before the spies exist, so that they count only what "early" and "own" cause.
        history.insertByTime(4, entry("late", day2));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        history.insertByTime(4, entry("early", day1));
        QCOMPARE(inserted.count(), 1);
        // The second argument of rowsInserted is the first new row: the earlier message goes on
        // top.
        QCOMPARE(inserted[0][1].toInt(), 0);
        const auto rowIds = [&] {
            QStringList list;
            for (int row = 0; row < model.rowCount(); ++row)
                list.append(
                    model.data(model.index(row), ChatMessageModel::MessageIdRole).toString());
            return list;
        };
        QCOMPARE(rowIds(), (QStringList{"early", "late"}));
        QVERIFY(model.data(model.index(1), ChatMessageModel::NewDayRole).toBool());

        // Stamped 00:11 on the second day, the message starts out last, below "late" at 00:10.
        ChatEntry own = entry("own", day2 + 60000, true);
        own.state = "sending";
        history.append(4, own);
        // The settled time is 23:51 on the first day, between "early" at 23:50 and "late" at
        // 00:10. This update and the placing after it must together give one row move and no
        // reset.
        history.update(4, "own", [&](ChatEntry &e) {
            e.at = day1 + 60000;
            e.state = "sent";
        });
        history.placeByTime(4, "own");
        QCOMPARE(moved.count(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(rowIds(), (QStringList{"early", "own", "late"}));
        // "own" now follows a message of the same day and has no mark, while "late" still opens
        // the second day.
        QVERIFY(!model.data(model.index(1), ChatMessageModel::NewDayRole).toBool());
        QVERIFY(model.data(model.index(2), ChatMessageModel::NewDayRole).toBool());
    }

    // A message is reportable when it was received, is a text, has a franking key and hasn't been
    // reported. Each of the last four rows breaks one of these; the "hidden" row shows that this
    // state doesn't matter.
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
        // The row's tag is part of the name, so the rows don't share a stored history.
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
        // Roles outside the model's own range give no value, neither Qt's display role nor the
        // number after the last one.
        QVERIFY(!model.data(i, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(i, ChatMessageModel::NewDayRole + 1).isValid());
        QCOMPARE(model.roleNames().value(ChatMessageModel::MessageIdRole), QByteArray("messageId"));
        // Qt::UserRole is 256, so the model's roles run from 257 to 268. A role inserted between
        // them shifts the last number and fails here.
        QCOMPARE(int(ChatMessageModel::MessageIdRole), 257);
        QCOMPARE(int(ChatMessageModel::NewDayRole), 268);
    }

    // The body as shown: what would reorder or hide part of it goes (in
    // one's own messages too); the entry keeps the text as it came.
    void bodyShownWithoutOverrides()
    {
        MessengerHistory history;
        history.open(m_dir.path() + "/body", QByteArray(32, 'k'));
        ChatMessageModel model(&history);
        model.setPeer(2);
        // U+202E makes the text after it display from right to left, so that "gpj.exe" would read
        // as "exe.jpg". U+2066 opens an isolate that is not closed here.
        const QString written = QString("invoice") + QChar(0x202e) + "gpj.exe end" + QChar(0x2066);
        for (bool mine : {false, true}) {
            ChatEntry e = entry(mine ? "own" : "received", 1000, mine);
            e.body = e.raw = written + QChar(0xfeff) + "\n" + QChar(0x200f) + "x";
            history.append(2, e);
        }
        // The override, the isolate and the invisible U+FEFF are gone, while the line break and
        // the right-to-left mark U+200F stay.
        for (int row : {0, 1}) {
            QCOMPARE(model.data(model.index(row), ChatMessageModel::BodyRole).toString(),
                     QString("invoicegpj.exe end\n") + QChar(0x200f) + "x");
        }
        QVERIFY(history.entries(2).at(0).body.startsWith(written));
    }

    // The mark depends on the date, not on the gap: "a" and "b" are 15 minutes apart on one day,
    // "b" and "c" only 10 but across midnight. The first row has no predecessor and is marked as
    // well.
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
        // Appended while the history has not been opened; the model must show no row for it.
        history.append(6, entry("memory only", 1));
        model.setPeer(6);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0), ChatMessageModel::BodyRole).isValid());
        history.append(6, entry("next", 2)); // stays consistent for the tester
        // Opening the history afterwards must not bring the earlier entries into view.
        history.open(m_dir.path() + "/closed", QByteArray(32, 'k'));
        QCOMPARE(model.rowCount(), 0);
    }
};

QUARNS_TEST_MAIN(TestChatMessageModel)
#include "tst_chatmessagemodel.moc"
