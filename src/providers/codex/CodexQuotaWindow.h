#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/QuotaWindow.h"
#include "providers/codex/CodexSpendControl.h"

namespace tallywick {

// How Codex's percent windows become quota windows, for the rollout lines and the live answer
// alike: the kind and title follow the window's length when it is known.
class CodexQuotaWindow {
public:
    struct Shape {
        QuotaWindowKind kind;
        Message title;
    };

    // 300 minutes: the 5-hour window; 10 080: the weekly window; any other length a custom
    // window titled by it ("60-minute limit", "1-day limit"). Without a (positive) length, `fallback`.
    static Shape shape(std::optional<std::int64_t> lengthMinutes, Shape fallback);
    // A window sent with a length of zero (or less) is switched off, as team plans send one:
    // it is no window at all. A window without a length is an older record, not a disabled one.
    static bool isDisabled(std::optional<std::int64_t> lengthMinutes) { return lengthMinutes && *lengthMinutes <= 0; }
    static Shape fiveHours();
    static Shape weekly();
    // A window whose length the vendor left unsaid: a custom window under a neutral title, never
    // taken for the 5-hour or the weekly one. `number` tells two such windows of one bucket apart.
    static Shape unknownLength(std::optional<std::int64_t> number = std::nullopt);

    // used = the percent rounded half away from zero and clamped to 0…100, limit 100; the
    // reset in seconds since 1970, unknown beyond the clock's range; lengthMinutes when known.
    static QuotaWindow make(const Shape& shape, double usedPercent, std::optional<std::int64_t> lengthMinutes,
                            std::optional<double> resetsAt);

    static std::optional<TimePoint> resetDate(double secondsSince1970);

    // The user's own spend limit of a usage-based workspace, keyed spendLimitKey: credits used of
    // the limit (whole credits), else the share used when the amounts are missing; none without
    // either. `resetsAt` in seconds since 1970.
    static std::optional<QuotaWindow> spendLimit(const CodexSpendLimit& limit, std::optional<double> resetsAt);
    static constexpr const char* spendLimitKey = "spend-limit";

    // The detail item for a window's reset: "5-hour reset", "Weekly reset", else "<title> reset".
    static Message resetItemTitle(const QuotaWindow& window);
};

}  // namespace tallywick
