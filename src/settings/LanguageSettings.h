#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/Translation.h"
#include "platform/Environment.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// The preference "language": "auto" (follow LANGUAGE, LC_ALL, LC_MESSAGES, LANG), "en" or
// "zh_CN". Read once at start, before any text is made; a change shows from the next start.
class LanguageSettings {
public:
    static constexpr const char* key = "language";
    static constexpr const char* automatic = "auto";

    explicit LanguageSettings(std::shared_ptr<UserDefaults> userDefaults);

    // The stored value; absent or unknown values read as "auto".
    std::string preference() const;
    // Stores a value of choices(); returns false (and stores nothing) for any other.
    bool setPreference(std::string_view value);

    static constexpr const char* choices[] = {"auto", "en", "zh_CN"};
    static bool isChoice(std::string_view value);

    // The preference in the preferences file, read without changing the file (one that cannot
    // be read counts as "auto"): what a front end passes to MessageCatalog::use at start.
    static std::string preferenceIn(const std::filesystem::path& preferences);
    // Chooses the process's language from the preferences file and the environment.
    static void applyAtStart(const std::filesystem::path& preferences);
    // The same with the preferences file at its usual place (none found: the environment).
    static void applyAtStart(const EnvironmentProviding& environment);

private:
    std::shared_ptr<UserDefaults> userDefaults_;
};

}  // namespace tallywick
