#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Time.h"

namespace tallywick {

// What the usage and cost panels of the Claude Code CLI show, read from their text.

enum class ClaudeCodeQuotaScope { currentSession, currentWeekAllModels, currentWeekSonnetOnly };

std::string_view rawValue(ClaudeCodeQuotaScope scope);

struct ClaudeCodeQuotaUsage {
    ClaudeCodeQuotaScope scope = ClaudeCodeQuotaScope::currentSession;
    std::int64_t usedPercent = 0;  // 0–100
    std::optional<TimePoint> resetDate;

    bool operator==(const ClaudeCodeQuotaUsage&) const = default;
};

struct ClaudeCodeModelUsage {
    std::string modelName;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheWriteTokens = 0;
    std::optional<double> costUSD;

    bool operator==(const ClaudeCodeModelUsage&) const = default;
};

struct ClaudeCodeUsageReport {
    std::optional<double> totalCostUSD;
    std::optional<double> apiDurationSeconds;
    std::optional<double> wallDurationSeconds;
    std::optional<std::int64_t> codeChangesAdded;
    std::optional<std::int64_t> codeChangesRemoved;
    std::vector<ClaudeCodeModelUsage> modelUsages;
    std::vector<ClaudeCodeQuotaUsage> quotaWindows;

    bool operator==(const ClaudeCodeUsageReport&) const = default;
};

// JSON objects keyed by the member names; the scope as its raw value, dates as RFC 3339 UTC
// text, absent optionals left out. Reading fails with a JsonDecodingError naming the key.
nlohmann::json toJson(const ClaudeCodeQuotaUsage& value);
nlohmann::json toJson(const ClaudeCodeModelUsage& value);
nlohmann::json toJson(const ClaudeCodeUsageReport& value);
ClaudeCodeQuotaUsage claudeCodeQuotaUsageFromJson(const nlohmann::json& json);
ClaudeCodeModelUsage claudeCodeModelUsageFromJson(const nlohmann::json& json);
ClaudeCodeUsageReport claudeCodeUsageReportFromJson(const nlohmann::json& json);

}  // namespace tallywick
