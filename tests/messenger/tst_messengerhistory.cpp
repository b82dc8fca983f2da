#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/MessengerConstants.h"
#include "core/StoredCredentials.h"
#include "messenger/MessengerHistory.h"
#include "platform/DataProtection.h"

#include <QSignalSpy>
#include <QTemporaryDir>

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
                            {"at", 1.9}, {"body", "x"},    {"state", "sending"}};
        const ChatEntry cut = ChatEntry::fromJson(sending);
        QCOMPARE(cut.state, QString("failed"));
        QCOMPARE(cut.error, QString("interrupted"));
        QCOMPARE(cut.at, qint64(1));
        QCOMPARE(cut.raw, QString("x")); // raw falls back to body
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
        QTest::newRow("other key: does not open, deleted")
            << "otherKey" << false << QStringList{"new"} << QStringList{"new"};
        QTest::newRow("foreign bytes: deleted")
            << "foreign" << false << QStringList{"new"} << QStringList{"new"};
        QTest::newRow("secret unreadable: kept, old and new entries later")
            << "secret" << true << QStringList{"new"} << QStringList{"old", "new"};
        QTest::newRow("file cannot be opened: kept, old and new entries later")
            << "unopenable" << true << QStringList{"new"} << QStringList{"old", "new"};
        QTest::newRow("garbage inside: set aside")
            << "garbage" << false << QStringList{"new"} << QStringList{"new"};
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
            QCOMPARE(ids(h.chat(5)), firstRead);
            QCOMPARE(QFile::exists(path), fileKept);
            h.flush();
            if (damage == "unopenable") {
                QVERIFY(QDir(path).removeRecursively());
                QVERIFY(QFile::rename(path + ".real", path));
            }
            secret.reset();
            QCOMPARE(ids(h.chat(5)), afterRepair); // read again at this access
        }
        MessengerHistory again;
        again.open(dir.path(), kKey);
        QCOMPARE(ids(again.chat(5)), afterRepair);
        if (damage == "garbage") {
            QVERIFY(log.messages().join('\n').contains("set aside"));
            const QStringList aside =
                QDir(dir.path() + "/chats").entryList({"5.bin.unreadable-*"}, QDir::Files);
            QCOMPARE(aside.size(), 1);
            QVERIFY(!MessengerHistory::hasChatFiles(dir.path() + "/none"));
        }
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
