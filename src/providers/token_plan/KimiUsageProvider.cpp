/*
 * Builds the Kimi Code usage snapshot. fetchUsage loads and trims the API key, returns the
 * unconfigured snapshot when the key is empty, and otherwise passes the client's report to
 * makeSnapshot. makeSnapshot puts the weekly "usage" bucket first, then one window for each
 * "limits" entry with amounts, then percent windows from the ratios; a ratio adds a window only
 * for a period that no earlier window covers. A count window derives a missing used or remaining
 * figure from its limit.
 */
#include "providers/token_plan/KimiUsageProvider.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

// All count windows of this product count requests. A bucket states what is left, what is
// spent, or both; a missing one follows from the limit.
QuotaWindow windowFromBucket(const KimiCodingUsageBucket& bucket, QuotaWindowKind kind, std::string title) {
    QuotaWindow window;
    window.kind = kind;
    window.title = std::move(title);
    window.unit = MetricUnit::requests;
    window.limit = bucket.limit.intValue;
    window.remaining = bucket.remaining.intValue;
    window.used = bucket.used.intValue;
    // With limit 100 and remaining 30, used becomes 70. The subtraction saturates and a negative
    // result is raised to 0, and the same holds for remaining below.
    if (window.limit && window.remaining && !window.used) {
        window.used = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*window.limit, *window.remaining));
    }
    if (window.limit && window.used && !window.remaining) {
        window.remaining = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*window.limit, *window.used));
    }
    if (bucket.resetTime && !bucket.resetTime->empty()) window.resetDate = parseInternetDateTime(*bucket.resetTime);
    return window;
}

// A bucket with none of its three counts is not shown; makeSnapshot skips it.
bool hasAmounts(const KimiCodingUsageBucket& bucket) {
    return bucket.limit.intValue || bucket.remaining.intValue || bucket.used.intValue;
}

// The length a limit entry states, in minutes; none for an unknown unit, a length that is not
// positive, or one that does not fit.
std::optional<std::int64_t> lengthMinutes(const std::optional<KimiCodingLimitWindow>& window) {
    // 5 TIME_UNIT_HOUR gives 300, which makeSnapshot reads as the 5-hour window; 300
    // TIME_UNIT_SECOND gives 5, but 90 seconds gives none.
    if (!window || !window->duration || *window->duration <= 0 || !window->timeUnit) return std::nullopt;
    const std::int64_t duration = *window->duration;
    const std::string& unit = *window->timeUnit;
    std::int64_t factor = 0;
    if (unit == "TIME_UNIT_MINUTE") factor = 1;
    else if (unit == "TIME_UNIT_HOUR") factor = 60;
    else if (unit == "TIME_UNIT_DAY") factor = 1440;
    else if (unit == "TIME_UNIT_SECOND" && duration % 60 == 0) return duration / 60;
    std::int64_t minutes = 0;
    // An unknown unit leaves factor at 0 and so gives none; a product beyond 64 bits also gives
    // none.
    if (factor == 0 || __builtin_mul_overflow(duration, factor, &minutes)) return std::nullopt;
    return minutes;
}

// What a key of the "usages" map names. Keys are compared without case and underscores, so
// "limit_5h" and "limit5h" are one period.
struct RatioPeriod {
    int rank;  // the order among ratio windows: 5 hours, week, month, then the rest
    QuotaWindowKind kind;
    std::string title;
    std::optional<std::int64_t> lengthMinutes;
};

// Underscores are dropped and letters lowered first, so "Limit_5H" becomes "limit5h".
RatioPeriod ratioPeriod(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (key == "limit5h") return {0, QuotaWindowKind::rolling5Hours, "5 小时频控", 300};
    if (key == "limit7d" || key == "limitweek" || key == "limitweekly") {
        return {1, QuotaWindowKind::weekly, "周额度", 10080};
    }
    if (key == "limitmonth" || key == "limitmonthtotal") return {2, QuotaWindowKind::monthly, "月度总额度", {}};
    if (key == "limitmonthcode") return {3, QuotaWindowKind::monthly, "月度 Code 额度", {}};
    // "limit<N>h" and "limit<N>d": another stated length.
    if (key.size() > 6 && key.rfind("limit", 0) == 0 && (key.back() == 'h' || key.back() == 'd')) {
        // For "limit_12h" the key is "limit12h" and the digits are "12", giving 720 minutes at
        // rank 4. "limit0d" or a count above 100000 falls through to rank 5 with the name as sent.
        const std::string digits = key.substr(5, key.size() - 6);
        std::int64_t count = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (error == std::errc() && end == digits.data() + digits.size() && count > 0 && count <= 100'000) {
            const bool hours = key.back() == 'h';
            return {4, QuotaWindowKind::custom, std::to_string(count) + (hours ? " 小时额度" : " 天额度"),
                    count * (hours ? 60 : 1440)};
        }
    }
    return {5, QuotaWindowKind::custom, name, {}};
}

// Two windows cover the same period when they are of one fixed-length kind, or state the
// same length.
bool samePeriod(const QuotaWindow& a, const QuotaWindow& b) {
    // The 5-hour and weekly kinds match on kind alone. Monthly windows also need the same title,
    // so the month total and the month Code quota stay apart.
    if (a.kind == b.kind && (a.kind == QuotaWindowKind::rolling5Hours || a.kind == QuotaWindowKind::weekly)) {
        return true;
    }
    if (a.kind == b.kind && a.kind == QuotaWindowKind::monthly && a.title == b.title) return true;
    // Otherwise the stated lengths must match: a custom count window of 7 days (10080 minutes)
    // covers the weekly ratio. A window without a length matches nothing here.
    return a.lengthMinutes && a.lengthMinutes == b.lengthMinutes;
}

// A share used as a percent window: limit 100, whole percents.
QuotaWindow windowFromRatio(const KimiCodingUsageRatio& ratio, const RatioPeriod& period) {
    QuotaWindow window;
    window.kind = period.kind;
    window.title = period.title;
    window.unit = MetricUnit::percent;
    window.limit = 100;
    // A used ratio of 0.375 gives used 38 and remaining 62; the ratio is read as a share of 1.
    window.used = std::llround(*ratio.usedRatio * 100.0);
    window.remaining = 100 - *window.used;
    window.lengthMinutes = period.lengthMinutes;
    if (ratio.resetTime && !ratio.resetTime->empty()) window.resetDate = parseInternetDateTime(*ratio.resetTime);
    return window;
}

// The ratio windows after the count windows, one per period: where a count window covers the
// period already, its exact counts stay and the ratio only lends a reset time it lacks.
void addRatioWindows(const std::vector<KimiCodingUsageRatio>& ratios, std::vector<QuotaWindow>& windows) {
    std::vector<std::pair<RatioPeriod, const KimiCodingUsageRatio*>> periods;
    for (const auto& ratio : ratios) {
        // Ratios without a used share are dropped.
        if (ratio.usedRatio) periods.emplace_back(ratioPeriod(ratio.name), &ratio);
    }
    // The stable sort keeps the vendor's order among ratios of one rank.
    std::stable_sort(periods.begin(), periods.end(),
                     [](const auto& a, const auto& b) { return a.first.rank < b.first.rank; });
    for (const auto& [period, ratio] : periods) {
        QuotaWindow candidate = windowFromRatio(*ratio, period);
        // windows grows as ratios are added, so a later ratio of a period already covered, such as
        // "limit_week" after "limit_7d", only fills in a missing reset time.
        auto covering = std::find_if(windows.begin(), windows.end(),
                                     [&](const QuotaWindow& w) { return samePeriod(w, candidate); });
        if (covering == windows.end()) {
            windows.push_back(std::move(candidate));
        } else if (!covering->resetDate) {
            covering->resetDate = candidate.resetDate;
        }
    }
}

}  // namespace

KimiUsageProvider::KimiUsageProvider(ProductDescriptor product,
                                     std::shared_ptr<KimiCodingAPIKeyProviding> apiKeyProvider,
                                     KimiCodingUsageClient client, std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)),
      apiKeyProvider_(std::move(apiKeyProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)) {}

UsageSnapshot KimiUsageProvider::fetchUsage() {
    auto key = apiKeyProvider_->loadAPIKey();
    std::string trimmed = key ? trimmedCredential(*key) : std::string();
    // No request is made without a key; a ProviderError from fetchUsages passes on to the caller.
    if (trimmed.empty()) return unconfiguredSnapshot();
    return makeSnapshot(client_.fetchUsages(trimmed));
}

UsageSnapshot KimiUsageProvider::makeSnapshot(const KimiCodingUsageReport& report) const {
    std::vector<QuotaWindow> windows;
    // The top-level "usage" bucket is taken as the weekly quota and comes first.
    if (report.usage && hasAmounts(*report.usage)) {
        windows.push_back(windowFromBucket(*report.usage, QuotaWindowKind::weekly, "周额度"));
    }
    if (report.limits) {
        for (std::size_t i = 0; i < report.limits->size(); ++i) {
            const auto& entry = (*report.limits)[i];
            if (!entry.detail || !hasAmounts(*entry.detail)) continue;
            const auto length = lengthMinutes(entry.window);
            // Only a stated length of exactly 300 minutes becomes the 5-hour window; every other
            // entry, including one of unknown length, is custom.
            QuotaWindow w = length == 300
                                ? windowFromBucket(*entry.detail, QuotaWindowKind::rolling5Hours, "5 小时频控")
                                // Skipped entries still count, so the number matches the entry's place.
                                : windowFromBucket(*entry.detail, QuotaWindowKind::custom,
                                                   "额度窗口 " + std::to_string(i + 1));
            w.lengthMinutes = length;
            windows.push_back(std::move(w));
        }
    }
    // Ratio windows come last, so for a period that both report, the count window keeps its place
    // and its exact figures.
    addRatioWindows(report.usages, windows);

    std::optional<std::string> levelName;
    // Without a user, a membership or a level, the plan name falls back to "Kimi Code".
    if (report.user && report.user->membership) levelName = report.user->membership->displayPlanName();

    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = levelName.value_or("Kimi Code");
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::apiKey);
    snapshot.windows = std::move(windows);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {"来自 Kimi Code Token Plan 用量接口；与开放平台按量余额无关。",
                      "额度含 7 天周窗口与 5 小时滚动频控，所有设备与 API Key 共享。"};
    snapshot.detailGroups = {{"获取方式",
                              {{"官方接口", "GET /coding/v1/usages"},
                               {"凭据来源", "KIMI_CODING_API_KEY / KIMI_API_KEY"},
                               {"控制台", vendor::kimi::consoleURL}}}};
    return snapshot;
}

// The answer when no key is set: status unknown, a request for an API key, and the endpoint this
// client was built with.
UsageSnapshot KimiUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = "Kimi Code";
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsAPIKey();
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::apiKey;
    snapshot.notes = {"在 Kimi Code 控制台创建 API Key，并设置环境变量 KIMI_CODING_API_KEY。",
                      "这是 Kimi Code Token Plan 配额，不是 Kimi 开放平台按量余额。"};
    snapshot.detailGroups = {{"获取方式",
                              {{"官方接口", "GET " + client_.endpoint()},
                               {"凭据来源", "KIMI_CODING_API_KEY"},
                               {"控制台", vendor::kimi::consoleURL}}}};
    return snapshot;
}

}  // namespace tallywick
