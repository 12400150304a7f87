/*
 * Works out which of the two Kimi services, and which base URL, usage requests go to, and turns
 * host names and URLs into services. resolve looks at KIMI_CODE_BASE_URL first, trying it as a
 * service name and then through parseBaseURL, and falls back to a preference passed in or read
 * from a JSON preferences file. The result is a KimiHostChoice whose effectiveBaseURL and apiHost
 * derive the address asked. The stored preference is one boolean in UserDefaults, read and written
 * on each call with no cached copy.
 */
#include "settings/KimiHostSettings.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "model/Translation.h"

namespace tallywick {

namespace {

constexpr std::string_view codingPath = "/coding/v1";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Strips only space, tab, CR and LF from both ends; any other whitespace stays in the text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// ASCII-only: bytes outside A–Z, UTF-8 sequences included, are copied unchanged, so the result
// does not depend on the locale.
std::string lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool isHostCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// What a URL path may hold here: unreserved and sub-delimiter characters, "/", ":", "@" and
// percent escapes. No query, fragment, blank or control character.
bool isPathCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~/!$&'()*+,;=:@%").find(c) != std::string_view::npos;
}

// An https URL with a host name, an optional port and path, and nothing else; its host in
// lower case and without trailing slashes. None for anything else.
struct BaseURL {
    std::string url;
    std::string host;
};

std::optional<BaseURL> parseBaseURL(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (text.size() <= scheme.size() || lowercase(text.substr(0, scheme.size())) != scheme) return std::nullopt;
    text.remove_prefix(scheme.size());
    const auto slash = text.find('/');
    const std::string_view authority = text.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : text.substr(slash);

    std::string_view hostPart = authority;
    std::string_view port;
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        hostPart = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        // At most five digits keeps the running number within int before the 1…65535 range check;
        // "0" and "65536" fail that check.
        if (port.empty() || port.size() > 5) return std::nullopt;
        int number = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number < 1 || number > 65535) return std::nullopt;
    }
    const std::string host = lowercase(hostPart);
    // Limits the host to 253 characters and rejects an empty label at the front or in the middle;
    // a trailing "." is not rejected here.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' || host.back() == '-' ||
        host.find("..") != std::string::npos) {
        return std::nullopt;
    }
    // An "@" (a user name) or "_" in the authority ends here, as only a–z, 0–9, "." and "-" pass.
    for (char c : host) {
        if (!isHostCharacter(c)) return std::nullopt;
    }
    // "?" and "#" are not path characters, so a query or fragment rejects the whole URL rather
    // than being cut off.
    for (char c : path) {
        if (!isPathCharacter(c)) return std::nullopt;
    }
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // The result always has the lower-case scheme and host; the port keeps its digits as written.
    std::string url = std::string(scheme) + host;
    if (!port.empty()) url += ":" + std::string(port);
    url += path;
    return BaseURL{std::move(url), host};
}

// None for a missing or unreadable file, text that is not a JSON object (parsing without
// exceptions yields a non-object on bad input), or a value that is not true or false.
std::optional<bool> preferenceInFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto document = nlohmann::json::parse(content, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto value = document.find(KimiHostSettings::key);
    if (value == document.end() || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

}  // namespace

std::string KimiHostChoice::effectiveBaseURL() const {
    return baseURL.empty() ? KimiHostSettings::baseURL(host) : baseURL;
}

// A custom base URL gives its parsed host; one that does not parse is returned whole rather than
// dropped.
std::string KimiHostChoice::apiHost() const {
    if (baseURL.empty()) return KimiHostSettings::apiHost(host);
    if (auto parsed = parseBaseURL(baseURL)) return parsed->host;
    return baseURL;
}

KimiHostSettings::KimiHostSettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {}

KimiHost KimiHostSettings::host() const {
    // An absent value reads as the standard service.
    return userDefaults_->boolean(key).value_or(false) ? KimiHost::international : KimiHost::standard;
}

void KimiHostSettings::setHost(KimiHost host) { userDefaults_->setBoolean(key, host == KimiHost::international); }

const char* KimiHostSettings::apiHost(KimiHost host) {
    return host == KimiHost::international ? internationalAPIHost : standardAPIHost;
}

std::string KimiHostSettings::baseURL(KimiHost host) {
    return "https://" + std::string(apiHost(host)) + std::string(codingPath);
}

std::optional<KimiHost> KimiHostSettings::parse(std::string_view text) {
    const std::string value = lowercase(trimmed(text));
    if (value == standardAPIHost || value == "kimi.com") return KimiHost::standard;
    if (value == internationalAPIHost || value == "kimi.ai") return KimiHost::international;
    return std::nullopt;
}

std::optional<KimiHost> KimiHostSettings::serviceOf(std::string_view hostOrURL) {
    std::string host = lowercase(trimmed(hostOrURL));
    for (std::string_view scheme : {"https://", "http://"}) {
        if (host.rfind(scheme, 0) == 0) host.erase(0, scheme.size());
    }
    host = host.substr(0, host.find_first_of("/:?#"));
    for (const char* prefix : {"api.", "auth.", "www."}) {
        if (host.rfind(prefix, 0) == 0) {
            host.erase(0, std::string_view(prefix).size());
            break;
        }
    }
    if (host == "kimi.com") return KimiHost::standard;
    if (host == "kimi.ai") return KimiHost::international;
    return std::nullopt;
}

KimiHostChoice KimiHostSettings::resolve(const EnvironmentProviding& environment, std::optional<bool> international) {
    // A blank value counts as unset and the preference decides; any other value sets
    // byEnvironment, even when it is invalid.
    if (auto value = environment.value(environmentVariable); value && !trimmed(*value).empty()) {
        const std::string source = formatText(tr("environment variable {name}"), {{"name", environmentVariable}});
        // A service name leaves baseURL empty, so the choice uses that service's own coding path.
        if (auto host = parse(*value)) return {*host, "", source, std::nullopt, true};
        if (auto url = parseBaseURL(trimmed(*value))) {
            // Only the exact international API host counts as international; any other valid host,
            // a custom one included, is taken as the standard service while keeping its own URL.
            const KimiHost host = url->host == internationalAPIHost ? KimiHost::international : KimiHost::standard;
            return {host, url->url, source, std::nullopt, true};
        }
        // An invalid value still overrides the preference: the standard service is returned with
        // problem set to the message, for the caller to report.
        return {KimiHost::standard, "", source,
                formatText(tr("{source} is not valid; give {standard}, {international} (international accounts) or "
                              "an https address such as {example}"),
                           {{"source", source},
                            {"standard", standardAPIHost},
                            {"international", internationalAPIHost},
                            {"example", baseURL(KimiHost::international)}}),
                true};
    }
    if (international) {
        return {*international ? KimiHost::international : KimiHost::standard, "", tr("setting kimi-host"),
                std::nullopt};
    }
    return {KimiHost::standard, "", trc("setting source", "default"), std::nullopt};
}

KimiHostChoice KimiHostSettings::resolve(const EnvironmentProviding& environment,
                                         const std::filesystem::path& preferences) {
    return resolve(environment, preferenceInFile(preferences));
}

std::vector<std::string> KimiHostSettings::remoteHosts(const EnvironmentProviding& environment) {
    // Both services are always listed; a blank or invalid variable adds nothing, and a valid one
    // adds at most one further host, never a repeat of either service.
    std::vector<std::string> hosts{standardAPIHost, internationalAPIHost};
    if (auto value = environment.value(environmentVariable)) {
        if (auto url = parseBaseURL(trimmed(*value))) {
            if (url->host != standardAPIHost && url->host != internationalAPIHost) hosts.push_back(url->host);
        }
    }
    return hosts;
}

}  // namespace tallywick
