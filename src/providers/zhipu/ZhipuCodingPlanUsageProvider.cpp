#include "providers/zhipu/ZhipuCodingPlanUsageProvider.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "model/ProviderError.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

std::optional<TimePoint> resetDate(const ZhipuQuotaLimit& limit) {
    if (!limit.nextResetTime || *limit.nextResetTime <= 0) return std::nullopt;
    return timePointFromUnixSeconds(static_cast<double>(*limit.nextResetTime) / 1000.0);
}

// An allowance with the amount used so far: used stops at the allowance, and the reported
// remaining amount wins over the computed one.
void fillFromAllowance(QuotaWindow& window, const ZhipuQuotaLimit& limit) {
    std::int64_t allowance = *limit.usage;
    std::int64_t current = limit.currentValue.value_or(0);
    window.limit = allowance;
    window.used = std::min(current, allowance);
    window.remaining = limit.remaining ? *limit.remaining
                                       : std::max<std::int64_t>(0, tokenplan::saturatingSubtract(allowance, current));
}

// Which window a token or credit entry is: (unit, number) names the period.
void shapeWindow(QuotaWindow& window, const ZhipuQuotaLimit& limit, std::string_view what) {
    if (limit.unit == 3 && limit.number == 5) {
        window.kind = QuotaWindowKind::rolling5Hours;
        window.title = formatText(tr("5-hour {what} window"), {{"what", what}});
    } else if (limit.unit == 6 && (!limit.number || *limit.number == 1 || *limit.number == 7)) {
        // Unit 6 is the weekly window. Early answers paired it with number 7; the vendor's own
        // description gives no number, and one week would read as 1.
        window.kind = QuotaWindowKind::weekly;
        window.title = formatText(tr("Weekly {what} window"), {{"what", what}});
    } else {
        window.kind = QuotaWindowKind::custom;
        window.title = formatText(tr("{what} limit"), {{"what", what}});
    }
}

void fillFromPercentage(QuotaWindow& window, std::int64_t percentage) {
    std::int64_t used = std::clamp<std::int64_t>(percentage, 0, 100);
    window.limit = 100;
    window.used = used;
    window.remaining = 100 - used;
    window.unit = MetricUnit::percent;
}

std::optional<QuotaWindow> tokensWindow(const ZhipuQuotaLimit& limit) {
    QuotaWindow window;
    shapeWindow(window, limit, "Token");
    if (limit.percentage) {
        fillFromPercentage(window, *limit.percentage);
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

// Prompt/credit accounting: the allowance and the amount used are the plan's own figures, so
// they are shown where the answer has them, its percentage otherwise.
std::optional<QuotaWindow> creditsWindow(const ZhipuQuotaLimit& limit) {
    QuotaWindow window;
    shapeWindow(window, limit, "Credits");
    if (limit.usage && *limit.usage > 0 && limit.currentValue) {
        fillFromAllowance(window, limit);
        window.unit = MetricUnit::credits;
    } else if (limit.percentage) {
        fillFromPercentage(window, *limit.percentage);
    } else {
        return std::nullopt;
    }
    window.resetDate = resetDate(limit);
    return window;
}

// Calls of MCP tools and web search.
std::optional<QuotaWindow> timeWindow(const ZhipuQuotaLimit& limit) {
    if (!limit.usage || *limit.usage <= 0) return std::nullopt;
    QuotaWindow window;
    window.kind = QuotaWindowKind::monthly;
    window.title = tr("MCP / search, monthly");
    fillFromAllowance(window, limit);
    window.unit = MetricUnit::requests;
    window.resetDate = resetDate(limit);
    return window;
}

std::vector<QuotaWindow> quotaWindows(const ZhipuCodingQuotaReport& report) {
    std::vector<QuotaWindow> windows;
    if (!report.quota.data || !report.quota.data->limits) return windows;
    // An entry is one window by (type, unit, number): two entries of one type are the 5-hour
    // and the weekly window; a repeat of the same key adds nothing.
    std::set<std::tuple<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>>> seen;
    for (const auto& limit : *report.quota.data->limits) {
        if (!limit.type) continue;
        std::optional<QuotaWindow> window;
        if (limit.type == "TOKENS_LIMIT") {
            window = tokensWindow(limit);
        } else if (limit.type == "CREDIT_LIMIT") {
            window = creditsWindow(limit);
        } else if (limit.type == "TIME_LIMIT") {
            window = timeWindow(limit);
        }
        if (!window || !seen.insert({*limit.type, limit.unit, limit.number}).second) continue;
        windows.push_back(std::move(*window));
    }
    return windows;
}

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
                                                           std::shared_ptr<const AppClock> clock, ZhipuHostChoice host)
    : product_(std::move(product)),
      apiKeyProvider_(std::move(apiKeyProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)),
      host_(std::move(host)) {}

UsageSnapshot ZhipuCodingPlanUsageProvider::fetchUsage() {
    auto key = apiKeyProvider_->loadAPIKey();
    std::string trimmed = key ? trimmedCredential(*key) : std::string();
    if (trimmed.empty()) return unconfiguredSnapshot();
    // The key is not sent anywhere the user did not choose.
    if (host_.problem) throw ProviderError::transportFailed(product_.id, *host_.problem);
    ZhipuCodingQuotaReport report;
    try {
        report = client_.fetchQuotaReport(trimmed);
    } catch (const ProviderError& error) {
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
    if (windows.empty()) return blockedAccessSnapshot(tr("The Zhipu Coding Plan answer has no limit to show"));
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.planName = report.resolvedPlanName();
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::apiKey);
    snapshot.windows = std::move(windows);
    snapshot.source = SnapshotSource::officialAPI;
    if (international()) {
        snapshot.notes = {tr("From the GLM Coding Plan monitor API of Z.ai (international)."),
                          tr("If the API key gets an empty answer, see the usage in the Z.ai console instead.")};
    } else {
        snapshot.notes = {tr("From Zhipu's mainland GLM Coding Plan monitor API."),
                          tr("If the API key gets an empty answer, see the usage page of the console instead.")};
    }
    snapshot.detailGroups = {{tr("Where to look"),
                              {{tr("Official endpoint"), "GET /api/monitor/usage/quota/limit"},
                               {tr("Credential source"), "ZHIPU_API_KEY"},
                               {tr("Console"), consoleURL()}}}};
    if (showsHost()) {
        snapshot.detailGroups.front().items.push_back({tr("API host"), hostText()});
    }
    return snapshot;
}

UsageSnapshot ZhipuCodingPlanUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.authState = AuthState::needsAPIKey();
    snapshot.source = SnapshotSource::apiKey;
    snapshot.notes = {tr("Set the environment variable ZHIPU_API_KEY (an API key made in the GLM Coding Plan "
                         "console)."),
                      tr("The mainland monitor API is unreliable for requests not from a browser; when it fails, see "
                         "the usage page of the console.")};
    snapshot.detailGroups = {
        {tr("Where to look"), {{tr("Console"), consoleURL()}, {tr("Credential source"), "ZHIPU_API_KEY"}}}};
    if (international()) {
        snapshot.notes.back() = formatText(tr("A Z.ai (international) key is sent to {host} ({source})."),
                                           {{"host", vendor::zhipu::internationalAPIHost}, {"source", host_.source}});
        snapshot.detailGroups.front().items.push_back({tr("API host"), hostText()});
    }
    return snapshot;
}

UsageSnapshot ZhipuCodingPlanUsageProvider::blockedAccessSnapshot(const std::string& message) const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.authState = AuthState::needsLogin(AuthMethod::webOAuth);
    snapshot.source = SnapshotSource::officialDashboard;
    if (international()) {
        snapshot.notes = {message,
                          tr("The Z.ai usage query did not succeed; check that the key belongs to Z.ai "
                             "(international), or open the Z.ai console to see the 5-hour and weekly limits.")};
    } else {
        snapshot.notes = {message, tr("Zhipu's mainland usage query often needs a browser login; open the usage page "
                                      "of the console to see the 5-hour and weekly limits.")};
    }
    snapshot.detailGroups = {
        {tr("Where to look"),
         {{tr("Console"), consoleURL()}, {tr("Fallback credential"), tr("Browser cookie (costly to keep up)")}}}};
    if (showsHost()) {
        snapshot.detailGroups.front().items.push_back({tr("API host"), hostText()});
    }
    return snapshot;
}

// The host is worth naming when it is not the default one or was chosen on purpose.
bool ZhipuCodingPlanUsageProvider::showsHost() const {
    return international() || (!host_.source.empty() && host_.source != trc("setting source", "default"));
}

bool ZhipuCodingPlanUsageProvider::international() const { return host_.host == ZhipuHost::international; }

std::string ZhipuCodingPlanUsageProvider::consoleURL() const {
    return international() ? vendor::zhipu::internationalConsoleURL : vendor::zhipu::usageURL;
}

std::string ZhipuCodingPlanUsageProvider::hostText() const {
    return formatText(tr("{host} ({source})"),
                      {{"host", ZhipuHostSettings::apiHost(host_.host)},
                       {"source", host_.source.empty() ? trc("setting source", "default") : host_.source}});
}

}  // namespace tallywick
