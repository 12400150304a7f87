/*
 * Returns a fixed SuperGrok snapshot with no quota windows: authentication is marked unavailable,
 * and notes plus one detail group point to the consumer web host's billing settings and the
 * separate API console host. Only the update time depends on the injected clock.
 */
#include "providers/GrokSubscriptionUsageProvider.h"

#include "model/VendorHosts.h"

namespace tallywick {

UsageSnapshot GrokSubscriptionUsageProvider::fetchUsage() {
    // Copied into strings so the notes and links below can be built by concatenation.
    const std::string web = vendor::grok::consumerWebHost;
    const std::string console = vendor::grok::apiConsoleHost;
    UsageSnapshot s;
    s.product = product_;
    s.planName = "SuperGrok";
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::unavailable("SuperGrok 暂无稳定的本地剩余额度 API");
    // The only field that changes between fetches.
    s.lastUpdated = clock_->now();
    s.source = SnapshotSource::officialDashboard;
    s.notes = {"SuperGrok 订阅额度在 " + web + " 应用内查看；与 " + console + " 的 API 计费是不同产品。",
               "官方入口是 " + web + " Settings → Billing；当前没有可脚本化的订阅用量 API，这里不展示估算值。"};
    s.detailGroups = {{"获取方式",
                       {{"订阅账单", "https://" + web + " → Settings → Billing"},
                        {"API 计费（不同产品）", "https://" + console}}}};
    return s;
}

}  // namespace tallywick
