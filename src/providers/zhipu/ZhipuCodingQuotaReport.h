#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The two answers of Zhipu's Coding Plan endpoints. Every member is optional; a member of the
// wrong JSON type fails the whole answer; the JSON keys are the member names.

struct ZhipuQuotaLimit {
    std::optional<std::string> type;  // "TOKENS_LIMIT", "CREDIT_LIMIT" or "TIME_LIMIT"
    std::optional<std::int64_t> unit;
    std::optional<std::int64_t> number;
    std::optional<std::int64_t> usage;  // the window's allowance
    std::optional<std::int64_t> currentValue;
    std::optional<std::int64_t> remaining;
    std::optional<std::int64_t> percentage;     // percent used
    std::optional<std::int64_t> nextResetTime;  // milliseconds since 1970

    bool operator==(const ZhipuQuotaLimit&) const = default;
};

struct ZhipuQuotaData {
    std::optional<std::vector<ZhipuQuotaLimit>> limits;
    std::optional<std::string> level;

    bool operator==(const ZhipuQuotaData&) const = default;
};

struct ZhipuQuotaLimitResponse {
    std::optional<std::int64_t> code;  // not interpreted
    std::optional<bool> success;       // not interpreted
    std::optional<ZhipuQuotaData> data;

    // Throws JsonDecodingError.
    static ZhipuQuotaLimitResponse decode(std::string_view body);

    bool operator==(const ZhipuQuotaLimitResponse&) const = default;
};

struct ZhipuSubscription {
    std::optional<std::string> productName;
    std::optional<std::string> status;  // not interpreted

    bool operator==(const ZhipuSubscription&) const = default;
};

struct ZhipuSubscriptionListResponse {
    std::optional<std::vector<ZhipuSubscription>> data;

    // Throws JsonDecodingError.
    static ZhipuSubscriptionListResponse decode(std::string_view body);

    bool operator==(const ZhipuSubscriptionListResponse&) const = default;
};

struct ZhipuCodingQuotaReport {
    ZhipuQuotaLimitResponse quota;
    std::vector<ZhipuSubscription> subscriptions;

    // The plan the level names ("GLM Coding Lite", "GLM Coding Pro", "GLM Coding Max"), else the
    // first subscription's product name, else "GLM Coding Plan · " and the level in upper case,
    // else "GLM Coding Plan".
    std::string resolvedPlanName() const;

    bool operator==(const ZhipuCodingQuotaReport&) const = default;
};

}  // namespace tallywick
