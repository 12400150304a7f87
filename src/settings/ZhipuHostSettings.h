#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// Which service a Zhipu GLM Coding Plan key belongs to: the mainland one (open.bigmodel.cn)
// or Z.ai, the international one (api.z.ai). Both answer the same; a key works only on its own.
enum class ZhipuHost { mainland, international };

// The host chosen and where the choice comes from, for the refresh and for `doctor`.
struct ZhipuHostChoice {
    ZhipuHost host = ZhipuHost::mainland;
    // "default", "setting zhipu-host" or "environment variable ZHIPU_API_HOST", translated.
    std::string source;
    // An environment value that names neither host: the refresh reports it rather than
    // sending the key to a host the user did not mean.
    std::optional<std::string> problem;

    bool operator==(const ZhipuHostChoice&) const = default;
};

// The preference "zhipuInternationalHost" (default off: the mainland host) and the environment
// variable ZHIPU_API_HOST ("open.bigmodel.cn" or "api.z.ai"), which wins when set.
class ZhipuHostSettings {
public:
    static constexpr const char* key = "zhipuInternationalHost";
    static constexpr const char* environmentVariable = "ZHIPU_API_HOST";

    explicit ZhipuHostSettings(std::shared_ptr<UserDefaults> userDefaults);

    ZhipuHost host() const;
    void setHost(ZhipuHost host);

    // The API host name of each service, and the service a host name (or "bigmodel.cn" /
    // "z.ai", any letter case, surrounding blanks ignored) names.
    static const char* apiHost(ZhipuHost host);
    static std::optional<ZhipuHost> parse(std::string_view text);

    // The environment variable when set and not blank, else the preference `international`
    // (absent: the default).
    static ZhipuHostChoice resolve(const EnvironmentProviding& environment, std::optional<bool> international);
    // The same with the preference read from the preferences file without changing it (a file
    // that cannot be read counts as no preference).
    static ZhipuHostChoice resolve(const EnvironmentProviding& environment, const std::filesystem::path& preferences);

private:
    std::shared_ptr<UserDefaults> userDefaults_;
};

}  // namespace tallywick
