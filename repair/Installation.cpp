/*
 * Finds out from environment variables, desktop entries and the launcher's settings file where the
 * launcher is installed, where its downloads lie, and which API address, channel and language
 * apply. Variables come through the EnvLookup passed in, and nothing is cached, so each call sees
 * the current files. Folders are brought into one form by normalizePath before they are compared
 * or extended. Missing or unusable input is not reported as an error but becomes nullopt, an empty
 * string or a default, so callers must check for an empty folder before building on it. Only
 * deleteLeftovers changes anything on disk.
 */
#include "repair/Installation.h"

#include "repair/JsonReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace repair {
namespace {

// A variable that is set but empty counts as unset, which also lets the callers look at front()
// without a further check.
std::optional<std::string> nonEmpty(const EnvLookup &env, const char *name)
{
    std::optional<std::string> value = env(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// XDG base folders must be absolute; anything else counts as unset.
std::optional<std::string> xdgFolder(const EnvLookup &env, const char *name)
{
    std::optional<std::string> value = nonEmpty(env, name);
    if (!value || value->front() != '/')
        return std::nullopt;
    return value;
}

// A relative HOME is ignored, so paths built on it never depend on the current folder. Normalizing
// drops a trailing slash: "/home/u/" gives "/home/u/.config", not a doubled slash.
std::optional<std::string> home(const EnvLookup &env)
{
    std::optional<std::string> value = nonEmpty(env, "HOME");
    if (!value || value->front() != '/')
        return std::nullopt;
    return normalizePath(*value);
}

// XDG_CONFIG_HOME wins over HOME; nullopt means that neither names an absolute folder.
std::optional<std::string> configHome(const EnvLookup &env)
{
    if (auto xdg = xdgFolder(env, "XDG_CONFIG_HOME"))
        return normalizePath(*xdg);
    if (auto h = home(env))
        return *h + "/.config";
    return std::nullopt;
}

// Desktop entry value escapes: \s \n \t \r \\.
std::string unescapeValue(const std::string &raw)
{
    // One pass from left to right, so an escaped backslash followed by "s" stays a backslash and
    // an "s" and does not turn into a blank. A backslash at the very end is kept; before any other
    // character it is dropped.
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        const char e = raw[++i];
        switch (e) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        default:
            out.push_back(e);
        }
    }
    return out;
}

// Takes off blanks and tabs only, unlike trimWhiteSpace; a text made of nothing else becomes
// empty.
std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// White space at both ends removed, as QString::trimmed() does.
std::string trimWhiteSpace(const std::string &s)
{
    const char *space = " \t\n\v\f\r";
    const auto first = s.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

} // namespace

// Works on the text alone: "/opt/app/../tool/" becomes "/opt/tool", and symbolic links are not
// followed. An empty path stays empty instead of turning into the current folder, so "nothing
// given" remains recognizable.
std::string normalizePath(const std::string &path)
{
    if (path.empty())
        return path;
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        // The current folder can be gone or unreadable; the path then comes back as it was, still
        // relative.
        if (ec)
            return path;
        p = cwd / p;
    }
    std::string out = p.lexically_normal().string();
    // The length test keeps the root folder "/" from becoming empty.
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// nullopt means that the file could not be opened. A readable file without the wanted keys gives a
// value whose fields are all unset.
std::optional<DesktopEntryValues> readDesktopEntry(const std::string &file)
{
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    DesktopEntryValues values;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Other groups, such as those for desktop actions, can hold an Exec of their own,
            // which must not pass for the program's.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Only the first "=" separates, so a value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The value is trimmed before it is unescaped; the other way round, a blank written as an
        // escape at either end would be lost.
        const std::string key = trim(line.substr(0, eq));
        const std::string value = unescapeValue(trim(line.substr(eq + 1)));
        // The first occurrence of a key counts.
        if (key == "Path" && !values.path)
            values.path = value;
        else if (key == "Exec" && !values.exec)
            values.exec = value;
        else if (key == "X-RerideDudaRuvedidi-Version" && !values.version)
            values.version = value;
    }
    return values;
}

// Gives the program without its arguments: "/opt/my app/run" in quotes followed by %u yields
// /opt/my app/run, while an unquoted program ends at the first blank. Empty when there is no
// program.
std::string execProgram(const std::string &exec)
{
    std::size_t i = exec.find_first_not_of(' ');
    if (i == std::string::npos)
        return {};
    std::string program;
    if (exec[i] == '"') {
        // Inside quotes a backslash escapes " ` $ and itself.
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            // A backslash that is the last character has nothing to escape and is taken as it
            // stands.
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            program.push_back(exec[i]);
        }
    } else {
        const auto end = exec.find(' ', i);
        program = exec.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    // "%%" stands for a literal "%" in Exec.
    for (auto p = program.find("%%"); p != std::string::npos; p = program.find("%%", p + 1))
        program.erase(p, 1);
    return program;
}

// The order decides in findInstallation: the shared folders come first, as listed, and the user's
// own last. The flag records which kind a place is.
std::vector<EntryPlace> desktopEntryPlaces(const EnvLookup &env)
{
    std::vector<EntryPlace> places;
    std::string dataDirs = nonEmpty(env, "XDG_DATA_DIRS").value_or("/usr/local/share/:/usr/share/");
    std::stringstream list(dataDirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        // Empty and relative items in the list are skipped.
        if (dir.empty() || dir.front() != '/')
            continue;
        places.push_back({normalizePath(dir) + "/applications/" + kDesktopEntryName, true});
    }
    std::optional<std::string> dataHome = xdgFolder(env, "XDG_DATA_HOME");
    if (!dataHome) {
        if (auto h = home(env))
            dataHome = *h + "/.local/share";
    }
    if (dataHome)
        places.push_back({normalizePath(*dataHome) + "/applications/" + kDesktopEntryName, false});
    return places;
}

// Finds an installation only when an entry names the very folder the tool is in. The first match
// wins, so an entry for all users goes before the user's own for the same folder.
std::optional<Installation> findInstallation(const std::string &toolFolder, const EnvLookup &env)
{
    const std::string tool = normalizePath(toolFolder);
    for (const EntryPlace &place : desktopEntryPlaces(env)) {
        const std::optional<DesktopEntryValues> entry = readDesktopEntry(place.file);
        if (!entry)
            continue;
        std::string location;
        if (entry->path) {
            // A present Path= is the installation folder even when empty.
            location = *entry->path;
        } else if (entry->exec) {
            const std::string program = execProgram(*entry->exec);
            // A bare program name is looked up through PATH and tells no folder, so the entry is
            // passed over.
            const auto slash = program.rfind('/');
            if (slash == std::string::npos)
                continue;
            // "/opt/x/run" gives "/opt/x"; for "/run" the slash itself is kept, as the folder is
            // the root.
            location = program.substr(0, slash == 0 ? 1 : slash);
        } else {
            continue;
        }
        const std::string normalized = normalizePath(location);
        // An empty Path= arrives here as an empty string. Without the first test it would match an
        // empty tool folder.
        if (normalized.empty() || normalized != tool)
            continue;
        // An entry without a version counts as having the tool's own.
        return Installation{normalized, entry->version.value_or(kToolVersion), place.allUsers};
    }
    return std::nullopt;
}

std::string launcherDataFolder(const EnvLookup &env)
{
    const std::optional<std::string> config = configHome(env);
    return config ? *config + "/VazazaDadud/RerideDudaRuvedidi" : std::string();
}

// Takes the user's download folder from user-dirs.dirs, else "Downloads" in the home folder, and
// adds a subfolder. Empty when neither can be had.
std::string downloadFolder(const EnvLookup &env)
{
    const std::optional<std::string> h = home(env);
    std::optional<std::string> downloads;
    if (const std::optional<std::string> config = configHome(env)) {
        std::ifstream in(*config + "/user-dirs.dirs");
        std::string line;
        while (in && std::getline(in, line)) {
            const std::string key = "XDG_DOWNLOAD_DIR=";
            if (line.rfind(key, 0) != 0)
                continue;
            std::string value = trim(line.substr(key.size()));
            // The length test keeps a lone quote from being counted as both the opening and the
            // closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // The file writes paths relative to the home folder: "$HOME/Load" with /home/u becomes
            // "/home/u/Load", 5 being the length of "$HOME". Without a home the line is skipped.
            if (value.rfind("$HOME", 0) == 0) {
                if (!h)
                    continue;
                value = *h + value.substr(5);
            }
            // A later valid line replaces an earlier one, as in a shell script, whereas in a
            // desktop entry the first counts.
            if (!value.empty() && value.front() == '/')
                downloads = normalizePath(value);
        }
    }
    if (!downloads && h)
        downloads = *h + "/Downloads";
    return downloads ? *downloads + "/VazazaDadud" : std::string();
}

std::string launcherConfigFile(const EnvLookup &env)
{
    // The launcher's own rule: the variable's value without surrounding
    // blanks, when it holds anything.
    if (const std::optional<std::string> named = env("QUARNS_CONFIG")) {
        // Trimmed before the test for emptiness, so a value of blanks alone leads to the usual
        // place as well.
        const std::string file = trimWhiteSpace(*named);
        if (!file.empty())
            return file;
    }
    const std::string folder = launcherDataFolder(env);
    // Without a home there is no settings file of this user to read; a
    // relative or root path could be one another user placed.
    return folder.empty() ? std::string() : folder + "/launcher_config.json";
}

// Always gives usable settings: each key is judged by itself, and a missing or unsuitable value
// leaves that one default in place.
LauncherSettings readConfig(const EnvLookup &env)
{
    LauncherSettings settings{kDefaultApiUrl, "stable", {}};
    const std::string file = launcherConfigFile(env);
    if (file.empty())
        return settings;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return settings;
    std::string text;
    char block[4096];
    // The bound keeps a huge or endless file from filling memory. It is tested before each read,
    // so the text can pass 1 MiB by less than one block.
    while (text.size() < (1u << 20)) {
        const ssize_t n = read(fd, block, sizeof block);
        // A read interrupted by a signal is repeated; any other error ends the loop like the end
        // of the file, and what was read so far is used.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(block, std::size_t(n));
    }
    close(fd);

    if (std::optional<std::string> url = jsonString(text, "api_url");
        url && url->rfind("https://", 0) == 0) {
        while (!url->empty() && url->back() == '/')
            url->pop_back();
        settings.apiUrl = *url;
    }
    // Compared exactly, so "Beta" leaves the channel at stable.
    if (std::optional<std::string> channel = jsonString(text, "release_channel");
        channel && (*channel == "stable" || *channel == "beta" || *channel == "preview"))
        settings.channel = *channel;
    if (std::optional<std::string> language = jsonString(text, "ui_language")) {
        // Read as the launcher reads it: blanks around and letter case aside.
        std::string value;
        // " DE " becomes "de". The cast is needed because tolower is undefined for negative
        // values, which bytes of non-ASCII text can have as plain char.
        for (const char c : *language) {
            if (c != ' ' && c != '\t')
                value += char(std::tolower(static_cast<unsigned char>(c)));
        }
        if (value == "de" || value == "en")
            settings.language = value;
    }
    return settings;
}

// A language set in the launcher goes before the environment, which is asked only when the
// settings name neither German nor English.
Language launcherLanguage(const EnvLookup &env)
{
    const std::string chosen = readConfig(env).language;
    if (chosen == "de")
        return Language::German;
    if (chosen == "en")
        return Language::English;
    return languageFromEnvironment(env);
}

// Removes partial downloads, recognized by prefix and ending alone; finished installers stay. It
// must not run while a download is still writing its partial file in this folder.
void deleteLeftovers(const EnvLookup &env)
{
    const std::string folder = downloadFolder(env);
    if (folder.empty())
        return;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    const std::string prefix = kInstallerPrefix;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        // 5 is the length of ".part". Testing the size first keeps the subtraction from wrapping
        // around and the prefix from overlapping the ending.
        if (name.size() >= prefix.size() + 5 && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - 5, 5, ".part") == 0)
            unlinkat(dirfd(dir), e->d_name, 0); // a failure is left alone
    }
    closedir(dir);
}

} // namespace repair
