#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"

#include <algorithm>
#include <limits>

#include "model/JsonDecoding.h"
#include "model/ProviderCatalog.h"
#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodePercentWindow.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"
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

// A plan window as either form of the answer gives it: the older members or the "limits" list.
struct PercentWindowSource {
    QuotaWindowKind kind;
    std::string title;
    double percent;
    std::optional<std::string> resetsAt;
};

bool sameWindow(const PercentWindowSource& a, const PercentWindowSource& b) {
    return a.kind == b.kind && a.title == b.title;
}

std::optional<PercentWindowSource> fromLimit(const Response::Limit& limit) {
    if (!limit.percent) return std::nullopt;
    const std::string kind = limit.kind.value_or("");
    if (kind == "session") return PercentWindowSource{QuotaWindowKind::rolling5Hours, "5 小时额度", *limit.percent, limit.resetsAt};
    if (kind == "weekly_all") return PercentWindowSource{QuotaWindowKind::weekly, "周额度", *limit.percent, limit.resetsAt};
    if (kind == "weekly_scoped") {
        const std::string model =
            limit.modelDisplayName && !limit.modelDisplayName->empty() ? *limit.modelDisplayName : "单一模型";
        return PercentWindowSource{QuotaWindowKind::weekly, "本周 " + model, *limit.percent, limit.resetsAt};
    }
    return PercentWindowSource{QuotaWindowKind::custom, kind.empty() ? "其他额度" : kind, *limit.percent,
                               limit.resetsAt};
}

// The plan windows: the older members in their order, each replaced by the "limits" entry
// for the same window when the answer has one, then the entries no older member covers. No
// window appears twice.
std::vector<PercentWindowSource> planWindows(const Response& response) {
    std::vector<PercentWindowSource> newer;
    if (response.limits) {
        for (const auto& limit : *response.limits) {
            auto source = fromLimit(limit);
            if (!source) continue;
            bool seen = std::any_of(newer.begin(), newer.end(), [&](const auto& w) { return sameWindow(w, *source); });
            if (!seen) newer.push_back(std::move(*source));
        }
    }
    const std::pair<const std::optional<Response::UsageWindow>*, std::pair<QuotaWindowKind, const char*>> older[] = {
        {&response.fiveHour, {QuotaWindowKind::rolling5Hours, "5 小时额度"}},
        {&response.sevenDay, {QuotaWindowKind::weekly, "周额度"}},
        {&response.sevenDaySonnet, {QuotaWindowKind::weekly, "本周 Sonnet"}},
        {&response.sevenDayOpus, {QuotaWindowKind::weekly, "本周 Opus"}},
        {&response.sevenDayOAuthApps, {QuotaWindowKind::weekly, "OAuth Apps"}},
    };
    std::vector<PercentWindowSource> result;
    std::vector<bool> used(newer.size(), false);
    for (const auto& [window, description] : older) {
        PercentWindowSource key{description.first, description.second, 0, std::nullopt};
        auto match = std::find_if(newer.begin(), newer.end(), [&](const auto& w) { return sameWindow(w, key); });
        if (match != newer.end()) {
            used[static_cast<std::size_t>(match - newer.begin())] = true;
            result.push_back(*match);
        } else if (*window && (*window)->utilization) {
            key.percent = *(*window)->utilization;
            key.resetsAt = (*window)->resetsAt;
            result.push_back(std::move(key));
        }
    }
    for (std::size_t i = 0; i < newer.size(); ++i) {
        if (!used[i]) result.push_back(newer[i]);
    }
    return result;
}

// The 5-hour or weekly window as shown, for the detail items.
std::optional<Response::UsageWindow> shownWindow(const std::vector<PercentWindowSource>& windows,
                                                 QuotaWindowKind kind, const char* title) {
    for (const auto& w : windows) {
        if (w.kind == kind && w.title == title) return Response::UsageWindow{w.percent, w.resetsAt};
    }
    return std::nullopt;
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

ClaudeCodeLoginExpiredError::ClaudeCodeLoginExpiredError()
    : TallywickError(std::string("Claude Code ") + ClaudeCodeCredentialsFile::expiredMessage) {}

UsageSnapshot ClaudeCodeOAuthUsageProvider::fetchUsage() {
    std::optional<ClaudeCodeOAuthCredential> credential;
    try {
        credential = tokenProvider_->loadOAuthCredential();
    } catch (const ClaudeCodeCredentialsFileError&) {
        throw;  // names the login file and what is wrong with it
    } catch (const std::exception&) {
        // The store's own failure says nothing the user can act on here: a token is missing.
    }
    if (!credential || trimmedCredential(credential->token).empty()) {
        throw ProviderError::authenticationRequired(ProductID::claudeCode);
    }
    // Claude Code renews its own login; asking with an expired token would only fail.
    if (credential->source == ClaudeCodeOAuthCredential::Source::localLogin && credential->expiresAt &&
        *credential->expiresAt <= clock_->now()) {
        throw ClaudeCodeLoginExpiredError();
    }

    try {
        const Response response = client_->fetchUsage(credential->token);
        return snapshot(response, clock_->now(), credential);
    } catch (const ProviderError&) {
        throw;
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(ProductID::claudeCode, error.description());
    } catch (const ClaudeCodeOAuthUsageClientError& error) {
        const auto failure = ProviderError::transportFailed(ProductID::claudeCode, error.description());
        if (error.kind() == ClaudeCodeOAuthUsageClientError::Case::rateLimited) {
            throw ClaudeCodeRateLimitedError(failure.description(), error.retryAfter());
        }
        throw failure;
    } catch (const std::exception& error) {
        throw ProviderError::transportFailed(ProductID::claudeCode, describeError(error));
    }
}

UsageSnapshot ClaudeCodeOAuthUsageProvider::snapshot(const Response& response, TimePoint now,
                                                     const std::optional<ClaudeCodeOAuthCredential>& credential) const {
    std::vector<QuotaWindow> windows;
    const auto plan = planWindows(response);
    for (const auto& w : plan) {
        std::optional<TimePoint> reset = w.resetsAt ? parseInternetDateTime(*w.resetsAt) : std::nullopt;
        windows.push_back(ClaudeCodePercentWindow::make(w.kind, w.title, w.percent, reset));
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

    // The 5-hour and weekly items follow the windows shown, whichever form of the answer gave them.
    const auto fiveHour = shownWindow(plan, QuotaWindowKind::rolling5Hours, "5 小时额度");
    const auto sevenDay = shownWindow(plan, QuotaWindowKind::weekly, "周额度");
    UsageDetailGroup usage{"OAuth usage",
                           {{"5 小时额度", utilizationText(utilization(fiveHour))},
                            {"周额度", utilizationText(utilization(sevenDay))},
                            {"本周 Sonnet", utilizationText(utilization(response.sevenDaySonnet))},
                            {"本周 Opus", utilizationText(utilization(response.sevenDayOpus))},
                            {"OAuth Apps", utilizationText(utilization(response.sevenDayOAuthApps))}}};
    if (auto reset = resetDate(fiveHour))
        usage.items.push_back({"5 小时刷新", UsageFormatters::lastUpdated(*reset)});
    if (auto reset = resetDate(sevenDay))
        usage.items.push_back({"周额度刷新", UsageFormatters::lastUpdated(*reset)});

    UsageSnapshot s;
    s.product = product_;
    const bool localLogin = credential && credential->source == ClaudeCodeOAuthCredential::Source::localLogin;
    const auto knownPlan = localLogin ? ClaudeCodeCredentialsFile::planName(credential->subscriptionType) : std::nullopt;
    s.planName = knownPlan.value_or(vendor::claude::planName);
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    s.windows = std::move(windows);
    s.lastUpdated = now;
    s.source = SnapshotSource::claudeCodeOAuth;
    if (localLogin) {
        s.notes = {"来自 Claude Code OAuth usage API，使用本机 Claude Code 的登录（只读取，不刷新、不改写）。"};
    } else {
        s.notes = {
            "来自 Claude Code OAuth usage API。需要在「设置」里粘贴 Claude Code 的 access token，或设置环境变量 "
            "CLAUDE_CODE_OAUTH_TOKEN。"};
    }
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
