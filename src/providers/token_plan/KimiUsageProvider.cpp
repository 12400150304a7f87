#include "providers/token_plan/KimiUsageProvider.h"

#include <algorithm>

#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

// All Kimi windows count requests.
QuotaWindow windowFromBucket(const KimiCodingUsageBucket& bucket, QuotaWindowKind kind, std::string title) {
    QuotaWindow window;
    window.kind = kind;
    window.title = std::move(title);
    window.unit = MetricUnit::requests;
    window.limit = bucket.limit.intValue;
    window.remaining = bucket.remaining.intValue;
    if (window.limit && window.remaining) {
        window.used = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*window.limit, *window.remaining));
    }
    if (bucket.resetTime && !bucket.resetTime->empty()) window.resetDate = parseInternetDateTime(*bucket.resetTime);
    return window;
}

bool hasAmounts(const KimiCodingUsageBucket& bucket) {
    return bucket.limit.intValue.has_value() || bucket.remaining.intValue.has_value();
}

bool isFiveHourWindow(const std::optional<KimiCodingLimitWindow>& window) {
    return window && window->duration == 300 && window->timeUnit == "TIME_UNIT_MINUTE";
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
    if (trimmed.empty()) return unconfiguredSnapshot();
    return makeSnapshot(client_.fetchUsages(trimmed));
}

UsageSnapshot KimiUsageProvider::makeSnapshot(const KimiCodingUsageReport& report) const {
    std::vector<QuotaWindow> windows;
    if (report.usage && hasAmounts(*report.usage)) {
        windows.push_back(windowFromBucket(*report.usage, QuotaWindowKind::weekly, "周额度"));
    }
    if (report.limits) {
        for (std::size_t i = 0; i < report.limits->size(); ++i) {
            const auto& entry = (*report.limits)[i];
            if (!entry.detail || !hasAmounts(*entry.detail)) continue;
            if (isFiveHourWindow(entry.window)) {
                windows.push_back(windowFromBucket(*entry.detail, QuotaWindowKind::rolling5Hours, "5 小时频控"));
            } else {
                // Skipped entries still count, so the number matches the entry's place in the answer.
                windows.push_back(
                    windowFromBucket(*entry.detail, QuotaWindowKind::custom, "额度窗口 " + std::to_string(i + 1)));
            }
        }
    }

    std::optional<std::string> levelName;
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
