#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/token_plan/FlexibleIntString.h"

namespace tallywick {

// The answer of the Kimi Code usage endpoint. Every member is optional; a member of the wrong
// JSON type fails the whole answer (FlexibleIntString excepted, which never fails).

struct KimiCodingUsageBucket {
    FlexibleIntString limit;      // the window's size in requests
    FlexibleIntString remaining;  // requests left
    std::optional<std::string> resetTime;

    bool operator==(const KimiCodingUsageBucket&) const = default;
};

struct KimiCodingLimitWindow {
    std::optional<std::int64_t> duration;
    std::optional<std::string> timeUnit;  // "TIME_UNIT_MINUTE", …

    bool operator==(const KimiCodingLimitWindow&) const = default;
};

struct KimiCodingLimitEntry {
    std::optional<KimiCodingLimitWindow> window;
    std::optional<KimiCodingUsageBucket> detail;

    bool operator==(const KimiCodingLimitEntry&) const = default;
};

struct KimiCodingMembership {
    std::optional<std::string> level;

    // "Kimi Code · …" for a known or unknown level; none when the level is empty or absent.
    std::optional<std::string> displayPlanName() const;

    bool operator==(const KimiCodingMembership&) const = default;
};

struct KimiCodingUser {
    std::optional<KimiCodingMembership> membership;

    bool operator==(const KimiCodingUser&) const = default;
};

struct KimiCodingUsageReport {
    std::optional<KimiCodingUsageBucket> usage;  // the weekly quota
    std::optional<std::vector<KimiCodingLimitEntry>> limits;
    std::optional<KimiCodingUser> user;

    // Throws JsonDecodingError.
    static KimiCodingUsageReport decode(std::string_view body);

    bool operator==(const KimiCodingUsageReport&) const = default;
};

}  // namespace tallywick
