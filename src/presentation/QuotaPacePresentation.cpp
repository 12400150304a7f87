#include "presentation/QuotaPacePresentation.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

std::string formatPattern(const char* pattern, TimePoint time, const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("zh_CN"), status);
    if (U_FAILURE(status)) return formatInternetDateTime(time);
    format.adoptTimeZone(zone.empty() ? icu::TimeZone::createDefault()
                                      : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    icu::UnicodeString text;
    format.format(std::chrono::duration<double, std::milli>(time.time_since_epoch()).count(), text);
    std::string result;
    text.toUTF8String(result);
    return result.empty() ? formatInternetDateTime(time) : result;
}

}  // namespace

std::string QuotaPacePresentation::timeLeftText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 60) return "不到 1 分钟";
    auto minutes = std::llround(std::min(seconds, 1e12) / 60.0);
    if (minutes < 60) return std::to_string(minutes) + " 分钟";
    long long hours = minutes / 60;
    long long restMinutes = minutes % 60;
    if (hours < 24) {
        return std::to_string(hours) + " 小时" + (restMinutes ? " " + std::to_string(restMinutes) + " 分" : "");
    }
    long long days = hours / 24;
    long long restHours = hours % 24;
    return std::to_string(days) + " 天" + (restHours ? " " + std::to_string(restHours) + " 小时" : "");
}

std::string QuotaPacePresentation::clockText(TimePoint time, TimePoint now, const FormatContext& context) {
    bool sameDay = formatPattern("yyyy-MM-dd", time, context.timeZone) ==
                   formatPattern("yyyy-MM-dd", now, context.timeZone);
    return formatPattern(sameDay ? "HH:mm" : "M月d日 HH:mm", time, context.timeZone);
}

std::optional<QuotaPacePresentation> QuotaPacePresentation::make(const QuotaWindow& window, TimePoint now,
                                                                 const std::vector<QuotaPaceSample>& samples) {
    auto pace = QuotaPace::make(window, now, samples);
    if (!pace) return std::nullopt;
    QuotaPacePresentation p;
    p.state = pace->state;
    p.stateText = std::string(displayName(pace->state));
    switch (pace->state) {
        case QuotaPaceState::behind: p.tint = Tint(TallywickGlass::StatusPalette::available); break;
        case QuotaPaceState::onPace: p.tint = Tint::secondary(); break;
        case QuotaPaceState::ahead: p.tint = Tint(TallywickGlass::StatusPalette::low); break;
    }
    p.expectedUsedRatio = pace->expectedUsedRatio;
    p.markFraction = std::clamp(1.0 - pace->expectedUsedRatio, 0.0, 1.0);
    p.runsOutAt = pace->runsOutAt;
    p.text = p.stateText;
    if (pace->runsOutAt) {
        double seconds = std::chrono::duration<double>(*pace->runsOutAt - now).count();
        p.forecastText = "按当前速度约 " + timeLeftText(seconds) + "后用完";
        p.text += " · " + *p.forecastText;
    }
    p.accessibilityLabel = "用量节奏：" + p.stateText + (p.forecastText ? "，" + *p.forecastText : "");
    return p;
}

}  // namespace tallywick
