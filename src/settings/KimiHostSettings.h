#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// Which service Kimi Code's usage is asked of: api.kimi.com, or api.kimi.ai for accounts of
// the international service (signed in at auth.kimi.ai). A key or login works only on its own.
enum class KimiHost { standard, international };

// The service chosen, where the choice comes from, and the base URL asked.
struct KimiHostChoice {
    KimiHost host = KimiHost::standard;
    // "https://…/coding/v1" when KIMI_CODE_BASE_URL names it; empty for the host's own.
    std::string baseURL;
    // "default", "setting kimi-host" or "environment variable KIMI_CODE_BASE_URL", translated.
    std::string source;
    // A value that names no usable service: the refresh reports it rather than sending the
    // credential somewhere the user did not mean.
    std::optional<std::string> problem;
    // KIMI_CODE_BASE_URL made the choice (it wins over everything else, the login's own region
    // included, as it does for the Kimi Code program).
    bool byEnvironment = false;

    // The base URL asked, without a trailing slash: "https://api.kimi.com/coding/v1".
    std::string effectiveBaseURL() const;
    // The host name of that URL: "api.kimi.com".
    std::string apiHost() const;

    bool operator==(const KimiHostChoice&) const = default;
};

// The preference "kimiInternationalHost" (default off: api.kimi.com) and the environment
// variable KIMI_CODE_BASE_URL, which the Kimi Code program honours as well and which wins when
// set: the base URL of the coding API ("https://api.kimi.ai/coding/v1"), or one of the two
// service names.
class KimiHostSettings {
public:
    static constexpr const char* key = "kimiInternationalHost";
    static constexpr const char* environmentVariable = "KIMI_CODE_BASE_URL";
    static constexpr const char* standardAPIHost = "api.kimi.com";
    static constexpr const char* internationalAPIHost = "api.kimi.ai";

    explicit KimiHostSettings(std::shared_ptr<UserDefaults> userDefaults);

    KimiHost host() const;
    void setHost(KimiHost host);

    // The API host name of each service, its base URL, and the service a name ("api.kimi.com",
    // "kimi.com", "api.kimi.ai", "kimi.ai"; any letter case, surrounding blanks ignored) names.
    static const char* apiHost(KimiHost host);
    static std::string baseURL(KimiHost host);
    static std::optional<KimiHost> parse(std::string_view text);
    // The service a host name or URL of Kimi's own names (the API, the login or the web host of
    // either service); none for anything else.
    static std::optional<KimiHost> serviceOf(std::string_view hostOrURL);

    // KIMI_CODE_BASE_URL when set and not blank, else the preference `international` (absent:
    // the default). The variable takes a service name or an https URL with a host name, an
    // optional port and path, and nothing else (no user name, query or fragment); anything
    // else is a problem.
    static KimiHostChoice resolve(const EnvironmentProviding& environment, std::optional<bool> international);
    // The same with the preference read from the preferences file without changing it (a file
    // that cannot be read counts as no preference).
    static KimiHostChoice resolve(const EnvironmentProviding& environment, const std::filesystem::path& preferences);

    // Every host the usage may be asked of with this environment: both services, and the host
    // of a valid KIMI_CODE_BASE_URL of another host.
    static std::vector<std::string> remoteHosts(const EnvironmentProviding& environment);

private:
    std::shared_ptr<UserDefaults> userDefaults_;
};

}  // namespace tallywick
