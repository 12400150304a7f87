/*
 * Turns a Zhipu Coding Plan key into a usage snapshot. The key is loaded and trimmed, the client
 * fetches the quota report, and each TOKENS_LIMIT or TIME_LIMIT entry becomes at most one quota
 * window. Three snapshots build on the fields guidanceSnapshot sets: a blank key gives the
 * unconfigured one; a refused key, an unreadable answer or an answer without usable windows gives
 * the blocked-access one; otherwise the authenticated one carries the windows. Other provider
 * errors from the client propagate to the caller.
 */
#include "providers/token_plan/ZhipuCodingPlanUsageProvider.h"

#include <algorithm>

#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

std::optional<TimePoint> resetDate(const ZhipuQuotaLimit& limit) {
    // nextResetTime is in milliseconds since the epoch. An absent, zero or negative value means no
    // reset date; 90000 becomes 90 seconds after the epoch.
    if (!limit.nextResetTime || *limit.nextResetTime <= 0) return std::nullopt;
    return timePointFromUnixSeconds(static_cast<double>(*limit.nextResetTime) / 1000.0);
}

// An allowance with the amount used so far: used stops at the allowance, and the reported
// remaining amount wins over the computed one.
void fillFromAllowance(QuotaWindow& window, const ZhipuQuotaLimit& limit) {
    // Callers reach this only when usage is present and positive. Worked example: allowance 100,
    // current 130 and no reported remaining gives used 100 and remaining max(0, 100 − 130) = 0.
    std::int64_t allowance = *limit.usage;
    std::int64_t current = limit.currentValue.value_or(0);
    window.limit = allowance;
    window.used = std::min(current, allowance);
    window.remaining = limit.remaining ? *limit.remaining
                                       : std::max<std::int64_t>(0, tokenplan::saturatingSubtract(allowance, current));
}

std::optional<QuotaWindow> tokensWindow(const ZhipuQuotaLimit& limit) {
    QuotaWindow window;
    // The (unit, number) pair chooses the kind: unit 3 with number 5 is the rolling five-hour
    // window, the unit-6 cases are weekly, and anything else is a custom window.
    if (limit.unit == 3 && limit.number == 5) {
        window.kind = QuotaWindowKind::rolling5Hours;
        window.title = "5 小时 Token 窗口";
    } else if (limit.unit == 6 && (!limit.number || *limit.number == 1 || *limit.number == 7)) {
        // Unit 6 is the weekly window. Early answers paired it with number 7; the vendor's own
        // description gives no number, and one week would read as 1.
        window.kind = QuotaWindowKind::weekly;
        window.title = "每周 Token 窗口";
    } else {
        window.kind = QuotaWindowKind::custom;
        window.title = "Token 额度";
    }
    // A percentage takes precedence over counts and is clamped, so 130 shows as 100 used and 0
    // remaining, and −5 shows as 0 used. Without a percentage, only a positive allowance gives a
    // window.
    if (limit.percentage) {
        std::int64_t used = std::clamp<std::int64_t>(*limit.percentage, 0, 100);
        window.limit = 100;
        window.used = used;
        window.remaining = 100 - used;
        window.unit = MetricUnit::percent;
    } else if (limit.usage && *limit.usage > 0) {
        // The allowance of a token window is a token count.
        fillFromAllowance(window, limit);
        window.unit = MetricUnit::tokens;
    } else {
        return std::nullopt;
    }
    window.resetDate = resetDate(limit);
    return window;
}

// Calls of MCP tools and web search.
std::optional<QuotaWindow> timeWindow(const ZhipuQuotaLimit& limit) {
    // Only a positive allowance gives a monthly window; a TIME_LIMIT entry that has only a
    // percentage is dropped.
    if (!limit.usage || *limit.usage <= 0) return std::nullopt;
    QuotaWindow window;
    window.kind = QuotaWindowKind::monthly;
    window.title = "MCP / 搜索月度";
    fillFromAllowance(window, limit);
    window.unit = MetricUnit::requests;
    window.resetDate = resetDate(limit);
    return window;
}

std::vector<QuotaWindow> quotaWindows(const ZhipuCodingQuotaReport& report) {
    std::vector<QuotaWindow> windows;
    // A missing data object or limits array yields no windows, which makeSnapshot turns into the
    // blocked-access snapshot.
    if (!report.quota.data || !report.quota.data->limits) return windows;
    for (const auto& limit : *report.quota.data->limits) {
        std::optional<QuotaWindow> window;
        if (limit.type == "TOKENS_LIMIT") {
            window = tokensWindow(limit);
        } else if (limit.type == "TIME_LIMIT") {
            window = timeWindow(limit);
        }
        // Entries of other types, and entries that produce no window, are skipped; the rest keep
        // the answer's order.
        if (window) windows.push_back(std::move(*window));
    }
    return windows;
}

// Holds the fields common to all three snapshots; each caller then overwrites the plan name or
// status, or adds the authentication state, as it needs.
UsageSnapshot guidanceSnapshot(const ProductDescriptor& product, TimePoint now) {
    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = "GLM Coding Plan";
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.lastUpdated = now;
    return snapshot;
}

}  // namespace

ZhipuCodingPlanUsageProvider::ZhipuCodingPlanUsageProvider(ProductDescriptor product,
                                                           std::shared_ptr<ZhipuCodingAPIKeyProviding> apiKeyProvider,
                                                           ZhipuCodingPlanClient client,
                                                           std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)),
      apiKeyProvider_(std::move(apiKeyProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)) {}

UsageSnapshot ZhipuCodingPlanUsageProvider::fetchUsage() {
    auto key = apiKeyProvider_->loadAPIKey();
    // A missing key and a key made only of white space both lead to the unconfigured snapshot, and
    // no request is sent.
    std::string trimmed = key ? trimmedCredential(*key) : std::string();
    if (trimmed.empty()) return unconfiguredSnapshot();
    ZhipuCodingQuotaReport report;
    try {
        report = client_.fetchQuotaReport(trimmed);
    } catch (const ProviderError& error) {
        // A refused key and an unreadable or empty answer become a snapshot with guidance rather
        // than an error. Every other ProviderError, and any other exception, reaches the caller.
        if (error.kind() == ProviderError::Case::authenticationRequired ||
            error.kind() == ProviderError::Case::parsingFailed) {
            return blockedAccessSnapshot(error.description());
        }
        throw;
    }
    return makeSnapshot(report);
}

UsageSnapshot ZhipuCodingPlanUsageProvider::makeSnapshot(const ZhipuCodingQuotaReport& report) const {
    auto windows = quotaWindows(report);
    // "code" and "success" are not consulted: an answer without usable limits says enough.
    if (windows.empty()) return blockedAccessSnapshot("智谱 Coding Plan 响应未包含可展示的额度窗口");
    // The guidance base is reused, and its plan name and status are then overwritten with what the
    // report says.
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.planName = report.resolvedPlanName();
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::apiKey);
    snapshot.windows = std::move(windows);
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {"来自智谱国内 GLM Coding Plan monitor 接口。",
                      "若 API Key 返回空响应，请改用控制台用量统计页面查看。"};
    snapshot.detailGroups = {{"获取方式",
                              {{"官方接口", "GET /api/monitor/usage/quota/limit"},
                               {"凭据来源", "ZHIPU_API_KEY"},
                               {"控制台", vendor::zhipu::usageURL}}}};
    return snapshot;
}

UsageSnapshot ZhipuCodingPlanUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.authState = AuthState::needsAPIKey();
    snapshot.source = SnapshotSource::apiKey;
    snapshot.notes = {"设置环境变量 ZHIPU_API_KEY（GLM Coding Plan 控制台创建的 API Key）。",
                      "国内 monitor 接口对非浏览器请求不稳定，失败时请查看控制台用量统计。"};
    snapshot.detailGroups = {{"获取方式", {{"控制台", vendor::zhipu::usageURL}, {"凭据来源", "ZHIPU_API_KEY"}}}};
    return snapshot;
}

UsageSnapshot ZhipuCodingPlanUsageProvider::blockedAccessSnapshot(const std::string& message) const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.authState = AuthState::needsLogin(AuthMethod::webOAuth);
    snapshot.source = SnapshotSource::officialDashboard;
    snapshot.notes = {message, "智谱国内用量查询常需浏览器登录态；请打开控制台用量统计页面查看 5 小时与周额度。"};
    snapshot.detailGroups = {
        {"获取方式", {{"控制台", vendor::zhipu::usageURL}, {"备用凭据", "浏览器 Cookie（维护成本高）"}}}};
    return snapshot;
}

}  // namespace tallywick
