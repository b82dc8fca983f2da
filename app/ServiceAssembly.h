#pragma once

#include "core/Autostart.h"
#include "messenger/MessengerService.h"
#include "network/AuthService.h"
#include "network/WebSocketClient.h"
#include "reports/CrashReporter.h"
#include "reports/SupportService.h"
#include "services/CategoriesService.h"
#include "services/FriendsService.h"
#include "services/GamesService.h"
#include "services/InboxService.h"
#include "services/NewsService.h"
#include "services/ProfileService.h"
#include "services/ProgressService.h"
#include "updates/AutoUpdater.h"
#include "updates/GameUpdater.h"

#include <QObject>

#include <functional>

class Localization;
class QQmlEngine;
class SafeUrl;

// Creates the launcher's service objects in their fixed order, wires them to
// each other and hands them to the QML engine. The services are members,
// declared in the order of creation, so they are destroyed in the reverse
// order when main's assembly goes out of scope:
//
//   WebSocketClient, AuthService, FriendsService, CategoriesService,
//   GamesService, GameUpdater, NewsService, AutoUpdater, SupportService,
//   InboxService, MessengerService, ProfileService, ProgressService, Autostart
//
// Adding a service: declare its member below at its place in that order,
// wire it in the constructor (ServiceAssembly.cpp, in the order of the wiring
// table), and set its context property in exposeTo().
class ServiceAssembly {
public:
    // Steps before the QML engine exists: API address, crash reporter,
    // services, autostart repair, startHidden, update timers, wiring.
    // `trayAvailable` says whether the desktop shows a tray icon; it is asked
    // only for a start into the tray (without it a tray is assumed).
    explicit ServiceAssembly(bool autostartFlag, std::function<bool()> trayAvailable = {});
    ~ServiceAssembly();

    ServiceAssembly(const ServiceAssembly &) = delete;
    ServiceAssembly &operator=(const ServiceAssembly &) = delete;

    // The context properties of the engine's root context, in the order of
    // contextPropertyNames().
    // main creates the link gate and the language after the single-instance
    // server; the language gets the engine and applies the configured choice
    // here, before any view exists. Tests may leave both out.
    void exposeTo(QQmlEngine &engine, SafeUrl *safeUrl = nullptr,
                  Localization *localization = nullptr);

    // After the root type is loaded: restore a stored sign-in once the event
    // loop runs.
    void scheduleSessionRestore();

    bool startHidden() const { return m_startHidden; }
    // Started by the session's autostart into the tray: shown all the same
    // where the desktop has no tray, since nothing could bring it back.
    static bool shouldStartHidden(bool autostartFlag, bool autostartToTray,
                                  const std::function<bool()> &trayAvailable);

private:
    // Runs before any service exists: points the API client at the
    // configured server.
    static bool pointApiClient();

    bool m_apiClientPointed = pointApiClient();
    // Then the crash reporter, when it is switched on.
    bool m_crashReporting = CrashReporter::startFromConfig();
    bool m_startHidden = false;
    // Service members follow here, in the order above.
    WebSocketClient m_webSocket;
    AuthService m_auth{&m_webSocket};
    FriendsService m_friends;
    CategoriesService m_categories;
    GamesService m_games;
    GameUpdater m_gameUpdater;
    NewsService m_news;
    AutoUpdater m_autoUpdater;
    SupportService m_support;
    InboxService m_inbox;
    MessengerService m_messenger;
    ProfileService m_profile;
    ProgressService m_progress;
    Autostart m_autostart;
};
