/*
 * Feeds JSON replies to MessengerPolicy::fromJson and compares the fields read from them, without
 * a server or a running service. Two free functions are checked as well: one limits the chosen
 * history hours to a maximum, the other turns an error reply into a short code. Qt Test runs each
 * _data function first and then the test of the same name once per row.
 */
#include "TestEnvironment.h"

#include "messenger/MessengerPolicy.h"

#include <QJsonArray>
#include <QJsonDocument>

class TestMessengerPolicy : public QObject {
    Q_OBJECT

    static QJsonObject json(const char *text)
    {
        // Text that does not parse gives an empty object, so a typo in a row would be tested as an
        // empty reply.
        return QJsonDocument::fromJson(QByteArray(text)).object();
    }

private Q_SLOTS:
    void defaults()
    {
        // An empty reply must leave chat off, yet still give usable limits of 30 days and 48 hours
        // instead of zeros.
        const MessengerPolicy p = MessengerPolicy::fromJson({});
        QVERIFY(!p.enabled);
        QVERIFY(!p.muted);
        QCOMPARE(p.retentionDays, 30);
        QCOMPARE(p.historyHours, 48);
        QCOMPARE(p.sessionId, qint64(0));
        QVERIFY(!p.mutedUntil.isValid());
    }

    void fields_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("banned");
        QTest::addColumn<bool>("untilValid");
        QTest::addColumn<QStringList>("blocked");
        // Only an object with something in it mutes: an empty one and a plain true both count as
        // not muted.
        QTest::newRow("empty mute object")
            << QByteArray(R"({"muted":{}})") << false << false << false << QStringList{};
        QTest::newRow("mute as plain true")
            << QByteArray(R"({"muted":true})") << false << false << false << QStringList{};
        QTest::newRow("account scope") << QByteArray(R"({"muted":{"scope":"account"}})") << true
                                       << true << false << QStringList{};
        // Any scope mutes, but only the exact text "account" also bans.
        QTest::newRow("scope is case-sensitive") << QByteArray(R"({"muted":{"scope":"Account"}})")
                                                 << true << false << false << QStringList{};
        QTest::newRow("until as text")
            << QByteArray(R"({"muted":{"reason":"r","until":"2030-01-02T03:04:05Z"}})") << true
            << false << true << QStringList{};
        // A number is not read as a time, but the mute still holds, just without a valid end.
        QTest::newRow("until as number")
            << QByteArray(R"({"muted":{"until":5}})") << true << false << false << QStringList{};
        // Of the five entries the empty text, the number and the null are dropped, which leaves
        // "a" and "b" in order.
        QTest::newRow("list drops non-texts")
            << QByteArray(R"({"filter":{"blocked":["a","",3,null,"b"]}})") << false << false
            << false << QStringList{"a", "b"};
    }
    void fields()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, muted);
        QFETCH(bool, banned);
        QFETCH(bool, untilValid);
        QFETCH(QStringList, blocked);
        const MessengerPolicy p = MessengerPolicy::fromJson(json(reply.constData()));
        QCOMPARE(p.muted, muted);
        QCOMPARE(p.accountBanned, banned);
        QCOMPARE(p.mutedUntil.isValid(), untilValid);
        QCOMPARE(p.blocked, blocked);
    }

    void fullReply()
    {
        const MessengerPolicy p = MessengerPolicy::fromJson(json(
            R"({"version":"v3","enabled":true,"links":["a.com"],"limits":{"messages_per_minute":20},
                "age":{"confirmed":true,"blocked":false},"session_id":12345678901,
                "retention_days":7,"history_hours":24})"));
        QCOMPARE(p.version, QString("v3"));
        QVERIFY(p.enabled);
        QCOMPARE(p.links, QStringList{"a.com"});
        QCOMPARE(p.messagesPerMinute, 20);
        QVERIFY(p.ageConfirmed);
        // 12345678901 does not fit in 32 bits, so reading the id through an int would fail here.
        QCOMPARE(p.sessionId, qint64(12345678901));
        QCOMPARE(p.retentionDays, 7);
        QCOMPARE(p.historyHours, 24);
    }

    void historyHours_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("effective");
        QTest::newRow("below the maximum") << 24 << 48 << 24;
        QTest::newRow("above the maximum") << 72 << 48 << 48;
        QTest::newRow("equal to the maximum") << 48 << 48 << 48;
        // A choice of 0 means none was made, so the maximum applies.
        QTest::newRow("no choice") << 0 << 48 << 48;
        QTest::newRow("maximum lowered") << 24 << 12 << 12;
    }
    void historyHours()
    {
        QFETCH(int, choice);
        QFETCH(int, max);
        QFETCH(int, effective);
        // The smaller value wins unless the choice is 0: 72 with a maximum of 48 gives 48.
        QCOMPARE(effectiveHistoryHours(choice, max), effective);
    }

    void errorCodes()
    {
        // A code in the reply wins over the HTTP status; without one, 500 gives "server" and
        // status 0 gives "offline".
        QCOMPARE(messengerErrorCode({{"code", "muted"}}, 403), QString("muted"));
        QCOMPARE(messengerErrorCode({{"message", "x"}}, 500), QString("server"));
        QCOMPARE(messengerErrorCode({}, 0), QString("offline"));
    }
};

QUARNS_TEST_MAIN(TestMessengerPolicy)
#include "tst_messengerpolicy.moc"
