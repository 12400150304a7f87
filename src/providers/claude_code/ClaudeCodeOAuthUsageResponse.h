#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The body of the OAuth usage endpoint. Every member is optional; a member of the wrong JSON
// type fails the whole answer with a JsonDecodingError.
struct ClaudeCodeOAuthUsageResponse {
    struct UsageWindow {
        std::optional<double> utilization;    // percent used, 0–100
        std::optional<std::string> resetsAt;  // ISO 8601 with a time zone
        bool operator==(const UsageWindow&) const = default;
    };
    struct ExtraUsage {
        std::optional<double> utilization;
        std::optional<std::int64_t> monthlyLimit;  // credits
        std::optional<std::int64_t> usedCredits;   // credits
        std::optional<std::string> currency;
        std::optional<std::string> disabledReason;
        std::optional<bool> isEnabled;
        bool operator==(const ExtraUsage&) const = default;
    };

    // One entry of the "limits" list that newer answers carry beside the older members.
    struct Limit {
        std::optional<std::string> kind;  // "session", "weekly_all", "weekly_scoped", …
        std::optional<double> percent;    // percent used, 0–100
        std::optional<std::string> resetsAt;
        std::optional<std::string> modelDisplayName;  // scope.model.display_name
        bool operator==(const Limit&) const = default;
    };

    std::optional<ExtraUsage> extraUsage;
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
