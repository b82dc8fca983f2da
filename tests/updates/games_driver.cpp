// One launcher's games side without any view: the real API client, sign-in,
// games service and game updater of one login session, driven by one
// command per line on stdin and reporting one JSON object per line on
// stdout. Tests run two of them on one home folder, as a user's launchers
// in two login sessions share their settings and games folder.
//
//   login EMAIL PASSWORD | games FOLDER (the games folder) |
//   install ID [ASKED [VERSION]] | verify ID [ASKED [VERSION]] |
//   update ID FROM [ASKED [VERSION]] | uninstall ID [ASKED [VERSION]] |
//   check ID FROM | download ID | place ID |
//   holdUninstall STEP | releaseUninstall |
//   launch ID STARTFILE | stop ID | state ID |
//   folder ID FOLDER (the game's folder, as the install dialog stores it) |
//   language LANGUAGE | settings | pause ID | resume ID |
//   follow ID [ID ...] (the library's games) | idleTimeout MS |
//   startCleanup (what the launcher's start clears away) |
//   slowdisk MS (every settings write holds MS before it replaces the file,
//   as a slow disk's sync does) | ping |
//   folders FROM TO FOLDER (the folders of games FROM..TO, one change at a
//   time, each in an event loop turn of its own) | quit
//
// ASKED and VERSION: the state the page showed when the player asked
// (AskedGameState). check, download and place take an update one step at a
// time, as GameUpdater's checkForUpdate, downloadUpdate and installGame do.
// holdUninstall holds every uninstall before its STEPth entry until
// releaseUninstall.
//
// Every command answers with an event of its name ("install", "uninstall",
// ...) and what came of it; jobs report their end later ("installed",
// "upToDate", "error", "uninstallEnded"), and the steps their arrival
// ("offered", "downloaded"). "otherSessionWork" tells each change of what
// the user's launchers in other sessions do ("work": the games service's
// otherSessionWork). Once games are followed, "library" tells their install
// states ("states": installStatesAmong) each time the library view reads
// them again. "saved" tells each write of the settings ("n", counted
// from the start; "pending": changes not in the file yet), "running" each
// change of the running games ("own", "elsewhere": those of the other
// sessions).

#include "StdinLines.h"
#include "StepHold.h"

#include "core/Config.h"
#include "network/ApiClient.h"
#include "network/AuthService.h"
#include "network/WebSocketClient.h"
#include "services/GamesService.h"
#include "updates/DownloadManager.h"
#include "updates/DownloadRules.h"
#include "updates/GameUpdater.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

void emitLine(const QJsonObject &o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDateTime startedAt = QDateTime::currentDateTime();
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("RerideDudaRuvedidi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VazazaDadud"));
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
    ApiClient::instance().setBaseUrl(Config::instance().apiUrl());

    WebSocketClient webSocket;
    AuthService auth(&webSocket);
    QObject::connect(&ApiClient::instance(), &ApiClient::unauthorized, &auth,
                     &AuthService::refreshToken);
    GamesService games;
    games.setRunningGamePollInterval(100);
    GameUpdater updater;
    updater.setGamesService(&games);

    QObject::connect(&auth, &AuthService::loginSuccess, &app, [] {
        emitLine({{"event", "login"}, {"ok", true}});
    });
    QObject::connect(&auth, &AuthService::loginFailed, &app, [](const QString &error) {
        emitLine({{"event", "login"}, {"ok", false}, {"error", error}});
    });
    QObject::connect(&updater, &GameUpdater::installComplete, &app, [](int id) {
        emitLine({{"event", "installed"}, {"game", id}});
    });
    QObject::connect(&updater, &GameUpdater::noUpdateAvailable, &app, [](int id) {
        emitLine({{"event", "upToDate"}, {"game", id}});
    });
    QObject::connect(&updater, &GameUpdater::updateAvailable, &app,
                     [](int id, const QString &version) {
                         emitLine({{"event", "offered"}, {"game", id}, {"version", version}});
                     });
    QObject::connect(&updater, &GameUpdater::downloadComplete, &app, [](int id) {
        emitLine({{"event", "downloaded"}, {"game", id}});
    });
    QObject::connect(&games, &GamesService::otherSessionWorkChanged, &app, [&games] {
        emitLine({{"event", "otherSessionWork"},
                  {"work", QJsonObject::fromVariantMap(games.otherSessionWork())}});
    });
    // The library's games, read again on what the library view reads them
    // again on.
    QList<int> followed;
    const auto reportLibrary = [&games, &followed] {
        if (!followed.isEmpty())
            emitLine({{"event", "library"},
                      {"states", QJsonObject::fromVariantMap(games.installStatesAmong(followed))}});
    };
    for (const auto signal :
         {&GamesService::localStatesChanged, &GamesService::otherSessionWorkChanged,
          &GamesService::uninstallsChanged})
        QObject::connect(&games, signal, &app, reportLibrary);
    int saves = 0;
    QObject::connect(&Config::instance(), &Config::saved, &app, [&saves] {
        emitLine({{"event", "saved"},
                  {"n", ++saves},
                  {"pending", Config::instance().hasUnsavedChanges()}});
    });
    QObject::connect(&games, &GamesService::runningGameChanged, &app, [&games] {
        emitLine({{"event", "running"},
                  {"own", QJsonArray::fromVariantList(games.runningGameIds())},
                  {"elsewhere", QJsonArray::fromVariantList(games.otherSessionGameIds())}});
    });
    std::shared_ptr<StepHold> uninstallHold;
    QObject::connect(&updater, &GameUpdater::error, &app, [](int id, const QString &text) {
        emitLine({{"event", "error"}, {"game", id}, {"text", text}});
    });
    QObject::connect(&games, &GamesService::uninstallEnded, &app,
                     [](int id, const QString &outcome, const QString &message) {
                         emitLine({{"event", "uninstallEnded"},
                                   {"game", id},
                                   {"outcome", outcome},
                                   {"message", message}});
                     });

    StdinLines input([&](const QString &line) {
        const QString command = line.section(' ', 0, 0);
        const QString rest = line.section(' ', 1);
        const int id = rest.section(' ', 0, 0).toInt();
        // The words after the id (and after FROM for update).
        const auto word = [&rest](int n) { return rest.section(' ', n, n); };
        if (command == "login") {
            auth.login(rest.section(' ', 0, 0), rest.section(' ', 1), false);
        } else if (command == "games") {
            Config::instance().setInstallPath(rest);
            emitLine({{"event", "games"}, {"folder", Config::instance().installPath()}});
        } else if (command == "install" || command == "verify" || command == "update") {
            const QString folder = Config::instance().gameInstallDir(id);
            const GameInstallJob *job =
                command == "verify"    ? updater.verify(id, word(1), word(2))
                : command == "install" ? updater.install(id, folder, QString(), word(1), word(2))
                                       : updater.install(id, folder, word(1), word(2), word(3));
            emitLine({{"event", command},
                      {"game", id},
                      {"started", job != nullptr},
                      {"refusal", updater.startRefusal(id)}});
        } else if (command == "check") {
            updater.checkForUpdate(id, word(1));
            emitLine({{"event", "check"}, {"game", id}});
        } else if (command == "download") {
            updater.downloadUpdate(id);
            emitLine({{"event", "download"}, {"game", id}});
        } else if (command == "place") {
            updater.installGame(id);
            emitLine({{"event", "place"}, {"game", id}});
        } else if (command == "uninstall") {
            emitLine({{"event", "uninstall"},
                      {"game", id},
                      {"refusal", games.uninstallGame(id, word(1), word(2))}});
        } else if (command == "holdUninstall") {
            // Shared with the hook, which runs on the uninstall's thread.
            uninstallHold = std::make_shared<StepHold>(id);
            games.setUninstallHook(
                [hold = uninstallHold](int, const QString &path) { hold->step(path); });
            emitLine({{"event", "holdUninstall"}});
        } else if (command == "releaseUninstall") {
            if (uninstallHold)
                uninstallHold->release();
            emitLine({{"event", "releaseUninstall"}});
        } else if (command == "launch") {
            emitLine({{"event", "launch"},
                      {"game", id},
                      {"error", games.launchGame(id, rest.section(' ', 1))}});
        } else if (command == "stop") {
            emitLine({{"event", "stop"}, {"game", id}, {"ok", games.runningGames()->stop(id)}});
        } else if (command == "state") {
            QJsonObject state = QJsonObject::fromVariantMap(games.localInstall(id));
            state.insert("event", "state");
            state.insert("game", id);
            state.insert("running", games.isGameRunning(id));
            state.insert("pid", double(games.runningGames()->processId(id)));
            emitLine(state);
        } else if (command == "folder") {
            Config::instance().setGameInstallDir(id, rest.section(' ', 1));
            emitLine({{"event", "folder"},
                      {"game", id},
                      {"folder", Config::instance().gameInstallDir(id)}});
        } else if (command == "language") {
            Config::instance().setLanguage(rest);
            emitLine({{"event", "language"}, {"language", Config::instance().language()}});
        } else if (command == "settings") {
            // What this launcher holds in memory now.
            emitLine({{"event", "settings"},
                      {"language", Config::instance().language()},
                      {"folders",
                       QJsonValue::fromVariant(Config::instance().value("game_install_paths"))},
                      {"saves", saves},
                      {"pending", Config::instance().hasUnsavedChanges()},
                      {"waiting", Config::instance().saveWaiting()}});
        } else if (command == "pause" || command == "resume") {
            if (command == "pause")
                updater.pauseDownload(id);
            else
                updater.resumeDownload(id);
            emitLine({{"event", command}, {"game", id}, {"paused", updater.isPaused(id)}});
        } else if (command == "startCleanup") {
            QJsonArray removed;
            for (const QString &name :
                 removeDownloadLeftovers(DownloadManager::defaultDownloadFolder(), startedAt))
                removed.append(name);
            emitLine({{"event", "startCleanup"}, {"removed", removed}});
        } else if (command == "idleTimeout") {
            // A transfer stalled on purpose outlasts a slow test.
            updater.setDownloadIdleTimeout(id);
            emitLine({{"event", "idleTimeout"}});
        } else if (command == "follow") {
            followed.clear();
            for (const QString &game : rest.split(' ', Qt::SkipEmptyParts))
                followed.append(game.toInt());
            emitLine({{"event", "follow"}});
            reportLibrary();
        } else if (command == "slowdisk") {
            const unsigned long hold = rest.toULong();
            Config::setBeforeReplaceHook([hold] { QThread::msleep(hold); });
            emitLine({{"event", "slowdisk"}});
        } else if (command == "ping") {
            emitLine({{"event", "ping"}});
        } else if (command == "folders") {
            const int last = rest.section(' ', 1, 1).toInt();
            const QString folder = rest.section(' ', 2);
            auto next = std::make_shared<std::function<void(int)>>();
            *next = [next, last, folder](int gameId) {
                if (gameId > last) {
                    emitLine({{"event", "folders"}});
                    *next = nullptr;
                    return;
                }
                Config::instance().setGameInstallDir(
                    gameId, folder + QStringLiteral("/game_%1").arg(gameId));
                QTimer::singleShot(0, [next, gameId] { (*next)(gameId + 1); });
            };
            (*next)(id);
        } else if (command == "quit") {
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
