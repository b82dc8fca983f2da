// The messenger's hot paths at two sizes each, so that growth that is not
// linear shows in the ratio:
// - the check of the unsent text (filter match and link stripping) on a
//   100,000-character paste, against a 10,000-character one;
// - opening a chat of 2,000 entries from disk (unprotect, open the seal,
//   parse), against one of 200.
//
//   build/bench/bench_messenger

#include "TestEnvironment.h"

#include "messenger/ChatFilter.h"
#include "messenger/MessengerHistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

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
    return 0;
}
