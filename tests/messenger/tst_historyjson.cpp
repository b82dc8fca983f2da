/*
 * Checks the chat history's JSON reader and writer by comparison instead of by expected values
 * written out for each case. A table of byte strings goes both through HistoryJson::parseChat and
 * through generalRead, a slower reference built here on QJsonDocument and ChatEntry::fromJson;
 * both must refuse the file, or both give equal entries and equal refusal counts. A new row
 * therefore needs only its input, not its outcome. Two further tests write chats and indexes with
 * HistoryJson and read them back, and these do state the values they expect.
 */
#include "messenger/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

namespace {

// A chat as QJsonDocument and ChatEntry::fromJson read it: the reading the
// history's own reader must always agree with.
std::optional<HistoryJson::ChatContent> generalRead(const QByteArray &json, int peer)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A top-level array parses without an error, so the object check is needed as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // A value without a count, or one past int's maximum, becomes 0, which matches neither version
    // 1 nor the peer 7 the test asks for. The range check comes before the cast, so 4294967303
    // (2^32 + 7) cannot be narrowed to 7 and pass as this peer.
    const auto whole = [](const QJsonValue &v) {
        const std::optional<qint64> n = jsonCount(v);
        return n && *n <= std::numeric_limits<int>::max() ? int(*n) : 0;
    };
    if (whole(o.value("v")) != 1 || whole(o.value("peer")) != peer)
        return std::nullopt;
    HistoryJson::ChatContent content;
    // toArray() gives an empty array for a missing member or another type, so "entries":{} reads
    // as a chat without entries, not as a refused file.
    for (const QJsonValue &v : o.value("entries").toArray()) {
        bool inRange = true;
        // toObject() turns 5, "x" or null into an empty object, so such an element still counts,
        // as an entry or as a refusal; it is not skipped.
        ChatEntry e = ChatEntry::fromJson(v.toObject(), &inRange);
        if (inRange)
            content.entries.append(e);
        else
            ++content.refused;
    }
    return content;
}

// Flattens an entry so that one QCOMPARE covers all the listed fields and a failure names the
// first index that differs. A field added to ChatEntry must be added here too, or the readers
// could disagree on it unnoticed.
QStringList fields(const ChatEntry &e)
{
    return {e.id,
            e.kind,
            e.mine ? "mine" : "theirs",
            QString::number(e.at),
            QString::number(e.read),
            e.body,
            e.raw,
            e.state,
            e.error,
            QString::number(e.ts),
            e.fk,
            e.c,
            e.reported ? "reported" : "-",
            e.notice,
            e.arg};
}

ChatEntry fullEntry()
{
    ChatEntry e;
    e.id = "00000000-0000-4000-8000-000000000001";
    e.kind = "text";
    // The three times differ (read is at + 5, ts is at - 3), so swapped members show up, and all
    // are too large for 32 bits, so a reader narrowing them to int would fail.
    e.at = 1'800'000'000'000;
    e.read = 1'800'000'000'005;
    e.body = "shown [link removed]";
    e.raw = "shown www.example.test";
    e.state = "delivered";
    e.error = "none";
    e.ts = 1'799'999'999'997;
    e.fk = "a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2U";
    e.c = "Y29tbWl0bWVudGNvbW1pdG1lbnRjb21taXRtZW50Y28";
    e.reported = true;
    return e;
}

// Pastes its arguments in unchecked, so rows can pass broken JSON: "{}" gives
// {"v":1,"peer":7,"entries":[{}]}. A row passing its own head replaces version and peer together.
QByteArray chatWith(const QByteArray &entries, const QByteArray &head = "\"v\":1,\"peer\":7")
{
    return "{" + head + ",\"entries\":[" + entries + "]}";
}

} // namespace

// The slots share no members, so they can run in any order. QTest finds a test's rows by the _data
// suffix, so the two functions must be renamed together.
class HistoryJsonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every chat file reads as the general JSON parser with ChatEntry reads
    // it: the same entries, the same refusals, the same files refused.
    void readsAsTheGeneralParser_data()
    {
        QTest::addColumn<QByteArray>("json");

        ChatEntry mine = fullEntry();
        mine.mine = true;
        // Reading turns a message still "sending" into a failed one, as chatRoundTrip checks; here
        // both readers must do so alike.
        mine.state = "sending";
        ChatEntry notice;
        notice.id = "n1";
        notice.kind = "notice";
        notice.at = 5;
        notice.notice = "undecryptable";
        notice.arg = "Ben";
        ChatEntry texts = fullEntry();
        texts.body = texts.raw = QString::fromUtf8("Grüße \"quoted\" back\\slash\n\ttab \x01 "
                                                   "😀 ünïcödé / end");
        const QList<ChatEntry> written{fullEntry(), mine, notice, texts, ChatEntry()};
        const QByteArray compact = HistoryJson::chatJson(7, written);
        QTest::newRow("as the history writes it") << compact;
        // Besides the added whitespace, the detour through QJsonDocument sorts the members by
        // name, which puts "entries" before "peer" and "v".
        QTest::newRow("as the history writes it, indented")
            << QJsonDocument::fromJson(compact).toJson(QJsonDocument::Indented);
        QTest::newRow("no entries") << chatWith("");
        QTest::newRow("no entries member") << QByteArray("{\"v\":1,\"peer\":7}");
        // A reader going front to back meets the entries here before it can know whether version
        // and peer fit.
        QTest::newRow("members in another order") << QByteArray(
            "{\"entries\":[{\"at\":3,\"kind\":\"text\",\"id\":\"b\"}],\"peer\":7,\"v\":1}");
        QTest::newRow("spaces everywhere")
            << QByteArray(" \r\n{ \"v\" : 1 ,\t\"peer\":7, \"entries\" : [ { \"id\" : \"a\" } , "
                          "{ } ] } \n");
        QTest::newRow("an empty entry") << chatWith("{}");

        // Escapes.
        QTest::newRow("escapes") << chatWith(
            "{\"id\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\u0041\"}");
        // The two halves make one character: 0x10000 + 0x3d * 0x400 + 0x200 = U+1F600.
        QTest::newRow("escaped surrogate pair") << chatWith("{\"body\":\"\\ud83d\\ude00\"}");
        QTest::newRow("escaped lone surrogate") << chatWith("{\"body\":\"x\\ud83dy\"}");
        QTest::newRow("unknown escape") << chatWith("{\"body\":\"\\q\"}");
        QTest::newRow("short \\u escape") << chatWith("{\"body\":\"\\u00\"}");
        QTest::newRow("escape in a member's name") << chatWith("{\"i\\u0064\":\"a\"}");
        // A hex escape in a C++ literal takes in every hex digit that follows. The z ends it here;
        // an a in its place would make the single byte 0x1a.
        QTest::newRow("raw control character") << chatWith("{\"body\":\"a\x01z\"}");

        // Bytes that are not UTF-8.
        QTest::newRow("invalid UTF-8") << chatWith("{\"body\":\"a\xff\"}");
        // C0 AF would decode to 0x2F, the slash, which UTF-8 allows only as a single byte.
        QTest::newRow("overlong UTF-8") << chatWith("{\"body\":\"\xc0\xaf\"}");
        // ED A0 80 would decode to U+D800, half of a surrogate pair and no character of its own.
        QTest::newRow("encoded surrogate") << chatWith("{\"body\":\"\xed\xa0\x80\"}");
        QTest::newRow("cut-off UTF-8") << chatWith("{\"body\":\"\xe2\x82\"}");
        QTest::newRow("valid UTF-8 after an escape") << chatWith("{\"body\":\"\\n\xc3\xa4\"}");
        QTest::newRow("invalid UTF-8 after an escape") << chatWith("{\"body\":\"\\n\xc3\"}");

        // Numbers and times.
        QTest::newRow("time with an exponent") << chatWith("{\"id\":\"a\",\"at\":1.8e12}");
        QTest::newRow("time with a fraction of zero") << chatWith("{\"id\":\"a\",\"at\":5.0}");
        QTest::newRow("time with a fraction") << chatWith("{\"id\":\"a\",\"at\":5.5}");
        QTest::newRow("negative time") << chatWith("{\"id\":\"a\",\"at\":-1}");
        QTest::newRow("negative zero") << chatWith("{\"id\":\"a\",\"at\":-0}");
        // This is 2^53 + 1, which a double cannot hold: it rounds to 9007199254740992, the next
        // row's value. Reading through a double and through a 64-bit integer can therefore differ.
        QTest::newRow("time past 2^53") << chatWith("{\"id\":\"a\",\"read\":9007199254740993}");
        QTest::newRow("time of 2^53") << chatWith("{\"id\":\"a\",\"ts\":9007199254740992}");
        QTest::newRow("huge time") << chatWith("{\"id\":\"a\",\"at\":1e400}");
        QTest::newRow("time as text") << chatWith("{\"id\":\"a\",\"at\":\"5\"}");
        QTest::newRow("time with a leading zero") << chatWith("{\"id\":\"a\",\"at\":05}");
        QTest::newRow("time with a plus") << chatWith("{\"id\":\"a\",\"at\":+5}");
        QTest::newRow("bare fraction") << chatWith("{\"id\":\"a\",\"at\":.5}");
        // A refusal in the middle must neither end the list nor disturb the order of what is kept,
        // as entries are compared by position.
        QTest::newRow("refused among good ones") << chatWith(
            "{\"id\":\"a\",\"at\":1},{\"id\":\"b\",\"at\":1.5},{\"id\":\"c\",\"at\":2}");

        // Other types where texts, times and flags belong.
        QTest::newRow("null text") << chatWith("{\"id\":null}");
        QTest::newRow("number as text") << chatWith("{\"id\":5}");
        QTest::newRow("flag as number") << chatWith("{\"id\":\"a\",\"mine\":1}");
        QTest::newRow("flag false") << chatWith("{\"id\":\"a\",\"mine\":false,\"reported\":false}");
        QTest::newRow("flag misspelt") << chatWith("{\"id\":\"a\",\"mine\":tru}");
        QTest::newRow("nested object") << chatWith("{\"id\":\"a\",\"body\":{\"x\":1}}");
        QTest::newRow("entry not an object") << chatWith("{\"id\":\"a\"},5,\"x\",null");
        QTest::newRow("entries not a list") << QByteArray("{\"v\":1,\"peer\":7,\"entries\":{}}");
        QTest::newRow("unknown member of an entry") << chatWith("{\"id\":\"a\",\"later\":[1,{}]}");
        QTest::newRow("unknown member of the chat")
            << QByteArray("{\"v\":1,\"peer\":7,\"entries\":[{\"id\":\"a\"}],\"more\":true}");
        QTest::newRow("member twice") << chatWith("{\"id\":\"a\",\"id\":\"b\"}");
        QTest::newRow("raw without body") << chatWith("{\"id\":\"a\",\"raw\":\"r\"}");
        QTest::newRow("raw empty") << chatWith("{\"id\":\"a\",\"body\":\"b\",\"raw\":\"\"}");

        // Whole files that are not this chat.
        QTest::newRow("another peer") << chatWith("{\"id\":\"a\"}", "\"v\":1,\"peer\":8");
        QTest::newRow("peer as text") << chatWith("{\"id\":\"a\"}", "\"v\":1,\"peer\":\"7\"");
        QTest::newRow("another version") << chatWith("{\"id\":\"a\"}", "\"v\":2,\"peer\":7");
        QTest::newRow("version as 1.0") << chatWith("{\"id\":\"a\"}", "\"v\":1.0,\"peer\":7");
        QTest::newRow("no version") << chatWith("{\"id\":\"a\"}", "\"peer\":7");
        // The last value of a repeated member counts: version 1 then 2 is refused, while peer 8
        // then 7 in the next row is this chat. A reader must not decide at the first one.
        QTest::newRow("version twice") << chatWith("{\"id\":\"a\"}", "\"v\":1,\"peer\":7,\"v\":2");
        QTest::newRow("peer twice") << chatWith("{\"id\":\"a\"}", "\"v\":1,\"peer\":8,\"peer\":7");
        // The parser keeps one list of a member given twice; reading both
        // would show entries the file's last word left out.
        QTest::newRow("entries twice")
            << QByteArray("{\"v\":1,\"peer\":7,\"entries\":[{\"id\":\"a\"}],\"entries\":[{\"id\":"
                          "\"b\"},{\"id\":\"c\"}]}");
        QTest::newRow("entries twice, the second empty")
            << QByteArray("{\"v\":1,\"peer\":7,\"entries\":[{\"id\":\"a\"}],\"entries\":[]}");
        QTest::newRow("entries twice, the first empty")
            << QByteArray("{\"v\":1,\"peer\":7,\"entries\":[],\"entries\":[{\"id\":\"a\"}]}");
        QTest::newRow("entries twice, around the version")
            << QByteArray("{\"entries\":[{\"id\":\"a\",\"at\":1}],\"v\":1,\"entries\":[{\"id\":"
                          "\"b\"}],\"peer\":7}");
        QTest::newRow("not an object") << QByteArray("[{\"v\":1,\"peer\":7}]");
        QTest::newRow("garbage after the object") << chatWith("{\"id\":\"a\"}") + "x";
        QTest::newRow("a second object") << chatWith("{\"id\":\"a\"}") + "{}";
        // Drops the closing "}]}", so the file ends right after the id's text, inside the entry.
        QTest::newRow("cut off") << chatWith("{\"id\":\"a\"}").chopped(3);
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + chatWith("{\"id\":\"a\"}");
        QTest::newRow("trailing comma") << chatWith("{\"id\":\"a\"},");
        QTest::newRow("empty") << QByteArray();
    }
    void readsAsTheGeneralParser()
    {
        QFETCH(QByteArray, json);
        const std::optional<HistoryJson::ChatContent> expected = generalRead(json, 7);
        const std::optional<HistoryJson::ChatContent> read = HistoryJson::parseChat(json, 7);
        // Must come before the values are used: once both agree, checking expected alone is enough
        // to know that read holds a value too.
        QCOMPARE(read.has_value(), expected.has_value());
        if (!expected)
            return;
        QCOMPARE(read->refused, expected->refused);
        // QCOMPARE leaves the function when it fails, so the loop's at(i) stays within both lists.
        QCOMPARE(read->entries.size(), expected->entries.size());
        for (qsizetype i = 0; i < expected->entries.size(); ++i)
            QCOMPARE(fields(read->entries.at(i)), fields(expected->entries.at(i)));
    }

    // What the history writes, it reads back as it was (a send cut off by
    // an exit reads back failed).
    void chatRoundTrip()
    {
        ChatEntry sending = fullEntry();
        sending.mine = true;
        sending.state = "sending";
        // Cleared so that the "interrupted" expected below can only come from reading the entry
        // back.
        sending.error.clear();
        const QList<ChatEntry> written{fullEntry(), sending};
        const std::optional<HistoryJson::ChatContent> read =
            HistoryJson::parseChat(HistoryJson::chatJson(7, written), 7);
        QVERIFY(read);
        QCOMPARE(read->refused, 0);
        QCOMPARE(read->entries.size(), 2);
        QCOMPARE(fields(read->entries.at(0)), fields(fullEntry()));
        QCOMPARE(read->entries.at(1).state, QString("failed"));
        QCOMPARE(read->entries.at(1).error, QString("interrupted"));
        // The same bytes, asked for as peer 8, must be refused: the peer stored in the file
        // decides.
        QVERIFY(!HistoryJson::parseChat(HistoryJson::chatJson(7, written), 8));
    }

    void indexRoundTrip()
    {
        // Peer 3 is in both maps and peer 9 in one, so a mix-up of the two would show. The pruning
        // mark needs 64 bits, unlike the counts.
        const HistoryJson::Index written{{{3, 2}, {9, 1}}, {{3, 1'800'000'000'000}}};
        const std::optional<HistoryJson::Index> read =
            HistoryJson::parseIndex(HistoryJson::indexJson(written));
        QVERIFY(read);
        QCOMPARE(read->unread, written.unread);
        QCOMPARE(read->prunedUpTo, written.prunedUpTo);
        // Counts and marks that are no whole numbers, or not for a numbered
        // peer, are left out.
        const std::optional<HistoryJson::Index> odd =
            HistoryJson::parseIndex("{\"v\":1,\"unread\":{\"3\":1.5,\"x\":2,\"4\":-1,\"5\":0,\"6\":"
                                    "3},\"pruned\":{\"3\":-5,\"y\":1,\"7\":8}}");
        QVERIFY(odd);
        // Peer 3 drops out for 1.5, "x" for its name, 4 for -1, and 5 because a count of 0 is not
        // kept either; only 6 with 3 remains.
        QCOMPARE(odd->unread, (QHash<int, int>{{6, 3}}));
        QCOMPARE(odd->prunedUpTo, (QHash<int, qint64>{{7, 8}}));
        QVERIFY(!HistoryJson::parseIndex("not json"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included after the class
// because Q_OBJECT is used in this source file, and the generated code needs the full definition.
QTEST_GUILESS_MAIN(HistoryJsonTest)
#include "tst_historyjson.moc"
