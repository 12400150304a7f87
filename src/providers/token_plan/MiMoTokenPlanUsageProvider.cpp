/*
 * Turns the MiMo Token Plan usage answer into a usage snapshot of monthly credit windows.
 * fetchUsage loads the service token and returns a guidance snapshot without any request when the
 * token is blank; otherwise it asks the client. A refused cookie becomes a guidance snapshot that
 * asks for a fresh copy, while the client's other errors propagate. Every snapshot starts from
 * guidanceSnapshot, which marks it as needing a web login. Only makeSnapshot overrides that, to an
 * authenticated, active snapshot, and only when at least one credit item decodes.
 */
#include "providers/token_plan/MiMoTokenPlanUsageProvider.h"

#include <algorithm>

#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

std::vector<QuotaWindow> creditWindows(const MiMoTokenPlanUsageResponse& response) {
    std::vector<QuotaWindow> windows;
    // A missing data, usage or items level yields no windows, which makeSnapshot reports as an
    // unparseable answer.
    if (!response.data || !response.data->usage || !response.data->usage->items) return windows;
    for (const auto& item : *response.data->usage->items) {
        if (!item.name || item.name->empty()) continue;
        // Items with no name or a limit below 1 are dropped, so a zero limit never produces a
        // window.
        if (!item.limit || *item.limit < 1) continue;
        QuotaWindow window;
        window.kind = QuotaWindowKind::monthly;
        if (*item.name == "plan_total_token") {
            window.title = "套餐 Credits";
        } else if (*item.name == "compensation_total_token") {
            window.title = "补偿 Credits";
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

// This is the base of every snapshot here: unknown subscription, a pending web login and the
// dashboard as source. Callers change only what they know.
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
    // A token that is absent, empty or only whitespace is treated as not configured, and no
    // request is sent.
    std::string trimmed = token ? trimmedCredential(*token) : std::string();
    if (trimmed.empty()) return unconfiguredSnapshot();
    MiMoTokenPlanUsageResponse response;
    try {
        response = client_.fetchUsage(trimmed);
    } catch (const ProviderError& error) {
        // Only a refusal of the cookie is turned into a snapshot. Rate limits, other HTTP errors
        // and parsing failures still reach the caller.
        if (error.kind() != ProviderError::Case::authenticationRequired) throw;
        return expiredTokenSnapshot("MiMo 登录 Cookie 已失效，请重新从控制台复制。");
    }
    return makeSnapshot(response);
}

UsageSnapshot MiMoTokenPlanUsageProvider::makeSnapshot(const MiMoTokenPlanUsageResponse& response) const {
    auto windows = creditWindows(response);
    // A decoded answer with no usable credit item is shown with the same guidance as an expired
    // cookie.
    if (windows.empty()) return expiredTokenSnapshot("MiMo Token Plan 响应未包含可解析的 Credits 项");
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    // These fields override the login-needed defaults from guidanceSnapshot only once real windows
    // exist.
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::webOAuth);
    snapshot.windows = std::move(windows);
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {"来自小米 MiMo 控制台 tokenPlan/usage 接口（需浏览器登录 Cookie）。",
                      std::string("Cookie 通常约 1 天过期，请从 ") + vendor::mimo::platformHost + " 控制台重新复制。"};
    snapshot.detailGroups = {{"获取方式",
                              {{"官方接口", "GET /api/v1/tokenPlan/usage"},
                               {"凭据来源", "MIMO_PLATFORM_SERVICE_TOKEN"},
                               {"控制台", vendor::mimo::consoleURL}}}};
    return snapshot;
}

UsageSnapshot MiMoTokenPlanUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.notes = {
        "MiMo Token Plan 暂无公开 Key 查询接口。",
        "请登录控制台，在开发者工具 Network 中复制 api-platform_serviceToken 到 MIMO_PLATFORM_SERVICE_TOKEN。"};
    snapshot.detailGroups = {
        {"获取方式", {{"控制台", vendor::mimo::consoleURL}, {"凭据来源", "MIMO_PLATFORM_SERVICE_TOKEN（Cookie）"}}}};
    return snapshot;
}

UsageSnapshot MiMoTokenPlanUsageProvider::expiredTokenSnapshot(const std::string& message) const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.notes = {message};
    snapshot.detailGroups = {
        {"获取方式", {{"控制台", vendor::mimo::consoleURL}, {"凭据来源", "MIMO_PLATFORM_SERVICE_TOKEN"}}}};
    return snapshot;
}

}  // namespace tallywick
