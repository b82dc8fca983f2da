#include "CuttingRelay.h"
#include "LineProcess.h"
#include "TestEnvironment.h"

#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "devserver/DevWebSocketHub.h"
#include "devserver/MessengerArea.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>

namespace {

// One messenger_driver process with its own home folder.
class Driver : public LineProcess {
public:
    using LineProcess::LineProcess;
    ~Driver() { stop(); }

    bool start()
    {
        return LineProcess::start(
                   TestEnvironment::builtProgram("tests/messenger/messenger_driver")) &&
               !waitFor("started").isEmpty();
    }
    void stop()
    {
        if (!running())
            return;
        command("quit");
        if (!waitForExit(10000))
            end();
    }
    // Signs in and waits until the chat device is set up.
    bool signIn(const QString &email, const QString &password)
    {
        command("login " + email + " " + password);
        return !waitFor("ready", {{"ready", true}}).isEmpty();
    }
    // The entries of the chat with that peer whose body is the text.
    int countInChat(int peer, const QString &body)
    {
        command(QString("open %1").arg(peer));
        waitFor("opened");
        int count = 0;
        for (const QJsonValue &v : state().value("entries").toArray())
            count += v.toObject().value("body").toString() == body ? 1 : 0;
        return count;
    }
    QJsonObject state()
    {
        command("state");
        return waitFor("state");
    }
};

bool anyFileContains(const QString &folder, const QByteArray &text)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

// Ava and Ben, friends who both confirmed their age, so they may chat.
static std::pair<int, int> addChatFriends(DevServer &server, const QString &domain)
{
    const int ava = server.accounts().addUser("ava@" + domain, "pw-ava-1234", "Ava").id;
    const int ben = server.accounts().addUser("ben@" + domain, "pw-ben-1234", "Ben").id;
    server.area<CommunityArea>()->addFriendship(ava, ben, true);
    server.area<MessengerArea>()->setAgeConfirmed(ava, true);
    server.area<MessengerArea>()->setAgeConfirmed(ben, true);
    return {ava, ben};
}

// Ben's computer has its chat device, but his launcher is closed; Ava's
// launcher (not started yet) signs in and opens his chat.
static bool benAwayAvaInHisChat(DevServer &server, const QString &domain, const QString &benHome,
                                Driver &ava, int ben)
{
    {
        Driver b(benHome, server);
        if (!b.start() || !b.signIn("ben@" + domain, "pw-ben-1234"))
            return false;
    }
    if (!ava.start() || !ava.signIn("ava@" + domain, "pw-ava-1234"))
        return false;
    ava.command(QString("open %1").arg(ben));
    return !ava.waitFor("opened").isEmpty();
}

// Two launchers' messengers as separate processes against one devserver:
// encrypted messages both ways with their delivery states, unread counts,
// the history across a restart and its removal at sign-out.
class TestMessengerEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(TestEnvironment::builtProgram("tests/messenger/messenger_driver")),
                 "messenger_driver is built with this test");
    }

    // Ava chats with Ben on two computers, B and C. With B open on the
    // chat, she removes B's chat device in C's settings.
    void deviceRemovedFromAnotherComputer()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "e2e.test");

        QTemporaryDir homes;
        Driver friendPc(homes.filePath("ben"), server);
        Driver b(homes.filePath("ava-b"), server);
        Driver c(homes.filePath("ava-c"), server);
        for (Driver *d : {&friendPc, &b, &c})
            QVERIFY(d->start());
        friendPc.command("login ben@e2e.test pw-ben-1234");
        b.command("login ava@e2e.test pw-ava-1234");
        QVERIFY(!b.waitFor("ready", {{"ready", true}}).isEmpty());
        c.command("login ava@e2e.test pw-ava-1234");
        for (Driver *d : {&friendPc, &c})
            QVERIFY(!d->waitFor("ready", {{"ready", true}}).isEmpty());
        friendPc.command(QString("open %1").arg(ava));
        b.command(QString("open %1").arg(ben));
        c.command(QString("open %1").arg(ben));
        for (Driver *d : {&friendPc, &b, &c})
            QVERIFY(!d->waitFor("opened").isEmpty());

        friendPc.command("send before the removal");
        QVERIFY(!b.waitFor("arrived", {{"peer", ben}}).isEmpty());
        QVERIFY(!c.waitFor("arrived", {{"peer", ben}}).isEmpty());
        QVERIFY(!friendPc.waitFor("entry", {{"mine", true}, {"state", "delivered"}}).isEmpty());

        const QString removed = b.state().value("device").toString();
        QVERIFY(!removed.isEmpty());
        c.command("devices");
        QCOMPARE(c.waitFor("devices").value("devices").toArray().size(), 2);
        c.command("remove " + removed);
        QVERIFY(!c.waitFor("removed", {{"ok", true}}).isEmpty());

        // B tells its user in the chat and stops; the history stays there
        // until the launcher starts again, as the confirmation promised.
        QVERIFY(!b.waitFor("entry", {{"notice", "device_removed"}}).isEmpty());
        QJsonObject bs = b.state();
        QVERIFY(!bs.value("ready").toBool());
        QCOMPARE(bs.value("device").toString(), removed);
        const auto bodies = [](const QJsonObject &state) {
            QStringList list;
            for (const QJsonValue &v : state.value("entries").toArray())
                list.append(v.toObject().value("body").toString());
            return list;
        };
        QVERIFY(bodies(bs).contains("before the removal"));

        // Ben writes right after: C, a current device of Ava's, has it, so
        // it shows delivered; B no longer gets anything.
        friendPc.command("send right after the removal");
        const QString rightAfter = friendPc.waitFor("entry", {{"mine", true}, {"state", "sending"}})
                                       .value("id")
                                       .toString();
        QVERIFY(!c.waitFor("arrived", {{"peer", ben}}).isEmpty());
        QVERIFY(!friendPc.waitFor("entry", {{"id", rightAfter}, {"state", "delivered"}}).isEmpty());
        QVERIFY(!bodies(b.state()).contains("right after the removal"));

        // C is closed: Ben's next message waits on the server, sent but not
        // delivered.
        c.stop();
        friendPc.command("send while Ava is away");
        const QString away =
            friendPc.waitFor("entry", {{"mine", true}, {"state", "sent"}}).value("id").toString();
        QVERIFY(!away.isEmpty());

        // B starts again: its old history goes, it becomes a new chat device,
        // and the message no device of Ava's has confirmed goes again to her
        // devices as they are now, so B gets it.
        b.stop();
        Driver b2(b.home(), server);
        QVERIFY(b2.start());
        b2.command("login ava@e2e.test pw-ava-1234");
        QVERIFY(!b2.waitFor("ready", {{"ready", true}}).isEmpty());
        QVERIFY(!b2.waitFor("arrived", {{"peer", ben}}).isEmpty());
        QVERIFY(!friendPc.waitFor("entry", {{"id", away}, {"state", "delivered"}}).isEmpty());
        b2.command(QString("open %1").arg(ben));
        bs = b2.state();
        QVERIFY(bs.value("device").toString() != removed);
        // The chat says why its earlier messages are gone.
        const QJsonArray entries = bs.value("entries").toArray();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toObject().value("notice").toString(), QString("history_deleted"));
        QCOMPARE(entries.at(1).toObject().value("body").toString(), QString("while Ava is away"));
    }

    // Ava writes while Ben is away. Ben signs in on a new computer, of
    // which Ava's launcher hears nothing (her channel is down), and Ava
    // writes again, hours or days later by the server's clock: the server
    // refuses that message for lack of a copy for the new computer, and both
    // go out again, the first one first. On Ben's new computer the first
    // keeps the time the server gave it first while that lies at most three
    // days back (else it shows at the time of its new copy), and both stand
    // in the order Ava wrote them, as on her side.
    void resentMessageKeepsItsTimeOnANewDevice_data()
    {
        constexpr qint64 hour = 3600LL * 1000;
        QTest::addColumn<qint64>("later");
        QTest::addColumn<bool>("keepsFirstTime");
        QTest::newRow("six hours later") << 6 * hour << true;
        QTest::newRow("two days later") << 48 * hour << true;
        QTest::newRow("four days later") << 96 * hour << false;
    }
    void resentMessageKeepsItsTimeOnANewDevice()
    {
        QFETCH(qint64, later);
        QFETCH(bool, keepsFirstTime);
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        qint64 clockAhead = 0;
        server.area<MessengerArea>()->setClock(
            [&clockAhead] { return QDateTime::currentMSecsSinceEpoch() + clockAhead; });
        const auto [ava, ben] = addChatFriends(server, "again.test");
        QTemporaryDir homes;
        {
            Driver away(homes.filePath("ben-first"), server);
            QVERIFY(away.start());
            QVERIFY(away.signIn("ben@again.test", "pw-ben-1234"));
        }
        Driver a(homes.filePath("ava"), server);
        QVERIFY(a.start());
        QVERIFY(a.signIn("ava@again.test", "pw-ava-1234"));
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        a.command("send P1 first");
        const QJsonObject p1 = a.waitFor("entry", {{"body", "P1 first"}, {"state", "sent"}});
        QVERIFY(!p1.isEmpty());
        const QString p1Id = p1.value("id").toString();
        const qint64 p1At = qint64(p1.value("at").toDouble());

        // Ava's network goes: her launcher hears nothing of Ben's new
        // computer.
        server.hub().setRefuseConnections(true);
        server.hub().dropUser(ava);
        QTRY_VERIFY(!server.hub().isOnline(ava));
        Driver b(homes.filePath("ben-new"), server);
        QVERIFY(b.start());
        QVERIFY(b.signIn("ben@again.test", "pw-ben-1234"));
        b.command(QString("open %1").arg(ava));
        QVERIFY(!b.waitFor("opened").isEmpty());

        clockAhead = later;
        a.command("send P2 second");
        const QString p2Id = a.waitFor("entry", {{"body", "P2 second"}}).value("id").toString();
        QVERIFY(!p2Id.isEmpty());
        const auto texts = [](const QJsonObject &state) {
            QList<QJsonObject> list;
            for (const QJsonValue &v : state.value("entries").toArray()) {
                if (v.toObject().value("kind").toString() == "text")
                    list.append(v.toObject());
            }
            return list;
        };
        // Nobody's channel is up: Ava hears of no receipt, so both end
        // "sent", and Ben's computer fetches when told.
        const auto sent = [&] {
            const QList<QJsonObject> list = texts(a.state());
            return std::all_of(list.cbegin(), list.cend(), [](const QJsonObject &e) {
                return e.value("state").toString() == "sent";
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(sent(), 30000);
        b.command("fetch");
        QTRY_VERIFY_WITH_TIMEOUT(texts(b.state()).size() == 2, 30000);
        QStringList posted;
        for (const DevRequest &r : server.requestsTo("POST", "/api/messenger/send"))
            posted.append(r.json.value("message_id").toString());
        QVERIFY2(posted.lastIndexOf(p1Id) < posted.lastIndexOf(p2Id), qPrintable(posted.join(' ')));

        const QList<QJsonObject> onAva = texts(a.state());
        QCOMPARE(onAva.size(), 2);
        QCOMPARE(onAva.at(0).value("id").toString(), p1Id);
        QCOMPARE(qint64(onAva.at(0).value("at").toDouble()), p1At);
        QCOMPARE(onAva.at(1).value("id").toString(), p2Id);
        const qint64 p2At = qint64(onAva.at(1).value("at").toDouble());
        QVERIFY(p2At >= p1At + later);
        const QList<QJsonObject> onBen = texts(b.state());
        QCOMPARE(onBen.at(0).value("body").toString(), QString("P1 first"));
        const qint64 p1OnBen = qint64(onBen.at(0).value("at").toDouble());
        if (keepsFirstTime) {
            QCOMPARE(p1OnBen, p1At);
        } else {
            QVERIFY(p1OnBen >= p1At + later);
            QVERIFY(p1OnBen <= p2At);
        }
        QCOMPARE(onBen.at(1).value("body").toString(), QString("P2 second"));
        QCOMPARE(qint64(onBen.at(1).value("at").toDouble()), p2At);
    }

    void twoDevicesChat()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "e2e.test");

        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), server);
        Driver b(homes.filePath("ben"), server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        a.command("login ava@e2e.test pw-ava-1234");
        b.command("login ben@e2e.test pw-ben-1234");
        QVERIFY(!a.waitFor("ready", {{"ready", true}}).isEmpty());
        QVERIFY(!b.waitFor("ready", {{"ready", true}}).isEmpty());

        // Ava writes; she sees "sending", "sent" and then "delivered".
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        a.command("send hello Ben, see quarns.net and other.xyz");
        const QJsonObject sending = a.waitFor("entry", {{"state", "sending"}});
        QVERIFY(!sending.isEmpty());
        QVERIFY(!a.waitFor("send", {{"ok", true}}).isEmpty());
        const QString id = sending.value("id").toString();
        QVERIFY(!a.waitFor("entry", {{"id", id}, {"state", "sent"}}).isEmpty());
        QVERIFY(!a.waitFor("entry", {{"id", id}, {"state", "delivered"}}).isEmpty());

        // Ben gets it with one unread and answers.
        QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        QJsonObject bs = b.state();
        QCOMPARE(bs.value("unreadTotal").toInt(), 1);
        b.command(QString("open %1").arg(ava));
        bs = b.state();
        const QJsonArray before = bs.value("entries").toArray();
        QCOMPARE(before.size(), 1);
        QCOMPARE(before[0].toObject().value("body").toString(),
                 QString("hello Ben, see quarns.net and [link]"));
        b.command("markread");
        b.command("send hi Ava");
        QVERIFY(!a.waitFor("arrived", {{"peer", ben}}).isEmpty());
        QVERIFY(!b.waitFor("entry", {{"mine", true}, {"state", "delivered"}}).isEmpty());
        const QJsonArray benChat = b.state().value("entries").toArray();
        QCOMPARE(benChat.size(), 2);
        QVERIFY(b.state().value("hasLocalHistory").toBool());

        // Ben restarts: the chat is unchanged, and no file holds the text.
        const QString folder = b.state().value("folder").toString();
        b.stop();
        QVERIFY(QDir(folder).exists());
        QVERIFY(!anyFileContains(b.home(), "hello Ben"));
        QVERIFY(!anyFileContains(b.home(), "hi Ava"));
        Driver b2(b.home(), server);
        QVERIFY(b2.start());
        b2.command("login ben@e2e.test pw-ben-1234");
        QVERIFY(!b2.waitFor("ready", {{"ready", true}}).isEmpty());
        b2.command(QString("open %1").arg(ava));
        const QJsonObject after = b2.state();
        QCOMPARE(after.value("entries").toArray(), benChat);
        QCOMPARE(after.value("unreadTotal").toInt(), 0);

        // Signing out removes this computer's chat device, then the chat
        // keys and the history.
        QCOMPARE(server.area<MessengerArea>()->devicesOf(ben).size(), 1);
        b2.command("logout");
        QVERIFY(!b2.waitFor("logout").isEmpty());
        QTRY_VERIFY(!QDir(folder).exists());
        QVERIFY(server.area<MessengerArea>()->devicesOf(ben).isEmpty());
    }

    // Messages Ben has not read yet are counted when his launcher comes
    // back after it was killed, also the one whose chat reached the disk
    // but whose count did not (killed between the two writes), and what
    // comes since adds to them.
    void unreadCountSurvivesAKill()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "unread.test");
        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), server);
        Driver b(homes.filePath("ben"), server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.signIn("ava@unread.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@unread.test", "pw-ben-1234"));
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        for (const QString text : {"one", "two", "three"}) {
            a.command("send " + text);
            QVERIFY(!a.waitFor("entry", {{"body", text}, {"state", "delivered"}}).isEmpty());
            QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        }
        QCOMPARE(b.state().value("unreadTotal").toInt(), 3);

        // The next message's chat is written, then the launcher dies.
        b.command("killat 2");
        QVERIFY(!b.waitFor("armed").isEmpty());
        a.command("send four");
        const QJsonObject killing = b.waitFor("killing");
        QVERIFY(killing.value("path").toString().endsWith(QString("/chats/%1.bin").arg(ava)));
        QVERIFY(killing.value("committed").toBool());
        QVERIFY(b.waitForExit());

        Driver again(b.home(), server);
        QVERIFY(again.start());
        QVERIFY(again.signIn("ben@unread.test", "pw-ben-1234"));
        QCOMPARE(again.countInChat(ava, "four"), 1);
        QCOMPARE(again.state().value("unreadTotal").toInt(), 4);
        a.command("send five");
        QVERIFY(!again.waitFor("arrived", {{"peer", ava}}).isEmpty());
        QCOMPARE(again.state().value("unreadTotal").toInt(), 5);
    }

    // Ben's launcher dies at every point where one of its messenger files
    // replaces the old version, one point per round, while a message from
    // Ava comes in. Whatever Ava is shown as delivered is in Ben's history
    // when he starts again, exactly once.
    // Ava writes while Ben is away; the server is slow to answer her post.
    // Her launcher is closed while the post waits: by the desktop's logout
    // (SIGTERM, which ends it as its own Quit does) or killed. The server
    // took the message meanwhile. Started again, her launcher says
    // "perhaps not sent", never "not sent"; once Ben's launcher fetched it,
    // hers shows it delivered, and Ben has it once.
    void closedWhileThePostWaitsForItsAnswer_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }
    void closedWhileThePostWaitsForItsAnswer()
    {
        QFETCH(int, signal);
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "closed.test");
        QTemporaryDir homes;
        const QString benHome = homes.filePath("ben");
        Driver a(homes.filePath("ava"), server);
        QVERIFY(benAwayAvaInHisChat(server, "closed.test", benHome, a, ben));
        DevOverride slow;
        slow.hold = true;
        slow.actOnAbandoned = true;
        slow.times = 1;
        server.setOverride("POST", "/api/messenger/send", slow);
        a.command("send are you there?");
        const QString id = a.waitFor("entry", {{"body", "are you there?"}}).value("id").toString();
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE(server.heldCount("POST", "/api/messenger/send"), 1);

        QCOMPARE(::kill(pid_t(a.pid()), signal), 0);
        QVERIFY(a.waitForExit());
        if (signal == SIGTERM)
            QVERIFY(a.log().contains("SIGTERM received - quitting"));
        QCOMPARE(server.releaseHeld(), 1);

        Driver again(a.home(), server);
        QVERIFY(again.start());
        QVERIFY(again.signIn("ava@closed.test", "pw-ava-1234"));
        again.command(QString("open %1").arg(ben));
        QVERIFY(!again.waitFor("opened").isEmpty());
        const auto entryOf = [&](Driver &d) {
            for (const QJsonValue &v : d.state().value("entries").toArray()) {
                if (v.toObject().value("id").toString() == id)
                    return v.toObject();
            }
            return QJsonObject();
        };
        const QJsonObject read = entryOf(again);
        QCOMPARE(read.value("state").toString() + ":" + read.value("error").toString(),
                 QString("failed:unconfirmed"));

        Driver b(benHome, server);
        QVERIFY(b.start());
        QVERIFY(b.signIn("ben@closed.test", "pw-ben-1234"));
        QVERIFY(!again.waitFor("entry", {{"id", id}, {"state", "delivered"}}, 30000).isEmpty());
        QCOMPARE(entryOf(again).value("error").toString(), QString());
        QCOMPARE(b.countInChat(ava, "are you there?"), 1);
    }

    // A relay between Ava's launcher and the server passes her post on and
    // closes the connection without the answer. The network layer does not
    // send the post again by itself; Ava's launcher, which got no answer,
    // does, under the message's id. Ben sees the message once, and no
    // notice that a message could not be decrypted.
    void relayThatLosesTheAnswer()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "relay.test");
        CuttingRelay relay(server.port());
        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), server);
        a.setApiUrl(relay.httpUrl());
        Driver b(homes.filePath("ben"), server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.signIn("ava@relay.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@relay.test", "pw-ben-1234"));
        a.command(QString("open %1").arg(ben));
        b.command(QString("open %1").arg(ava));
        QVERIFY(!a.waitFor("opened").isEmpty());
        QVERIFY(!b.waitFor("opened").isEmpty());
        a.command("send first of all");
        QVERIFY(!a.waitFor("entry", {{"body", "first of all"}, {"state", "delivered"}}).isEmpty());

        relay.cutNext("POST /api/messenger/send", 1);
        a.command("send through the relay");
        QVERIFY(!a.waitFor("entry", {{"body", "through the relay"}, {"state", "delivered"}}, 30000)
                     .isEmpty());
        QCOMPARE(relay.answersCut(), 1);
        // Ben's launcher has handled all the server listed for it.
        const QString benDevice = b.state().value("device").toString();
        QTRY_COMPARE_WITH_TIMEOUT(server.area<MessengerArea>()->inboxSize(ben, benDevice), 0,
                                  20000);
        const QJsonArray entries = b.state().value("entries").toArray();
        int copies = 0;
        for (const QJsonValue &v : entries) {
            copies += v.toObject().value("body").toString() == "through the relay" ? 1 : 0;
            QCOMPARE(v.toObject().value("notice").toString(), QString());
        }
        QCOMPARE(copies, 1);
        QVERIFY2(!b.log().contains("could not decrypt"), b.log().right(2000).constData());
    }

    void deliveredSurvivesAKillAtEachCommit()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "kill.test");
        QTemporaryDir homes;
        const QString benHome = homes.filePath("ben");
        Driver a(homes.filePath("ava"), server);
        QVERIFY(benAwayAvaInHisChat(server, "kill.test", benHome, a, ben));

        bool survived = false;
        int kills = 0;
        for (int point = 1; !survived && point <= 40; ++point) {
            // The message waits on the server until Ben's launcher starts.
            const QString text = QString("message %1").arg(point);
            a.command("send " + text);
            const QString id = a.waitFor("entry", {{"body", text}}).value("id").toString();
            QVERIFY(!id.isEmpty());
            QVERIFY(!a.waitFor("entry", {{"id", id}, {"state", "sent"}}).isEmpty());
            {
                Driver b(benHome, server);
                QVERIFY(b.start());
                b.command(QString("killat %1").arg(point));
                QVERIFY(!b.waitFor("armed").isEmpty());
                b.command("login ben@kill.test pw-ben-1234");
                // Either the launcher dies at this point, or the message
                // goes all the way to "delivered" without reaching it.
                QTRY_VERIFY_WITH_TIMEOUT(b.saw("killing", {}) ||
                                             a.saw("entry", {{"id", id}, {"state", "delivered"}}),
                                         30000);
                if (b.saw("killing", {})) {
                    QVERIFY(b.waitForExit());
                    ++kills;
                } else {
                    survived = true;
                }
            }
            Driver again(benHome, server);
            QVERIFY(again.start());
            QVERIFY(again.signIn("ben@kill.test", "pw-ben-1234"));
            QVERIFY(!a.waitFor("entry", {{"id", id}, {"state", "delivered"}}, 30000).isEmpty());
            QCOMPARE(again.countInChat(ava, text), 1);
        }
        QVERIFY(survived);
        QVERIFY(kills >= 4); // the chat file, the index and the device file at least
    }

    // Ben's disk is full: the history cannot be written. The message shows,
    // but nothing is acknowledged and the chat file stays as it was; once
    // there is room, the next fetch stores and acknowledges it.
    void failedHistoryWriteAcknowledgesNothing()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "full.test");
        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), server);
        Driver b(homes.filePath("ben"), server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.signIn("ava@full.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@full.test", "pw-ben-1234"));
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        a.command("send first");
        QVERIFY(!a.waitFor("entry", {{"body", "first"}, {"state", "delivered"}}).isEmpty());
        QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        const QString chatFile =
            b.state().value("folder").toString() + QString("/chats/%1.bin").arg(ava);
        QFile before(chatFile);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray old = before.readAll();
        before.close();

        b.command(QString("fsize %1").arg(old.size()));
        QVERIFY(!b.waitFor("fsize", {{"ok", true}}).isEmpty());
        a.command("send second");
        const QString id = a.waitFor("entry", {{"body", "second"}}).value("id").toString();
        QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        QVERIFY(b.waitForLog("could not save the chat history"));
        const QString device = server.area<MessengerArea>()->devicesOf(ben).first().deviceId;
        QCOMPARE(server.area<MessengerArea>()->inboxSize(ben, device), 1);
        QVERIFY(!a.saw("entry", {{"id", id}, {"state", "delivered"}}));
        QFile after(chatFile);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), old);
        after.close();

        b.command("fsize off");
        QVERIFY(!b.waitFor("fsize", {{"ok", true}}).isEmpty());
        b.command("fetch");
        QVERIFY(!a.waitFor("entry", {{"id", id}, {"state", "delivered"}}).isEmpty());
        QCOMPARE(server.area<MessengerArea>()->inboxSize(ben, device), 0);
        b.stop();
        Driver again(homes.filePath("ben"), server);
        QVERIFY(again.start());
        QVERIFY(again.signIn("ben@full.test", "pw-ben-1234"));
        QCOMPARE(again.countInChat(ava, "second"), 1);
        QCOMPARE(again.countInChat(ava, "first"), 1);
    }

    // The server forgets Ben's session, as the stand-in does when it
    // restarts: his next request is refused, and so is the refresh. That
    // is no sign-out by Ben: his chat keys and history stay, and his next
    // sign-in opens the same chat with the same device.
    void sessionEndedByTheServerKeepsTheChats()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "ended.test");
        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), server);
        Driver b(homes.filePath("ben"), server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.signIn("ava@ended.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@ended.test", "pw-ben-1234"));
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        a.command("send before the end");
        QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        QVERIFY(
            !a.waitFor("entry", {{"body", "before the end"}, {"state", "delivered"}}).isEmpty());
        b.command(QString("open %1").arg(ava));
        QVERIFY(!b.waitFor("opened").isEmpty());
        const QJsonObject before = b.state();
        QCOMPARE(before.value("entries").toArray().size(), 1);
        const QString folder = before.value("folder").toString();

        const qsizetype logStart = b.log().size();
        server.accounts().revokeUser(ben);
        b.command("fetch");
        QVERIFY(!b.waitFor("ended").isEmpty());
        QVERIFY(b.waitForLog("Refresh token rejected"));
        QVERIFY(!b.saw("logout", {}));
        QVERIFY(!b.state().value("ready").toBool());
        QVERIFY(QFile::exists(folder + "/device.bin"));
        QVERIFY(QFile::exists(folder + QString("/chats/%1.bin").arg(ava)));
        // Expected on this path, so no error in the log.
        const QByteArray ending = b.log().mid(logStart);
        QVERIFY2(!ending.contains("[ERROR]"), ending.constData());

        QVERIFY(b.signIn("ben@ended.test", "pw-ben-1234"));
        b.command(QString("open %1").arg(ava));
        QVERIFY(!b.waitFor("opened").isEmpty());
        const QJsonObject after = b.state();
        QCOMPARE(after.value("device").toString(), before.value("device").toString());
        QCOMPARE(after.value("entries").toArray(), before.value("entries").toArray());
        a.command("send after the return");
        QVERIFY(
            !a.waitFor("entry", {{"body", "after the return"}, {"state", "delivered"}}).isEmpty());
    }

    // The stand-in restarts while both launchers run and forgets everything:
    // sessions, chat devices, messages, and the numbers of inbox items,
    // which start from the beginning again. Both sign in again; each device
    // registers anew with the ids it handled before still in its file. Every
    // later message arrives, none is taken for an item handled before and
    // acknowledged unseen, and only those stored show delivered. The server
    // hands out a new history key, so the old chats no longer open: they are
    // set aside, and each chat says so.
    void serverThatForgotEverything()
    {
        auto server = std::make_unique<DevServer>(DevServer::Options{false});
        const quint16 port = server->start();
        QVERIFY(port != 0);
        const auto [ava, ben] = addChatFriends(*server, "forgot.test");
        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), *server);
        Driver b(homes.filePath("ben"), *server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.signIn("ava@forgot.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@forgot.test", "pw-ben-1234"));
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        constexpr int kCount = 6;
        for (int i = 0; i < kCount; ++i) {
            a.command(QString("send before %1").arg(i));
            QVERIFY(
                !a.waitFor("entry", {{"body", QString("before %1").arg(i)}, {"state", "delivered"}})
                     .isEmpty());
            QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        }
        const QString chats = b.state().value("folder").toString() + "/chats";

        server.reset();
        server = std::make_unique<DevServer>(DevServer::Options{false});
        QCOMPARE(server->start(port), port);
        QCOMPARE(addChatFriends(*server, "forgot.test"), std::make_pair(ava, ben));
        for (Driver *d : {&a, &b}) {
            d->command("fetch");
            QVERIFY(!d->waitFor("ended").isEmpty());
        }
        QVERIFY(a.signIn("ava@forgot.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@forgot.test", "pw-ben-1234"));
        QVERIFY(b.waitForLog("registered this chat device anew"));
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        for (int i = 0; i < kCount; ++i) {
            a.command(QString("send after %1").arg(i));
            QVERIFY(
                !a.waitFor("entry", {{"body", QString("after %1").arg(i)}, {"state", "delivered"}})
                     .isEmpty());
            QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        }
        const QString device = server->area<MessengerArea>()->devicesOf(ben).first().deviceId;
        QCOMPARE(server->area<MessengerArea>()->inboxSize(ben, device), 0);

        // Ben's chat: the notice, then every later message, each once.
        b.command(QString("open %1").arg(ava));
        QVERIFY(!b.waitFor("opened").isEmpty());
        const QJsonArray entries = b.state().value("entries").toArray();
        QCOMPARE(entries.size(), 1 + kCount);
        QCOMPARE(entries.first().toObject().value("notice").toString(),
                 QString("history_unreadable"));
        for (int i = 0; i < kCount; ++i)
            QCOMPARE(entries.at(1 + i).toObject().value("body").toString(),
                     QString("after %1").arg(i));
        QCOMPARE(
            QDir(chats).entryList({QString("%1.bin.unreadable-*").arg(ava)}, QDir::Files).size(),
            1);
        // Ava's own chat says the same.
        const QJsonArray own = a.state().value("entries").toArray();
        QVERIFY(!own.isEmpty());
        QCOMPARE(own.first().toObject().value("notice").toString(), QString("history_unreadable"));
    }

    // Ava and Ben write at the same moment. Each launcher shows its own
    // message at once, but once the server's answers came both show the
    // two in one order, the server's, and keep it after a restart.
    void simultaneousMessagesInOneOrder()
    {
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "order.test");
        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), server);
        Driver b(homes.filePath("ben"), server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.signIn("ava@order.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@order.test", "pw-ben-1234"));
        a.command(QString("open %1").arg(ben));
        b.command(QString("open %1").arg(ava));
        QVERIFY(!a.waitFor("opened").isEmpty());
        QVERIFY(!b.waitFor("opened").isEmpty());

        a.command("send from Ava");
        b.command("send from Ben");
        QTRY_VERIFY_WITH_TIMEOUT(
            a.saw("entry", {{"body", "from Ava"}, {"state", "delivered"}}) &&
                b.saw("entry", {{"body", "from Ben"}, {"state", "delivered"}}) &&
                a.saw("arrived", {{"peer", ben}}) && b.saw("arrived", {{"peer", ava}}),
            30000);
        const auto bodies = [](Driver &d) {
            QStringList list;
            for (const QJsonValue &v : d.state().value("entries").toArray())
                list.append(v.toObject().value("body").toString());
            return list;
        };
        QTRY_COMPARE(bodies(a), bodies(b));
        const QStringList order = bodies(a);
        QCOMPARE(order.size(), 2);

        b.stop();
        Driver again(b.home(), server);
        QVERIFY(again.start());
        QVERIFY(again.signIn("ben@order.test", "pw-ben-1234"));
        again.command(QString("open %1").arg(ava));
        QVERIFY(!again.waitFor("opened").isEmpty());
        QCOMPARE(bodies(again), order);
    }

    // Ben's chat file cannot grow (a full disk), his device file can: Ava's
    // message waits in his memory, not acknowledged, and Ben answers. No
    // device file may carry the session past the waiting message, so after
    // a quit or a kill it comes again and opens; with room again before
    // that, it is stored and the answer goes.
    void heldMessageSurvivesAReply_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("quit") << "quit";
        QTest::newRow("kill") << "kill";
        QTest::newRow("room again") << "room";
        // Nothing asks for the inbox: the launcher tries the write again by
        // itself within seconds.
        QTest::newRow("room again, noticed by itself") << "room unasked";
    }
    void heldMessageSurvivesAReply()
    {
        QFETCH(QString, end);
        DevServer server(DevServer::Options{false});
        QVERIFY(server.start() != 0);
        const auto [ava, ben] = addChatFriends(server, "held.test");
        QTemporaryDir homes;
        Driver a(homes.filePath("ava"), server);
        Driver b(homes.filePath("ben"), server);
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(a.signIn("ava@held.test", "pw-ava-1234"));
        QVERIFY(b.signIn("ben@held.test", "pw-ben-1234"));
        a.command(QString("open %1").arg(ben));
        QVERIFY(!a.waitFor("opened").isEmpty());
        b.command(QString("open %1").arg(ava));
        QVERIFY(!b.waitFor("opened").isEmpty());
        // A long chat: its file is larger than the device file.
        b.command("fill 300");
        QVERIFY(!b.waitFor("filled").isEmpty());
        a.command("send first");
        QVERIFY(!a.waitFor("entry", {{"body", "first"}, {"state", "delivered"}}).isEmpty());
        QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        b.command("send first answer");
        QVERIFY(!a.waitFor("arrived", {{"peer", ben}}).isEmpty());
        QVERIFY(!b.waitFor("entry", {{"body", "first answer"}, {"state", "delivered"}}).isEmpty());

        const QString folder = b.state().value("folder").toString();
        const QString chatFile = folder + QString("/chats/%1.bin").arg(ava);
        QTRY_VERIFY(QFileInfo(chatFile).size() > 0);
        const qint64 limit = QFileInfo(chatFile).size();
        const qint64 deviceSize = QFileInfo(folder + "/device.bin").size();
        QVERIFY2(deviceSize > 0 && deviceSize * 2 < limit,
                 qPrintable(QString("device %1, chat %2").arg(deviceSize).arg(limit)));
        b.command(QString("fsize %1").arg(limit));
        QVERIFY(!b.waitFor("fsize", {{"ok", true}}).isEmpty());

        a.command("send held in memory");
        const QString held = a.waitFor("entry", {{"body", "held in memory"}, {"state", "sent"}})
                                 .value("id")
                                 .toString();
        QVERIFY(!held.isEmpty());
        QVERIFY(!b.waitFor("arrived", {{"peer", ava}}).isEmpty());
        QVERIFY(b.waitForLog("could not save the chat history"));
        const QString device = server.area<MessengerArea>()->devicesOf(ben).first().deviceId;
        QCOMPARE(server.area<MessengerArea>()->inboxSize(ben, device), 1);

        // The answer waits: sealing it moves the sessions on, and their
        // state may not reach the disk before the held message.
        const QByteArray retried = "received message(s) wait in memory";
        const qsizetype retries = b.log().count(retried);
        b.command("send the answer");
        QVERIFY(!b.waitFor("entry", {{"body", "the answer"}, {"state", "sending"}}).isEmpty());
        // Its save waits, and asks for the held message's chat once more.
        QTRY_VERIFY_WITH_TIMEOUT(b.log().count(retried) > retries, 20000);

        if (end.startsWith("room")) {
            b.command("fsize off");
            QVERIFY(!b.waitFor("fsize", {{"ok", true}}).isEmpty());
            if (end == "room")
                b.command("fetch");
            QTRY_VERIFY_WITH_TIMEOUT(
                a.saw("entry", {{"id", held}, {"state", "delivered"}}) &&
                    b.saw("entry", {{"body", "the answer"}, {"state", "delivered"}}),
                30000);
            QCOMPARE(server.area<MessengerArea>()->inboxSize(ben, device), 0);
            b.stop();
        } else if (end == "quit") {
            b.stop();
        } else {
            b.command("die");
            QVERIFY(b.waitForExit());
        }

        Driver again(b.home(), server);
        QVERIFY(again.start());
        QVERIFY(again.signIn("ben@held.test", "pw-ben-1234"));
        QTRY_VERIFY_WITH_TIMEOUT(a.saw("entry", {{"id", held}, {"state", "delivered"}}), 30000);
        QCOMPARE(again.countInChat(ava, "held in memory"), 1);
        QCOMPARE(again.countInChat(ava, "first"), 1);
        QCOMPARE(again.countInChat(ava, "the answer"), end.startsWith("room") ? 1 : 0);
        for (const QJsonValue &v : again.state().value("entries").toArray())
            QCOMPARE(v.toObject().value("notice").toString(), QString());
        QCOMPARE(server.area<MessengerArea>()->inboxSize(ben, device), 0);
    }
};

QUARNS_TEST_MAIN(TestMessengerEndToEnd)
#include "tst_messengerendtoend.moc"
