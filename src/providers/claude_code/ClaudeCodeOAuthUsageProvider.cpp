#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"

#include <algorithm>
#include <limits>

#include "model/JsonDecoding.h"
#include "model/ProviderCatalog.h"
#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "providers/claude_code/ClaudeCodePercentWindow.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"
#include "ui/presentation/UsageFormatters.h"

namespace tallywick {

namespace {

using Response = ClaudeCodeOAuthUsageResponse;

std::optional<TimePoint> resetDate(const std::optional<Response::UsageWindow>& window) {
    if (!window || !window->resetsAt) return std::nullopt;
    return parseInternetDateTime(*window->resetsAt);
}

std::string utilizationText(std::optional<double> utilization) {
    if (!utilization) return "暂无";
    return std::to_string(ClaudeCodePercentWindow::clampedPercent(*utilization)) + "%";
}

std::optional<double> utilization(const std::optional<Response::UsageWindow>& window) {
    return window ? window->utilization : std::nullopt;
}

std::int64_t saturatingDifference(std::int64_t a, std::int64_t b) {
    std::int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}

}  // namespace

ClaudeCodeOAuthUsageProvider::ClaudeCodeOAuthUsageProvider(std::shared_ptr<ClaudeCodeOAuthTokenProviding> tokenProvider,
                                                           std::shared_ptr<const ClaudeCodeOAuthUsageClient> client,
                                                           std::shared_ptr<const AppClock> clock)
    : product_(ProviderCatalog::product(ProductID::claudeCode)),
      tokenProvider_(std::move(tokenProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)) {}

UsageSnapshot ClaudeCodeOAuthUsageProvider::fetchUsage() {
    std::optional<std::string> token;
    try {
        token = tokenProvider_->loadOAuthToken();
    } catch (const std::exception&) {
        // The store's own failure says nothing the user can act on here: a token is missing.
    }
    if (!token || trimmedCredential(*token).empty()) throw ProviderError::authenticationRequired(ProductID::claudeCode);

    try {
        const Response response = client_->fetchUsage(*token);
        return snapshot(response, clock_->now());
    } catch (const ProviderError&) {
        throw;
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(ProductID::claudeCode, error.description());
    } catch (const ClaudeCodeOAuthUsageClientError& error) {
        throw ProviderError::transportFailed(ProductID::claudeCode, error.description());
    } catch (const std::exception& error) {
        throw ProviderError::transportFailed(ProductID::claudeCode, describeError(error));
    }
}

UsageSnapshot ClaudeCodeOAuthUsageProvider::snapshot(const Response& response, TimePoint now) const {
    std::vector<QuotaWindow> windows;
    const std::pair<const std::optional<Response::UsageWindow>*, std::pair<QuotaWindowKind, const char*>> sources[] = {
        {&response.fiveHour, {QuotaWindowKind::rolling5Hours, "5 小时额度"}},
        {&response.sevenDay, {QuotaWindowKind::weekly, "周额度"}},
        {&response.sevenDaySonnet, {QuotaWindowKind::weekly, "本周 Sonnet"}},
        {&response.sevenDayOpus, {QuotaWindowKind::weekly, "本周 Opus"}},
        {&response.sevenDayOAuthApps, {QuotaWindowKind::weekly, "OAuth Apps"}},
    };
    for (const auto& [window, description] : sources) {
        if (auto used = utilization(*window)) {
            windows.push_back(
                ClaudeCodePercentWindow::make(description.first, description.second, *used, resetDate(*window)));
        }
    }
    const auto& extra = response.extraUsage;
    const bool extraEnabled = extra && extra->isEnabled.value_or(true);
    if (extraEnabled && extra->monthlyLimit && extra->usedCredits) {
        const std::int64_t remaining =
            std::max<std::int64_t>(saturatingDifference(*extra->monthlyLimit, *extra->usedCredits), 0);
        windows.push_back(QuotaWindow{QuotaWindowKind::monthly, "月度额外额度", *extra->monthlyLimit,
                                      *extra->usedCredits, remaining, MetricUnit::credits, std::nullopt});
    }
    if (windows.empty()) {
        throw ProviderError::parsingFailed(ProductID::claudeCode,
                                           "Claude Code OAuth usage API 没有返回可展示的额度窗口");
    }

    UsageDetailGroup usage{"OAuth usage",
                           {{"5 小时额度", utilizationText(utilization(response.fiveHour))},
                            {"周额度", utilizationText(utilization(response.sevenDay))},
                            {"本周 Sonnet", utilizationText(utilization(response.sevenDaySonnet))},
                            {"本周 Opus", utilizationText(utilization(response.sevenDayOpus))},
                            {"OAuth Apps", utilizationText(utilization(response.sevenDayOAuthApps))}}};
    if (auto reset = resetDate(response.fiveHour))
        usage.items.push_back({"5 小时刷新", UsageFormatters::lastUpdated(*reset)});
    if (auto reset = resetDate(response.sevenDay))
        usage.items.push_back({"周额度刷新", UsageFormatters::lastUpdated(*reset)});

    UsageSnapshot s;
    s.product = product_;
    s.planName = vendor::claude::planName;
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    s.windows = std::move(windows);
    s.lastUpdated = now;
    s.source = SnapshotSource::claudeCodeOAuth;
    s.notes = {
        "来自 Claude Code OAuth usage API。需要在「设置」里粘贴 Claude Code 的 access token，或设置环境变量 "
        "CLAUDE_CODE_OAUTH_TOKEN。"};
    s.detailGroups.push_back(std::move(usage));
    if (extra) {
        s.detailGroups.push_back({"Extra usage",
                                  {{"状态", extraEnabled ? "已启用" : "未启用"},
                                   {"使用率", utilizationText(extra->utilization)},
                                   {"已用 credits", UsageFormatters::count(extra->usedCredits, MetricUnit::credits)},
                                   {"月限额", UsageFormatters::count(extra->monthlyLimit, MetricUnit::credits)},
                                   {"币种", extra->currency.value_or("未知")},
                                   {"禁用原因", extra->disabledReason.value_or("无")}}});
    }
    return s;
}

}  // namespace tallywick
