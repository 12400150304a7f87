#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The two answers of Zhipu's Coding Plan endpoints. Every member is optional; the JSON keys are
// the member names. A member of an unexpected JSON type is left out and an element of an array
// that is not an object is skipped: such a member costs itself, never the whole answer. Counts
// may also come as decimal text ("12000").

struct ZhipuQuotaLimit {
    std::optional<std::string> type;  // "TOKENS_LIMIT", "CREDIT_LIMIT" or "TIME_LIMIT"
    std::optional<std::int64_t> unit;
    std::optional<std::int64_t> number;
    std::optional<std::int64_t> usage;  // the window's allowance
    std::optional<std::int64_t> currentValue;
    std::optional<std::int64_t> remaining;
    // Percent used, rounded down by the server (1438 of 12000 is sent as 11): the counts beside
    // it give the share where they are there.
    std::optional<double> percentage;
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

    // Throws JsonDecodingError when the body is not a JSON object.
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

    // Throws JsonDecodingError when the body is not a JSON object.
    static ZhipuSubscriptionListResponse decode(std::string_view body);

    bool operator==(const ZhipuSubscriptionListResponse&) const = default;
};

struct ZhipuCodingQuotaReport {
    ZhipuQuotaLimitResponse quota;
    std::vector<ZhipuSubscription> subscriptions;

    // The plan the level names ("GLM Coding Lite", "GLM Coding Pro", "GLM Coding Max"), else the
    // first subscription's product name, else "GLM Coding Plan · " and the level in upper case,
    // else, without a level, the credit plan whose 5-hour or weekly allowance the answer shows
    // (Lite 2 000 / 10 000, Pro 12 000 / 60 000, Max 28 000 / 140 000 credits), else
    // "GLM Coding Plan".
    std::string resolvedPlanName() const;

    bool operator==(const ZhipuCodingQuotaReport&) const = default;
};

}  // namespace tallywick
