#include "repair/RepairTexts.h"

namespace repair {

Language languageFromEnvironment(const EnvLookup &env)
{
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::optional<std::string> value = env(name);
        if (!value || value->empty())
            continue;
        // "de_DE.UTF-8", "de@euro", "de:en": the language is what stands
        // before the first territory, codeset, modifier or list separator.
        const std::string first = value->substr(0, value->find_first_of("_.@:"));
        return first == "de" ? Language::German : Language::English;
    }
    return Language::English;
}

} // namespace repair
