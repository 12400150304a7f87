/*
 * Maps Codex's percent windows and spend limits onto QuotaWindow values. shape picks the kind and
 * title from a length in minutes, and make fills a percent window out of 100 in that shape.
 * spendLimit prefers whole credits and falls back to a share used. resetDate converts seconds
 * since 1970 and refuses moments the clock cannot hold. resetItemTitle compares a window against
 * the fixed titles of fiveHours and weekly to name its reset item.
 */
#include "providers/codex/CodexQuotaWindow.h"

#include <algorithm>
#include <cmath>

namespace tallywick {

namespace {

constexpr std::int64_t fiveHourMinutes = 300;
// 10 080 minutes, the only length that shape reads as weekly.
constexpr std::int64_t weekMinutes = 7 * 24 * 60;
constexpr std::int64_t dayMinutes = 24 * 60;

// Rounded half away from zero and clamped to 0…100; values beyond any integer clamp too.
std::int64_t usedPercent(double percent) {
    // Checks come before the cast so NaN, infinities and huge values never reach it: 49.5 rounds
    // to 50, 100.4 clamps to 100, and -0.4 gives 0.
    if (std::isnan(percent) || percent <= 0) return 0;
    if (percent >= 100) return 100;
    return static_cast<std::int64_t>(std::round(percent));
}

}  // namespace

CodexQuotaWindow::Shape CodexQuotaWindow::fiveHours() {
    return {QuotaWindowKind::rolling5Hours, Message::of("5-hour limit")};
}

CodexQuotaWindow::Shape CodexQuotaWindow::weekly() { return {QuotaWindowKind::weekly, Message::of("Weekly limit")}; }

CodexQuotaWindow::Shape CodexQuotaWindow::unknownLength(std::optional<std::int64_t> number) {
    // With a number the title says "Limit 2 of unknown length", which keeps two such windows of
    // one bucket apart.
    if (number)
        return {QuotaWindowKind::custom,
                Message::of("Limit {number} of unknown length", {{"number", MessageValue::integer(*number)}})};
    return {QuotaWindowKind::custom, Message::of("Limit of unknown length")};
}

CodexQuotaWindow::Shape CodexQuotaWindow::shape(std::optional<std::int64_t> lengthMinutes, Shape fallback) {
    // Zero or negative lengths take the fallback as well; isDisabled is what tells those windows
    // apart before a shape is asked for.
    if (!lengthMinutes || *lengthMinutes <= 0) return fallback;
    const std::int64_t minutes = *lengthMinutes;
    if (minutes == fiveHourMinutes) return fiveHours();
    if (minutes == weekMinutes) return weekly();
    // Whole days other than seven are named in days: 2880 gives "2-day limit" and 1440 gives
    // "1-day limit". Any other length, such as 90, gives "90-minute limit".
    if (minutes % dayMinutes == 0)
        return {QuotaWindowKind::custom,
                Message::of("{days}-day limit", {{"days", MessageValue::integer(minutes / dayMinutes)}})};
    return {QuotaWindowKind::custom,
            Message::of("{minutes}-minute limit", {{"minutes", MessageValue::integer(minutes)}})};
}

std::optional<TimePoint> CodexQuotaWindow::resetDate(double secondsSince1970) {
    // The clock counts nanoseconds and ends in 2262: a reset beyond that is no date here.
    if (std::isnan(secondsSince1970) || std::fabs(secondsSince1970) > 9e9) return std::nullopt;
    return timePointFromUnixSeconds(secondsSince1970);
}

QuotaWindow CodexQuotaWindow::make(const Shape& shape, double percent, std::optional<std::int64_t> lengthMinutes,
                                   std::optional<double> resetsAt) {
    QuotaWindow window;
    window.kind = shape.kind;
    window.title = shape.title;
    const std::int64_t used = usedPercent(percent);
    // used and remaining always sum to 100: 23.6 percent gives used 24 and remaining 76.
    window.limit = 100;
    window.used = used;
    window.remaining = 100 - used;
    window.unit = MetricUnit::percent;
    if (resetsAt) window.resetDate = resetDate(*resetsAt);
    // A length of zero or less is not stored, in line with shape treating it as no length.
    if (lengthMinutes && *lengthMinutes > 0) window.lengthMinutes = lengthMinutes;
    return window;
}

namespace {

// A whole number of credits; none for an amount no window can hold.
std::optional<std::int64_t> wholeCredits(std::optional<double> amount) {
    // Amounts beyond 9e15, including infinities, are refused before llround, whose result would
    // not fit. llround rounds halves away from zero: 12.5 gives 13 and -2.5 gives -3.
    if (!amount || std::isnan(*amount) || std::fabs(*amount) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*amount));
}

}  // namespace

std::optional<QuotaWindow> CodexQuotaWindow::spendLimit(const CodexSpendLimit& limit, std::optional<double> resetsAt) {
    QuotaWindow window;
    window.kind = QuotaWindowKind::custom;
    window.title = Message::of("Spend limit");
    window.key = spendLimitKey;
    if (resetsAt) window.resetDate = resetDate(*resetsAt);
    const auto total = wholeCredits(limit.limit);
    auto used = wholeCredits(limit.used);
    const auto remaining = wholeCredits(limit.remaining);
    // A missing used is derived from the other two amounts: a limit of 100 credits with 30
    // remaining gives used 70.
    if (total && !used && remaining) used = *total - *remaining;
    if (total && used) {
        window.unit = MetricUnit::credits;
        window.limit = total;
        // A negative used, for example when remaining exceeds the limit, shows as 0. remaining is
        // kept as sent and may be none.
        window.used = std::max<std::int64_t>(*used, 0);
        window.remaining = remaining;
        return window;
    }
    std::optional<double> percent = limit.usedPercent;
    // With only remainingPercent given, 25 remaining gives 75 used. Without either percent and
    // without whole amounts, the limit yields no window.
    if (!percent && limit.remainingPercent) percent = 100 - *limit.remainingPercent;
    if (!percent) return std::nullopt;
    const std::int64_t share = usedPercent(*percent);
    window.unit = MetricUnit::percent;
    window.limit = 100;
    window.used = share;
    window.remaining = 100 - share;
    return window;
}

Message CodexQuotaWindow::resetItemTitle(const QuotaWindow& window) {
    // Both the kind and the fixed title must match. Any other window, such as a custom "2-day
    // limit", falls to the last case and becomes "2-day limit reset".
    if (window.kind == QuotaWindowKind::rolling5Hours && window.title == fiveHours().title)
        return Message::of("5-hour reset");
    if (window.kind == QuotaWindowKind::weekly && window.title == weekly().title) return Message::of("Weekly reset");
    return Message::of("{window} reset", {{"window", window.title}});
}

}  // namespace tallywick
