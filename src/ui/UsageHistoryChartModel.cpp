#include "ui/UsageHistoryChartModel.h"

#include "presentation/MessageText.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>

#include "model/Translation.h"
#include "presentation/TallywickGlass.h"

namespace tallywick {

namespace {

using Palette = TallywickGlass::StatusPalette;

const Color seriesColors[] = {TallywickGlass::brand, Palette::available, Palette::constrained, Palette::low};

double icuDate(TimePoint time) { return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count(); }
TimePoint fromIcuDate(UDate date) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double, std::milli>(date)));
}

// Local midnights within [start, end], labelled with month and day in the language of the texts
// ("12月7日", "Dec 7").
std::vector<UsageHistoryChartModel::TimeTick> dayTicks(TimePoint start, TimePoint end, const FormatContext& context) {
    std::vector<UsageHistoryChartModel::TimeTick> ticks;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone* zone = context.timeZone.empty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(context.timeZone));
    const icu::Locale locale(MessageCatalog::formattingLocale());
    const bool chinese = MessageCatalog::current() == Language::chinese;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(chinese ? "M月d日" : "MMM d"), locale, status);
    if (U_FAILURE(status) || !calendar) return ticks;
    format.setTimeZone(calendar->getTimeZone());
    calendar->setTime(icuDate(start), status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    for (int day = 0; day < 10 && U_SUCCESS(status); ++day) {
        calendar->add(UCAL_DATE, 1, status);
        UDate date = calendar->getTime(status);
        if (U_FAILURE(status)) break;
        TimePoint time = fromIcuDate(date);
        if (time > end) break;
        icu::UnicodeString text;
        format.format(date, text);
        std::string label;
        text.toUTF8String(label);
        ticks.push_back({time, label});
    }
    return ticks;
}

}  // namespace

UsageHistoryChartModel UsageHistoryChartModel::make(const UsageSnapshot& snapshot, const UsageHistory* history,
                                                    TimePoint now, const FormatContext& context) {
    UsageHistoryChartModel m;
    m.header = {tr("Usage history"),
                tr("The share left of each quota over the last 7 days; vertical lines mark resets"),
                DashboardSectionHeader::Prominence::primary};
    m.end = now;
    m.start = now - span;
    m.timeTicks = dayTicks(m.start, m.end, context);

    std::map<std::string, std::vector<UsageHistoryRecord>> byWindow;
    if (history) {
        history->forEachRecord({snapshot.id()}, m.start, [&](const UsageHistoryRecord& record) {
            if (record.time <= now) byWindow[record.windowID()].push_back(record);
        });
    }
    std::size_t colorIndex = 0;
    bool anyLine = false;
    for (const auto& window : snapshot.windows) {
        if (!window.remainingRatio()) continue;
        Series series;
        series.windowID = snapshot.windowId(window);
        series.title = textOf(window.title);
        series.color = seriesColors[colorIndex++ % std::size(seriesColors)];
        std::optional<TimePoint> previousReset;
        for (const auto& record : byWindow[series.windowID]) {
            auto ratio = record.window().remainingRatio();
            if (!ratio) continue;
            // A reset date that moved on means the window was reset at the old one.
            if (previousReset && record.resetDate && *record.resetDate - *previousReset > std::chrono::minutes(10) &&
                *previousReset >= m.start && *previousReset <= now) {
                series.resetPoints.push_back(*previousReset);
            }
            if (record.resetDate) previousReset = record.resetDate;
            series.points.push_back({record.time, *ratio});
        }
        anyLine = anyLine || series.points.size() >= 2;
        m.series.push_back(std::move(series));
    }
    if (!anyLine) {
        m.emptyText = history ? tr("Not enough history yet: after a few refreshes, the chart here shows how each "
                                   "quota changed")
                              : tr("Usage history is off");
    }
    m.accessibilityLabel = formatText(trn("Usage history chart, last 7 days, {count} quota",
                                          "Usage history chart, last 7 days, {count} quotas", m.series.size()),
                                      {{"count", std::to_string(m.series.size())}});
    return m;
}

}  // namespace tallywick
