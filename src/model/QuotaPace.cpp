/*
 * Measures how fast a quota window is being used, compared with an even spread over its time.
 * windowLength and windowStart turn the window's stated length, its kind, or the local calendar
 * (for monthly windows) into a start time. QuotaPace::make then compares the used share with the
 * elapsed share. Only when use runs ahead does it project when the remainder runs out, using
 * recorded samples or the average since the start. Each step returns nullopt when an input it
 * needs is missing or out of range.
 */
#include "model/QuotaPace.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "model/Translation.h"

namespace tallywick {

std::string_view rawValue(QuotaPaceState value) {
    switch (value) {
        case QuotaPaceState::behind:
            return "behind";
        case QuotaPaceState::onPace:
            return "onPace";
        case QuotaPaceState::ahead:
            return "ahead";
    }
    return "onPace";
}

std::string displayName(QuotaPaceState value) {
    switch (value) {
        case QuotaPaceState::behind:
            return tr("Room to spare");
        case QuotaPaceState::onPace:
            return tr("On pace");
        case QuotaPaceState::ahead:
            return tr("Running fast");
    }
    return tr("On pace");
}

std::optional<std::chrono::minutes> windowLength(const QuotaWindow& window) {
    if (window.lengthMinutes) {
        // A stated length of zero or less yields none rather than falling back to the kind's
        // default. A weekly window with no stated length gets 7 × 24 × 60 = 10080 minutes.
        if (*window.lengthMinutes <= 0) return std::nullopt;
        return std::chrono::minutes(*window.lengthMinutes);
    }
    switch (window.kind) {
        case QuotaWindowKind::rolling5Hours:
            return std::chrono::minutes(5 * 60);
        case QuotaWindowKind::weekly:
            return std::chrono::minutes(7 * 24 * 60);
        default:
            return std::nullopt;
    }
}

namespace {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month /* 0…11 */) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is zero-based, so index 1 is February. It gets 29 days in a year divisible by 4
    // but not by 100, or in one divisible by 400.
    return month == 1 && isLeapYear(year) ? 29 : days[month];
}

// The same wall-clock time one calendar month earlier, the day clamped to the shorter month
// (31 March → 28 or 29 February).
std::optional<TimePoint> oneMonthBefore(TimePoint reset) {
    auto wholeSeconds = std::chrono::floor<std::chrono::seconds>(reset);
    std::time_t seconds = static_cast<std::time_t>(wholeSeconds.time_since_epoch().count());
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return std::nullopt;
    int year = local.tm_year + 1900;
    // tm_mon runs 0…11, so January (0) steps back to December (11) of the year before.
    int month = local.tm_mon - 1;
    if (month < 0) {
        month = 11;
        year -= 1;
    }
    local.tm_year = year - 1900;
    local.tm_mon = month;
    // The day is clamped to the target month's length: day 31 of month index 2 becomes day 29 of
    // month index 1 in a leap year, and day 28 otherwise.
    local.tm_mday = std::min(local.tm_mday, daysInMonth(year, month));
    // tm_isdst = -1 lets mktime decide daylight saving for the new date, so the wall-clock hour is
    // kept even when a clock change lies in between.
    local.tm_isdst = -1;
    std::time_t start = ::mktime(&local);
    if (start == static_cast<std::time_t>(-1)) return std::nullopt;
    // The sub-second part dropped by floor above is added back, so the start keeps the reset's
    // fraction.
    return TimePoint(std::chrono::seconds(start)) + (reset - wholeSeconds);
}

double secondsBetween(TimePoint from, TimePoint to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

std::optional<TimePoint> windowStart(const QuotaWindow& window) {
    if (!window.resetDate) return std::nullopt;
    // Only a monthly window without a stated length takes the calendar route; with a stated length
    // it is treated like any other kind.
    if (!window.lengthMinutes && window.kind == QuotaWindowKind::monthly) return oneMonthBefore(*window.resetDate);
    auto length = windowLength(window);
    if (!length) return std::nullopt;
    // Lengths beyond any real window would only overflow the arithmetic below.
    if (*length > std::chrono::minutes(366LL * 24 * 60)) return std::nullopt;
    return *window.resetDate - *length;
}

std::optional<QuotaPace> QuotaPace::make(const QuotaWindow& window, TimePoint now,
                                         const std::vector<QuotaPaceSample>& samples) {
    auto remaining = window.remainingRatio();
    auto start = tallywick::windowStart(window);
    if (!remaining || !start || !window.resetDate || !window.limit) return std::nullopt;
    TimePoint reset = *window.resetDate;
    // now must lie strictly between start and reset. This also keeps elapsed positive for the
    // average rate below.
    if (now >= reset || now <= *start) return std::nullopt;

    double total = secondsBetween(*start, reset);
    double elapsed = secondsBetween(*start, now);
    if (!(total > 0)) return std::nullopt;
    double elapsedRatio = std::clamp(elapsed / total, 0.0, 1.0);
    // For a 300-minute window, 14 minutes gone gives 0.047, so no pace is reported. 15 minutes
    // gives exactly 0.05 and passes.
    if (elapsedRatio < minimumElapsed) return std::nullopt;

    QuotaPace pace;
    pace.windowStart = *start;
    pace.elapsedRatio = elapsedRatio;
    pace.expectedUsedRatio = elapsedRatio;
    pace.expectedUsed = elapsedRatio * static_cast<double>(*window.limit);
    pace.usedRatio = 1.0 - *remaining;
    double difference = pace.usedRatio - pace.expectedUsedRatio;
    // With 40 % of the time gone and 0.50 used, the difference is 0.10, above the 0.05 tolerance,
    // so the state is ahead. With 0.43 used the difference is 0.03, which counts as on pace.
    pace.state = difference > tolerance    ? QuotaPaceState::ahead
                 : difference < -tolerance ? QuotaPaceState::behind
                                           : QuotaPaceState::onPace;
    if (pace.state != QuotaPaceState::ahead || *remaining <= 0) return pace;

    // Share used per second: the recent slope of the readings when there are enough of
    // them, else the average since the window began.
    std::vector<QuotaPaceSample> inWindow;
    for (const auto& sample : samples) {
        if (sample.time >= *start && sample.time <= now && std::isfinite(sample.remainingRatio)) {
            inWindow.push_back(sample);
        }
    }
    // The default rate is the used share per second since the start. It is kept when fewer than
    // two samples fall in the window.
    double rate = pace.usedRatio / elapsed;
    if (inWindow.size() >= 2) {
        std::sort(inWindow.begin(), inWindow.end(),
                  [](const QuotaPaceSample& a, const QuotaPaceSample& b) { return a.time < b.time; });
        // The oldest reading within the span before now; if every reading is older, the newest.
        const QuotaPaceSample* anchor = nullptr;
        // The samples are ascending. The first one at or after now − slopeSpan becomes the anchor
        // and ends the loop; older ones keep replacing the anchor, so the newest of them remains
        // if none is that recent. A sample at exactly now stops the loop unchosen, so the span is
        // positive; if every sample is at now, the anchor stays null.
        for (const auto& sample : inWindow) {
            if (sample.time >= now) break;
            if (sample.time >= now - slopeSpan) {
                anchor = &sample;
                break;
            }
            anchor = &sample;
        }
        if (anchor) {
            double span = secondsBetween(anchor->time, now);
            // Example: 0.60 left 30 minutes ago and 0.45 left now gives 0.15 ÷ 1800 s ≈ 0.0000833
            // per second. At that rate the 0.45 left lasts 5400 s, which is 90 minutes.
            rate = (std::clamp(anchor->remainingRatio, 0.0, 1.0) - *remaining) / span;
        }
    }
    // A flat or rising remainder gives a rate of zero or less, so no run-out time is projected.
    if (!(rate > 0) || !std::isfinite(rate)) return pace;
    double secondsLeft = *remaining / rate;
    // A run-out at or after the reset means the window resets first, so runsOutAt stays empty.
    if (secondsLeft >= secondsBetween(now, reset)) return pace;
    pace.runsOutAt = now + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(secondsLeft));
    return pace;
}

}  // namespace tallywick
