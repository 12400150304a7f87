#include "providers/minimax/MiniMaxTokenPlanUsageProvider.h"

#include <algorithm>

#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

constexpr std::int64_t notInPlan = 3;

// An end time comes in seconds or in milliseconds; no real date in seconds reaches 10^12.
std::optional<TimePoint> endDate(const std::optional<std::int64_t>& endTime) {
    if (!endTime || *endTime <= 0) return std::nullopt;
    double value = static_cast<double>(*endTime);
    return timePointFromUnixSeconds(*endTime <= 1'000'000'000'000 ? value : value / 1000.0);
}

bool named(const MiniMaxModelRemain& remain) { return remain.modelName && !remain.modelName->empty(); }

// The model's name as the vendor sent it; the plan's own name for an entry without one.
std::string modelName(const MiniMaxModelRemain& remain) { return named(remain) ? *remain.modelName : "Token Plan"; }

// Every model has its interval and week windows, so a window's key is its model's name in
// slug form ("MiniMax-M2" → "minimax-m2", "token-plan" for an entry without a name), kept
// where a product has more than one window of the kind.
std::string modelKey(const MiniMaxModelRemain& remain) { return tokenplan::keySlug(modelName(remain)); }

// A percent left as a window: limit 100, clamped to 0…100.
void setPercentLeft(QuotaWindow& window, std::int64_t percentLeft) {
    std::int64_t percent = std::clamp<std::int64_t>(percentLeft, 0, 100);
    window.limit = 100;
    window.remaining = percent;
    window.used = 100 - percent;
    window.unit = MetricUnit::percent;
}

std::optional<TimePoint> resetDate(const MiniMaxModelRemain& remain, TimePoint now) {
    if (remain.endTime && *remain.endTime > 0) return endDate(remain.endTime);
    if (remain.remainsTime && *remain.remainsTime > 0) {
        // Through seconds as a double: a huge count gives no date instead of overflowing the clock.
        return timePointFromUnixSeconds(unixSeconds(now) + static_cast<double>(*remain.remainsTime));
    }
    return std::nullopt;
}

std::optional<QuotaWindow> intervalWindow(const MiniMaxModelRemain& remain, TimePoint now) {
    QuotaWindow window;
    window.kind = QuotaWindowKind::rolling5Hours;
    window.title = named(remain) ? Message::verbatim(*remain.modelName) : Message::of("Token Plan window");
    window.key = modelKey(remain);

    auto remainingCount = remain.currentIntervalRemainingCount ? remain.currentIntervalRemainingCount
                                                               : remain.currentIntervalRemainsCount;
    bool counted = false;
    if (auto total = remain.currentIntervalTotalCount) {
        if (remainingCount) {
            window.remaining = *remainingCount;
            window.used = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*total, *remainingCount));
            counted = true;
        } else if (auto usage = remain.currentIntervalUsageCount) {
            // Read as the count used, as named. The vendor's tracker has reported answers that
            // put the count left here; one answer cannot tell the two apart, so the name stands.
            window.used = std::min(*usage, *total);
            window.remaining = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*total, *window.used));
            counted = true;
        }
        if (counted) {
            window.limit = *total;
            window.unit = MetricUnit::requests;
        }
    }
    if (!counted) {
        if (!remain.currentIntervalRemainingPercent) return std::nullopt;
        setPercentLeft(window, *remain.currentIntervalRemainingPercent);
    }
    window.resetDate = resetDate(remain, now);
    return window;
}

std::optional<QuotaWindow> weeklyWindow(const MiniMaxModelRemain& remain) {
    if (!remain.currentWeeklyRemainingPercent || remain.currentWeeklyStatus == notInPlan) return std::nullopt;
    QuotaWindow window;
    window.kind = QuotaWindowKind::weekly;
    window.title = Message::of("{model} weekly limit", {{"model", modelName(remain)}});
    window.key = modelKey(remain);
    setPercentLeft(window, *remain.currentWeeklyRemainingPercent);
    window.resetDate = endDate(remain.weeklyEndTime);
    return window;
}

}  // namespace

MiniMaxTokenPlanUsageProvider::MiniMaxTokenPlanUsageProvider(
    ProductDescriptor product, std::shared_ptr<MiniMaxSubscriptionKeyProviding> keyProvider,
    MiniMaxTokenPlanClient client, std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)),
      keyProvider_(std::move(keyProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)) {}

UsageSnapshot MiniMaxTokenPlanUsageProvider::fetchUsage() {
    auto key = keyProvider_->loadSubscriptionKey();
    std::string trimmed = key ? trimmedCredential(*key) : std::string();
    if (trimmed.empty()) return unconfiguredSnapshot();
    return makeSnapshot(client_.fetchRemains(trimmed));
}

UsageSnapshot MiniMaxTokenPlanUsageProvider::makeSnapshot(const MiniMaxTokenPlanRemainsResponse& response) const {
    const TimePoint now = clock_->now();
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = Message::verbatim(response.resolvedPlanName());
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::apiKey);
    for (const auto& remain : response.modelRemains) {
        // A model outside the plan sends zeros that would read as an exhausted quota.
        if (remain.currentIntervalStatus == notInPlan) continue;
        if (auto w = intervalWindow(remain, now)) snapshot.windows.push_back(std::move(*w));
        if (auto w = weeklyWindow(remain)) snapshot.windows.push_back(std::move(*w));
    }
    tokenplan::keepKeysOfSharedKinds(snapshot.windows);
    snapshot.lastUpdated = now;
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {Message::of("From MiniMax's official mainland Token Plan remains API."),
                      Message::of("The credential is a subscription key; it cannot be swapped with a pay-as-you-go API "
                                  "key of the open platform.")};
    // The console's Token Plan page is where its usage is shown as well.
    snapshot.detailGroups = {{Message::of("Where to look"),
                              {{Message::of("Official endpoint"), Message::verbatim("GET /v1/token_plan/remains")},
                               {Message::of("Credential source"), Message::verbatim("MINIMAX_CN_SUBSCRIPTION_KEY")},
                               {Message::of("Console"), Message::verbatim(vendor::minimax::consoleURL)}}}};
    return snapshot;
}

UsageSnapshot MiniMaxTokenPlanUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = Message::verbatim("MiniMax Token Plan");
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsAPIKey();
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::apiKey;
    snapshot.notes = {Message::of("Copy the subscription key in the MiniMax console and set the environment variable "
                                  "MINIMAX_CN_SUBSCRIPTION_KEY."),
                      Message::of("The subscription key is for the Token Plan's limits; it is not a pay-as-you-go API "
                                  "key.")};
    snapshot.detailGroups = {{Message::of("Where to look"),
                              {{Message::of("Official endpoint"), Message::verbatim("GET " + client_.endpoint())},
                               {Message::of("Credential source"), Message::verbatim("MINIMAX_CN_SUBSCRIPTION_KEY")},
                               {Message::of("Console"), Message::verbatim(vendor::minimax::consoleURL)}}}};
    return snapshot;
}

}  // namespace tallywick
