#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of MiMo's console usage endpoint. Every member is optional; a member of an
// unexpected JSON type is left out and an element of "items" that is not an object is
// skipped: such a member costs itself, never the whole answer. A "percent" is a fraction of
// the amount used (0–1, more when overdrawn), sent as a number, as its decimal text or as an
// object {"source": "0.10", "parsedValue": 0.1}.

struct MiMoTokenPlanUsageItem {
    std::optional<std::string> name;  // "plan_total_token", "compensation_total_token", …
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> limit;
    std::optional<double> percent;  // fraction used; the counts win where they are there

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

    // Throws JsonDecodingError when the body is not a JSON object (an empty body included).
    static MiMoTokenPlanUsageResponse decode(std::string_view body);

    bool operator==(const MiMoTokenPlanUsageResponse&) const = default;
};

}  // namespace tallywick
