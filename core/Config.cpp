/*
 * Turns the JSON settings held in memory into typed values and takes new values in. Getters read
 * m_settings on every call and correct a missing or malformed value in their result only, leaving
 * the stored one as it is. Setters skip a value that would change nothing and otherwise go through
 * store, which notes the change, tells the views and asks for a save. readUiScaleSetting stands
 * apart: it parses the user file itself and needs no Config object.
 */
#include "core/Config.h"

#include "core/GamesFolder.h"
#include "platform/FileLockQueue.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kPanelWidthMin = 260;
constexpr int kPanelWidthMax = 560;
constexpr int kPanelWidthDefault = 340;

// Deployment addresses of the maker's service; overridable through the
// environment (QUARNS_API_URL, QUARNS_WS_URL, QUARNS_CHANGELOG_URL) and the
// user file.
const char kDefaultApiUrl[] = "https://api.quarns.net";
const char kDefaultWsUrl[] = "wss://ws.quarns.net/ws";

// Both limits are allowed, and out is written only on success: "1.25" gives 1.25, while "5" and
// "abc" return false and leave the caller's value alone.
bool parseScale(const QString &text, double *out)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Written so that "nan" (which converts) is out of range as well.
    if (!ok || !(value >= 0.5 && value <= 4.0))
        return false;
    *out = value;
    return true;
}

} // namespace

Config::Config(QObject *parent)
    : QObject(parent)
{
}

// Defined here, where FileLockQueue.h is included: the header only declares that class, and the
// unique_ptr member needs the full type to delete it.
Config::~Config() = default;

Config &Config::instance()
{
    // Built on the first call and destroyed after main has returned, so it outlives an application
    // object that is local to main.
    static Config config;
    return config;
}

QString Config::configFilePath()
{
    // A variable holding only blanks counts as unset.
    const QString fromEnv = qEnvironmentVariable("QUARNS_CONFIG").trimmed();
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/launcher_config.json");
}

QJsonObject Config::defaults()
{
    // Keys such as start_tab, ui_language and friends_panel_width are left out on purpose of
    // lookup: their getters supply the fallback, and their setters test whether the key is
    // present.
    return QJsonObject{
        {"api_url", QLatin1String(kDefaultApiUrl)},
        {"ws_url", QLatin1String(kDefaultWsUrl)},
        {"auto_update", true},
        {"auto_update_check_interval", 3600},
        {"install_path", QString()},
        {"game_install_paths", QJsonObject()},
        {"external_game_paths", QJsonObject()},
        {"release_channel", "stable"},
        {"ui_scale", "auto"},
        {"theme", "originalBlue"},
        {"close_to_tray", true},
        {"autostart_to_tray", true},
        {"tray_hint_shown", false},
        {"max_concurrent_downloads", 2},
        {"bandwidth_limit", 0},
        {"enable_crash_reporting", true},
    };
}

const QStringList &Config::validStartTabs()
{
    static const QStringList tabs{"shop", "library", "servers", "news", "friends", "community"};
    return tabs;
}

QString Config::storedString(const QString &key) const
{
    // A value of another type reads as empty, so a number under "theme" ends in that getter's
    // fallback.
    const QJsonValue v = m_settings.value(key);
    return v.isString() ? v.toString() : QString();
}

bool Config::storedBool(const QString &key, bool fallback) const
{
    const QJsonValue v = m_settings.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

void Config::store(const QString &key, const QJsonValue &value)
{
    // The value and its change count are in place before configChanged goes out, so slots read the
    // new value, and a setter called from a slot gets a higher count of its own.
    m_settings.insert(key, value);
    m_changes.changedKey(key, ++m_changeCount);
    Q_EMIT configChanged();
    requestSave();
}

QString Config::apiUrl() const
{
    // The override is never copied into m_settings here, so reading it does not make it a setting
    // to be saved.
    return m_apiUrlOverride.isEmpty() ? storedString("api_url") : m_apiUrlOverride;
}

QString Config::wsUrl() const
{
    return m_wsUrlOverride.isEmpty() ? storedString("ws_url") : m_wsUrlOverride;
}

QString Config::launcherVersion() const
{
    return QStringLiteral(QUARNS_VERSION);
}

bool Config::autoUpdate() const
{
    return storedBool("auto_update", true);
}

QString Config::installPath() const
{
    const QString stored = storedString("install_path").trimmed();
    return stored.isEmpty() ? defaultGamesRoot() : stored;
}

QString Config::installPathUrl() const
{
    return QUrl::fromLocalFile(installPath()).toString();
}

bool Config::installPathIsDefault() const
{
    return storedString("install_path").trimmed().isEmpty();
}

bool Config::defaultInstallPathNextToLauncher() const
{
    return defaultGamesRootChoice().nextToLauncher;
}

QString Config::releaseChannel() const
{
    const QString stored = storedString("release_channel");
    return (stored == "beta" || stored == "preview") ? stored : QStringLiteral("stable");
}

QString Config::uiScale() const
{
    const QString stored = storedString("ui_scale").trimmed();
    return stored.isEmpty() ? QStringLiteral("auto") : stored;
}

QString Config::theme() const
{
    return storedString("theme") == "dark" ? QStringLiteral("dark")
                                           : QStringLiteral("originalBlue");
}

bool Config::closeToTray() const
{
    return storedBool("close_to_tray", true);
}

bool Config::autostartToTray() const
{
    return storedBool("autostart_to_tray", true);
}

bool Config::trayHintShown() const
{
    return storedBool("tray_hint_shown", false);
}

int Config::friendsPanelWidth() const
{
    const QJsonValue v = m_settings.value("friends_panel_width");
    double width = kPanelWidthDefault;
    // A fraction such as 400.5 falls back to 340, while a whole 1000 is kept and then limited to
    // 560. Clamping happens as double, because converting a huge number to int first would be
    // undefined.
    if (v.isDouble() && v.toDouble() == std::floor(v.toDouble()))
        width = v.toDouble();
    return int(std::clamp(width, double(kPanelWidthMin), double(kPanelWidthMax)));
}

bool Config::friendsPanelResizable() const
{
    return storedBool("friends_panel_resizable", false);
}

QString Config::startTab() const
{
    const QString stored = storedString("start_tab");
    return validStartTabs().contains(stored) ? stored : QStringLiteral("library");
}

QString Config::language() const
{
    const QString stored = storedString("ui_language");
    return (stored == "de" || stored == "en") ? stored : QStringLiteral("system");
}

QString Config::serversView() const
{
    return storedString("servers_view") == "list" ? QStringLiteral("list")
                                                  : QStringLiteral("tiles");
}

void Config::setAutoUpdate(bool on)
{
    if (on != autoUpdate())
        store("auto_update", on);
}

void Config::setInstallPath(const QString &path)
{
    const QString folder =
        path.startsWith(QLatin1String("file://")) ? localPathFromUrl(path) : path;
    // Compared with the folder in effect, not the stored text: picking the current default folder
    // while nothing is stored leaves it unstored, so it keeps following the default. An empty path
    // is stored as empty and selects the default again.
    if (folder != installPath())
        store("install_path", folder);
}

void Config::setReleaseChannel(const QString &channel)
{
    // Normalised before the comparison, so an unknown name sent while "stable" is in effect stores
    // nothing.
    const QString normalised =
        (channel == "beta" || channel == "preview") ? channel : QStringLiteral("stable");
    if (normalised != releaseChannel())
        store("release_channel", normalised);
}

void Config::setUiScale(const QString &scale)
{
    QString normalised = scale.trimmed();
    double unused = 0;
    // Only the check matters here, since the setting is kept as text: " 1.5 " is stored as "1.5",
    // and "9" becomes "auto".
    if (normalised != "auto" && !parseScale(normalised, &unused))
        normalised = QStringLiteral("auto");
    if (normalised != uiScale())
        store("ui_scale", normalised);
}

void Config::setTheme(const QString &theme)
{
    const QString normalised = theme == "dark" ? theme : QStringLiteral("originalBlue");
    // The parameter hides the getter of the same name, hence this->.
    if (normalised != this->theme())
        store("theme", normalised);
}

void Config::setBool(const QString &key, bool current, bool on)
{
    // A choice equal to the fallback is still stored while the key is absent, so the file then
    // holds it explicitly. Once the key exists, repeating the value saves nothing.
    if (on == current && m_settings.contains(key))
        return;
    store(key, on);
}

void Config::setCloseToTray(bool on)
{
    setBool("close_to_tray", closeToTray(), on);
}

void Config::setAutostartToTray(bool on)
{
    setBool("autostart_to_tray", autostartToTray(), on);
}

void Config::setTrayHintShown(bool on)
{
    setBool("tray_hint_shown", trayHintShown(), on);
}

void Config::setFriendsPanelResizable(bool on)
{
    setBool("friends_panel_resizable", friendsPanelResizable(), on);
}

void Config::setFriendsPanelWidth(int width)
{
    // Limited before the comparison, so dragging further below the minimum, say from 200 to 100,
    // gives 260 both times and saves once.
    const int clamped = std::clamp(width, kPanelWidthMin, kPanelWidthMax);
    if (m_settings.contains("friends_panel_width") && friendsPanelWidth() == clamped)
        return;
    store("friends_panel_width", clamped);
}

void Config::setStartTab(const QString &tab)
{
    const QString normalised = validStartTabs().contains(tab) ? tab : QStringLiteral("library");
    if (normalised == startTab() && m_settings.contains("start_tab"))
        return;
    store("start_tab", normalised);
}

void Config::setLanguage(const QString &language)
{
    const QString normalised =
        (language == "de" || language == "en") ? language : QStringLiteral("system");
    if (normalised == this->language() && m_settings.contains("ui_language"))
        return;
    store("ui_language", normalised);
}

void Config::setServersView(const QString &view)
{
    const QString normalised = view == "list" ? view : QStringLiteral("tiles");
    if (normalised == serversView() && m_settings.contains("servers_view"))
        return;
    store("servers_view", normalised);
}

int Config::messengerHistoryHours() const
{
    const QJsonValue v = m_settings.value("messenger_history_hours");
    // Missing, non-numeric and fractional values all read as 0; 12.5 is not rounded.
    if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()))
        return 0;
    const double hours = v.toDouble();
    if (hours <= 0)
        return 0;
    // Compared as double before the cast, which would be undefined beyond the int range:
    // 5000000000 gives 2147483647.
    return hours > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(hours);
}

void Config::setMessengerHistoryHours(int hours)
{
    // Negative hours are stored as 0, matching what the getter makes of them.
    const int normalised = std::max(hours, 0);
    if (m_settings.contains("messenger_history_hours") && messengerHistoryHours() == normalised)
        return;
    store("messenger_history_hours", normalised);
}

// Returns the stored value raw, without the checks of the typed getters. defaultValue stands in
// only for an absent key, not for one holding the wrong type.
QVariant Config::value(const QString &key, const QVariant &defaultValue) const
{
    // The local stand-in serves the release notes itself.
    if (key == QLatin1String("changelog_url") && !m_changelogUrlOverride.isEmpty())
        return m_changelogUrlOverride;
    return m_settings.contains(key) ? m_settings.value(key).toVariant() : defaultValue;
}

QVariant Config::value(const QString &key) const
{
    // An absent key gives an invalid QVariant, which QML sees as undefined.
    return value(key, QVariant());
}

double readUiScaleSetting()
{
    QFile file(Config::configFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Broken JSON yields an empty object and so an empty text below. A scale written as a JSON
    // number is not accepted either, only a string.
    const QJsonValue v = QJsonDocument::fromJson(file.readAll()).object().value("ui_scale");
    const QString text = v.isString() ? v.toString().trimmed() : QString();
    double scale = 0;
    // 0 is free to mean "no fixed scale", because parseScale lets nothing below 0.5 through.
    if (text.isEmpty() || text == "auto" || !parseScale(text, &scale))
        return 0;
    return scale;
}
