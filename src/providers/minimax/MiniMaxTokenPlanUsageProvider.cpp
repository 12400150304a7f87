#include "providers/minimax/MiniMaxTokenPlanUsageProvider.h"

#include <algorithm>
#include <cmath>

#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

// A window's status: 1 limited (or none sent), 2 used up, 3 no limit applies to it.
constexpr std::int64_t usedUp = 2;
constexpr std::int64_t noLimit = 3;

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

// The entry of the chat models, the plan's own quota: "general", or, in newer answers, named
// after the model ("MiniMax-M3") or the plan ("coding-plan-…"). Speech, video, image and music
// entries are named after their models too, but never so.
bool isChatEntry(const MiniMaxModelRemain& remain) {
    if (!named(remain)) return false;
    std::string name;
    for (char c : trimmedCredential(*remain.modelName)) {
        name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    const bool digitAfterM = name.size() > 9 && name.starts_with("minimax-m") && name[9] >= '0' && name[9] <= '9';
    return name == "general" || name.starts_with("coding-plan") || name.starts_with("coding_plan") ||
           name.starts_with("minimax-text") || digitAfterM;
}

// A percent left as a window: limit 100, clamped to 0…100.
void setPercentLeft(QuotaWindow& window, std::int64_t percentLeft) {
    std::int64_t percent = std::clamp<std::int64_t>(percentLeft, 0, 100);
    window.limit = 100;
    window.remaining = percent;
    window.used = 100 - percent;
    window.unit = MetricUnit::percent;
}

// A window the vendor marks as used up has nothing left, whatever figure came beside it.
void markUsedUp(QuotaWindow& window) {
    if (window.unit == MetricUnit::percent || !window.limit) {
        setPercentLeft(window, 0);
        return;
    }
    window.used = std::max<std::int64_t>(0, *window.limit);
    window.remaining = 0;
}

std::optional<TimePoint> resetDate(const MiniMaxModelRemain& remain, TimePoint now) {
    if (remain.endTime && *remain.endTime > 0) return endDate(remain.endTime);
    if (remain.remainsTime && *remain.remainsTime > 0) {
        // Through seconds as a double: a huge count gives no date instead of overflowing the clock.
        return timePointFromUnixSeconds(unixSeconds(now) + static_cast<double>(*remain.remainsTime));
    }
    return std::nullopt;
}

// The week's reset: its end time, else the time until it (in milliseconds; a week holds fewer
// seconds than that count, so a smaller one is read as seconds).
std::optional<TimePoint> weeklyResetDate(const MiniMaxModelRemain& remain, TimePoint now) {
    if (remain.weeklyEndTime && *remain.weeklyEndTime > 0) return endDate(remain.weeklyEndTime);
    if (remain.weeklyRemainsTime && *remain.weeklyRemainsTime > 0) {
        double seconds = static_cast<double>(*remain.weeklyRemainsTime);
        if (seconds > 8 * 24 * 3600) seconds /= 1000.0;
        return timePointFromUnixSeconds(unixSeconds(now) + seconds);
    }
    return std::nullopt;
}

std::optional<QuotaWindow> intervalWindow(const MiniMaxModelRemain& remain, TimePoint now) {
    if (remain.currentIntervalStatus == noLimit) return std::nullopt;
    const bool exhausted = remain.currentIntervalStatus == usedUp;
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
        if (remain.currentIntervalRemainingPercent) {
            setPercentLeft(window, *remain.currentIntervalRemainingPercent);
        } else if (!exhausted) {
            return std::nullopt;
        }
    }
    if (exhausted) markUsedUp(window);
    window.resetDate = resetDate(remain, now);
    return window;
}

std::optional<QuotaWindow> weeklyWindow(const MiniMaxModelRemain& remain, TimePoint now) {
    if (remain.currentWeeklyStatus == noLimit) return std::nullopt;
    const bool exhausted = remain.currentWeeklyStatus == usedUp;
    if (!remain.currentWeeklyRemainingPercent && !exhausted) return std::nullopt;
    QuotaWindow window;
    window.kind = QuotaWindowKind::weekly;
    window.title = Message::of("{model} weekly limit", {{"model", modelName(remain)}});
    window.key = modelKey(remain);
    setPercentLeft(window, exhausted ? 0 : *remain.currentWeeklyRemainingPercent);
    window.resetDate = weeklyResetDate(remain, now);
    return window;
}

bool zeroOrAbsent(const std::optional<std::int64_t>& value) { return !value || *value == 0; }

// The older answers send no week at all.
bool sendsNoWeek(const MiniMaxModelRemain& remain) {
    return !remain.currentWeeklyStatus && !remain.currentWeeklyRemainingPercent;
}

// No limit on either window and nothing but zeros: the model is not part of the plan (its
// zeros would otherwise read as a quota used up).
bool notInPlan(const MiniMaxModelRemain& remain) {
    return remain.currentIntervalStatus == noLimit && (remain.currentWeeklyStatus == noLimit || sendsNoWeek(remain)) &&
           zeroOrAbsent(remain.currentIntervalTotalCount) && zeroOrAbsent(remain.currentIntervalRemainingCount) &&
           zeroOrAbsent(remain.currentIntervalRemainsCount) && zeroOrAbsent(remain.currentIntervalUsageCount) &&
           zeroOrAbsent(remain.currentIntervalRemainingPercent) && zeroOrAbsent(remain.currentWeeklyRemainingPercent);
}

// What the windows leave unsaid about a model: that it is not in the plan, or that one of its
// windows has no cap. None for a model whose windows say it all.
std::optional<Message> modelNote(const MiniMaxModelRemain& remain) {
    if (notInPlan(remain)) return Message::of("Not in the plan");
    const bool intervalFree = remain.currentIntervalStatus == noLimit;
    const bool weekFree = remain.currentWeeklyStatus == noLimit;
    if (intervalFree && (weekFree || sendsNoWeek(remain))) return Message::of("No cap");
    if (intervalFree) return Message::of("No cap on the 5-hour window");
    if (weekFree) return Message::of("No cap on the weekly window");
    return std::nullopt;
}

// "2", "1.5": a boost in thousandths as a factor, without trailing zeros.
std::string factorText(std::int64_t permille) {
    std::string text = std::to_string(permille / 1000);
    std::int64_t fraction = permille % 1000;
    if (fraction != 0) {
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

std::optional<std::int64_t> wholeCredits(const std::optional<double>& amount) {
    if (!amount || !std::isfinite(*amount) || std::abs(*amount) >= 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*amount));
}

// The plan's extras beside its windows: a boost of the quota, the credit and the package of
// the billing cycle.
std::optional<UsageDetailGroup> planGroup(const MiniMaxTokenPlanRemainsResponse& response) {
    UsageDetailGroup group{Message::of("Plan"), {}};
    if (response.boostPermille && *response.boostPermille > 0 && *response.boostPermille != 1000 &&
        *response.boostPermille < 1'000'000) {
        group.items.push_back(
            {Message::of("Quota boost"),
             Message::of("{factor}× the usual quota", {{"factor", factorText(*response.boostPermille)}})});
    }
    if (const auto& credit = response.tokenPlanCredit) {
        auto total = wholeCredits(credit->total);
        auto used = wholeCredits(credit->used);
        auto remaining = wholeCredits(credit->remaining);
        if (!remaining && total && used) remaining = tokenplan::saturatingSubtract(*total, *used);
        if (!used && total && remaining) used = tokenplan::saturatingSubtract(*total, *remaining);
        if (total && used) {
            group.items.push_back({Message::of("Token Plan credit"),
                                   Message::of("{used} of {total} used, {remaining} left",
                                               {{"used", MessageValue::count(used, MetricUnit::credits)},
                                                {"total", MessageValue::count(total, MetricUnit::credits)},
                                                {"remaining", MessageValue::count(remaining, MetricUnit::credits)}})});
        } else if (remaining) {
            group.items.push_back({Message::of("Token Plan credit"),
                                   Message::of("{remaining} left",
                                               {{"remaining", MessageValue::count(remaining, MetricUnit::credits)}})});
        }
    }
    if (response.cycleResourcePackageTitle && !trimmedCredential(*response.cycleResourcePackageTitle).empty()) {
        group.items.push_back({Message::of("Resource package"),
                               Message::verbatim(trimmedCredential(*response.cycleResourcePackageTitle))});
    }
    if (group.items.empty()) return std::nullopt;
    return group;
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
    // The chat models' entry leads: it is the plan's own quota, whatever its name.
    std::vector<const MiniMaxModelRemain*> entries;
    for (const auto& remain : response.modelRemains) entries.push_back(&remain);
    auto chat = std::find_if(entries.begin(), entries.end(), [](const auto* remain) { return isChatEntry(*remain); });
    if (chat != entries.end()) std::rotate(entries.begin(), chat, chat + 1);

    UsageDetailGroup models{Message::of("Models"), {}};
    for (const auto* remain : entries) {
        if (auto note = modelNote(*remain)) models.items.push_back({Message::verbatim(modelName(*remain)), *note});
        if (notInPlan(*remain)) continue;
        if (auto w = intervalWindow(*remain, now)) snapshot.windows.push_back(std::move(*w));
        if (auto w = weeklyWindow(*remain, now)) snapshot.windows.push_back(std::move(*w));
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
    if (auto plan = planGroup(response)) snapshot.detailGroups.insert(snapshot.detailGroups.begin(), std::move(*plan));
    if (!models.items.empty()) snapshot.detailGroups.push_back(std::move(models));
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
