/*
 * Puts services into failure states one at a time and checks that the message each hands back is
 * the expected German one. A row of texts_data() pairs a situation's name with its text; texts()
 * passes that name to produce(), which prepares files, settings or a server answer, triggers the
 * service and returns what it said, either as a return value or as a signal argument. The language
 * is set once for the whole run, while init() and cleanup() give each row its own dev server,
 * signed-in user and games folder, so nothing prepared for one row reaches the next.
 */
#include "DevServerFixture.h"
#include "GamesFolder.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/Config.h"
#include "core/Localization.h"
#include "devserver/DevServer.h"
#include "network/AuthService.h"
#include "network/WebSocketClient.h"
#include "services/FriendsService.h"
#include "services/GamesService.h"
#include "services/InstallMarker.h"
#include "services/NewsService.h"
#include "services/ProfileService.h"
#include "updates/GameUpdater.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <functional>

// A German launcher run through the texts its services hand to the views:
// each one reads German, none is left in English.
class TestGermanTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<Localization> m_localization;
    std::unique_ptr<DevServerFixture> m_dev;
    std::unique_ptr<GamesFolder> m_folder;
    // Copy of the current folder's games() path, renewed in init(); it is both the install folder
    // of the "protected folder" row and the value put in for %games.
    QString m_games;

    QString gameDir(int id) const { return m_folder->gameDir(id); }

    // The first argument of the first emission, as text ("" when none came).
    template <typename Object, typename Signal>
    static QString firstText(Object *object, Signal signal, const std::function<void()> &act,
                             int argument = 0)
    {
        // The spy has to exist before act() runs, or a signal emitted during the call itself would
        // be missed.
        QSignalSpy spy(object, signal);
        act();
        // wait() only returns true for a further emission, so one that already came is checked for
        // first; otherwise up to ten seconds are allowed for the server's answer.
        if (spy.isEmpty() && !spy.wait(10000))
            return {};
        return spy.first().at(argument).toString();
    }

    // Every producer answers the row of the same name.
    QString produce(const QString &name)
    {
        // A new service for each row, so no game started by an earlier row counts as running.
        GamesService games;
        if (name == "blank start file")
            return games.launchGame(7, "  ");
        if (name == "invalid start file")
            return games.launchGame(7, "Game.bat");
        // No file is written beforehand: the name is acceptable, but the game's folder holds no
        // such file.
        if (name == "start file missing")
            return games.launchGame(7, "Game.exe");
        if (name == "start failed") {
            // The length is given because the data contains zero bytes; without it QByteArray
            // would stop at the first zero and write 3 bytes instead of 8.
            writeFile(gameDir(7) + "/Game.exe", QByteArray("MZ\x90\0\3\0\0\0", 8));
            return games.launchGame(7, "Game.exe");
        }
        if (name == "already running" || name == "uninstall while running") {
            // exec puts sleep in the shell's own process, so stopping the game ends the sleep too;
            // 30 seconds keep it running through the second call.
            writeFile(gameDir(7) + "/Game.exe", "#!/bin/sh\nexec sleep 30\n");
            // An empty answer means the game started. If it did not, the empty text returned here
            // fails the comparison instead of passing off another message as this row's.
            if (!games.launchGame(7, "Game.exe").isEmpty())
                return {};
            const QString text = name == "already running" ? games.launchGame(7, "Game.exe")
                                                           : games.uninstallGame(7);
            // Stopped only after the text is taken, as both messages depend on the game still
            // running.
            games.stopRunningGame();
            return text;
        }
        if (name == "protected folder") {
            // Points the game at the games folder itself instead of a folder of its own inside it,
            // which the uninstall refuses to delete.
            Config::instance().setGameInstallDir(7, m_games);
            return games.uninstallGame(7);
        }
        if (name == "folder of unknown contents") {
            // A file without an install marker beside it: nothing shows that the folder belongs to
            // the game alone.
            writeFile(gameDir(7) + "/notes.txt", "x");
            return games.uninstallGame(7);
        }
        if (name == "uninstall of a link") {
            const QString real = m_folder->root() + "/Elsewhere/Real";
            writeFile(real + "/data.pak", "x");
            // The marker goes into the real folder, and the game's usual path becomes a link to
            // it. That path must not exist yet, or creating the link fails.
            if (!writeInstallMarker(real, 7, "1.0") || !QFile::link(real, gameDir(7)))
                return {};
            // The uninstall is accepted and reports through its signal; the message is argument 2,
            // after the outcome.
            return firstText(
                &games, &GamesService::uninstallEnded, [&] { games.uninstallGame(7); }, 2);
        }
        if (name == "play after a cut uninstall") {
            // The start file exists, so the refusal comes from the unfinished uninstall noted
            // below and not from a missing file.
            writeFile(gameDir(7) + "/Game.exe", "x");
            if (!writeUninstallPending(gameDir(7), 7, true))
                return {};
            return games.launchGame(7, "Game.exe");
        }
        if (name == "answer on a changed game") {
            writeFile(gameDir(7) + "/Game.exe", "x");
            if (!writeInstallMarker(gameDir(7), 7, "1.0"))
                return {};
            // Passes the state the page supposedly showed. The marker written above says 1.0 is
            // installed, so the two disagree, nothing is deleted and the message names v1.0.
            return games.uninstallGame(7, "installUnfinished", QString());
        }
        if (name == "library failed") {
            // The override must be in place before the request goes out; it ends with this row's
            // server.
            m_dev->server().setOverride("GET", "/api/games/library*", DevOverride::answer(500));
            return firstText(&games, &GamesService::error, [&] { games.fetchLibrary(); });
        }
        if (name == "install status failed") {
            m_dev->server().setOverride("PUT", "/api/games/7/install", DevOverride::answer(500));
            return firstText(
                &games, &GamesService::installStatusUpdateFailed,
                [&] { games.setInstallStatus(7, "1.0", gameDir(7)); }, 1);
        }
        if (name == "no games folder") {
            GameUpdater updater;
            // No folder is passed, so the updater has none to install into; the text is the error
            // signal's second argument.
            return firstText(
                &updater, &GameUpdater::error, [&] { updater.install(7, QString(), QString()); },
                1);
        }
        if (name == "news failed") {
            NewsService news;
            m_dev->server().setOverride("GET", "/api/launcher/news*", DevOverride::answer(500));
            return firstText(&news, &NewsService::error, [&] { news.fetchNews(); });
        }
        if (name == "friends failed") {
            FriendsService friends;
            m_dev->server().setOverride("GET", "/api/friends/list*", DevOverride::answer(500));
            return firstText(&friends, &FriendsService::error, [&] { friends.fetchFriends(); });
        }
        if (name == "invite failed") {
            FriendsService friends;
            m_dev->server().setOverride("POST", "/api/friends/invite", DevOverride::answer(500));
            return firstText(
                &friends, &FriendsService::inviteFailed,
                [&] { friends.inviteFriend(5, "game", 7); }, 1);
        }
        if (name == "profile failed") {
            ProfileService profiles;
            m_dev->server().setOverride("GET", "/api/users/5/profile", DevOverride::answer(500));
            return firstText(
                &profiles, &ProfileService::profileFailed, [&] { profiles.loadProfile(5); }, 1);
        }
        if (name == "login failed") {
            // Declared before the AuthService that receives its address, so it is destroyed after
            // it.
            WebSocketClient ws;
            AuthService auth(&ws);
            m_dev->server().setOverride("POST", "/api/auth/login", DevOverride::answer(500));
            return firstText(&auth, &AuthService::loginFailed,
                             [&] { auth.login("player@example.org", "secret"); });
        }
        // Matches no expected text, so a row added without a branch here fails visibly.
        return QStringLiteral("<no producer>");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Saved, as a choice of the user's is: the language follows the
        // settings, which every test's server reloads.
        Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
        Config::instance().setLanguage("de");
        // Created after the language is set, since loadFromConfig() reads it from there, and held
        // in a member so that it lasts through all rows.
        m_localization = std::make_unique<Localization>();
        m_localization->loadFromConfig();
        QCOMPARE(m_localization->effectiveLanguage(), QString("de"));
    }

    void init()
    {
        m_dev = std::make_unique<DevServerFixture>();
        QVERIFY(m_dev->isRunning());
        m_dev->signInNewUser();
        m_folder = std::make_unique<GamesFolder>();
        m_games = m_folder->games();
    }

    void cleanup()
    {
        // Runs after a failed row as well, so a server still answering 500 is gone before the next
        // one starts.
        m_dev.reset();
        m_folder.reset();
    }

    void texts_data()
    {
        // The expected text is the only column; the situation itself travels as the row's name,
        // which must match a name in produce() exactly.
        QTest::addColumn<QString>("german");
        QTest::newRow("blank start file")
            << "Für dieses Spiel ist noch keine Startdatei eingetragen.";
        QTest::newRow("invalid start file")
            << "Die Startdatei dieses Spiels ist ungültig. Bitte melde das dem Support.";
        // %1, %games and %root stand for paths known only once init() has made the folder; texts()
        // fills them in.
        QTest::newRow("start file missing")
            << "Die Startdatei des Spiels wurde in %1 nicht gefunden. Nutze „Dateien prüfen“ "
               "oder installiere das Spiel neu.";
        QTest::newRow("start failed")
            << "Das Spiel konnte nicht gestartet werden: Seine Startdatei ist kein Programm für "
               "dieses System. Nutze „Dateien prüfen“, um das Spiel zu reparieren.";
        QTest::newRow("already running") << "Das Spiel läuft bereits.";
        QTest::newRow("uninstall while running")
            << "Das Spiel läuft. Beende es, bevor du es deinstallierst.";
        QTest::newRow("protected folder") << "Dieser Ordner wird nicht automatisch gelöscht: "
                                             "%games. Bitte entferne die Spieldateien "
                                             "selbst.";
        QTest::newRow("folder of unknown contents")
            << "Der Launcher kann nicht sicher erkennen, dass %1 nur dieses Spiel enthält, und "
               "löscht den Ordner deshalb nicht. Bitte entferne die Spieldateien selbst.";
        QTest::newRow("uninstall of a link")
            << "Nur die Verknüpfung %1 wurde entfernt. Die Spieldateien in %root/Elsewhere/Real, "
               "wohin sie führte, wurden nicht gelöscht.";
        QTest::newRow("play after a cut uninstall")
            << "Die Deinstallation dieses Spiels wurde nicht abgeschlossen, deshalb kann es nicht "
               "gespielt werden. Schließe die Deinstallation ab und installiere das Spiel dann "
               "neu.";
        QTest::newRow("answer on a changed game")
            << "Nichts wurde gelöscht: Das Spiel hat sich geändert, seit die Seite es gezeigt "
               "hat. Es ist jetzt installiert (v1.0).";
        QTest::newRow("library failed") << "Die Bibliothek konnte nicht geladen werden";
        QTest::newRow("install status failed")
            << "Der Installationsstand konnte nicht an den Server gemeldet werden";
        QTest::newRow("no games folder") << "Es ist kein Spieleordner festgelegt.\n\nWähle unter "
                                            "Einstellungen > Spieleordner einen anderen Ordner.";
        QTest::newRow("news failed") << "Die News konnten nicht geladen werden";
        QTest::newRow("friends failed") << "Die Freundesliste konnte nicht geladen werden";
        QTest::newRow("invite failed") << "Die Einladung konnte nicht gesendet werden";
        QTest::newRow("profile failed") << "Dieses Profil ist nicht verfügbar.";
        QTest::newRow("login failed") << "Anmeldung fehlgeschlagen";
    }
    void texts()
    {
        QFETCH(QString, german);
        const QString shown = produce(QString::fromUtf8(QTest::currentDataTag()));
        // replace() rather than arg(), since many rows have no placeholder and arg() would warn
        // about them. In the link row, for example, %root/Elsewhere/Real becomes the real folder
        // and %1 the link's path.
        QCOMPARE(shown, german.replace("%games", m_games)
                            .replace("%root", m_folder->root())
                            .replace("%1", gameDir(7)));
    }
};

QUARNS_TEST_MAIN(TestGermanTexts)
#include "tst_germantexts.moc"
