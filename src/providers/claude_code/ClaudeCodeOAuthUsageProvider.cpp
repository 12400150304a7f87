#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"

#include <algorithm>
#include <limits>

#include "model/JsonDecoding.h"
#include "model/ProviderCatalog.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "presentation/UsageFormatters.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodePercentWindow.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

using Response = ClaudeCodeOAuthUsageResponse;

std::optional<TimePoint> resetDate(const std::optional<Response::UsageWindow>& window) {
    if (!window || !window->resetsAt) return std::nullopt;
    return parseInternetDateTime(*window->resetsAt);
}

std::string utilizationText(std::optional<double> utilization) {
    if (!utilization) return tr("No data");
    return std::to_string(ClaudeCodePercentWindow::clampedPercent(*utilization)) + "%";
}

// A weekly window of one model: "Weekly Sonnet".
std::string weeklyModelTitle(const std::string& model) { return formatText(tr("Weekly {model}"), {{"model", model}}); }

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
    if (kind == "session")
        return PercentWindowSource{QuotaWindowKind::rolling5Hours, tr("5-hour limit"), *limit.percent, limit.resetsAt};
    if (kind == "weekly_all")
        return PercentWindowSource{QuotaWindowKind::weekly, tr("Weekly limit"), *limit.percent, limit.resetsAt};
    if (kind == "weekly_scoped") {
        const std::string model =
            limit.modelDisplayName && !limit.modelDisplayName->empty() ? *limit.modelDisplayName : tr("Single model");
        return PercentWindowSource{QuotaWindowKind::weekly, weeklyModelTitle(model), *limit.percent, limit.resetsAt};
    }
    return PercentWindowSource{QuotaWindowKind::custom, kind.empty() ? tr("Other limit") : kind, *limit.percent,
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
    const std::pair<const std::optional<Response::UsageWindow>*, std::pair<QuotaWindowKind, std::string>> older[] = {
        {&response.fiveHour, {QuotaWindowKind::rolling5Hours, tr("5-hour limit")}},
        {&response.sevenDay, {QuotaWindowKind::weekly, tr("Weekly limit")}},
        {&response.sevenDaySonnet, {QuotaWindowKind::weekly, weeklyModelTitle("Sonnet")}},
        {&response.sevenDayOpus, {QuotaWindowKind::weekly, weeklyModelTitle("Opus")}},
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
std::optional<Response::UsageWindow> shownWindow(const std::vector<PercentWindowSource>& windows, QuotaWindowKind kind,
                                                 const std::string& title) {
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
    : TallywickError(tr("Claude Code login expired: run claude once to renew it")) {}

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
        windows.push_back(QuotaWindow{QuotaWindowKind::monthly, tr("Monthly extra usage"), *extra->monthlyLimit,
                                      *extra->usedCredits, remaining, MetricUnit::credits, std::nullopt});
    }
    if (windows.empty()) {
        throw ProviderError::parsingFailed(ProductID::claudeCode,
                                           tr("Claude Code OAuth usage API returned no limit to show"));
    }

    // The 5-hour and weekly items follow the windows shown, whichever form of the answer gave them.
    const auto fiveHour = shownWindow(plan, QuotaWindowKind::rolling5Hours, tr("5-hour limit"));
    const auto sevenDay = shownWindow(plan, QuotaWindowKind::weekly, tr("Weekly limit"));
    UsageDetailGroup usage{"OAuth usage",
                           {{tr("5-hour limit"), utilizationText(utilization(fiveHour))},
                            {tr("Weekly limit"), utilizationText(utilization(sevenDay))},
                            {weeklyModelTitle("Sonnet"), utilizationText(utilization(response.sevenDaySonnet))},
                            {weeklyModelTitle("Opus"), utilizationText(utilization(response.sevenDayOpus))},
                            {"OAuth Apps", utilizationText(utilization(response.sevenDayOAuthApps))}}};
    if (auto reset = resetDate(fiveHour))
        usage.items.push_back({tr("5-hour reset"), UsageFormatters::lastUpdated(*reset)});
    if (auto reset = resetDate(sevenDay))
        usage.items.push_back({tr("Weekly reset"), UsageFormatters::lastUpdated(*reset)});

    UsageSnapshot s;
    s.product = product_;
    const bool localLogin = credential && credential->source == ClaudeCodeOAuthCredential::Source::localLogin;
    const auto knownPlan =
        localLogin ? ClaudeCodeCredentialsFile::planName(credential->subscriptionType) : std::nullopt;
    s.planName = knownPlan.value_or(vendor::claude::planName);
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    s.windows = std::move(windows);
    s.lastUpdated = now;
    s.source = SnapshotSource::claudeCodeOAuth;
    if (localLogin) {
        s.notes = {
            tr("From the Claude Code OAuth usage API, with this machine's Claude Code login (only read, never "
               "refreshed or rewritten).")};
    } else {
        s.notes = {
            tr("From the Claude Code OAuth usage API. Paste Claude Code's access token in Settings, or set the "
               "environment variable CLAUDE_CODE_OAUTH_TOKEN.")};
    }
    s.detailGroups.push_back(std::move(usage));
    if (extra) {
        s.detailGroups.push_back(
            {"Extra usage",
             {{tr("Status"), extraEnabled ? tr("On") : tr("Off")},
              {tr("Utilization"), utilizationText(extra->utilization)},
              {tr("Credits used"), UsageFormatters::count(extra->usedCredits, MetricUnit::credits)},
              {tr("Monthly cap"), UsageFormatters::count(extra->monthlyLimit, MetricUnit::credits)},
              {tr("Currency"), extra->currency.value_or(tr("Unknown"))},
              {tr("Why it is off"), extra->disabledReason.value_or(tr("None"))}}});
    }
    return s;
}

}  // namespace tallywick
