#pragma once

// Where the tool stands: the installation of the launcher it belongs to (the
// desktop entry the install step wrote, whose folder is the tool's own), the
// API address and release channel of the launcher's settings file, and the
// folders it works in. Reads only; writes nothing but the removal of partial
// downloads an earlier run left behind.

#include "repair/RepairTexts.h"

#include <optional>
#include <string>
#include <vector>

namespace repair {

struct Installation {
    std::string path;    // normalised installation folder
    std::string version; // "1.7.3" when the entry names none
    bool allUsers = false;
};

struct LauncherSettings {
    std::string apiUrl; // https, without trailing "/"
    std::string channel = "stable";
    // The interface language chosen in the launcher, "de" or "en"; empty
    // when it follows the system or names none.
    std::string language;
};

// The built-in address of the API server (the launcher's default too).
inline constexpr const char *kDefaultApiUrl = "https://api.quarns.net";
inline constexpr const char *kDesktopEntryName = "RerideDudaRuvedidi.desktop";
inline constexpr const char *kInstallerPrefix = "RerideDudaRuvedidiSetup-";

// Absolute and lexically normal, without trailing separators ("/" stays);
// relative paths are taken from the current folder. An empty path stays
// empty. Symlinks are not resolved and case is kept.
std::string normalizePath(const std::string &path);

// Values of the [Desktop Entry] group, escapes resolved.
struct DesktopEntryValues {
    std::optional<std::string> path; // Path=
    std::optional<std::string> exec; // Exec=
    std::optional<std::string> version;
};
std::optional<DesktopEntryValues> readDesktopEntry(const std::string &file);
// The program of an Exec= value (its first argument, quotes resolved).
std::string execProgram(const std::string &exec);

// The entry files searched, machine-wide ones (allUsers) first:
// $XDG_DATA_DIRS/applications, then $XDG_DATA_HOME/applications.
struct EntryPlace {
    std::string file;
    bool allUsers = false;
};
std::vector<EntryPlace> desktopEntryPlaces(const EnvLookup &env);

// The first entry whose installation folder is the tool folder: Path= when
// present (even empty), else the folder of Exec='s program.
std::optional<Installation> findInstallation(const std::string &toolFolder, const EnvLookup &env);

// $XDG_CONFIG_HOME (else ~/.config) + "/VazazaDadud/RerideDudaRuvedidi";
// empty when neither a home nor an XDG folder is known.
std::string launcherDataFolder(const EnvLookup &env);
// XDG_DOWNLOAD_DIR of user-dirs.dirs (else ~/Downloads) + "/VazazaDadud";
// empty when the Downloads folder is unknown.
std::string downloadFolder(const EnvLookup &env);

// The launcher's settings file, as the launcher finds it: the file
// QUARNS_CONFIG names, else "launcher_config.json" in its data folder;
// empty when there is neither.
std::string launcherConfigFile(const EnvLookup &env);

// API address and channel from the launcher's settings file; defaults for
// anything missing or malformed. Never fails.
LauncherSettings readConfig(const EnvLookup &env);

// The launcher's interface language, so that the tool speaks as the launcher
// does: the one its settings file names, else the environment's.
Language launcherLanguage(const EnvLookup &env);

// Removes "RerideDudaRuvedidiSetup-*.part" from the download folder.
void deleteLeftovers(const EnvLookup &env);

} // namespace repair
