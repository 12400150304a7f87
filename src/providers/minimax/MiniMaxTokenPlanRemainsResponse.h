#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of MiniMax's Token Plan "remains" endpoint. Members are optional; an absent
// "model_remains" is an empty list. A member of an unexpected JSON type is left out and an
// element of "model_remains" that is not an object is skipped: such a member costs itself,
// never the whole answer. Counts and statuses may also come as decimal text.
//
// Each window has a status: 1 limited (the usual case), 2 used up, 3 no limit applies to that
// window. A model with status 3 on both windows and nothing but zeros is not in the plan.

struct MiniMaxBaseResponse {
    std::optional<std::int64_t> statusCode;  // 0 means success
    std::optional<std::string> statusMsg;

    bool operator==(const MiniMaxBaseResponse&) const = default;
};

struct MiniMaxModelRemain {
    // "general" for the chat models, or a model's own name ("MiniMax-M3", "coding-plan-…",
    // "speech-02", "video-01").
    std::optional<std::string> modelName;
    std::optional<std::int64_t> currentIntervalTotalCount;
    std::optional<std::int64_t> currentIntervalUsageCount;
    std::optional<std::int64_t> currentIntervalRemainingCount;
    std::optional<std::int64_t> currentIntervalRemainsCount;
    std::optional<std::int64_t> currentIntervalRemainingPercent;
    std::optional<std::int64_t> startTime;
    std::optional<std::int64_t> endTime;                // Unix time in seconds or milliseconds
    std::optional<std::int64_t> remainsTime;            // until the interval resets
    std::optional<std::int64_t> currentIntervalStatus;  // 1 limited, 2 used up, 3 no limit

    // The week beside the interval (newer answers).
    std::optional<std::int64_t> currentWeeklyRemainingPercent;
    std::optional<std::int64_t> currentWeeklyStatus;  // 1 limited, 2 used up, 3 no limit
    std::optional<std::int64_t> weeklyEndTime;        // Unix time in seconds or milliseconds
    std::optional<std::int64_t> weeklyRemainsTime;    // milliseconds until the week resets

    bool operator==(const MiniMaxModelRemain&) const = default;
};

// The plan's credit beside the windows: "token_plan_credit" {total, used, remaining}.
struct MiniMaxTokenPlanCredit {
    std::optional<double> total;
    std::optional<double> used;
    std::optional<double> remaining;

    bool operator==(const MiniMaxTokenPlanCredit&) const = default;
};

struct MiniMaxTokenPlanRemainsResponse {
    std::optional<MiniMaxBaseResponse> baseResp;
    std::vector<MiniMaxModelRemain> modelRemains;
    std::optional<std::string> currentSubscribeTitle;
    std::optional<std::string> planName;
    std::optional<std::string> plan;
    // A temporary raise of the quota in thousandths: 2000 is twice the quota.
    std::optional<std::int64_t> boostPermille;
    std::optional<MiniMaxTokenPlanCredit> tokenPlanCredit;
    // The title of "cycle_resource_package", a package of the billing cycle.
    std::optional<std::string> cycleResourcePackageTitle;

    // The first of the three plan texts that is not blank, trimmed; else "MiniMax Token Plan".
    std::string resolvedPlanName() const;

    // Throws JsonDecodingError when the body is not a JSON object.
    static MiniMaxTokenPlanRemainsResponse decode(std::string_view body);

    bool operator==(const MiniMaxTokenPlanRemainsResponse&) const = default;
};

}  // namespace tallywick
