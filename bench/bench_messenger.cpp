// The messenger's hot paths at two sizes each, so that growth that is not
// linear shows in the ratio:
// - the check of the unsent text (filter match and link stripping) on a
//   100,000-character paste, against a 10,000-character one;
// - opening a chat of 2,000 entries from disk (unprotect, open the seal,
//   parse), against one of 200;
// - receiving one inbox page of 100 messages from a friend's computer
//   (fetch, decrypt, check the envelopes, filter, store, save the device
//   and the history once, acknowledge), against a page of 10, with the
//   requests each page cost.
//
//   build/bench/bench_messenger

#include "DevServerFixture.h"
#include "MessengerPeer.h"
#include "TestEnvironment.h"

#include "devserver/MessengerArea.h"
#include "messenger/ChatFilter.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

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

double medianOf(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::setUp();
    TestEnvironment::setApplicationNames();
    QCoreApplication app(argc, argv);

    const ChatFilter filter = policyFilter();
    report(QStringLiteral("checkMessage (match + strip links), characters"), 10000,
           checkText(filter, 10000), 100000, checkText(filter, 100000));

    QTemporaryDir dir;
    report(QStringLiteral("open a chat from disk, entries"), 200, openChat(dir.path(), 200), 2000,
           openChat(dir.path(), 2000));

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
