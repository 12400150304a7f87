#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/Enumerations.h"
#include "model/Time.h"
#include "presentation/FormatContext.h"

namespace tallywick {

// Turns usage values into the texts people read. Pure apart from the locale and time zone
// of the context, which defaults to the calling thread's FormatContext::current().
//
// Values outside what a source can sensibly report (a non-finite ratio, amount or duration,
// or one whose rounded value does not fit 64 bits) render as "Unknown" ("未知") rather than
// failing; dates are compared with saturating arithmetic, so any two time points are safe.
// Words come from the message catalogue; numbers and dates from ICU in the context's locale.
class UsageFormatters {
public:
    // "Unknown" / "未知".
    static std::string unknownText();
    // "Not refreshed yet" / "尚未刷新".
    static std::string notRefreshedText();

    // "unknown tokens" ("未知 tokens") when absent; "42%" for percent; otherwise the locale's
    // short compact notation and the unit label: "1.2万 tokens" (zh_CN), "12K tokens" (en_US).
    static std::string count(std::optional<std::int64_t> value, MetricUnit unit,
                             const FormatContext& context = FormatContext::current());
    // US dollars in the context's locale with 2 to 4 fraction digits.
    static std::string moneyUSD(std::optional<double> amount, const FormatContext& context = FormatContext::current());
    // An amount in the currency of that ISO 4217 code ("EUR" → "€0.35"), in the context's locale;
    // US dollars when the code is not one.
    static std::string money(std::optional<double> amount, std::string_view currency,
                             const FormatContext& context = FormatContext::current());
    // Whole seconds (halves away from zero): "59s", "1m 0s", "1h 5m 3s".
    static std::string duration(std::optional<double> seconds);
    // ratio × 100 rounded half away from zero, not clamped: "42%".
    static std::string percent(std::optional<double> ratio);
    // Dashboard form: "in 3h 0m", "in 1m", "Waiting for reset", "No reset time"
    // ("3 小时 0 分钟后", "1 分钟后", "等待刷新", "暂无刷新时间").
    static std::string resetDate(std::optional<TimePoint> date, TimePoint now);
    // Menu-bar form: "in 2 days", "in 5h 12m", "in 1h", "in 3m" ("2 天后", "5h12m 后", "1h 后",
    // "3m 后"); none when absent or not ahead.
    static std::optional<std::string> menuBarResetDate(std::optional<TimePoint> date, TimePoint now);
    // The locale's abbreviated date with its short time: "2026年2月3日 14:05", "Feb 3, 2026, 2:05 PM".
    static std::string lastUpdated(std::optional<TimePoint> date,
                                   const FormatContext& context = FormatContext::current());
    // Month, day, hour and minute in the language of the texts ("2月3日 14:05", "Feb 3, 14:05"),
    // whatever the context's locale; only the context's time zone applies.
    static std::string menuBarLastUpdated(std::optional<TimePoint> date,
                                          const FormatContext& context = FormatContext::current());

    // Whole seconds from `now` to `date`, truncated toward zero, saturating at the 64-bit range.
    static std::int64_t wholeSecondsUntil(TimePoint date, TimePoint now);
    // `value` rounded half away from zero, none when not finite or beyond 64 bits.
    static std::optional<std::int64_t> roundedInteger(double value);
};

}  // namespace tallywick
