#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of GetUserStatus: account, plan name and per-model quota. Every member is
// optional; a member of the wrong JSON type fails the whole answer.
struct AntigravityUserStatusResponse {
    struct QuotaInfo {
        std::optional<double> remainingFraction;  // 0–1
        std::optional<std::string> resetTime;
        bool operator==(const QuotaInfo&) const = default;
    };
    struct ClientModelConfig {
        std::optional<std::string> label;  // the model's display name
        std::optional<QuotaInfo> quotaInfo;
        bool operator==(const ClientModelConfig&) const = default;
    };
    struct CascadeModelConfigData {
        std::optional<std::vector<ClientModelConfig>> clientModelConfigs;
        bool operator==(const CascadeModelConfigData&) const = default;
    };
    struct UserStatus {
        std::optional<std::string> accountEmail;
        std::optional<std::string> planName;
        std::optional<CascadeModelConfigData> cascadeModelConfigData;
        bool operator==(const UserStatus&) const = default;
    };

    std::optional<UserStatus> userStatus;

    // Throws JsonDecodingError.
    static AntigravityUserStatusResponse decode(std::string_view body);

    bool operator==(const AntigravityUserStatusResponse&) const = default;
};

}  // namespace tallywick
