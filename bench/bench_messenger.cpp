// The messenger's hot paths at two sizes each, so that growth that is not
// linear shows in the ratio:
// - the check of the unsent text (filter match and link stripping) on a
//   100,000-character paste, against a 10,000-character one;
// - opening a chat of 2,000 entries from disk (unprotect, open the seal,
//   parse), against one of 200;
// - receiving one inbox page of 100 messages from a friend's computer
//   (fetch, decrypt, check the envelopes, filter, store, save the device
//   and the history once, acknowledge), against a page of 10, with the
//   requests each page cost;
// - opening a chat of 2,000 entries against its reference, a bare read of
//   the same file with its two opens (protection and seal) and a JSON
//   parse, in alternating rounds (goal: at most 1.3x), and the same at
//   10,000 entries (a file written directly; a history keeps 2,000);
// - the longest gap of the GUI thread while typing and sending in such a
//   chat, the history written on its writer thread (goal: at most 16 ms),
//   beside the same typing with every write on the GUI thread, and what
//   the thread did inside its longest gap (CPU time, run queue, blocked).
//
//   build/bench/bench_messenger
//   build/bench/bench_messenger --realtime   (only the chat in real time)
//   build/bench/bench_messenger --open       (only opening against the bare read)

#include "DevServerFixture.h"
#include "LineProcess.h"
#include "MessengerPeer.h"
#include "StdinLines.h"
#include "TestEnvironment.h"
#include "ThreadUsage.h"

#include "core/StoredCredentials.h"
#include "devserver/MessengerArea.h"
#include "messenger/ChatFilter.h"
#include "messenger/MessengerConstants.h"
#include "messenger/MessengerCrypto.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

// For the chat in real time: the launchers' and the reference's processes,
// and the stand-in's channel.
#include "devserver/DevWebSocketHub.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QWebSocket>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double medianMs(int repeats, const std::function<void()> &run)
{
    QList<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        run();
        times.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

void report(const QString &what, int small, double smallMs, int large, double largeMs)
{
    out() << what << ": " << small << " -> " << QString::number(smallMs, 'f', 3) << " ms, " << large
          << " -> " << QString::number(largeMs, 'f', 3) << " ms, ratio "
          << QString::number(largeMs / std::max(smallMs, 1e-6), 'f', 1) << " for "
          << (large / small) << "x the size" << Qt::endl;
}

QString paste(int size)
{
    // Words, leetspeak, links allowed and not, e-mail addresses, punctuation.
    const QString chunk = QStringLiteral(
        "Hey, check www.quarns.net/servers and sc4m-site.xyz now! Mail me@mail.other.org, "
        "F r e e money at https://allowed.example:8443/a?b=1 (or example.net). Gr0sse Sache. ");
    QString text;
    while (text.size() < size)
        text += chunk;
    text.truncate(size);
    return text;
}

ChatFilter policyFilter()
{
    ChatFilter filter;
    QStringList blocked{"scam", "free money", "grape", "idiot"};
    for (int i = 0; i < 200; ++i)
        blocked.append(QStringLiteral("badword%1").arg(i));
    filter.configure(blocked, {"money", "sache"}, {"grapefruit", "scampi"});
    filter.setAllowedLinks({"quarns.net", "allowed.example"});
    return filter;
}

double checkText(const ChatFilter &filter, int size)
{
    const QString text = paste(size).trimmed();
    return medianMs(5, [&] {
        const FilterMatch m = filter.match(text);
        const StrippedText s = filter.stripLinks(text, QStringLiteral("[link removed]"));
        Q_UNUSED(m);
        Q_UNUSED(s);
    });
}

double openChat(const QString &root, int entries)
{
    const QString folder = root + QStringLiteral("/chat%1").arg(entries);
    const QByteArray key(32, 'k');
    {
        MessengerHistory history;
        history.open(folder, key);
        for (int i = 0; i < entries; ++i) {
            ChatEntry e;
            e.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            e.kind = QStringLiteral("text");
            e.mine = i % 2;
            e.at = 1'800'000'000'000 + i;
            e.body = e.raw = QStringLiteral("message number %1 with some text in it").arg(i);
            e.fk = QStringLiteral("a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2U");
            e.c = QStringLiteral("Y29tbWl0bWVudGNvbW1pdG1lbnRjb21taXRtZW50Y28");
            history.append(7, e);
        }
    }
    return medianMs(5, [&] {
        MessengerHistory history;
        history.open(folder, key);
        if (history.chat(7).size() != entries)
            qFatal("chat did not load");
    });
}

// This launcher's messenger, signed in and set up, and a friend's chat
// device that fills its inbox.
class InboxBench {
public:
    InboxBench()
    {
        MessengerArea *area = m_dev->area<MessengerArea>();
        area->setRequireFriends(false);
        m_friendId = m_dev->accounts().addUser("friend@bench.test", "pw-friend-1234", "Friend").id;
        m_me = m_dev.signInNewUser("Me").id;
        area->setAgeConfirmed(m_me, true);
        area->setAgeConfirmed(m_friendId, true);
        m_friend =
            std::make_unique<MessengerPeer>(m_dev.server(), m_friendId, m_dir.filePath("friend"));
        if (!m_friend->registerDevice())
            qFatal("the friend's device did not register");
        m_service.start();
        wait([this] { return m_service.transportReady(); });
        QObject::connect(&m_service, &MessengerService::messageArrived, [this] { ++m_arrived; });
    }

    // Milliseconds from the inbox notice until the page of `count` messages
    // is stored and its acknowledgement has reached the server.
    double page(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (m_friend
                    ->sendText(m_me, QStringLiteral("message %1 of the page, with a link to "
                                                    "www.quarns.net and some more words")
                                         .arg(i))
                    .isEmpty())
                qFatal("the friend could not send");
        }
        m_dev->clearRequests();
        m_arrived = 0;
        MessengerArea *area = m_dev->area<MessengerArea>();
        const QString device = m_service.deviceId();
        QElapsedTimer clock;
        clock.start();
        m_service.handleWsMessage({{"type", "messenger_inbox"}});
        wait([&] { return m_arrived == count && area->inboxSize(m_me, device) == 0; });
        const double ms = clock.nsecsElapsed() / 1e6;
        m_requests = QStringLiteral("%1 inbox, %2 device list, %3 acknowledgement")
                         .arg(m_dev->requestsTo("GET", "/api/messenger/inbox").size())
                         .arg(m_dev->requestsTo("GET", "/api/messenger/devices").size())
                         .arg(m_dev->requestsTo("POST", "/api/messenger/inbox/ack").size());
        return ms;
    }
    QString lastRequests() const { return m_requests; }

private:
    // Sleeps until the next event each time, so the wait costs no CPU of
    // its own during the measurement; the guard's timeout is an event too.
    static void wait(const std::function<bool()> &done)
    {
        bool late = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&late] { late = true; });
        guard.start(60000);
        while (!done()) {
            if (late)
                qFatal("timed out");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    DevServerFixture m_dev;
    QTemporaryDir m_dir;
    MessengerService m_service;
    std::unique_ptr<MessengerPeer> m_friend;
    int m_me = 0;
    int m_friendId = 0;
    int m_arrived = 0;
    QString m_requests;
};

// --- A chat in real time ------------------------------------------------
//
// From Return on one launcher until the friend's launcher could draw the
// message: two messenger_driver processes (the real messengers of two
// launchers, each chat holding a history of 2,000 entries), beside the same
// text relayed between two plain WebSocket clients through the stand-in's
// channel, without encryption or history. Rounds alternate; medians with
// their quartiles. `bench_messenger --realtime` runs only this.
namespace realtime {

// The clock of the driver's "t_us".
double steadyUs()
{
    return double(QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs()) / 1000.0;
}

void printLine(const QJsonObject &o)
{
    out() << QJsonDocument(o).toJson(QJsonDocument::Compact) << Qt::endl;
}

// The reference's client: a plain WebSocket that signs in to the channel,
// sends the text of "relay TO TEXT" lines from stdin and reports what
// arrives, on the same clock and at the same moment (the event loop free
// again) as the driver.
int relayClient(const QString &url, const QString &token)
{
    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token}}).toJson()));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [](const QString &text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = m.value("type").toString();
        if (type == "auth_success") {
            printLine({{"event", "ready"}});
        } else if (type == "bench_relay") {
            const QString body = m.value("text").toString();
            QTimer::singleShot(0, [body] {
                printLine({{"event", "shown"}, {"text", body}, {"t_us", steadyUs()}});
            });
        }
    });
    StdinLines input([&](const QString &line) {
        if (line.section(' ', 0, 0) != "relay")
            return;
        const double before = steadyUs();
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"type", "bench_relay"},
                                      {"to_user_id", line.section(' ', 1, 1).toInt()},
                                      {"text", line.section(' ', 2)}})
                .toJson(QJsonDocument::Compact)));
        printLine({{"event", "sent"}, {"t_us", before}});
    });
    socket.open(QUrl(url));
    return QCoreApplication::exec();
}

// The next event of this type whose fields match; the benchmark cannot go on
// without it.
QJsonObject next(LineProcess &process, const QString &type, const QJsonObject &fields = {})
{
    const QJsonObject event = process.waitFor(type, fields, 60000);
    if (event.isEmpty())
        qFatal("no %s event; log: %s", qPrintable(type), process.log().right(3000).constData());
    return event;
}

struct Spread {
    double median = 0;
    double low = 0;  // first quartile
    double high = 0; // third quartile
};

Spread spreadOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) {
        return values.at(qsizetype(q * double(values.size() - 1)));
    };
    return {at(0.5), at(0.25), at(0.75)};
}

QString describe(const Spread &s)
{
    return QStringLiteral("median %1 ms (quartiles %2-%3)")
        .arg(s.median, 0, 'f', 1)
        .arg(s.low, 0, 'f', 1)
        .arg(s.high, 0, 'f', 1);
}

void chatInRealTime(const QString &self, int rounds)
{
    DevServerFixture dev;
    QTemporaryDir dir;
    MessengerArea *area = dev->area<MessengerArea>();
    area->setRequireFriends(false);
    DevAccounts &accounts = dev->accounts();
    const int ava = accounts.addUser("ava@bench.test", "pw-ava-1234", "Ava").id;
    const int ben = accounts.addUser("ben@bench.test", "pw-ben-1234", "Ben").id;
    const int left = accounts.addUser("left@bench.test", "pw-left-1234", "Left").id;
    const int right = accounts.addUser("right@bench.test", "pw-right-1234", "Right").id;
    area->setAgeConfirmed(ava, true);
    area->setAgeConfirmed(ben, true);
    DevWebSocketHub &hub = dev->hub();
    hub.onMessage("bench_relay", [&hub](DevWebSocketHub::Connection &c, const QJsonObject &m) {
        const int to = m.value("to_user_id").toInt();
        if (c.userId > 0 && to > 0)
            hub.sendToUser(to, {{"type", "bench_relay"},
                                {"from_user_id", c.userId},
                                {"text", m.value("text").toString()}});
    });

    const QString driver = TestEnvironment::builtProgram("tests/messenger/messenger_driver");
    LineProcess a(dir.filePath("ava"), dev.server());
    LineProcess b(dir.filePath("ben"), dev.server());
    LineProcess from(dir.filePath("left"), dev.server());
    LineProcess to(dir.filePath("right"), dev.server());
    if (!a.start(driver) || !b.start(driver) ||
        !from.start(self, {"--relay-client", dev->wsUrl(), accounts.issueTokens(left).access}) ||
        !to.start(self, {"--relay-client", dev->wsUrl(), accounts.issueTokens(right).access}))
        qFatal("the benchmark's processes did not start");
    next(a, "started");
    next(b, "started");
    a.command("login ava@bench.test pw-ava-1234");
    b.command("login ben@bench.test pw-ben-1234");
    next(a, "ready", {{"ready", true}});
    next(b, "ready", {{"ready", true}});
    a.command(QStringLiteral("open %1").arg(ben));
    b.command(QStringLiteral("open %1").arg(ava));
    a.command("fill 1990");
    b.command("fill 1990");
    next(a, "filled");
    next(b, "filled");
    next(from, "ready");
    next(to, "ready");

    // One message each way first: device lists and sessions are set up, as
    // in a conversation under way.
    a.command("send warm-up");
    next(b, "shown");
    next(a, "entry", {{"mine", true}, {"state", "delivered"}});
    b.command("send warm-up");
    next(a, "shown");
    next(b, "entry", {{"mine", true}, {"state", "delivered"}});

    QList<double> ours, reference;
    for (int round = 0; round < rounds; ++round) {
        const QString text = QStringLiteral("round %1, see you on the server tonight").arg(round);
        const auto messenger = [&] {
            a.command("send " + text);
            const double start = next(a, "send", {{"ok", true}}).value("t_us").toDouble();
            const double shown = next(b, "shown").value("t_us").toDouble();
            ours.append((shown - start) / 1000.0);
            // The round ends when the sender shows it delivered, so the next
            // one starts on quiet launchers.
            next(a, "entry", {{"mine", true}, {"state", "delivered"}});
            b.command("markread");
            next(b, "marked");
        };
        const auto relay = [&] {
            from.command(QStringLiteral("relay %1 %2").arg(right).arg(text));
            const double start = next(from, "sent").value("t_us").toDouble();
            const double shown = next(to, "shown", {{"text", text}}).value("t_us").toDouble();
            reference.append((shown - start) / 1000.0);
        };
        if (round % 2 == 0) {
            messenger();
            relay();
        } else {
            relay();
            messenger();
        }
    }
    const Spread mine = spreadOf(ours);
    const Spread plain = spreadOf(reference);
    out() << "chat message, Return to the friend's screen, " << rounds << " alternating rounds"
          << Qt::endl;
    out() << "  messenger (two launchers): " << describe(mine) << Qt::endl;
    out() << "  reference (plain WebSocket relay): " << describe(plain) << Qt::endl;
    out() << "  ratio " << QString::number(mine.median / std::max(plain.median, 1e-3), 'f', 1)
          << " (goal: the messenger's median at most 100 ms)" << Qt::endl;
}

} // namespace realtime

double medianOf(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// --- The chat history off the GUI thread -----------------------------------

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread spreadOf(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.first(), times.last()};
}

QString figure(const Spread &s)
{
    return QStringLiteral("%1 ms (%2-%3)")
        .arg(s.median, 0, 'f', 2)
        .arg(s.low, 0, 'f', 2)
        .arg(s.high, 0, 'f', 2);
}

ChatEntry benchEntry(int i)
{
    ChatEntry e;
    e.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    e.kind = QStringLiteral("text");
    e.mine = i % 2;
    e.at = 1'800'000'000'000 + i;
    e.read = e.mine ? 0 : e.at + 5;
    e.body = e.raw = QStringLiteral("message number %1 with some text in it").arg(i);
    e.state = e.mine ? QStringLiteral("delivered") : QString();
    if (!e.mine) {
        e.ts = e.at - 3;
        e.fk = QStringLiteral("a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2U");
        e.c = QStringLiteral("Y29tbWl0bWVudGNvbW1pdG1lbnRjb21taXRtZW50Y28");
    }
    return e;
}

void fillChat(const QString &folder, const QByteArray &key, int peer, int entries)
{
    MessengerHistory history;
    history.open(folder, key);
    for (int i = 0; i < entries; ++i)
        history.append(peer, benchEntry(i));
}

// A chat file of `entries` entries written directly, as the history writes
// it: a history holds at most 2,000, a larger file shows growth that is not
// linear.
void writeChatFile(const QString &folder, const QByteArray &key, int peer, int entries)
{
    QJsonArray list;
    for (int i = 0; i < entries; ++i)
        list.append(benchEntry(i).toJson());
    const QByteArray json = QJsonDocument(QJsonObject{{"v", 1}, {"peer", peer}, {"entries", list}})
                                .toJson(QJsonDocument::Compact);
    if (!MessengerHistory::writeFile(folder + QStringLiteral("/chats/%1.bin").arg(peer), json, key))
        qFatal("cannot write the chat file");
}

// Opening a chat against the bare read of the same file: read it, open the
// protection and the seal, parse the JSON. Alternating rounds.
void openAgainstBareRead(const QString &root, int entries)
{
    const QString folder = root + QStringLiteral("/open%1").arg(entries);
    const QByteArray key(32, 'k');
    if (entries <= MessengerHistory::kMaxEntries)
        fillChat(folder, key, 7, entries);
    else
        writeChatFile(folder, key, 7, entries);
    const QString path = folder + QStringLiteral("/chats/7.bin");
    const auto bare = [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the chat file");
        const QByteArray blob = file.readAll();
        const QByteArray plain = unprotectForPurpose(blob, messengerChatPurpose);
        QByteArray json;
        if (!MessengerCrypto::openHistory(key, plain.mid(historyMagic.size()), &json))
            qFatal("the chat file does not open");
        if (QJsonDocument::fromJson(json)
                .object()
                .value(QLatin1String("entries"))
                .toArray()
                .size() != entries)
            qFatal("the chat file does not parse");
    };
    const auto ours = [&] {
        MessengerHistory history;
        history.open(folder, key);
        if (history.chat(7).size() != entries)
            qFatal("chat did not load");
    };
    QList<double> oursMs, bareMs;
    for (int round = 0; round < 21; ++round) {
        for (int which = 0; which < 2; ++which) {
            const bool oursNow = (round + which) % 2 == 0;
            QElapsedTimer clock;
            clock.start();
            oursNow ? ours() : bare();
            (oursNow ? oursMs : bareMs).append(clock.nsecsElapsed() / 1e6);
        }
    }
    const Spread o = spreadOf(oursMs);
    const Spread b = spreadOf(bareMs);
    out() << "open a chat of " << entries << " entries: " << figure(o)
          << ", bare read, two opens and parse " << figure(b) << ", ratio "
          << QString::number(o.median / b.median, 'f', 2) << " (goal <= 1.3)" << Qt::endl;
}

// Typing in a chat of 2,000 entries: a keystroke every 40 ms (the view's
// check of the draft), a message sent every tenth (appended, written, then
// marked sent and written again), for two seconds. Gives the longest gap
// between two turns of the event loop, which a 1 ms timer samples, with what
// the thread did inside it (its CPU time is work; the rest is waiting).
ThreadUsage typingGap(const QString &folder, bool writeOnThisThread)
{
    const QByteArray key(32, 'k');
    MessengerHistory history;
    history.open(folder, key);
    if (history.chat(9).size() < 1990)
        qFatal("chat did not load");
    const ChatFilter filter = policyFilter();
    QString draft;
    int keys = 0;
    int sent = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    ThreadUsage lastUsage;
    ThreadUsage longest;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const ThreadUsage usage = ThreadUsage::now();
        const double gapMs = (now - last) / 1e6;
        if (gapMs > longest.gapMs)
            longest = usage.since(lastUsage, gapMs);
        last = now;
        lastUsage = usage;
    });
    QTimer typist;
    typist.setInterval(40);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        draft += QStringLiteral("word ");
        const FilterMatch m = filter.match(draft.trimmed());
        Q_UNUSED(m);
        if (++keys % 10 != 0)
            return;
        ChatEntry e = benchEntry(100000 + sent++);
        e.mine = true;
        e.state = QStringLiteral("sending");
        e.body = e.raw = draft.trimmed();
        draft.clear();
        history.append(9, e);
        writeOnThisThread ? history.flush() : history.flushAsync();
        const QString id = e.id;
        QTimer::singleShot(20, [&history, id, writeOnThisThread] {
            history.update(9, id, [](ChatEntry &entry) { entry.state = QStringLiteral("sent"); });
            writeOnThisThread ? history.flush() : history.flushAsync();
        });
    });
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    last = clock.nsecsElapsed();
    lastUsage = ThreadUsage::now();
    sampler.start();
    typist.start();
    loop.exec();
    sampler.stop();
    typist.stop();
    history.flush();
    return longest;
}

void typingGaps(const QString &root)
{
    const QString folder = root + QStringLiteral("/typing2000");
    const QByteArray key(32, 'k');
    fillChat(folder, key, 9, 1990);
    QList<double> worker, here;
    ThreadUsage workerLongest;
    ThreadUsage hereLongest;
    for (int round = 0; round < 3; ++round) {
        const ThreadUsage w = typingGap(folder, false);
        const ThreadUsage h = typingGap(folder, true);
        worker.append(w.gapMs);
        here.append(h.gapMs);
        if (w.gapMs >= workerLongest.gapMs)
            workerLongest = w;
        if (h.gapMs >= hereLongest.gapMs)
            hereLongest = h;
    }
    const Spread w = spreadOf(worker);
    const Spread h = spreadOf(here);
    out() << "longest GUI-thread gap typing in a chat of 2000 entries: " << figure(w)
          << " (goal <= 16 ms); every write on the GUI thread " << figure(h) << ", ratio "
          << QString::number(h.median / std::max(w.median, 1e-6), 'f', 1) << Qt::endl;
    // A long gap is work on the thread (CPU time) or a busy machine (run
    // queue) or a blocking call (the rest).
    const auto inside = [](const ThreadUsage &u) {
        return QStringLiteral("%1 ms: %2 ms on CPU, %3 ms run queue, %4 ms blocked")
            .arg(u.gapMs, 0, 'f', 1)
            .arg(u.cpuMs, 0, 'f', 1)
            .arg(u.runQueueMs, 0, 'f', 1)
            .arg(u.blockedMs(), 0, 'f', 1);
    };
    out() << "  the GUI thread in the longest gap " << inside(workerLongest)
          << "; with every write on it " << inside(hereLongest) << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && QByteArray(argv[1]) == "--relay-client") {
        QCoreApplication app(argc, argv);
        return realtime::relayClient(QString::fromLocal8Bit(argv[2]),
                                     QString::fromLocal8Bit(argv[3]));
    }
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    QCoreApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--open") {
        QTemporaryDir dir;
        openAgainstBareRead(dir.path(), 2000);
        openAgainstBareRead(dir.path(), 10000);
        return 0;
    }
    realtime::chatInRealTime(QCoreApplication::applicationFilePath(), 21);
    if (argc == 2 && QByteArray(argv[1]) == "--realtime")
        return 0;

    const ChatFilter filter = policyFilter();
    report(QStringLiteral("checkMessage (match + strip links), characters"), 10000,
           checkText(filter, 10000), 100000, checkText(filter, 100000));

    QTemporaryDir dir;
    report(QStringLiteral("open a chat from disk, entries"), 200, openChat(dir.path(), 200), 2000,
           openChat(dir.path(), 2000));

    openAgainstBareRead(dir.path(), 2000);
    openAgainstBareRead(dir.path(), 10000);
    typingGaps(dir.path());

    // The first page also fetches the friend's device list and opens the
    // session; the measured pages after it are the steady case.
    InboxBench inbox;
    inbox.page(10);
    QList<double> small, large;
    QString requests;
    for (int round = 0; round < 5; ++round) {
        small.append(inbox.page(10));
        large.append(inbox.page(100));
        requests = inbox.lastRequests();
    }
    report(QStringLiteral("receive one inbox page, messages"), 10, medianOf(small), 100,
           medianOf(large));
    out() << "  requests for the page of 100: " << requests << Qt::endl;
    return 0;
}
