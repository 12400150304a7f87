#include "providers/antigravity/AntigravityUsageProvider.h"

#include <algorithm>
#include <cmath>

#include "model/ProviderError.h"
#include "providers/antigravity/AntigravitySupport.h"
#include "providers/antigravity/AntigravityTimestampParser.h"

namespace tallywick {

namespace {

constexpr std::string_view defaultPlanName = "Antigravity";
constexpr std::string_view credentialSourceTitle = "凭据来源";
constexpr std::string_view credentialSource = "Antigravity 本机语言服务";

// A share left (0–1) as a whole percentage: half away from zero, within 0–100.
std::int64_t remainingPercent(double fraction) {
    if (!std::isfinite(fraction)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(fraction * 100.0), 0.0, 100.0));
}

QuotaWindow percentWindow(std::string title, double fraction, std::optional<TimePoint> resetDate) {
    const std::int64_t remaining = remainingPercent(fraction);
    QuotaWindow window;
    window.kind = QuotaWindowKind::rolling5Hours;
    window.title = std::move(title);
    window.limit = 100;
    window.used = 100 - remaining;
    window.remaining = remaining;
    window.unit = MetricUnit::percent;
    window.resetDate = resetDate;
    return window;
}

const AntigravityUserStatusResponse::UserStatus* userStatusOf(const AntigravityUsageReport& report) {
    if (!report.userStatus || !report.userStatus->userStatus) return nullptr;
    return &*report.userStatus->userStatus;
}

std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string value = antigravity::trimmed(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

std::vector<QuotaWindow> makeQuotaWindows(const AntigravityUsageReport& report) {
    std::vector<QuotaWindow> windows;
    const auto* status = userStatusOf(report);
    if (status && status->cascadeModelConfigData && status->cascadeModelConfigData->clientModelConfigs) {
        for (const auto& config : *status->cascadeModelConfigData->clientModelConfigs) {
            if (!config.label || !config.quotaInfo || !config.quotaInfo->remainingFraction) continue;
            auto title = nonEmptyTrimmed(config.label);
            if (!title) continue;
            windows.push_back(percentWindow(std::move(*title), *config.quotaInfo->remainingFraction,
                                            AntigravityTimestampParser::date(config.quotaInfo->resetTime)));
        }
    }
    if (!windows.empty()) return windows;

    for (const auto& bucket : report.summaryBuckets()) {
        if (!bucket.remaining || !bucket.remaining->remainingFraction) continue;
        // A blank display name hides the bucket; it does not fall back to the identifier.
        const auto& name = bucket.displayName ? bucket.displayName : bucket.bucketId;
        auto title = nonEmptyTrimmed(name);
        if (!title) continue;
        windows.push_back(percentWindow(std::move(*title), *bucket.remaining->remainingFraction, std::nullopt));
    }
    return windows;
}

std::vector<UsageDetailGroup> makeDetailGroups(const AntigravityUsageReport& report,
                                               const std::vector<QuotaWindow>& windows) {
    std::vector<UsageDetailGroup> groups;

    UsageDetailGroup account{"账号", {}};
    if (const auto* status = userStatusOf(report)) {
        if (auto email = nonEmptyTrimmed(status->accountEmail)) account.items.push_back({"账号", *email});
        if (auto plan = nonEmptyTrimmed(status->planName)) account.items.push_back({"套餐", *plan});
    }
    if (!account.items.empty()) groups.push_back(std::move(account));

    UsageDetailGroup quota{"额度", {}};
    for (const auto& window : windows) {
        quota.items.push_back({window.title, std::to_string(window.resolvedRemaining().value_or(0)) + "% 剩余"});
    }
    if (windows.empty()) quota.items.push_back({"状态", "已连接，但当前响应缺少可展示额度"});
    groups.push_back(std::move(quota));

    groups.push_back({"获取方式",
                      {{std::string(credentialSourceTitle), std::string(credentialSource)},
                       {"接口", "loopback Connect-RPC · RetrieveUserQuotaSummary / GetUserStatus"}}});
    return groups;
}

SubscriptionStatus makeSubscriptionStatus(const std::string& planName) {
    const std::string lower = antigravity::asciiLowercased(planName);
    if (lower.empty() || lower == "antigravity") return SubscriptionStatus::unknown;
    return SubscriptionStatus::active;
}

}  // namespace

AntigravityUsageProvider::AntigravityUsageProvider(ProductDescriptor product,
                                                   std::shared_ptr<const AntigravityLanguageServerLocating> locator,
                                                   AntigravityUsageClient client, std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)), locator_(std::move(locator)), client_(std::move(client)), clock_(std::move(clock)) {}

UsageSnapshot AntigravityUsageProvider::fetchUsage() {
    const auto handle = locator_->locate();
    if (!handle) return serverUnavailableSnapshot();
    const AntigravityUsageReport report = client_.fetchReport(*handle, clock_->now());
    if (!report.hasAnyQuota()) throw ProviderError::authenticationRequired(product_.id);
    return makeSnapshot(report);
}

UsageSnapshot AntigravityUsageProvider::serverUnavailableSnapshot() const {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = defaultPlanName;
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsLogin(AuthMethod::systemSession);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = {"未发现正在运行的 Antigravity 语言服务。请先启动 Antigravity 并完成登录。",
                      "额度来自本机语言服务（loopback），端口与 CSRF token 每次重启 IDE 都会变化。"};
    snapshot.detailGroups = {{"获取方式",
                              {{std::string(credentialSourceTitle), std::string(credentialSource)},
                               {"接口", "loopback Connect-RPC · RetrieveUserQuotaSummary"}}}};
    return snapshot;
}

UsageSnapshot AntigravityUsageProvider::makeSnapshot(const AntigravityUsageReport& report) const {
    const auto* status = userStatusOf(report);
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.windows = makeQuotaWindows(report);
    snapshot.planName = (status ? nonEmptyTrimmed(status->planName) : std::nullopt).value_or(std::string(defaultPlanName));
    snapshot.subscriptionStatus = makeSubscriptionStatus(snapshot.planName);
    snapshot.authState = AuthState::authenticated(AuthMethod::systemSession);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = {"来自本机 Antigravity 语言服务（loopback Connect-RPC），与 IDE 内 /usage 同源；接口随版本变化。"};
    snapshot.detailGroups = makeDetailGroups(report, snapshot.windows);
    return snapshot;
}

}  // namespace tallywick
