#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/StoredCredentials.h"
#include "messenger/MessengerConstants.h"
#include "messenger/MessengerHistory.h"
#include "platform/DataProtection.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>

#include <csignal>
#include <sys/resource.h>

namespace {

const QByteArray kKey(32, 'k');
constexpr qint64 kHour = 3600000;
constexpr qint64 kNow = 1'800'000'000'000;

ChatEntry entry(const QString &id, bool mine = false, qint64 at = kNow, qint64 read = 0,
                const QString &kind = QStringLiteral("text"))
{
    ChatEntry e;
    e.id = id;
    e.kind = kind;
    e.mine = mine;
    e.at = at;
    e.read = read;
    e.body = e.raw = QStringLiteral("body ") + id;
    e.state = mine ? QStringLiteral("sent") : QString();
    return e;
}

QStringList ids(const QList<ChatEntry> &list)
{
    QStringList out;
    for (const ChatEntry &e : list)
        out.append(e.id);
    return out;
}

// Messages by id, notices (whose ids are new each time) by their key.
QStringList shown(const QList<ChatEntry> &list)
{
    QStringList out;
    for (const ChatEntry &e : list)
        out.append(e.kind == QLatin1String("notice") ? "notice:" + e.notice : e.id);
    return out;
}

// Makes the protection secret unreadable while it lives (a folder stands in
// its place, which fails to open also for root).
class SecretUnreadable {
public:
    SecretUnreadable()
        : m_path(DataProtection::secretFilePath())
    {
        QFile::remove(m_path + ".saved");
        QFile::rename(m_path, m_path + ".saved");
        QDir().mkpath(m_path);
    }
    ~SecretUnreadable()
    {
        QDir(m_path).removeRecursively();
        QFile::rename(m_path + ".saved", m_path);
    }

private:
    QString m_path;
};

// Files of this process may grow to this size at most while it lives, as on
// a full disk; a write past it fails instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ChatEntry notice(const QString &key, qint64 at)
{
    ChatEntry e;
    e.id = QStringLiteral("n-%1-%2").arg(key).arg(at);
    e.kind = QStringLiteral("notice");
    e.at = at;
    e.notice = key;
    return e;
}

} // namespace

class TestMessengerHistory : public QObject {
    Q_OBJECT

    QString chatFile(const QString &folder, int peer)
    {
        return folder + "/chats/" + QString::number(peer) + ".bin";
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Creates the per-user secret once.
        QVERIFY(!protectForPurpose("x", messengerChatPurpose).isEmpty());
    }

    // The lookup of a message by chat and id: that chat only, also once the
    // chat comes from its file again.
    void findByPeerAndId()
    {
        QTemporaryDir dir;
        MessengerHistory h;
        h.setClock([] { return kNow; });
        h.open(dir.path(), kKey);
        h.append(4, entry("a"));
        h.append(4, entry("b", true));
        h.append(9, entry("a", true));
        const ChatEntry *found = h.find(4, "b");
        QVERIFY(found);
        QVERIFY(found->mine);
        QCOMPARE(found->body, QString("body b"));
        QVERIFY(!h.find(4, "a")->mine);
        QVERIFY(h.find(9, "a")->mine);
        QVERIFY(!h.find(9, "b"));
        QVERIFY(!h.find(5, "a"));
        QVERIFY(h.contains(4, "a"));
        QVERIFY(!h.contains(5, "a"));
        // Found again after a restart, from the file.
        h.close();
        h.open(dir.path(), kKey);
        QVERIFY(h.find(4, "b"));
        QVERIFY(h.find(4, "b")->mine);
    }

    void entryJson()
    {
        ChatEntry e;
        e.id = "m1";
        e.kind = "text";
        e.mine = true;
        e.at = 5;
        e.body = e.raw = "hi";
        e.state = "sent";
        const QJsonObject o = e.toJson();
        QCOMPARE(o.keys(), QStringList({"at", "body", "id", "kind", "mine", "state"}));

        QJsonObject sending{{"id", "a"}, {"kind", "text"}, {"mine", true},
                            {"at", 1.0}, {"body", "x"},    {"state", "sending"}};
        const ChatEntry cut = ChatEntry::fromJson(sending);
        QCOMPARE(cut.state, QString("failed"));
        QCOMPARE(cut.error, QString("interrupted"));
        QCOMPARE(cut.at, qint64(1));
        QCOMPARE(cut.raw, QString("x")); // raw falls back to body
        // One whose post went out without an answer may have arrived.
        QJsonObject unanswered = sending;
        unanswered.insert("error", "unanswered");
        const ChatEntry unknown = ChatEntry::fromJson(unanswered);
        QCOMPARE(unknown.state, QString("failed"));
        QCOMPARE(unknown.error, QString("unconfirmed"));
        // Also one that had waited long for its answer, still being tried.
        QJsonObject stillTrying = sending;
        stillTrying.insert("error", "still_trying");
        QCOMPARE(ChatEntry::fromJson(stillTrying).error, QString("unconfirmed"));
        sending.remove("mine");
        QCOMPARE(ChatEntry::fromJson(sending).state, QString("sending"));
    }

    void roundTripAndCoalescing()
    {
        QTemporaryDir dir;
        {
            MessengerHistory h;
            h.open(dir.path(), kKey);
            h.append(7, entry("a", true));
            QTest::qWait(100);
            h.append(7, entry("b"));
            QVERIFY(!QFile::exists(chatFile(dir.path(), 7)));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(chatFile(dir.path(), 7)), 2000);
            const auto perms = QFile::permissions(chatFile(dir.path(), 7));
            QVERIFY(perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(int(perms & 0x00FF), 0); // nothing for group and others
            h.incrementUnread(7);
            QVERIFY(h.hasLocalHistory());
        } // the destructor flushes the index
        QFile raw(chatFile(dir.path(), 7));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("body a")); // sealed, never plain

        MessengerHistory h;
        QSignalSpy unread(&h, &MessengerHistory::unreadChanged);
        h.open(dir.path(), kKey);
        QCOMPARE(unread.count(), 1);
        QCOMPARE(h.unreadCounts().value(7), 1);
        QCOMPARE(ids(h.chat(7)), QStringList({"a", "b"}));
        QSignalSpy cleared(&h, &MessengerHistory::cleared);
        h.open(dir.path(), kKey); // same folder and key: nothing happens
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(h.chat(7).size(), 2);
    }

    void fullChatDropsOldest()
    {
        QTemporaryDir dir;
        MessengerHistory h;
        h.open(dir.path(), kKey);
        for (int i = 0; i < MessengerHistory::kMaxEntries; ++i)
            h.append(3, entry(QString::number(i)));
        QSignalSpy cleared(&h, &MessengerHistory::cleared);
        QSignalSpy appended(&h, &MessengerHistory::appended);
        h.append(3, entry("new"));
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(appended.count(), 1);
        QCOMPARE(appended.at(0).at(1).toInt(), 1999);
        QCOMPARE(h.chat(3).size(), 2000);
        QCOMPARE(h.chat(3).first().id, QString("1"));
    }

    // Messages go where the server's time puts them (ties by id); an own
    // message moves there once its time comes, passing no own message still
    // on its way. Notices and own messages being sent stay where added.
    void orderByServerTime_data()
    {
        QTest::addColumn<QString>("step"); // "in ID AT" received, "settle ID AT"
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("signal"); // "appended I", "moved F T" or "none"
        // Before each row: a (100), b (200), c (300) received, then own "s"
        // being sent at 400 (this computer's time).
        const QStringList base{"a", "b", "c", "s"};
        QTest::newRow("received after all")
            << "in x 500" << QStringList{"a", "b", "c", "s", "x"} << "appended 4";
        QTest::newRow("received before the own one on its way")
            << "in x 350" << QStringList{"a", "b", "c", "x", "s"} << "appended 3";
        QTest::newRow("received between older ones")
            << "in x 150" << QStringList{"a", "x", "b", "c", "s"} << "appended 1";
        QTest::newRow("same time, the smaller id first")
            << "in 0 200" << QStringList{"a", "0", "b", "c", "s"} << "appended 1";
        QTest::newRow("same time, the larger id after")
            << "in bb 200" << QStringList{"a", "b", "bb", "c", "s"} << "appended 2";
        QTest::newRow("settled earlier moves back")
            << "settle s 250" << QStringList{"a", "b", "s", "c"} << "moved 3 2";
        QTest::newRow("settled in place stays") << "settle s 450" << base << "none";
        QTest::newRow("settled later moves past received ones")
            << "in x 420|settle s 450" << QStringList{"a", "b", "c", "x", "s"} << "moved 3 4";
        QTest::newRow("settled passes no own one on its way")
            << "send t 410|in x 420|settle s 450" << QStringList{"a", "b", "c", "s", "t", "x"}
            << "none";
        QTest::newRow("received passes no notice")
            << "notice n 500|in x 150" << QStringList{"a", "b", "c", "s", "n", "x"} << "appended 5";
        QTest::newRow("settled earlier passes no notice")
            << "notice n 350|send t 360|settle t 250" << QStringList{"a", "b", "c", "s", "n", "t"}
            << "none";
        // Sent again long after it failed: below the notice and the
        // messages that came meanwhile.
        QTest::newRow("settled later passes an earlier notice")
            << "notice n 450|in x 500|in y 600|settle s 700"
            << QStringList{"a", "b", "c", "n", "x", "y", "s"} << "moved 3 6";
        QTest::newRow("settled later stays above a later notice")
            << "notice n 450|in x 500|notice m 800|settle s 700"
            << QStringList{"a", "b", "c", "n", "x", "s", "m"} << "moved 3 5";
    }
    void orderByServerTime()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, order);
        QFETCH(QString, signal);
        QTemporaryDir dir;
        MessengerHistory h;
        h.open(dir.path(), kKey);
        for (const auto &[id, at] : {std::pair{"a", 100}, {"b", 200}, {"c", 300}})
            h.insertByTime(6, entry(id, false, at));
        ChatEntry sending = entry("s", true, 400);
        sending.state = "sending";
        h.append(6, sending);
        QSignalSpy appended(&h, &MessengerHistory::appended);
        QSignalSpy moved(&h, &MessengerHistory::moved);
        for (const QString &part : step.split('|')) {
            const QStringList words = part.split(' ');
            const qint64 at = words[2].toLongLong();
            appended.clear();
            moved.clear();
            if (words[0] == "in") {
                h.insertByTime(6, entry(words[1], false, at));
            } else if (words[0] == "notice") {
                h.append(6, entry(words[1], false, at, 0, "notice"));
            } else if (words[0] == "send") {
                ChatEntry e = entry(words[1], true, at);
                e.state = "sending";
                h.append(6, e);
            } else {
                h.update(6, words[1], [at](ChatEntry &e) {
                    e.at = at;
                    e.state = "sent";
                });
                h.placeByTime(6, words[1]);
            }
        }
        QCOMPARE(ids(h.chat(6)), order);
        QString seen = "none";
        if (!moved.isEmpty())
            seen = QString("moved %1 %2").arg(moved[0][1].toInt()).arg(moved[0][2].toInt());
        else if (!appended.isEmpty() && step.section('|', -1).startsWith("in"))
            seen = QString("appended %1").arg(appended[0][1].toInt());
        QCOMPARE(seen, signal);
        // The order is what the file keeps.
        h.close();
        h.open(dir.path(), kKey);
        QCOMPARE(ids(h.chat(6)), order);
    }

    void unreadCounts()
    {
        QTemporaryDir dir;
        MessengerHistory closed;
        QSignalSpy none(&closed, &MessengerHistory::unreadChanged);
        closed.incrementUnread(4);
        QCOMPARE(none.count(), 0);
        QVERIFY(closed.unreadCounts().isEmpty());

        MessengerHistory h;
        h.setClock([] { return kNow; });
        h.open(dir.path(), kKey);
        h.append(4, entry("x"));
        QSignalSpy unread(&h, &MessengerHistory::unreadChanged);
        h.markRead(4); // no count: entries read, no signal
        QCOMPARE(unread.count(), 0);
        QCOMPARE(h.chat(4).first().read, kNow);
        h.incrementUnread(4);
        h.incrementUnread(4);
        QCOMPARE(h.unreadCounts().value(4), 2);
        h.markRead(4);
        QCOMPARE(unread.count(), 3);
        QVERIFY(!h.unreadCounts().contains(4));
    }

    void prune()
    {
        QTemporaryDir dir;
        qint64 now = kNow;
        MessengerHistory h;
        h.setClock([&] { return now; });
        h.open(dir.path(), kKey);
        h.append(1, entry("own49", true, kNow - 49 * kHour));
        h.append(1, entry("readRecently", false, kNow - 100 * kHour, kNow - 47 * kHour));
        h.append(1, entry("unreadOld", false, kNow - 500 * kHour));
        h.append(1, entry("notice49", false, kNow - 49 * kHour, 0, "notice"));
        h.append(1, entry("readOld", false, kNow - 60 * kHour, kNow - 49 * kHour));
        h.append(2, entry("gone", true, kNow - 50 * kHour));
        h.flush();
        QVERIFY(QFile::exists(chatFile(dir.path(), 2)));
        QSignalSpy cleared(&h, &MessengerHistory::cleared);
        QCOMPARE(h.prune(48 * kHour), 4);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(ids(h.chat(1)), QStringList({"readRecently", "unreadOld"}));
        QVERIFY(!QFile::exists(chatFile(dir.path(), 2)));
        QCOMPARE(h.prune(0), 0);
    }

    void legacyFileIsRewrittenSealed()
    {
        QTemporaryDir dir;
        const QJsonObject legacy{
            {"v", 1}, {"peer", 9}, {"entries", QJsonArray{entry("old").toJson()}}};
        QDir().mkpath(dir.path() + "/chats");
        QFile f(chatFile(dir.path(), 9));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(protectForPurpose(QJsonDocument(legacy).toJson(QJsonDocument::Compact),
                                  messengerChatPurpose));
        f.close();

        MessengerHistory h;
        h.setClock([] { return kNow; });
        h.open(dir.path(), kKey);
        QCOMPARE(h.chat(9).first().read, kNow);
        h.flush();
        bool legacyFlag = true;
        const QByteArray json =
            MessengerHistory::readFile(chatFile(dir.path(), 9), kKey, &legacyFlag);
        QVERIFY(!legacyFlag);
        QVERIFY(json.contains("\"old\""));
    }

    // What happens to files that do not read as expected. Nothing that might
    // still open later is ever lost.
    void dataLoss_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<QStringList>("firstRead");
        QTest::addColumn<QStringList>("afterRepair");
        // A chat whose file was set aside says that older messages could not
        // be opened.
        const QStringList setAside{"notice:history_unreadable", "new"};
        QTest::newRow("other key: does not open, set aside")
            << "otherKey" << false << setAside << setAside;
        QTest::newRow("foreign bytes: set aside") << "foreign" << false << setAside << setAside;
        QTest::newRow("secret unreadable: kept, old and new entries later")
            << "secret" << true << QStringList{"new"} << QStringList{"old", "new"};
        QTest::newRow("file cannot be opened: kept, old and new entries later")
            << "unopenable" << true << QStringList{"new"} << QStringList{"old", "new"};
        QTest::newRow("garbage inside: set aside") << "garbage" << false << setAside << setAside;
    }
    void dataLoss()
    {
        QFETCH(QString, damage);
        QFETCH(bool, fileKept);
        QFETCH(QStringList, firstRead);
        QFETCH(QStringList, afterRepair);
        QTemporaryDir dir;
        const QString path = chatFile(dir.path(), 5);
        {
            MessengerHistory h;
            h.open(dir.path(), damage == "otherKey" ? QByteArray(32, 'o') : kKey);
            h.append(5, entry("old"));
        }
        if (damage == "foreign") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(200, 'z'));
        } else if (damage == "garbage") {
            QVERIFY(MessengerHistory::writeFile(path, "not json at all", kKey));
        }
        LogCapture log;
        {
            std::unique_ptr<SecretUnreadable> secret;
            if (damage == "secret")
                secret = std::make_unique<SecretUnreadable>();
            if (damage == "unopenable") {
                QVERIFY(QFile::rename(path, path + ".real"));
                QVERIFY(QDir().mkpath(path));
            }
            MessengerHistory h;
            h.open(dir.path(), kKey);
            h.append(5, entry("new"));
            QCOMPARE(shown(h.chat(5)), firstRead);
            QCOMPARE(QFile::exists(path), fileKept);
            h.flush();
            if (damage == "unopenable") {
                QVERIFY(QDir(path).removeRecursively());
                QVERIFY(QFile::rename(path + ".real", path));
            }
            secret.reset();
            QCOMPARE(shown(h.chat(5)), afterRepair); // read again at this access
        }
        MessengerHistory again;
        again.open(dir.path(), kKey);
        QCOMPARE(shown(again.chat(5)), afterRepair);
        if (!fileKept) {
            // Never deleted: kept under a name that is no chat file.
            QVERIFY(log.messages().join('\n').contains("set aside"));
            const QStringList aside =
                QDir(dir.path() + "/chats").entryList({"5.bin.unreadable-*"}, QDir::Files);
            QCOMPARE(aside.size(), 1);
            QVERIFY(!MessengerHistory::hasChatFiles(dir.path() + "/none"));
        }
    }

    // The server handed out a new history key: the pruning that follows the
    // opening reads every chat, sets each file aside and leaves one notice
    // in each chat, which stays there and is not repeated.
    void newHistoryKeySaysSoInEveryChat()
    {
        QTemporaryDir dir;
        {
            MessengerHistory h;
            h.setClock([] { return kNow; });
            h.open(dir.path(), QByteArray(32, 'o'));
            h.append(5, entry("five", false, kNow, kNow));
            h.append(6, entry("six", true));
        }
        MessengerHistory h;
        h.setClock([] { return kNow + 1000; });
        h.open(dir.path(), kKey);
        QCOMPARE(h.prune(48 * kHour), 0);
        for (int peer : {5, 6}) {
            QCOMPARE(shown(*h.cached(peer)), QStringList{"notice:history_unreadable"});
            QCOMPARE(h.cached(peer)->first().at, kNow + 1000);
        }
        h.flush();
        QVERIFY(MessengerHistory::hasChatFiles(dir.path()));
        QCOMPARE(QDir(dir.path() + "/chats").entryList({"*.unreadable-*"}, QDir::Files).size(), 2);
        h.append(5, entry("after"));
        h.close();

        MessengerHistory again;
        again.open(dir.path(), kKey);
        QCOMPARE(again.prune(48 * kHour), 0);
        QCOMPARE(shown(again.chat(5)), (QStringList{"notice:history_unreadable", "after"}));
        QCOMPARE(shown(again.chat(6)), QStringList{"notice:history_unreadable"});
    }

    // A write cut short (a full disk, a size limit) is never committed: the
    // old file stays, the failure is logged and reported, and the next
    // flush writes the chat.
    void shortWriteIsNeverCommitted()
    {
        QTemporaryDir dir;
        const QString path = chatFile(dir.path(), 5);
        MessengerHistory h;
        h.open(dir.path(), kKey);
        h.append(5, entry("old"));
        h.flush();
        const QByteArray before = contentOf(path);
        QVERIFY(!before.isEmpty());
        for (int i = 0; i < 50; ++i)
            h.append(5, entry(QString("more %1").arg(i)));
        LogCapture log;
        QSet<int> unsaved;
        bool done = false;
        {
            FileSizeLimit limit(before.size());
            h.flushAsync([&](const QSet<int> &u) {
                unsaved = u;
                done = true;
            });
            QTRY_VERIFY(done);
        }
        QCOMPARE(unsaved, QSet<int>{5});
        QCOMPARE(contentOf(path), before);
        // The line names the reason.
        QVERIFY2(log.contains("Messenger: could not save the chat history: " + path + ": " +
                              qt_error_string(EFBIG)),
                 qPrintable(log.messages().join('\n')));
        QCOMPARE(QDir(dir.path() + "/chats").entryList(QDir::Files | QDir::Hidden),
                 QStringList{"5.bin"});

        done = false;
        h.flushAsync([&](const QSet<int> &u) {
            unsaved = u;
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(unsaved.isEmpty());
        MessengerHistory again;
        again.open(dir.path(), kKey);
        QCOMPARE(again.chat(5).size(), 51);
    }

    // The answer of a background flush comes once the file is on disk, in
    // the order of the flushes; the thread that asked went on meanwhile.
    void storedWhenTheAnswerComes()
    {
        QTemporaryDir dir;
        MessengerHistory h;
        h.open(dir.path(), kKey);
        QStringList seen;
        for (int i = 0; i < 5; ++i) {
            h.append(3, entry(QString("m%1").arg(i)));
            h.flushAsync([&, i](const QSet<int> &unsaved) {
                QVERIFY(unsaved.isEmpty());
                bool legacy = false;
                const QByteArray json =
                    MessengerHistory::readFile(chatFile(dir.path(), 3), kKey, &legacy);
                QVERIFY(json.contains(QString("\"m%1\"").arg(i).toUtf8()));
                seen.append(QString::number(i));
            });
        }
        QTRY_COMPARE(seen, QStringList({"0", "1", "2", "3", "4"}));
    }

    // Times in a chat file that are not whole numbers from 0 to 2^53 refuse
    // the entry; the others load.
    void entryTimesInRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<qint64>("stored");
        for (const QString key : {"at", "read", "ts"}) {
            const QByteArray k = key.toUtf8();
            QTest::addRow("%s missing", k.constData())
                << key << QJsonValue(QJsonValue::Undefined) << true << qint64(0);
            QTest::addRow("%s whole", k.constData())
                << key << QJsonValue(1700000000123.0) << true << qint64(1700000000123);
            QTest::addRow("%s 2^53", k.constData())
                << key << QJsonValue(9007199254740992.0) << true << qint64(9007199254740992);
            QTest::addRow("%s above 2^53", k.constData())
                << key << QJsonValue(18014398509481984.0) << false << qint64(0);
            QTest::addRow("%s 1e300", k.constData())
                << key << QJsonValue(1e300) << false << qint64(0);
            QTest::addRow("%s -1e300", k.constData())
                << key << QJsonValue(-1e300) << false << qint64(0);
            QTest::addRow("%s negative", k.constData())
                << key << QJsonValue(-1) << false << qint64(0);
            QTest::addRow("%s fraction", k.constData())
                << key << QJsonValue(2.5) << false << qint64(0);
            QTest::addRow("%s text", k.constData())
                << key << QJsonValue("12") << false << qint64(0);
            QTest::addRow("%s null", k.constData())
                << key << QJsonValue(QJsonValue::Null) << false << qint64(0);
        }
    }
    void entryTimesInRange()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, kept);
        QFETCH(qint64, stored);
        QJsonObject odd = entry("odd").toJson();
        if (value.isUndefined())
            odd.remove(key);
        else
            odd.insert(key, value);
        bool ok = false;
        const ChatEntry e = ChatEntry::fromJson(odd, &ok);
        QCOMPARE(ok, kept);
        if (kept) {
            const qint64 read = key == "at" ? e.at : key == "read" ? e.read : e.ts;
            QCOMPARE(read, stored);
        }
        QTemporaryDir dir;
        const QJsonObject file{
            {"v", 1},
            {"peer", 4},
            {"entries", QJsonArray{entry("before").toJson(), odd, entry("after").toJson()}}};
        QVERIFY(MessengerHistory::writeFile(
            chatFile(dir.path(), 4), QJsonDocument(file).toJson(QJsonDocument::Compact), kKey));
        MessengerHistory h;
        h.open(dir.path(), kKey);
        QCOMPARE(ids(h.chat(4)),
                 kept ? QStringList({"before", "odd", "after"}) : QStringList({"before", "after"}));
    }

    // However many notices come, they never push a message out: between
    // two messages there is one notice per kind, at its latest time, and a
    // full chat makes room by dropping notices, never messages.
    void noticeFlood_data()
    {
        QTest::addColumn<int>("messagesFirst");
        QTest::addColumn<int>("messageEvery");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("maxNotices");
        const QStringList all{"undecryptable", "invalid", "new_device", "own_device"};
        QTest::newRow("one kind") << 10 << 0 << QStringList{"undecryptable"} << 1;
        QTest::newRow("four kinds in turn") << 10 << 0 << all << 4;
        QTest::newRow("messages in between") << 0 << 1000 << all << 4 * 11;
        QTest::newRow("a full chat of messages") << MessengerHistory::kMaxEntries << 0 << all << 0;
        QTest::newRow("nearly full") << MessengerHistory::kMaxEntries - 2 << 0 << all << 2;
    }
    void noticeFlood()
    {
        QFETCH(int, messagesFirst);
        QFETCH(int, messageEvery);
        QFETCH(QStringList, kinds);
        QFETCH(int, maxNotices);
        QTemporaryDir dir;
        MessengerHistory h;
        h.open(dir.path(), kKey);
        QStringList messages;
        const auto message = [&] {
            const QString id = QString("msg%1").arg(messages.size());
            h.append(2, entry(id));
            messages.append(id);
        };
        for (int i = 0; i < messagesFirst; ++i)
            message();
        qint64 at = kNow;
        for (int i = 0; i < 10000; ++i) {
            if (messageEvery > 0 && i % messageEvery == 0)
                message();
            h.appendNotice(2, notice(kinds.at(i % kinds.size()), ++at));
        }
        const QList<ChatEntry> &chat = h.chat(2);
        QStringList kept;
        int notices = 0;
        for (const ChatEntry &e : chat) {
            if (e.kind == "text")
                kept.append(e.id);
            else
                ++notices;
        }
        QCOMPARE(kept, messages);
        QVERIFY2(notices <= maxNotices, qPrintable(QString::number(notices)));
        QVERIFY(chat.size() <= MessengerHistory::kMaxEntries);
        // The last notice of each kind carries the latest time.
        if (maxNotices > 0)
            QCOMPARE(chat.last().at, at);
    }

    // The newest sender time that pruning removed from a chat is kept in
    // the index and outlives the history being closed.
    void pruneMarkOutlivesTheRun()
    {
        QTemporaryDir dir;
        {
            MessengerHistory h;
            h.setClock([] { return kNow; });
            h.open(dir.path(), kKey);
            ChatEntry old = entry("old", false, kNow - 100 * kHour, kNow - 50 * kHour);
            old.ts = kNow - 101 * kHour;
            h.append(6, old);
            h.append(6, entry("unread", false, kNow - 200 * kHour));
            h.flush();
            QCOMPARE(h.prunedUpTo(6), qint64(0));
            QCOMPARE(h.prune(48 * kHour), 1);
            QCOMPARE(h.prunedUpTo(6), kNow - 101 * kHour);
        }
        MessengerHistory h;
        h.open(dir.path(), kKey);
        QCOMPARE(h.prunedUpTo(6), kNow - 101 * kHour);
        QCOMPARE(h.prunedUpTo(7), qint64(0));
        // The marks are no counts: only the message kept unread counts.
        QCOMPARE(h.unreadCounts(), (QHash<int, int>{{6, 1}}));
    }

    // A receipt kept for a message that is not here yet outlives the
    // history being closed, is taken once, and the oldest go beyond the
    // bound. One that came while the history was closed applies to its
    // message when the history opens.
    void deliveredMarksAreKeptBounded()
    {
        QTemporaryDir dir;
        {
            MessengerHistory h;
            h.open(dir.path(), kKey);
            for (int i = 0; i < MessengerHistory::kMaxDeliveredMarks + 2; ++i)
                h.keepDeliveredMark(4, QString("m-%1").arg(i));
            h.keepDeliveredMark(4, "m-10"); // once
            h.keepDeliveredMark(0, "no peer");
            h.keepDeliveredMark(4, QString(200, 'x'));
            QCOMPARE(h.deliveredMarkCount(), MessengerHistory::kMaxDeliveredMarks);
            h.append(5, entry("mine", true));
        }
        MessengerHistory h;
        // Came before the history opened, for a message that is here.
        h.keepDeliveredMark(5, "mine");
        h.open(dir.path(), kKey);
        QCOMPARE(h.find(5, "mine")->state, QString("delivered"));
        QCOMPARE(h.deliveredMarkCount(), MessengerHistory::kMaxDeliveredMarks);
        QVERIFY(!h.takeDeliveredMark(4, "m-0"));
        QVERIFY(!h.takeDeliveredMark(4, "m-1"));
        QVERIFY(h.takeDeliveredMark(4, "m-2"));
        QVERIFY(!h.takeDeliveredMark(4, "m-2"));
        QVERIFY(!h.takeDeliveredMark(5, "m-3"));
        h.flush();
        h.close();
        h.open(dir.path(), kKey);
        QCOMPARE(h.deliveredMarkCount(), MessengerHistory::kMaxDeliveredMarks - 1);
        QVERIFY(
            h.takeDeliveredMark(4, QString("m-%1").arg(MessengerHistory::kMaxDeliveredMarks + 1)));
    }

    // The chat file is written before the unread counts: a launcher ended
    // between the two left a message without its count. The count comes
    // from what is stored, and never goes below the stored one.
    void unreadCountFromTheStoredChat()
    {
        QTemporaryDir dir;
        {
            MessengerHistory h;
            h.open(dir.path(), kKey);
            h.append(3, entry("read", false, kNow, kNow));
            h.append(3, entry("a"));
            h.incrementUnread(3);
            h.append(3, entry("mine", true));
            h.append(4, entry("b"));
            h.incrementUnread(4);
            h.incrementUnread(4); // one that fell out of a full chat
            h.flush();
            // Its count does not reach the disk.
            h.append(3, entry("c"));
        }
        MessengerHistory h;
        QSignalSpy unread(&h, &MessengerHistory::unreadChanged);
        h.open(dir.path(), kKey);
        QCOMPARE(h.unreadCounts().value(3), 2);
        QCOMPARE(h.unreadCounts().value(4), 2);
        h.flush();
        h.close();
        h.open(dir.path(), kKey);
        QCOMPARE(h.unreadCounts().value(3), 2);
    }

    void unreadableIndexKeepsCounts()
    {
        QTemporaryDir dir;
        {
            MessengerHistory h;
            h.open(dir.path(), kKey);
            h.incrementUnread(8);
        }
        {
            SecretUnreadable secret;
            MessengerHistory h;
            h.open(dir.path(), kKey);
            QVERIFY(h.unreadCounts().isEmpty());
            h.incrementUnread(8);
            h.flush(); // cannot read the stored counts: does not write over them
        }
        MessengerHistory h;
        h.open(dir.path(), kKey);
        QCOMPARE(h.unreadCounts().value(8), 1);
    }

    void chatFilesOnly()
    {
        QTemporaryDir dir;
        QVERIFY(!MessengerHistory::hasChatFiles(dir.path()));
        MessengerHistory h;
        QSignalSpy files(&h, &MessengerHistory::chatFilesChanged);
        h.open(dir.path(), kKey);
        h.incrementUnread(3);
        h.flush();
        QVERIFY(!MessengerHistory::hasChatFiles(dir.path())); // the index alone
        QCOMPARE(files.count(), 0);
        h.append(3, entry("a"));
        h.flush();
        QVERIFY(MessengerHistory::hasChatFiles(dir.path()));
        QCOMPARE(files.count(), 1);
        h.append(3, entry("b"));
        h.flush();
        QCOMPARE(files.count(), 1);
    }
};

QUARNS_TEST_MAIN(TestMessengerHistory)
#include "tst_messengerhistory.moc"
