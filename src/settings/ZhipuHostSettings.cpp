/*
 * Keeps the host choice as one boolean preference (true meaning international) and picks the host
 * to use. A set environment variable wins over the preference, and mainland is the fallback. parse
 * turns text into a ZhipuHost by exact match after trimming and lower-casing. The path-based
 * resolve reads the preference straight from a JSON file instead of UserDefaults, then hands it to
 * the optional-based resolve.
 */
#include "settings/ZhipuHostSettings.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "model/Translation.h"
#include "model/VendorHosts.h"

namespace tallywick {

namespace {

// Trims only space, tab, newline and carriage return from both ends, and lower-cases only ASCII A
// to Z. For example "  Api.Z.AI\n" becomes "api.z.ai".
std::string normalized(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Gives nullopt when the file cannot be opened, is not valid JSON (parse with exceptions off
// yields a discarded value, which is not an object), is not an object, lacks the key or holds a
// non-boolean there. So a string "true" counts as no preference.
std::optional<bool> preferenceInFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto document = nlohmann::json::parse(content, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto value = document.find(ZhipuHostSettings::key);
    if (value == document.end() || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

}  // namespace

ZhipuHostSettings::ZhipuHostSettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {}

ZhipuHost ZhipuHostSettings::host() const {
    // A missing key reads as false, so an unset preference means mainland.
    return userDefaults_->boolean(key).value_or(false) ? ZhipuHost::international : ZhipuHost::mainland;
}

// Mainland is stored as false rather than by removing the key.
void ZhipuHostSettings::setHost(ZhipuHost host) { userDefaults_->setBoolean(key, host == ZhipuHost::international); }

const char* ZhipuHostSettings::apiHost(ZhipuHost host) {
    return host == ZhipuHost::international ? vendor::zhipu::internationalAPIHost : vendor::zhipu::apiHost;
}

// This is exact equality against the four host constants, so beyond letter case and the trimmed
// blanks the text must match one of them character for character.
std::optional<ZhipuHost> ZhipuHostSettings::parse(std::string_view text) {
    const std::string value = normalized(text);
    if (value == vendor::zhipu::apiHost || value == vendor::zhipu::webHost) return ZhipuHost::mainland;
    if (value == vendor::zhipu::internationalAPIHost || value == vendor::zhipu::internationalWebHost) {
        return ZhipuHost::international;
    }
    return std::nullopt;
}

ZhipuHostChoice ZhipuHostSettings::resolve(const EnvironmentProviding& environment, std::optional<bool> international) {
    // A variable that is present but blank after trimming counts as unset, and the preference is
    // used instead.
    if (auto value = environment.value(environmentVariable); value && !normalized(*value).empty()) {
        const std::string source = formatText(tr("environment variable {name}"), {{"name", environmentVariable}});
        if (auto host = parse(*value)) return {*host, source, std::nullopt};
        // An unrecognised value still decides the result: mainland with problem set, and the
        // preference is not consulted.
        return {ZhipuHost::mainland, source,
                formatText(tr("{source} is not valid; choose {mainland} (mainland China) or {international} (Z.ai, "
                              "international)"),
                           {{"source", source},
                            {"mainland", vendor::zhipu::apiHost},
                            {"international", vendor::zhipu::internationalAPIHost}})};
    }
    // A stored preference, true or false, reports the setting as its source. Only nullopt falls
    // through to the default.
    if (international) {
        return {*international ? ZhipuHost::international : ZhipuHost::mainland, tr("setting zhipu-host"),
                std::nullopt};
    }
    return {ZhipuHost::mainland, trc("setting source", "default"), std::nullopt};
}

ZhipuHostChoice ZhipuHostSettings::resolve(const EnvironmentProviding& environment,
                                           const std::filesystem::path& preferences) {
    // An unreadable or malformed file becomes nullopt here, so the result equals having no stored
    // preference.
    return resolve(environment, preferenceInFile(preferences));
}

}  // namespace tallywick
