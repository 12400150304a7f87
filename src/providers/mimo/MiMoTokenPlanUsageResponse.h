#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of MiMo's console usage endpoint. Every member is optional; a member of the
// wrong JSON type fails the whole answer.

struct MiMoTokenPlanUsageItem {
    std::optional<std::string> name;  // "plan_total_token", "compensation_total_token", …
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> limit;
    std::optional<double> percent;  // not used by the mapping

    bool operator==(const MiMoTokenPlanUsageItem&) const = default;
};

struct MiMoTokenPlanUsageSection {
    std::optional<double> percent;  // not used by the mapping
    std::optional<std::vector<MiMoTokenPlanUsageItem>> items;

    bool operator==(const MiMoTokenPlanUsageSection&) const = default;
};

struct MiMoTokenPlanUsageData {
    std::optional<MiMoTokenPlanUsageSection> usage;

    bool operator==(const MiMoTokenPlanUsageData&) const = default;
};

struct MiMoTokenPlanUsageResponse {
    std::optional<MiMoTokenPlanUsageData> data;

    // Throws JsonDecodingError (an empty body included).
    static MiMoTokenPlanUsageResponse decode(std::string_view body);

    bool operator==(const MiMoTokenPlanUsageResponse&) const = default;
};

}  // namespace tallywick
