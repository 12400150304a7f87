/*
 * Turns a MiMo console usage answer into a UsageSnapshot of monthly credit windows. fetchUsage
 * loads the service token from the token provider on each call. When the token is missing or blank
 * it returns the guidance-only unconfiguredSnapshot; otherwise it asks MiMoTokenPlanClient and
 * hands the answer to makeSnapshot. Both snapshots start from guidanceSnapshot, with the time
 * taken from the injected AppClock, and creditWindows with usedCredits computes the window
 * numbers.
 */
#include "providers/mimo/MiMoTokenPlanUsageProvider.h"

#include <algorithm>
#include <cmath>

#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

// The credits an item has used: its count where it is there, else its fraction of the limit.
std::int64_t usedCredits(const MiMoTokenPlanUsageItem& item) {
    // Precondition: item.limit is set, because the percent path dereferences it; creditWindows
    // only calls this after checking limit >= 1. An explicit used count wins over the percent.
    if (item.used) return *item.used;
    if (item.percent && std::isfinite(*item.percent)) {
        // Example: percent 0.255 with limit 1000 gives round(255.0) = 255. The ±9e18 bound keeps
        // the cast to int64 in range; a result outside it, like a non-finite percent, falls
        // through to 0.
        const double used = std::round(*item.percent * static_cast<double>(*item.limit));
        if (used >= -9.0e18 && used <= 9.0e18) return static_cast<std::int64_t>(used);
    }
    return 0;
}

// Every credits item with a limit is a monthly window (an item whose limit is 0 is none);
// where there are several, each is keyed by its item: "plan" and "compensation" for the two
// the console knows, the item's name in slug form for any other ("bonus_token" →
// "bonus-token").
std::vector<QuotaWindow> creditWindows(const MiMoTokenPlanUsageResponse& response) {
    std::vector<QuotaWindow> windows;
    // A missing level of data, usage or items yields an empty list, which makeSnapshot reports as
    // an unreadable answer.
    if (!response.data || !response.data->usage || !response.data->usage->items) return windows;
    for (const auto& item : *response.data->usage->items) {
        if (!item.name || item.name->empty()) continue;
        // A missing limit or one below 1 skips the item, so a zero or negative limit never becomes
        // a window.
        if (!item.limit || *item.limit < 1) continue;
        QuotaWindow window;
        window.kind = QuotaWindowKind::monthly;
        if (*item.name == "plan_total_token") {
            window.title = Message::of("Plan credits");
            window.key = "plan";
        } else if (*item.name == "compensation_total_token") {
            window.title = Message::of("Compensation credits");
            window.key = "compensation";
        } else {
            window.title = Message::verbatim(*item.name);
            window.key = tokenplan::keySlug(*item.name);
        }
        window.limit = *item.limit;
        // Over-use is shown as it is; only the remaining amount stops at zero.
        window.used = std::max<std::int64_t>(0, usedCredits(item));
        window.remaining = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*item.limit, *window.used));
        window.unit = MetricUnit::credits;
        windows.push_back(std::move(window));
    }
    // Runs only after every window is built and keyed, because it takes the whole list at once.
    tokenplan::keepKeysOfSharedKinds(windows);
    return windows;
}

// Sets the fields every snapshot shares: plan name, web login as the auth method, and the clock's
// time. As built here it says a login is needed and the subscription is unknown; makeSnapshot
// overrides both after a successful read.
UsageSnapshot guidanceSnapshot(const ProductDescriptor& product, TimePoint now) {
    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = Message::verbatim("MiMo Token Plan");
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsLogin(AuthMethod::webOAuth);
    snapshot.lastUpdated = now;
    snapshot.source = SnapshotSource::officialDashboard;
    return snapshot;
}

}  // namespace

MiMoTokenPlanUsageProvider::MiMoTokenPlanUsageProvider(ProductDescriptor product,
                                                       std::shared_ptr<MiMoServiceTokenProviding> tokenProvider,
                                                       MiMoTokenPlanClient client,
                                                       std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)),
      tokenProvider_(std::move(tokenProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)) {}

UsageSnapshot MiMoTokenPlanUsageProvider::fetchUsage() {
    auto token = tokenProvider_->loadServiceToken();
    // A missing token, or one that trimmedCredential leaves empty, returns the unconfigured
    // snapshot without sending any request.
    std::string trimmed = token ? trimmedCredential(*token) : std::string();
    if (trimmed.empty()) return unconfiguredSnapshot();
    // A refused cookie is a failure like any other: the last good numbers stay, marked stale, and
    // automatic refreshes pause until the cookie changes.
    MiMoTokenPlanUsageResponse response;
    try {
        response = client_.fetchUsage(trimmed);
    } catch (const ProviderError& error) {
        // Only an authenticationRequired error is rewritten, into one with code authRequired that
        // tells the user to copy the cookie again; every other ProviderError is rethrown
        // unchanged.
        if (error.kind() != ProviderError::Case::authenticationRequired) throw;
        throw ProviderError::described(
            product_.id, Message::of("The MiMo login cookie is no longer valid; copy it from the console again."),
            ProviderErrorCode::authRequired);
    }
    return makeSnapshot(response);
}

UsageSnapshot MiMoTokenPlanUsageProvider::makeSnapshot(const MiMoTokenPlanUsageResponse& response) const {
    auto windows = creditWindows(response);
    // Throwing rather than returning an empty snapshot makes an answer with no usable credits item
    // a failed fetch with code unreadableAnswer.
    if (windows.empty()) {
        throw ProviderError::described(product_.id,
                                       Message::of("The MiMo Token Plan answer has no credits item that can be read"),
                                       ProviderErrorCode::unreadableAnswer);
    }
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::webOAuth);
    snapshot.windows = std::move(windows);
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {
        Message::of("From the tokenPlan/usage API of Xiaomi's MiMo console (needs the browser's login cookie)."),
        Message::of("The cookie usually expires after about 1 day; copy it again from the {host} console.",
                    {{"host", vendor::mimo::platformHost}})};
    snapshot.detailGroups = {{Message::of("Where to look"),
                              {{Message::of("Official endpoint"), Message::verbatim("GET /api/v1/tokenPlan/usage")},
                               {Message::of("Credential source"), Message::verbatim("MIMO_PLATFORM_SERVICE_TOKEN")},
                               {Message::of("Console"), Message::verbatim(vendor::mimo::consoleURL)}}}};
    return snapshot;
}

UsageSnapshot MiMoTokenPlanUsageProvider::unconfiguredSnapshot() const {
    // Keeps the guidance defaults (needs login, unknown subscription, officialDashboard source)
    // with no windows, and adds notes on how to get the cookie.
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.notes = {Message::of("MiMo Token Plan has no public API to ask with a key yet."),
                      Message::of("Sign in to the console and, in the developer tools' Network tab, copy "
                                  "api-platform_serviceToken into MIMO_PLATFORM_SERVICE_TOKEN.")};
    snapshot.detailGroups = {
        {Message::of("Where to look"),
         {{Message::of("Console"), Message::verbatim(vendor::mimo::consoleURL)},
          {Message::of("Credential source"), Message::of("MIMO_PLATFORM_SERVICE_TOKEN (cookie)")}}}};
    return snapshot;
}

}  // namespace tallywick
