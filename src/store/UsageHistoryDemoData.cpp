/*
 * Builds a week of demonstration readings, one every 30 minutes per window, and hands them to
 * UsageHistory::insert. Each window's timeline is cut into cycles of the window's length ending at
 * its next reset; the current cycle climbs linearly to the window's present use, and each earlier
 * cycle climbs to a peak chosen by noise. noise makes the result repeatable for the same snapshots
 * and time.
 */
#include "store/UsageHistoryDemoData.h"

#include <algorithm>
#include <cmath>

namespace tallywick {

namespace {

// A repeatable value in [0, 1) for a window and a cycle.
double noise(const std::string& key, long long cycle) {
    // Hashes the key's bytes, then the cycle, then folds high bits down; h % 10000 gives steps of
    // 0.0001 below 1.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
    h = (h ^ static_cast<std::uint64_t>(cycle)) * 1099511628211ULL;
    h ^= h >> 29;
    return static_cast<double>(h % 10000) / 10000.0;
}

}  // namespace

void prepareDemoHistory(UsageHistory& history, const std::vector<UsageSnapshot>& snapshots, TimePoint now) {
    using namespace std::chrono;
    const auto span = hours(24 * 7);
    const auto step = minutes(30);
    std::vector<UsageHistoryRecord> records;
    for (const auto& snapshot : snapshots) {
        for (const auto& window : snapshot.windows) {
            auto ratio = window.remainingRatio();
            if (!ratio || !window.limit) continue;
            auto limit = *window.limit;
            auto length = windowLength(window).value_or(hours(24));
            if (window.kind == QuotaWindowKind::monthly && !window.lengthMinutes) length = hours(24 * 30);
            // Without a known or future reset, the current cycle is put two thirds done.
            TimePoint reset = window.resetDate.value_or(now + length / 3);
            if (reset <= now) reset = now + length / 3;
            TimePoint currentStart = reset - length;
            double usedNow = 1.0 - *ratio;
            std::string key = rawString(snapshot.id()) + window.id();

            // Example: 24 h length, currentStart = now − 16 h; t = now − 41 h gives ceil(25/24) =
            // 2, so cycleStart = now − 64 h and progress 23/24.
            for (TimePoint t = now - span; t < now; t += step) {
                // Which cycle t falls in, counted back from the current one.
                auto cyclesBack = static_cast<long long>(
                    std::ceil(duration<double>(currentStart - t).count() / duration<double>(length).count()));
                // Times inside the current cycle give zero or negative counts, all treated as the
                // current cycle.
                cyclesBack = std::max(0LL, cyclesBack);
                TimePoint cycleStart = currentStart - length * cyclesBack;
                TimePoint cycleReset = cycleStart + length;
                double progress = duration<double>(t - cycleStart).count() / duration<double>(length).count();
                double share;
                if (cyclesBack == 0) {
                    double sinceStart = duration<double>(now - currentStart).count();
                    // When the reset lies more than a length ahead, currentStart is after now and
                    // the share is usedNow throughout.
                    double done = sinceStart > 0 ? duration<double>(t - currentStart).count() / sinceStart : 1;
                    share = usedNow * std::clamp(done, 0.0, 1.0);
                } else {
                    // Peak lies in [0.35, 0.95); the negated cycle draws a second value, giving an
                    // exponent in [0.8, 1.8).
                    double peak = 0.35 + 0.6 * noise(key, cyclesBack);
                    share = peak * std::pow(std::clamp(progress, 0.0, 1.0), 0.8 + noise(key, -cyclesBack));
                }
                auto used = static_cast<std::int64_t>(std::llround(share * static_cast<double>(limit)));
                UsageHistoryRecord record;
                record.product = snapshot.id();
                record.kind = window.kind;
                record.title = window.title;
                record.windowId = snapshot.windowId(window);
                record.unit = window.unit;
                record.time = t;
                record.limit = limit;
                record.used = used;
                record.remaining = limit - used;
                // A window without a reset date records none.
                record.resetDate = window.resetDate ? std::optional<TimePoint>(cycleReset) : std::nullopt;
                records.push_back(std::move(record));
            }
        }
    }
    history.insert(records);
}

}  // namespace tallywick
