#include "providers/mimo/MiMoTokenPlanUsageProvider.h"

#include <algorithm>

#include "model/ProviderError.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

std::vector<QuotaWindow> creditWindows(const MiMoTokenPlanUsageResponse& response) {
    std::vector<QuotaWindow> windows;
    if (!response.data || !response.data->usage || !response.data->usage->items) return windows;
    for (const auto& item : *response.data->usage->items) {
        if (!item.name || item.name->empty()) continue;
        if (!item.limit || *item.limit < 1) continue;
        QuotaWindow window;
        window.kind = QuotaWindowKind::monthly;
        if (*item.name == "plan_total_token") {
            window.title = tr("Plan credits");
        } else if (*item.name == "compensation_total_token") {
            window.title = tr("Compensation credits");
        } else {
            window.title = *item.name;
        }
        window.limit = *item.limit;
        // Over-use is shown as it is; only the remaining amount stops at zero.
        window.used = std::max<std::int64_t>(0, item.used.value_or(0));
        window.remaining = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*item.limit, *window.used));
        window.unit = MetricUnit::credits;
        windows.push_back(std::move(window));
    }
    return windows;
}

UsageSnapshot guidanceSnapshot(const ProductDescriptor& product, TimePoint now) {
    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = "MiMo Token Plan";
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
    std::string trimmed = token ? trimmedCredential(*token) : std::string();
    if (trimmed.empty()) return unconfiguredSnapshot();
    MiMoTokenPlanUsageResponse response;
    try {
        response = client_.fetchUsage(trimmed);
    } catch (const ProviderError& error) {
        if (error.kind() != ProviderError::Case::authenticationRequired) throw;
        return expiredTokenSnapshot(tr("The MiMo login cookie is no longer valid; copy it from the console again."));
    }
    return makeSnapshot(response);
}

UsageSnapshot MiMoTokenPlanUsageProvider::makeSnapshot(const MiMoTokenPlanUsageResponse& response) const {
    auto windows = creditWindows(response);
    if (windows.empty())
        return expiredTokenSnapshot(tr("The MiMo Token Plan answer has no credits item that can be read"));
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::webOAuth);
    snapshot.windows = std::move(windows);
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {tr("From the tokenPlan/usage API of Xiaomi's MiMo console (needs the browser's login cookie)."),
                      formatText(tr("The cookie usually expires after about 1 day; copy it again from the {host} "
                                    "console."),
                                 {{"host", vendor::mimo::platformHost}})};
    snapshot.detailGroups = {{tr("Where to look"),
                              {{tr("Official endpoint"), "GET /api/v1/tokenPlan/usage"},
                               {tr("Credential source"), "MIMO_PLATFORM_SERVICE_TOKEN"},
                               {tr("Console"), vendor::mimo::consoleURL}}}};
    return snapshot;
}

UsageSnapshot MiMoTokenPlanUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.notes = {
        tr("MiMo Token Plan has no public API to ask with a key yet."),
        tr("Sign in to the console and, in the developer tools' Network tab, copy api-platform_serviceToken into "
           "MIMO_PLATFORM_SERVICE_TOKEN.")};
    snapshot.detailGroups = {{tr("Where to look"),
                              {{tr("Console"), vendor::mimo::consoleURL},
                               {tr("Credential source"), tr("MIMO_PLATFORM_SERVICE_TOKEN (cookie)")}}}};
    return snapshot;
}

UsageSnapshot MiMoTokenPlanUsageProvider::expiredTokenSnapshot(const std::string& message) const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.notes = {message};
    snapshot.detailGroups = {
        {tr("Where to look"),
         {{tr("Console"), vendor::mimo::consoleURL}, {tr("Credential source"), "MIMO_PLATFORM_SERVICE_TOKEN"}}}};
    return snapshot;
}

}  // namespace tallywick
