/*
 * Turns usage values into display text: compact counts, money, durations, percentages, reset
 * countdowns and update times. ICU number and date formatters are built on first use and kept in
 * one process-wide cache behind a single mutex, keyed by resolved locale (and, for dates, kind and
 * time zone). The cache hands out shared pointers, so an entry stays usable by its holder after
 * the cache drops it, and each date formatter is used only under its own lock. Every ICU path has
 * a plain fallback (std::to_string, snprintf or an internet date-time), and countdowns go through
 * wholeSecondsUntil, which saturates instead of overflowing.
 */
#include "presentation/UsageFormatters.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "model/Translation.h"

namespace tallywick {

namespace {

using icu::number::LocalizedNumberFormatter;

// ICU formatters are costly to build and these run on every redraw, so they are built once
// per locale (and time zone) and shared. LocalizedNumberFormatter is immutable and safe to
// use from any thread; a DateFormat is not documented as such, so each is used under its
// own lock.
struct NumberFormatters {
    // Short compact notation, used by count: 12345 becomes "12K" in en_US.
    LocalizedNumberFormatter compact;
    // US dollars with two to four fraction digits, used by moneyUSD.
    LocalizedNumberFormatter currency;
};

// Shared between the cache and every caller of formatDate; the mutex serialises all use of
// `format`.
struct DateFormatter {
    std::mutex mutex;
    std::unique_ptr<icu::DateFormat> format;  // null when ICU could not build it
};

// The locale an empty name stands for: the user's own, except that English texts get English
// numbers and dates ("Dec 14, 09:00", "12K") when the user's own locale is another language.
// Chinese texts keep the user's own locale, so what a Chinese user sees does not change.
std::string resolvedLocaleName(const std::string& name) {
    // Only an empty name is ever resolved; an explicit locale passes through unchanged.
    if (!name.empty()) return name;
    if (MessageCatalog::current() == Language::english &&
        std::string_view(icu::Locale::getDefault().getLanguage()) != "en") {
        // For example, English texts with a default locale whose language is "zh" resolve to the
        // catalogue's formatting locale.
        return MessageCatalog::formattingLocale();
    }
    // Staying empty means makeLocale picks ICU's default locale, and the cache keys that entry
    // under "".
    return name;
}

icu::Locale makeLocale(const std::string& name) {
    // Resolved at build time, so an entry cached under "" keeps the default locale that applied
    // when it was made.
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
}

// Returns a new zone the caller owns; formatDate's cache hands it to adoptTimeZone.
icu::TimeZone* makeTimeZone(const std::string& id) {
    return id.empty() ? icu::TimeZone::createDefault()
                      : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id));
}

// Medium date with short time; a null result is stored and later sends formatDate to its fallback.
std::unique_ptr<icu::DateFormat> makeLastUpdatedFormat(const icu::Locale& locale) {
    return std::unique_ptr<icu::DateFormat>(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
}

// Abbreviated month, day, hour (12- or 24-hour as the locale prefers, "j") and minute; in
// English always 24-hour with two digits ("Dec 14, 09:00"), which keeps the bar's width steady.
std::unique_ptr<icu::DateFormat> makeMenuBarFormat(const icu::Locale& locale) {
    // Each failing ICU step returns null, which formatDate treats as no formatter.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return nullptr;
    const bool english = std::string_view(locale.getLanguage()) == "en";
    // "HH" forces a two-digit 24-hour clock for English; "j" lets the locale choose 12- or
    // 24-hour.
    icu::UnicodeString pattern = generator->getBestPattern(english ? u"MMMdHHmm" : u"MMMdjm", status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

class FormatterCache {
public:
    // A function-local static, initialised once even under concurrent first calls and kept for the
    // whole run.
    static FormatterCache& shared() {
        static FormatterCache cache;
        return cache;
    }

    std::shared_ptr<const NumberFormatters> numbers(const std::string& requestedLocale) {
        // Resolving before keying means an empty name under English texts shares the entry of the
        // formatting locale.
        const std::string localeName = resolvedLocaleName(requestedLocale);
        std::lock_guard lock(mutex_);
        if (auto found = numbers_.find(localeName); found != numbers_.end()) return found->second;
        // Checked before inserting, so the map holds at most 64 entries: the 64th distinct miss
        // clears it and then holds just the new one.
        bound(numbers_);
        icu::Locale locale = makeLocale(localeName);
        UErrorCode status = U_ZERO_ERROR;
        icu::CurrencyUnit dollars(u"USD", status);
        auto base = icu::number::NumberFormatter::withLocale(locale);
        // Both formatters start from the same locale base; the entry is const, so holders only
        // read it.
        auto entry = std::make_shared<const NumberFormatters>(
            NumberFormatters{base.notation(icu::number::Notation::compactShort()),
                             base.unit(dollars).precision(icu::number::Precision::minMaxFraction(2, 4))});
        numbers_.emplace(localeName, entry);
        return entry;
    }

    enum class DateKind { lastUpdated, menuBar };

    std::shared_ptr<DateFormatter> date(DateKind kind, const std::string& requestedLocale, const std::string& zone) {
        const std::string localeName = resolvedLocaleName(requestedLocale);
        std::lock_guard lock(mutex_);
        // Kind, resolved locale and zone together pick the entry; an empty zone means the default
        // zone.
        auto key = std::make_tuple(kind, localeName, zone);
        if (auto found = dates_.find(key); found != dates_.end()) return found->second;
        bound(dates_);
        icu::Locale locale = makeLocale(localeName);
        auto entry = std::make_shared<DateFormatter>();
        // A null format is cached as well, so a failed build is not retried until the map is
        // cleared.
        entry->format = kind == DateKind::lastUpdated ? makeLastUpdatedFormat(locale) : makeMenuBarFormat(locale);
        // adoptTimeZone takes ownership of the zone from makeTimeZone; skipped when there is no
        // format.
        if (entry->format) entry->format->adoptTimeZone(makeTimeZone(zone));
        dates_.emplace(std::move(key), entry);
        return entry;
    }

private:
    FormatterCache() = default;

    // A handful of locales in practice; the bound only guards against callers that invent
    // locale names. Dropped entries stay alive for whoever still holds them.
    template <typename Map>
    static void bound(Map& map) {
        if (map.size() >= 64) map.clear();
    }

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const NumberFormatters>> numbers_;
    std::map<std::tuple<DateKind, std::string, std::string>, std::shared_ptr<DateFormatter>> dates_;
};

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string unitLabel(MetricUnit unit) { return std::string(displayName(unit)); }

// ICU takes dates as milliseconds since the epoch in a double: 1.5 s after the epoch becomes
// 1500.0.
double icuDate(TimePoint date) { return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count(); }

std::string formatDate(FormatterCache::DateKind kind, const std::string& localeName, TimePoint date,
                       const std::string& zone) {
    // The returned shared pointer keeps the formatter alive even if another thread clears the
    // cache meanwhile.
    auto formatter = FormatterCache::shared().date(kind, localeName, zone);
    if (formatter->format) {
        icu::UnicodeString text;
        {
            // Locked only while ICU formats; the UTF-8 conversion happens after the lock is
            // released.
            std::lock_guard lock(formatter->mutex);
            formatter->format->format(icuDate(date), text);
        }
        // An empty result from ICU also falls through to the internet date-time form.
        if (!text.isEmpty()) return utf8(text);
    }
    // Without ICU data there is still a readable, unambiguous time.
    return formatInternetDateTime(date);
}

}  // namespace

// Example: 2.5 rounds to 3 and -2.5 to -3; 1e19 and NaN give none.
std::optional<std::int64_t> UsageFormatters::roundedInteger(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double rounded = std::round(value);  // halves away from zero
    // 2^63 is exact in a double; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // -2^63 itself is accepted because it is exact and fits; +2^63 is rejected.
    if (rounded >= limit || rounded < -limit) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::int64_t UsageFormatters::wholeSecondsUntil(TimePoint date, TimePoint now) {
    using Rep = TimePoint::rep;
    Rep difference;
    // Subtracts the raw tick counts with an overflow check; on overflow the result saturates
    // toward the side `date` lies on.
    if (__builtin_sub_overflow(date.time_since_epoch().count(), now.time_since_epoch().count(), &difference)) {
        difference = date > now ? std::numeric_limits<Rep>::max() : std::numeric_limits<Rep>::min();
    }
    // The cast to seconds truncates toward zero, so -1.5 s gives -1 and 59.9 s gives 59.
    return std::chrono::duration_cast<Seconds>(TimePoint::duration(difference)).count();
}

std::string UsageFormatters::unknownText() { return tr("Unknown"); }

std::string UsageFormatters::notRefreshedText() { return tr("Not refreshed yet"); }

std::string UsageFormatters::count(std::optional<std::int64_t> value, MetricUnit unit, const FormatContext& context) {
    if (!value) return formatText(tr("unknown {unit}"), {{"unit", unitLabel(unit)}});
    // Percent skips ICU and the unit label: 42 gives "42%".
    if (unit == MetricUnit::percent) return std::to_string(*value) + "%";
    UErrorCode status = U_ZERO_ERROR;
    auto text = FormatterCache::shared().numbers(context.locale)->compact.formatInt(*value, status).toString(status);
    // On an ICU error the plain digits are used, still followed by the unit label.
    std::string number = U_SUCCESS(status) ? utf8(text) : std::to_string(*value);
    return number + " " + unitLabel(unit);
}

std::string UsageFormatters::moneyUSD(std::optional<double> amount, const FormatContext& context) {
    // Absent, infinite and NaN amounts all read as unknown.
    if (!amount || !std::isfinite(*amount)) return unknownText();
    UErrorCode status = U_ZERO_ERROR;
    auto text =
        FormatterCache::shared().numbers(context.locale)->currency.formatDouble(*amount, status).toString(status);
    if (U_SUCCESS(status)) return utf8(text);
    char fallback[64];
    // For example 1.5 gives "US$1.50".
    std::snprintf(fallback, sizeof fallback, "US$%.2f", *amount);
    return fallback;
}

std::string UsageFormatters::money(std::optional<double> amount, std::string_view currency,
                                   const FormatContext& context) {
    if (!amount || !std::isfinite(*amount)) return unknownText();
    // Only three-character codes go to ICU; "" or "EURO" are shown as US dollars.
    if (currency.size() != 3) return moneyUSD(amount, context);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString code = icu::UnicodeString::fromUTF8(icu::StringPiece(currency.data(), 3));
    // getTerminatedBuffer supplies the NUL-terminated UTF-16 code CurrencyUnit reads; an unknown
    // code fails here and falls back to dollars.
    icu::CurrencyUnit unit(code.getTerminatedBuffer(), status);
    if (U_FAILURE(status)) return moneyUSD(amount, context);
    // Built on every call rather than taken from the cache, since the currency varies.
    auto formatter = icu::number::NumberFormatter::withLocale(makeLocale(resolvedLocaleName(context.locale)))
                         .unit(unit)
                         .precision(icu::number::Precision::minMaxFraction(2, 4));
    auto text = formatter.formatDouble(*amount, status).toString(status);
    if (U_SUCCESS(status)) return utf8(text);
    char fallback[64];
    // For example 0.35 with "EUR" gives "0.35 EUR".
    std::snprintf(fallback, sizeof fallback, "%.2f ", *amount);
    return fallback + std::string(currency);
}

std::string UsageFormatters::duration(std::optional<double> seconds) {
    auto rounded = seconds ? roundedInteger(*seconds) : std::nullopt;
    if (!rounded) return unknownText();
    std::int64_t s = *rounded;
    // Negative inputs land here too: -5.2 gives "-5s".
    if (s < 60) return std::to_string(s) + "s";
    if (s < 3600) return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
    // Example: 3903.4 rounds to 3903, giving 1h, 5m and 3s.
    return std::to_string(s / 3600) + "h " + std::to_string(s % 3600 / 60) + "m " + std::to_string(s % 60) + "s";
}

std::string UsageFormatters::percent(std::optional<double> ratio) {
    // Example: 0.123 gives 12.3, so "12%"; 1.2 gives "120%", as nothing is clamped.
    auto rounded = ratio ? roundedInteger(*ratio * 100) : std::nullopt;
    if (!rounded) return unknownText();
    return std::to_string(*rounded) + "%";
}

std::string UsageFormatters::resetDate(std::optional<TimePoint> date, TimePoint now) {
    if (!date) return tr("No reset time");
    std::int64_t s = wholeSecondsUntil(*date, now);
    // Zero, negative or saturated-past differences all read as waiting.
    if (s < 1) return tr("Waiting for reset");
    if (s >= 3600) {
        // At an hour or more both parts show: 10800 s gives "in 3h 0m".
        return formatText(trc("dashboard reset", "in {hours}h {minutes}m"),
                          {{"hours", std::to_string(s / 3600)}, {"minutes", std::to_string(s % 3600 / 60)}});
    }
    return formatText(trc("dashboard reset", "in {minutes}m"),
                      {{"minutes", std::to_string(std::max<std::int64_t>(s / 60, 1))}});
}

std::optional<std::string> UsageFormatters::menuBarResetDate(std::optional<TimePoint> date, TimePoint now) {
    if (!date) return std::nullopt;
    std::int64_t s = wholeSecondsUntil(*date, now);
    // Unlike resetDate, a reset at or before now gives no text at all.
    if (s <= 0) return std::nullopt;
    // 172800 s is two days; 200000 s gives "in 2 days", while 100000 s falls to the hour form as
    // 27h 46m.
    if (s >= 172800) {
        const std::int64_t days = s / 86400;
        return formatText(trn("in {count} day", "in {count} days", static_cast<unsigned long>(days)),
                          {{"count", std::to_string(days)}});
    }
    if (s >= 3600) {
        std::string hours = std::to_string(s / 3600);
        // Less than a minute past the hour drops the minutes: 3630 s gives "in 1h".
        if (s % 3600 < 60) return formatText(trc("menu bar reset", "in {hours}h"), {{"hours", hours}});
        return formatText(trc("menu bar reset", "in {hours}h {minutes}m"),
                          {{"hours", hours}, {"minutes", std::to_string(s % 3600 / 60)}});
    }
    // 59 s shows as "in 1m" because the minutes are raised to at least 1.
    return formatText(trc("menu bar reset", "in {minutes}m"),
                      {{"minutes", std::to_string(std::max<std::int64_t>(s / 60, 1))}});
}

std::string UsageFormatters::lastUpdated(std::optional<TimePoint> date, const FormatContext& context) {
    if (!date) return notRefreshedText();
    // Uses the context's locale and time zone as given.
    return formatDate(FormatterCache::DateKind::lastUpdated, context.locale, *date, context.timeZone);
}

std::string UsageFormatters::menuBarLastUpdated(std::optional<TimePoint> date, const FormatContext& context) {
    if (!date) return notRefreshedText();
    // The menu bar is laid out for dates in the language of its texts, whatever the user's locale.
    return formatDate(FormatterCache::DateKind::menuBar, MessageCatalog::formattingLocale(), *date, context.timeZone);
}

}  // namespace tallywick
