#include "providers/zhipu/ZhipuCodingPlanUsageProvider.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "model/ProviderError.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

std::optional<TimePoint> resetDate(const ZhipuQuotaLimit& limit) {
    if (!limit.nextResetTime || *limit.nextResetTime <= 0) return std::nullopt;
    return timePointFromUnixSeconds(static_cast<double>(*limit.nextResetTime) / 1000.0);
}

// An allowance with the amount used so far: used stops at the allowance, and the reported
// remaining amount wins over the computed one. Without the amount used, the allowance less the
// amount left is what was used.
void fillFromAllowance(QuotaWindow& window, const ZhipuQuotaLimit& limit) {
    std::int64_t allowance = *limit.usage;
    std::int64_t current = limit.currentValue ? *limit.currentValue
                           : limit.remaining
                               ? std::max<std::int64_t>(0, tokenplan::saturatingSubtract(allowance, *limit.remaining))
                               : 0;
    window.limit = allowance;
    window.used = std::min(current, allowance);
    window.remaining = limit.remaining ? *limit.remaining
                                       : std::max<std::int64_t>(0, tokenplan::saturatingSubtract(allowance, current));
}

// The counts give the share where the answer has them: the server rounds its percentage down.
// An allowance alone is a count too, unless a percentage says how much of it is used.
bool hasCounts(const ZhipuQuotaLimit& limit) {
    if (!limit.usage || *limit.usage <= 0) return false;
    return limit.currentValue || limit.remaining || !limit.percentage;
}

bool isFiveHours(const ZhipuQuotaLimit& limit) { return limit.unit == 3 && limit.number == 5; }

// Unit 6 is the weekly window. Early answers paired it with number 7; the vendor's own
// description gives no number, and one week would read as 1.
bool isWeekly(const ZhipuQuotaLimit& limit) {
    return limit.unit == 6 && (!limit.number || *limit.number == 1 || *limit.number == 7);
}

// A window's key: the limit's type and its period, "tokens-5h", "credits-weekly",
// "time-monthly", or "tokens-u4-n1" for a period not known by name ("tokens-other" without
// unit and number). Token and credit windows of one period can come side by side, so the type
// is part of it; keepKeysOfSharedKinds clears it where a window is alone of its kind.
std::string windowKey(std::string_view type, const ZhipuQuotaLimit& limit) {
    std::string period;
    if (isFiveHours(limit)) {
        period = "5h";
    } else if (isWeekly(limit)) {
        period = "weekly";
    } else if (limit.unit == 5 && (!limit.number || *limit.number == 1)) {
        period = "monthly";
    } else {
        if (limit.unit) period = "u" + std::to_string(*limit.unit);
        if (limit.number) period += (period.empty() ? "n" : "-n") + std::to_string(*limit.number);
        if (period.empty()) period = "other";
    }
    return std::string(type) + "-" + period;
}

// Which window a token or credit entry is: (unit, number) names the period. `what` is the
// vendor's word for the amount ("Token", "Credits"), shown as it is in every language.
void shapeWindow(QuotaWindow& window, const ZhipuQuotaLimit& limit, std::string_view what, std::string_view type) {
    if (isFiveHours(limit)) {
        window.kind = QuotaWindowKind::rolling5Hours;
        window.title = Message::of("5-hour {what} window", {{"what", what}});
    } else if (isWeekly(limit)) {
        window.kind = QuotaWindowKind::weekly;
        window.title = Message::of("Weekly {what} window", {{"what", what}});
    } else {
        window.kind = QuotaWindowKind::custom;
        window.title = Message::of("{what} limit", {{"what", what}});
    }
    window.key = windowKey(type, limit);
}

void fillFromPercentage(QuotaWindow& window, double percentage) {
    std::int64_t used = static_cast<std::int64_t>(std::round(std::clamp(percentage, 0.0, 100.0)));
    window.limit = 100;
    window.used = used;
    window.remaining = 100 - used;
    window.unit = MetricUnit::percent;
}

// One window of any limit type: the counts in the type's unit where the answer has them, the
// percentage otherwise, nothing without either.
std::optional<QuotaWindow> countedWindow(QuotaWindow window, const ZhipuQuotaLimit& limit, MetricUnit unit) {
    if (hasCounts(limit)) {
        fillFromAllowance(window, limit);
        window.unit = unit;
    } else if (limit.percentage) {
        fillFromPercentage(window, *limit.percentage);
    } else {
        return std::nullopt;
    }
    window.resetDate = resetDate(limit);
    return window;
}

// The allowance of a token window is a token count.
std::optional<QuotaWindow> tokensWindow(const ZhipuQuotaLimit& limit) {
    QuotaWindow window;
    shapeWindow(window, limit, "Token", "tokens");
    return countedWindow(std::move(window), limit, MetricUnit::tokens);
}

// Prompt/credit accounting (the credit plans since mid-2026: a 5-hour and a weekly window).
std::optional<QuotaWindow> creditsWindow(const ZhipuQuotaLimit& limit) {
    QuotaWindow window;
    shapeWindow(window, limit, "Credits", "credits");
    return countedWindow(std::move(window), limit, MetricUnit::credits);
}

// Calls of MCP tools, web search and the web reader in the month (the Legacy plans).
std::optional<QuotaWindow> timeWindow(const ZhipuQuotaLimit& limit) {
    QuotaWindow window;
    window.kind = QuotaWindowKind::monthly;
    window.title = Message::of("MCP / search, monthly");
    window.key = windowKey("time", limit);
    return countedWindow(std::move(window), limit, MetricUnit::requests);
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
    tokenplan::keepKeysOfSharedKinds(windows);
    return windows;
}

UsageSnapshot guidanceSnapshot(const ProductDescriptor& product, TimePoint now) {
    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = Message::verbatim("GLM Coding Plan");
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
    if (host_.problem) {
        throw ProviderError::transportFailed(
            product_.id,
            Message::of("{source} is not valid; choose {mainland} (mainland China) or {international} (Z.ai, "
                        "international)",
                        {{"source", hostSource()},
                         {"mainland", vendor::zhipu::apiHost},
                         {"international", vendor::zhipu::internationalAPIHost}}),
            ProviderErrorCode::notConfigured);
    }
    // A refused key or an answer that cannot be read (a gateway's HTML page) is a failure: the
    // last good numbers stay, and a refusal pauses automatic refreshes until the key changes.
    return makeSnapshot(client_.fetchQuotaReport(trimmed));
}

UsageSnapshot ZhipuCodingPlanUsageProvider::makeSnapshot(const ZhipuCodingQuotaReport& report) const {
    auto windows = quotaWindows(report);
    // "code" and "success" are not consulted: an answer without usable limits says enough.
    if (windows.empty()) {
        throw ProviderError::described(product_.id, Message::of("The Zhipu Coding Plan answer has no limit to show"),
                                       ProviderErrorCode::unreadableAnswer);
    }
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.planName = Message::verbatim(report.resolvedPlanName());
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::apiKey);
    snapshot.windows = std::move(windows);
    snapshot.source = SnapshotSource::officialAPI;
    if (international()) {
        snapshot.notes = {
            Message::of("From the GLM Coding Plan monitor API of Z.ai (international)."),
            Message::of("If the API key gets an empty answer, see the usage in the Z.ai console instead.")};
    } else {
        snapshot.notes = {
            Message::of("From Zhipu's mainland GLM Coding Plan monitor API."),
            Message::of("If the API key gets an empty answer, see the usage page of the console instead.")};
    }
    snapshot.detailGroups = {
        {Message::of("Where to look"),
         {{Message::of("Official endpoint"), Message::verbatim("GET /api/monitor/usage/quota/limit")},
          {Message::of("Credential source"), Message::verbatim("ZHIPU_API_KEY")},
          {Message::of("Console"), Message::verbatim(consoleURL())}}}};
    if (showsHost()) {
        snapshot.detailGroups.front().items.push_back({Message::of("API host"), hostText()});
    }
    return snapshot;
}

UsageSnapshot ZhipuCodingPlanUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot = guidanceSnapshot(product_, clock_->now());
    snapshot.authState = AuthState::needsAPIKey();
    snapshot.source = SnapshotSource::apiKey;
    snapshot.notes = {Message::of("Set the environment variable ZHIPU_API_KEY (an API key made in the GLM Coding Plan "
                                  "console)."),
                      Message::of("The mainland monitor API is unreliable for requests not from a browser; when it "
                                  "fails, see the usage page of the console.")};
    snapshot.detailGroups = {{Message::of("Where to look"),
                              {{Message::of("Console"), Message::verbatim(consoleURL())},
                               {Message::of("Credential source"), Message::verbatim("ZHIPU_API_KEY")}}}};
    if (international()) {
        snapshot.notes.back() = Message::of("A Z.ai (international) key is sent to {host} ({source}).",
                                            {{"host", vendor::zhipu::internationalAPIHost}, {"source", hostSource()}});
        snapshot.detailGroups.front().items.push_back({Message::of("API host"), hostText()});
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

Message ZhipuCodingPlanUsageProvider::hostText() const {
    return Message::of("{host} ({source})",
                       {{"host", ZhipuHostSettings::apiHost(host_.host)}, {"source", hostSource()}});
}

// The host choice names its source in the language of the process that resolved it; a
// snapshot keeps the source as the catalogue text it is, so that it reads in the language
// of whoever shows it. A source of another wording is kept as it came.
Message ZhipuCodingPlanUsageProvider::hostSource() const {
    const std::string& source = host_.source;
    if (source.empty() || source == trc("setting source", "default")) {
        return Message::inContext("setting source", "default");
    }
    if (source == tr("setting zhipu-host")) return Message::of("setting zhipu-host");
    const char* variable = ZhipuHostSettings::environmentVariable;
    if (source == formatText(tr("environment variable {name}"), {{"name", variable}})) {
        return Message::of("environment variable {name}", {{"name", variable}});
    }
    return Message::verbatim(source);
}

}  // namespace tallywick
