// One launcher's messenger without any view: the real API client, session,
// channel, sign-in and messenger service for one account, driven by one
// command per line on stdin and reporting one JSON object per line on
// stdout. The end-to-end test runs two of them against one devserver.
//
//   login EMAIL PASSWORD | open USERID | send TEXT | markread | state |
//   logout | quit
//
// For the crash tests:
//   killat N   the process kills itself at the N-th commit point of a
//              messenger file from now on (1: before the first file replaces
//              its old version, 2: right after, 3: before the second ...),
//              reporting {"event":"killing","path":...} just before
//   fsize N    files may grow to N bytes at most (a full disk); "fsize off"
//              lifts the limit again
//   fetch      fetches the inbox now, as the channel's notice would
//   die        the process kills itself at once
// SIGTERM and SIGINT end it as the launcher's own Quit does (the desktop's
// logout sends SIGTERM): the event loop ends and the services shut down.

#include "StdinLines.h"

#include "core/Config.h"
#include "core/QuitOnRequest.h"
#include "messenger/ChatEntry.h"
#include "messenger/CommitHook.h"
#include "messenger/MessengerHistory.h"
#include "messenger/MessengerService.h"
#include "messenger/MessengerWiring.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/WebSocketClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Further commands, for the device and timing tests:
//   retry MESSAGEID | fill COUNT (earlier entries in the open chat) |
//   devices | remove DEVICEID
// Every line carries "t_us", the system's monotonic clock in microseconds
// when it was written, so timings can be compared across processes.
double nowUs()
{
    return double(QDeadlineTimer::current(Qt::PreciseTimer).deadlineNSecs()) / 1000.0;
}

void emitLine(QJsonObject o)
{
    if (!o.contains("t_us"))
        o.insert("t_us", nowUs());
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonObject entryJson(const ChatEntry &e)
{
    return {{"id", e.id},       {"kind", e.kind},   {"mine", e.mine},     {"body", e.body},
            {"state", e.state}, {"error", e.error}, {"notice", e.notice}, {"at", double(e.at)}};
}

std::atomic<int> g_killAt{0};

// May run on the history's writer thread.
void killAtCommit(const QString &path, bool committed)
{
    if (g_killAt.load() <= 0 || g_killAt.fetch_sub(1) != 1)
        return;
    emitLine({{"event", "killing"}, {"path", path}, {"committed", committed}});
    ::kill(::getpid(), SIGKILL);
}

bool limitFileSize(rlim_t bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A file that would grow past the size limit fails to write instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    CommitHook::set(&killAtCommit);
    QuitOnRequest quitOnSignal;
    quitOnSignal.listenForTerminationSignals();
    QCoreApplication::setApplicationName(QStringLiteral("RerideDudaRuvedidi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VazazaDadud"));
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());

    WebSocketClient webSocket;
    AuthService auth(&webSocket);
    MessengerService messenger;
    connectMessenger(messenger, auth, webSocket);
    QObject::connect(&ApiClient::instance(), &ApiClient::unauthorized, &auth,
                     &AuthService::refreshToken);

    QObject::connect(&auth, &AuthService::loginSuccess, &app, [] {
        emitLine({{"event", "login"}, {"ok", true}});
    });
    QObject::connect(&auth, &AuthService::loginFailed, &app, [](const QString &error) {
        emitLine({{"event", "login"}, {"ok", false}, {"error", error}});
    });
    QObject::connect(&auth, &AuthService::logoutCompleted, &app, [] {
        emitLine({{"event", "logout"}});
    });
    QObject::connect(&auth, &AuthService::sessionEnded, &app, [] {
        emitLine({{"event", "ended"}});
    });
    QObject::connect(&messenger, &MessengerService::readyChanged, &app, [&] {
        emitLine({{"event", "ready"},
                  {"ready", messenger.transportReady()},
                  {"error", messenger.setupError()}});
    });
    QObject::connect(&messenger, &MessengerService::messageArrived, &app, [&app](int peer) {
        emitLine({{"event", "arrived"}, {"peer", peer}});
        // The moment the event loop is free again: a window would draw the
        // new row now.
        QTimer::singleShot(0, &app, [peer] { emitLine({{"event", "shown"}, {"peer", peer}}); });
    });
    QObject::connect(&messenger, &MessengerService::ownDevicesChanged, &app, [&] {
        emitLine({{"event", "devices"},
                  {"devices", QJsonArray::fromVariantList(messenger.ownDevices())}});
    });
    QObject::connect(&messenger, &MessengerService::deviceRemoved, &app, [](bool ok) {
        emitLine({{"event", "removed"}, {"ok", ok}});
    });
    QObject::connect(&messenger, &MessengerService::sendRejected, &app, [](const QString &code) {
        emitLine({{"event", "rejected"}, {"code", code}});
    });
    const auto entryEvent = [&](int peer, int index) {
        const QList<ChatEntry> *chat = messenger.history()->cached(peer);
        if (chat && index >= 0 && index < chat->size()) {
            QJsonObject o = entryJson(chat->at(index));
            o.insert("event", "entry");
            o.insert("peer", peer);
            emitLine(o);
        }
    };
    QObject::connect(messenger.history(), &MessengerHistory::appended, &app, entryEvent);
    QObject::connect(messenger.history(), &MessengerHistory::changed, &app, entryEvent);

    const auto state = [&] {
        QJsonArray entries;
        if (messenger.chatUserId() > 0) {
            for (const ChatEntry &e : messenger.history()->entries(messenger.chatUserId()))
                entries.append(entryJson(e));
        }
        emitLine({{"event", "state"},
                  {"ready", messenger.transportReady()},
                  {"chat", messenger.chatUserId()},
                  {"unreadTotal", messenger.unreadTotal()},
                  {"hasLocalHistory", messenger.hasLocalHistory()},
                  {"folder", messenger.storageDir()},
                  {"device", messenger.deviceId()},
                  {"entries", entries}});
    };

    StdinLines input([&](const QString &line) {
        const QString command = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        if (command == "login") {
            auth.login(rest.section(' ', 0, 0), rest.section(' ', 1), false);
        } else if (command == "open") {
            messenger.openChat(rest.toInt());
            emitLine({{"event", "opened"}, {"chat", messenger.chatUserId()}});
        } else if (command == "send") {
            const double before = nowUs();
            emitLine({{"event", "send"}, {"ok", messenger.send(rest, "[link]")}, {"t_us", before}});
        } else if (command == "fill") {
            // Earlier conversation in the open chat, as a long chat has.
            const int peer = messenger.chatUserId();
            const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600000;
            for (int i = 0, n = rest.toInt(); peer > 0 && i < n; ++i) {
                ChatEntry e;
                e.id = QStringLiteral("fill-%1").arg(i);
                e.kind = QStringLiteral("text");
                e.mine = i % 2;
                e.at = start + i;
                e.read = e.mine ? 0 : e.at;
                e.body = e.raw = QStringLiteral("earlier message %1 of a long chat").arg(i);
                e.state = e.mine ? QStringLiteral("delivered") : QString();
                messenger.history()->append(peer, e);
            }
            messenger.history()->flush();
            emitLine({{"event", "filled"}});
        } else if (command == "retry") {
            messenger.retry(rest);
        } else if (command == "devices") {
            messenger.loadOwnDevices();
        } else if (command == "remove") {
            messenger.removeDevice(rest);
        } else if (command == "markread") {
            messenger.markRead();
            emitLine({{"event", "marked"}});
        } else if (command == "state") {
            state();
        } else if (command == "killat") {
            g_killAt.store(rest.toInt());
            emitLine({{"event", "armed"}});
        } else if (command == "fsize") {
            const bool ok = limitFileSize(rest == "off" ? RLIM_INFINITY : rlim_t(rest.toLong()));
            emitLine({{"event", "fsize"}, {"ok", ok}});
        } else if (command == "fetch") {
            messenger.handleWsMessage({{"type", "messenger_inbox"}});
        } else if (command == "logout") {
            auth.logout();
        } else if (command == "die") {
            ::kill(::getpid(), SIGKILL);
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
    });
    emitLine({{"event", "started"}});
    return app.exec();
}
