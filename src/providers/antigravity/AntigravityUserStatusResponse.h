#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of GetUserStatus: account, plan name, the account's tier and per-model quota.
// Every member is optional; a member of an unexpected JSON type is left out, and an element of
// an array that is not an object is skipped: such a member costs itself, never the answer.
struct AntigravityUserStatusResponse {
    struct QuotaInfo {
        std::optional<double> remainingFraction;  // 0–1
        std::optional<std::string> resetTime;
        // A fraction was sent but could not be read: unknown, not the zero an omitted one is.
        bool unreadableFraction = false;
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
    // A tier as the server names it: an identifier ("free-tier", "g1-pro-tier") and a name.
    struct Tier {
        std::optional<std::string> id;
        std::optional<std::string> name;
        bool operator==(const Tier&) const = default;
    };
    struct UserStatus {
        std::optional<std::string> accountEmail;
        std::optional<std::string> planName;
        std::optional<CascadeModelConfigData> cascadeModelConfigData;
        // "userTier" (or "currentTier"): the tier the account is on; "paidTier": present only
        // for an account that pays.
        std::optional<Tier> userTier;
        std::optional<Tier> paidTier;
        bool operator==(const UserStatus&) const = default;

        // The account is on the free tier: no paid tier is named, and the account's tier or
        // its plan name says "free". An answer that names no tier at all is not taken for the
        // free tier.
        bool onFreeTier() const;
    };

    std::optional<UserStatus> userStatus;

    // Throws JsonDecodingError when the body is not a JSON object.
    static AntigravityUserStatusResponse decode(std::string_view body);

    bool operator==(const AntigravityUserStatusResponse&) const = default;
};

}  // namespace tallywick
