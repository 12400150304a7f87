/*
 * Reads and writes the "language" preference, limited to the listed choices, and picks the
 * process's message catalog at start. The instance accessors go through UserDefaults, while the
 * static readers parse the JSON preferences file directly and applyAtStart hands their result to
 * MessageCatalog.
 */
#include "settings/LanguageSettings.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "model/TallywickError.h"
#include "platform/JsonFilePreferences.h"

namespace tallywick {

LanguageSettings::LanguageSettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {}

bool LanguageSettings::isChoice(std::string_view value) {
    for (const char* choice : choices) {
        if (value == choice) return true;
    }
    return false;
}

std::string LanguageSettings::preference() const {
    auto value = userDefaults_->string(key);
    // An unknown stored value is not removed, only read as "auto".
    return value && isChoice(*value) ? *value : automatic;
}

bool LanguageSettings::setPreference(std::string_view value) {
    if (!isChoice(value)) return false;
    userDefaults_->setString(key, std::string(value));
    return true;
}

std::string LanguageSettings::preferenceIn(const std::filesystem::path& preferences) {
    std::ifstream file(preferences, std::ios::binary);
    if (!file) return automatic;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto document = nlohmann::json::parse(content, nullptr, false);
    if (!document.is_object()) return automatic;
    const auto value = document.find(key);
    // Invalid JSON, a non-string value or an unlisted language all fall back to "auto".
    if (value == document.end() || !value->is_string() || !isChoice(value->get<std::string>())) return automatic;
    return value->get<std::string>();
}

void LanguageSettings::applyAtStart(const std::filesystem::path& preferences) {
    MessageCatalog::use(MessageCatalog::languageForPreference(preferenceIn(preferences)));
}

void LanguageSettings::applyAtStart(const EnvironmentProviding& environment) {
    std::filesystem::path preferences;
    try {
        preferences = JsonFilePreferences::defaultPath(environment);
    } catch (const TallywickError&) {
        // No home to find the file in: the environment decides, and the command that needs
        // the file reports the problem in the chosen language.
    }
    // With no home the path stays empty, the file cannot be opened, and preferenceIn yields
    // "auto", leaving the choice to the environment.
    applyAtStart(preferences);
}

}  // namespace tallywick
