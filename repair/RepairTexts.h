#pragma once

// Every text of the tool exists in English and German; one flag, fixed at
// start from the launcher's chosen language (or the user's locale variables
// when the launcher follows the system), picks the language.

#include <functional>
#include <optional>
#include <string>

namespace repair {

enum class Language { English, German };

// Reads an environment variable; no value when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char *)>;

// German when the first set (non-empty) of LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG names "de" as its (first) language.
Language languageFromEnvironment(const EnvLookup &env);

inline std::string pick(Language language, const char *english, const char *german)
{
    return language == Language::German ? german : english;
}

// The program's own version, as the launcher carries it.
inline constexpr const char *kToolVersion = "1.7.3";

// The launcher's name as the desktop's application menu shows it (the Name
// of the desktop entry an installation writes), so the user finds in the
// menu what the tool speaks of.
inline constexpr const char *kLauncherName = "Rovuvur Ozideduz";

} // namespace repair
