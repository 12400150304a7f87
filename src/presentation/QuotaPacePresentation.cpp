/*
 * Turns a window's QuotaPace into display texts, a tint and a bar-mark position, and formats the
 * times those texts use. make returns nothing whenever QuotaPace::make does. Otherwise any
 * forecast is worded through timeLeftText and appended to the state's name. clockText formats
 * absolute times with ICU in the context's zone through formatPattern.
 */
#include "presentation/QuotaPacePresentation.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

std::string formatPattern(const char* pattern, const char* locale, TimePoint time, const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern), icu::Locale(locale), status);
    // A pattern ICU rejects, or an empty formatted result, falls back to the internet date-time
    // form, so a failure still yields a timestamp.
    if (U_FAILURE(status)) return formatInternetDateTime(time);
    // The formatter takes ownership of the zone it is given, and an empty zone id means the
    // process's default zone.
    format.adoptTimeZone(zone.empty() ? icu::TimeZone::createDefault()
                                      : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    icu::UnicodeString text;
    // ICU takes the time as milliseconds since the epoch, as a double.
    format.format(std::chrono::duration<double, std::milli>(time.time_since_epoch()).count(), text);
    std::string result;
    text.toUTF8String(result);
    return result.empty() ? formatInternetDateTime(time) : result;
}

}  // namespace

std::string QuotaPacePresentation::timeLeftText(double seconds) {
    // Non-finite spans and spans under a minute read "less than a minute", including negative ones
    // from a run-out time already past. The 1e12 cap keeps llround within range.
    if (!std::isfinite(seconds) || seconds < 60) return trc("time left", "less than a minute");
    auto minutes = std::llround(std::min(seconds, 1e12) / 60.0);
    if (minutes < 60) return formatText(trc("time left", "{minutes}m"), {{"minutes", std::to_string(minutes)}});
    // Rounding happens once, to whole minutes: 3599 s gives 60 min and so "1h", and 7800 s gives
    // 130 min, "2h 10m".
    const std::string hours = std::to_string(minutes / 60);
    const long long restMinutes = minutes % 60;
    if (minutes / 60 < 24) {
        if (restMinutes == 0) return formatText(trc("time left", "{hours}h"), {{"hours", hours}});
        return formatText(trc("time left", "{hours}h {minutes}m"),
                          {{"hours", hours}, {"minutes", std::to_string(restMinutes)}});
    }
    // From one day up only days and hours are shown: 90000 s is 1500 min, or 25 h, so "1d 1h",
    // with leftover minutes dropped.
    const std::string days = std::to_string(minutes / 60 / 24);
    const long long restHours = minutes / 60 % 24;
    if (restHours == 0) return formatText(trc("time left", "{days}d"), {{"days", days}});
    return formatText(trc("time left", "{days}d {hours}h"), {{"days", days}, {"hours", std::to_string(restHours)}});
}

std::string QuotaPacePresentation::clockText(TimePoint time, TimePoint now, const FormatContext& context) {
    const char* locale = MessageCatalog::formattingLocale();
    // Same day is decided by comparing the formatted local dates in the context's zone, not by
    // elapsed time, so 23:50 and 00:10 fall on different days.
    bool sameDay = formatPattern("yyyy-MM-dd", locale, time, context.timeZone) ==
                   formatPattern("yyyy-MM-dd", locale, now, context.timeZone);
    if (sameDay) return formatPattern("HH:mm", locale, time, context.timeZone);
    // An ICU pattern: the day in the language of the texts, the time always 24-hour.
    return formatPattern(trc("date pattern", "MMM d, HH:mm").c_str(), locale, time, context.timeZone);
}

std::optional<QuotaPacePresentation> QuotaPacePresentation::make(const QuotaWindow& window, TimePoint now,
                                                                 const std::vector<QuotaPaceSample>& samples) {
    auto pace = QuotaPace::make(window, now, samples);
    if (!pace) return std::nullopt;
    QuotaPacePresentation p;
    p.state = pace->state;
    p.stateText = std::string(displayName(pace->state));
    switch (pace->state) {
        case QuotaPaceState::behind:
            p.tint = Tint(TallywickGlass::StatusPalette::available);
            break;
        case QuotaPaceState::onPace:
            p.tint = Tint::secondary();
            break;
        case QuotaPaceState::ahead:
            p.tint = Tint(TallywickGlass::StatusPalette::low);
            break;
    }
    p.expectedUsedRatio = pace->expectedUsedRatio;
    // An expectedUsedRatio of 0.3 puts the mark at 0.7 of the bar, and values outside 0…1 are
    // pinned to an end.
    p.markFraction = std::clamp(1.0 - pace->expectedUsedRatio, 0.0, 1.0);
    p.runsOutAt = pace->runsOutAt;
    p.text = p.stateText;
    if (pace->runsOutAt) {
        double seconds = std::chrono::duration<double>(*pace->runsOutAt - now).count();
        p.forecastText = formatText(tr("runs out in about {time} at this pace"), {{"time", timeLeftText(seconds)}});
        p.text += " · " + *p.forecastText;
    }
    // The spoken label carries the forecast only when the visible text does.
    p.accessibilityLabel = p.forecastText ? formatText(tr("Usage pace: {state}, {forecast}"),
                                                       {{"state", p.stateText}, {"forecast", *p.forecastText}})
                                          : formatText(tr("Usage pace: {state}"), {{"state", p.stateText}});
    return p;
}

}  // namespace tallywick
