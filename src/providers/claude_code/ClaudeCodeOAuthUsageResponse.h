#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The body of the OAuth usage endpoint. Every member is optional, and a member of another type
// than expected (or an entry of a list that is no object) is read as absent: it costs that
// member, never the answer. Only a body that is no JSON object fails, with a JsonDecodingError.
struct ClaudeCodeOAuthUsageResponse {
    struct UsageWindow {
        std::optional<double> utilization;    // percent used, 0–100
        std::optional<std::string> resetsAt;  // ISO 8601 with a time zone; null while idle
        bool operator==(const UsageWindow&) const = default;
    };

    // An amount of money: minor units of a currency and the digits after the point
    // (35 EUR with exponent 2 is €0.35).
    struct Amount {
        double minorUnits = 0;
        std::optional<std::string> currency;
        std::optional<std::int64_t> exponent;
        bool operator==(const Amount&) const = default;
    };

    // "Extra usage", called usage credits in Claude Code: amounts in minor units of `currency`.
    struct ExtraUsage {
        std::optional<double> utilization;
        std::optional<double> monthlyLimit;
        bool monthlyLimitNull = false;  // sent as null: no monthly cap was set
        std::optional<double> usedCredits;
        std::optional<std::string> currency;
        std::optional<std::int64_t> decimalPlaces;
        std::optional<std::string> disabledReason;
        std::optional<bool> isEnabled;
        bool operator==(const ExtraUsage&) const = default;
    };

    // The newer form of the same: {"used": amount, "limit": amount or null, "enabled", "cap"},
    // or the flat {"amount_minor", "currency", "limit_minor"} of earlier answers.
    struct Spend {
        std::optional<Amount> used;
        std::optional<Amount> limit;
        bool limitNull = false;  // the limit (and any cap) sent as null: none was set
        std::optional<bool> enabled;
        bool operator==(const Spend&) const = default;
    };

    // One entry of the "limits" list that newer answers carry beside the older members.
    struct Limit {
        std::optional<std::string> kind;  // "session", "weekly_all", "weekly_scoped", …
        std::optional<double> percent;    // percent used, 0–100
        std::optional<std::string> resetsAt;
        std::optional<std::string> modelDisplayName;  // scope.model.display_name
        std::optional<bool> isActive;                 // the limit that binds the account now
        bool operator==(const Limit&) const = default;
    };

    std::optional<ExtraUsage> extraUsage;
    std::optional<Spend> spend;
    std::optional<UsageWindow> fiveHour;
    std::optional<UsageWindow> sevenDay;
    std::optional<UsageWindow> sevenDaySonnet;
    std::optional<UsageWindow> sevenDayOpus;
    std::optional<UsageWindow> sevenDayOAuthApps;
    std::optional<std::vector<Limit>> limits;

    static ClaudeCodeOAuthUsageResponse decode(std::string_view body);

    bool operator==(const ClaudeCodeOAuthUsageResponse&) const = default;
};

}  // namespace tallywick
