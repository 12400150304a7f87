#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of MiniMax's Token Plan "remains" endpoint. Members are optional; a member of
// the wrong JSON type fails the whole answer; an absent "model_remains" is an empty list.
// Status values: 3 means the model is not part of the plan, its figures mean nothing.

struct MiniMaxBaseResponse {
    std::optional<std::int64_t> statusCode;  // 0 means success
    std::optional<std::string> statusMsg;

    bool operator==(const MiniMaxBaseResponse&) const = default;
};

struct MiniMaxModelRemain {
    std::optional<std::string> modelName;
    std::optional<std::int64_t> currentIntervalTotalCount;
    std::optional<std::int64_t> currentIntervalUsageCount;
    std::optional<std::int64_t> currentIntervalRemainingCount;
    std::optional<std::int64_t> currentIntervalRemainsCount;
    std::optional<std::int64_t> currentIntervalRemainingPercent;
    std::optional<std::int64_t> startTime;
    std::optional<std::int64_t> endTime;                // Unix time in seconds or milliseconds
    std::optional<std::int64_t> remainsTime;            // seconds until the interval resets
    std::optional<std::int64_t> currentIntervalStatus;  // 3: the model is not part of the plan

    // The week beside the interval (newer answers).
    std::optional<std::int64_t> currentWeeklyRemainingPercent;
    std::optional<std::int64_t> currentWeeklyStatus;  // 3: not part of the plan
    std::optional<std::int64_t> weeklyEndTime;        // Unix time in seconds or milliseconds

    bool operator==(const MiniMaxModelRemain&) const = default;
};

struct MiniMaxTokenPlanRemainsResponse {
    std::optional<MiniMaxBaseResponse> baseResp;
    std::vector<MiniMaxModelRemain> modelRemains;
    std::optional<std::string> currentSubscribeTitle;
    std::optional<std::string> planName;
    std::optional<std::string> plan;

    // The first of the three plan texts that is not blank, trimmed; else "MiniMax Token Plan".
    std::string resolvedPlanName() const;

    // Throws JsonDecodingError.
    static MiniMaxTokenPlanRemainsResponse decode(std::string_view body);

    bool operator==(const MiniMaxTokenPlanRemainsResponse&) const = default;
};

}  // namespace tallywick
