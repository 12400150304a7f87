#include "providers/cursor/CursorUsageProvider.h"

#include <algorithm>
#include <cmath>

#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "providers/cursor/CursorJWT.h"
#include "providers/cursor/CursorTimestampParser.h"

namespace tallywick {

namespace {

// Window keys. The included amount (or an enterprise contract's spend where there is no
// included amount) has none; the two pools of usage-based plans are "auto" and "api"; a request
// window is keyed by the model it counts ("gpt-4"). The on-demand budget is the one window of
// its kind. The keys make the windows' identifiers, which the history keeps: never change them.
constexpr const char* autoPoolKey = "auto";
constexpr const char* apiPoolKey = "api";
constexpr const char* legacyRequestModelKey = "gpt-4";

constexpr std::string_view productName = "Cursor";

// Amounts come from a server; arithmetic on them must not overflow whatever they are.
std::int64_t minus(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_sub_overflow(a, b, &result)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

template <typename T>
std::optional<T> firstOf(std::initializer_list<std::optional<T>> values) {
    for (const auto& value : values) {
        if (value) return value;
    }
    return std::nullopt;
}

// Rounded half away from zero and clamped to 0…100, whatever the magnitude.
std::int64_t clampedPercent(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 100) return 100;
    return static_cast<std::int64_t>(std::round(value));
}

// Patterns of values alone. They hold no words, so they have nothing to translate and are
// deliberately not catalogue texts.
constexpr const char* lonePattern = "{value}";
constexpr const char* outOfPattern = "{used} / {limit}";

// A detail's value that is one fact alone (an amount, a share, a moment), drawn when shown.
Message valueText(MessageValue value) { return Message::of(lonePattern, {{"value", std::move(value)}}); }

MessageValue dollars(std::int64_t cents) { return MessageValue::money(cents, "USD", 2); }

Message dollarText(std::int64_t cents) { return valueText(dollars(cents)); }

// The size of an amount whatever its sign, saturating at the largest one.
std::int64_t magnitude(std::int64_t value) {
    if (value >= 0) return value;
    return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// "pro" → "Pro", "PRO PLUS" → "Pro Plus": first letter of each word upper case, the rest lower.
std::string capitalised(const std::string& text) {
    std::string result = asciiLowercased(text);
    bool wordStart = true;
    for (char& c : result) {
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        wordStart = space;
    }
    return result;
}

const CursorPlanUsagePayload* planUsageOf(const CursorUsageReport& report) {
    return report.currentPeriod && report.currentPeriod->planUsage ? &*report.currentPeriod->planUsage : nullptr;
}

const CursorSummaryPlanUsage* summaryPlanOf(const CursorUsageReport& report) {
    if (!report.usageSummary || !report.usageSummary->individualUsage) return nullptr;
    const auto& plan = report.usageSummary->individualUsage->plan;
    return plan ? &*plan : nullptr;
}

std::optional<TimePoint> resolveBillingCycleEnd(const CursorUsageReport& report) {
    std::vector<std::optional<std::string>> candidates;
    // A request-based enterprise answer names one moment as both start and end: no cycle.
    if (report.currentPeriod && report.currentPeriod->billingCycleEnd != report.currentPeriod->billingCycleStart) {
        candidates.push_back(report.currentPeriod->billingCycleEnd);
    }
    if (report.usageSummary) candidates.push_back(report.usageSummary->billingCycleEnd);
    if (report.planInfo && report.planInfo->planInfo) candidates.push_back(report.planInfo->planInfo->billingCycleEnd);
    for (const auto& text : candidates) {
        if (auto date = CursorTimestampParser::date(text)) return date;
    }
    return std::nullopt;
}

QuotaWindow window(QuotaWindowKind kind, Message title, std::optional<std::int64_t> limit,
                   std::optional<std::int64_t> used, std::optional<std::int64_t> remaining, MetricUnit unit,
                   std::optional<TimePoint> reset, std::string key = {}) {
    QuotaWindow result{kind, std::move(title), limit, used, remaining, unit, reset};
    result.key = std::move(key);
    return result;
}

const CursorSummaryOverallUsage* overallOf(const CursorUsageReport& report) {
    if (!report.usageSummary || !report.usageSummary->individualUsage) return nullptr;
    const auto& overall = report.usageSummary->individualUsage->overall;
    return overall ? &*overall : nullptr;
}

struct PoolShares {
    double automatic;  // "Cursor models"
    double named;      // "Other models"
};

// The two pools' shares used, both from one answer: the current period's when it carries
// either, else the summary's. The dashboard's protocol leaves out a member whose value is zero,
// so one pool's share is enough and the other's missing one is 0 (never another answer's).
std::optional<PoolShares> poolSharesOf(const CursorPlanUsagePayload* plan, const CursorSummaryPlanUsage* summary) {
    auto finite = [](std::optional<double> value) { return value && std::isfinite(*value) ? value : std::nullopt; };
    auto shares = [&](std::optional<double> automatic, std::optional<double> named) -> std::optional<PoolShares> {
        if (!finite(automatic) && !finite(named)) return std::nullopt;
        return PoolShares{finite(automatic).value_or(0), finite(named).value_or(0)};
    };
    if (plan) {
        if (auto found = shares(plan->autoPercentUsed, plan->apiPercentUsed)) return found;
    }
    if (summary) return shares(summary->autoPercentUsed, summary->apiPercentUsed);
    return std::nullopt;
}

// Cents of bonus usage drawn this cycle, when the answers show any: Cursor grants usage
// beyond the included amount, and spending it does not mean the plan is used up. A missing
// bonusSpend is 0: spend beyond the limit without bonus is no gift.
std::optional<std::int64_t> bonusSpendOf(const CursorUsageReport& report) {
    const auto* plan = planUsageOf(report);
    const auto* summary = summaryPlanOf(report);
    if (plan && plan->bonusSpend && *plan->bonusSpend > 0) return plan->bonusSpend;
    if (summary && summary->breakdown && summary->breakdown->bonus && *summary->breakdown->bonus > 0) {
        return summary->breakdown->bonus;
    }
    return std::nullopt;
}

struct IncludedAmount {
    std::int64_t limit;
    std::int64_t spent;                     // 0…limit
    std::optional<std::int64_t> remaining;  // as sent when sent, may exceed the limit
};

// The included amount in cents and how much of it is spent, each answer's figures kept
// together: the current period's when it names a limit, else the summary's. A limit of 0 (a
// free plan) is no amount. Spent is limit − remaining where the answer sends the remaining
// amount, else the first amount spent it sends, else all of it: the dashboard's protocol
// leaves out a remaining amount of 0.
std::optional<IncludedAmount> includedAmountOf(const CursorUsageReport& report) {
    const auto* plan = planUsageOf(report);
    const auto* summary = summaryPlanOf(report);
    std::optional<std::int64_t> limit, remaining, spent;
    if (plan && plan->limit) {
        limit = plan->limit;
        remaining = plan->remaining;
        spent = firstOf({plan->includedSpend, plan->used, plan->totalSpend});
    } else if (summary && summary->limit) {
        limit = summary->limit;
        remaining = summary->remaining;
        spent = firstOf({summary->breakdown ? summary->breakdown->included : std::nullopt, summary->used});
    }
    if (!limit || *limit < 1) return std::nullopt;
    auto clamp = [&](std::int64_t cents) { return std::min(*limit, std::max<std::int64_t>(0, cents)); };
    if (remaining)
        return IncludedAmount{*limit, clamp(minus(*limit, *remaining)), std::max<std::int64_t>(0, *remaining)};
    return IncludedAmount{*limit, clamp(spent.value_or(*limit)), std::nullopt};
}

QuotaWindow percentWindow(Message title, double percent, std::optional<TimePoint> reset, std::string key = {}) {
    std::int64_t used = clampedPercent(percent);
    return window(QuotaWindowKind::billingCycle, std::move(title), 100, used, 100 - used, MetricUnit::percent, reset,
                  std::move(key));
}

// The included amount in cents as the plan's window, for answers without the pools' shares.
std::optional<QuotaWindow> makeIncludedCreditWindow(const CursorUsageReport& report, std::optional<TimePoint> reset) {
    auto included = includedAmountOf(report);
    if (!included) return std::nullopt;
    if (bonusSpendOf(report)) {
        // The included amount is spent and bonus usage is being drawn, of which nobody says
        // how much is left: the share left is unknown, not 0.
        return window(QuotaWindowKind::billingCycle, Message::of("Included usage"), included->limit, std::nullopt,
                      std::nullopt, MetricUnit::credits, reset);
    }
    return window(QuotaWindowKind::billingCycle, Message::of("Included usage"), included->limit, included->spent,
                  included->remaining.value_or(included->limit - included->spent), MetricUnit::credits, reset);
}

// An enterprise contract's spend. Without a cap (or with one that is no amount) only the
// spend is certain: the window shows it and no share.
std::optional<QuotaWindow> makeOverallWindow(const CursorUsageReport& report, std::optional<TimePoint> reset) {
    const auto* overall = overallOf(report);
    if (!overall) return std::nullopt;
    if (overall->limit && *overall->limit > 0) {
        std::optional<std::int64_t> remaining = overall->remaining;
        if (!remaining && overall->used) remaining = std::max<std::int64_t>(0, minus(*overall->limit, *overall->used));
        return window(QuotaWindowKind::billingCycle, Message::of("Your usage"), overall->limit, overall->used,
                      remaining, MetricUnit::credits, reset);
    }
    if (!overall->used) return std::nullopt;
    return window(QuotaWindowKind::billingCycle, Message::of("Your usage"), std::nullopt, overall->used, std::nullopt,
                  MetricUnit::credits, reset);
}

std::optional<QuotaWindow> makeOnDemandWindow(const CursorUsageReport& report, std::optional<TimePoint> reset) {
    if (report.currentPeriod && report.currentPeriod->spendLimitUsage) {
        const auto& spend = *report.currentPeriod->spendLimitUsage;
        auto limit = firstOf({spend.individualLimit, spend.pooledLimit});
        if (limit && *limit > 0) {
            std::int64_t used = firstOf({spend.individualUsed, spend.pooledUsed}).value_or(0);
            std::int64_t remaining = firstOf({spend.individualRemaining, spend.pooledRemaining})
                                         .value_or(std::max<std::int64_t>(0, minus(*limit, used)));
            return window(QuotaWindowKind::custom, Message::of("On-demand budget"), *limit, used, remaining,
                          MetricUnit::credits, reset);
        }
    }
    if (report.usageSummary && report.usageSummary->individualUsage && report.usageSummary->individualUsage->onDemand) {
        const auto& onDemand = *report.usageSummary->individualUsage->onDemand;
        if (onDemand.enabled.value_or(false) && onDemand.used && onDemand.limit && *onDemand.limit > 0) {
            std::int64_t remaining =
                onDemand.remaining.value_or(std::max<std::int64_t>(0, minus(*onDemand.limit, *onDemand.used)));
            return window(QuotaWindowKind::custom, Message::of("On-demand usage"), *onDemand.limit, *onDemand.used,
                          remaining, MetricUnit::credits, reset);
        }
    }
    return std::nullopt;
}

std::vector<QuotaWindow> makeQuotaWindows(const CursorUsageReport& report, std::optional<TimePoint> reset) {
    // Request-count plans have only this one window.
    if (report.legacyUsage && report.legacyUsage->gpt4) {
        const auto& legacy = *report.legacyUsage->gpt4;
        if (legacy.maxRequestUsage && *legacy.maxRequestUsage > 0) {
            std::int64_t limit = *legacy.maxRequestUsage;
            std::int64_t used = firstOf({legacy.numRequestsTotal, legacy.numRequests}).value_or(0);
            return {window(QuotaWindowKind::monthly, Message::of("Fast requests"), limit, used,
                           std::max<std::int64_t>(0, minus(limit, used)), MetricUnit::requests, reset,
                           legacyRequestModelKey)};
        }
    }
    std::vector<QuotaWindow> windows;
    const auto* planUsage = planUsageOf(report);
    const auto* summaryPlan = summaryPlanOf(report);
    if (auto pools = poolSharesOf(planUsage, summaryPlan)) {
        // The two pools Cursor's dashboard shows as its bars: Cursor's automatic model choice,
        // and named models at API prices. Either can run out while the other has room.
        windows.push_back(percentWindow(Message::of("Cursor models"), pools->automatic, reset, autoPoolKey));
        windows.push_back(percentWindow(Message::of("Other models"), pools->named, reset, apiPoolKey));
    } else if (auto included = makeIncludedCreditWindow(report, reset)) {
        windows.push_back(std::move(*included));
    } else if (auto overall = makeOverallWindow(report, reset)) {
        windows.push_back(std::move(*overall));
    }
    if (auto onDemand = makeOnDemandWindow(report, reset)) windows.push_back(std::move(*onDemand));
    return windows;
}

// Cursor's own words: its plan's name and price, or the membership it reports.
Message makePlanName(const CursorUsageReport& report) {
    if (report.planInfo && report.planInfo->planInfo) {
        const auto& info = *report.planInfo->planInfo;
        if (info.planName && !info.planName->empty()) {
            if (info.price && !info.price->empty()) return Message::verbatim(*info.planName + " · " + *info.price);
            return Message::verbatim(*info.planName);
        }
    }
    // The first source that names a membership decides, even when its name is empty.
    auto membership = firstOf({report.stripeProfile ? report.stripeProfile->membershipType : std::nullopt,
                               report.usageSummary ? report.usageSummary->membershipType : std::nullopt,
                               report.credentials.membershipType});
    if (!membership || membership->empty()) return Message::verbatim(productName);
    return Message::verbatim(capitalised(*membership));
}

SubscriptionStatus makeSubscriptionStatus(const CursorUsageReport& report) {
    auto text = asciiLowercased(firstOf({report.stripeProfile ? report.stripeProfile->subscriptionStatus : std::nullopt,
                                         report.credentials.subscriptionStatus})
                                    .value_or(""));
    if (text == "active") return SubscriptionStatus::active;
    if (text == "trialing") return SubscriptionStatus::trial;
    if (text == "canceled" || text == "cancelled" || text == "past_due" || text == "unpaid" ||
        text == "incomplete_expired") {
        return SubscriptionStatus::expired;
    }
    return SubscriptionStatus::unknown;
}

std::vector<Message> makeNotes(const CursorUsageReport& report) {
    const Message source =
        Message::of("From Cursor's local login and the unofficial dashboard API; the API may change between versions.");
    std::vector<Message> notes;
    // Cursor's own sentence about the included usage ("You've hit your usage limit") comes
    // first, as the user would read it in Cursor.
    std::optional<Message> vendorSentence;
    if (report.currentPeriod && report.currentPeriod->displayMessage) {
        vendorSentence = Message::verbatim(*report.currentPeriod->displayMessage);
        if (vendorSentence->key().find_first_not_of(" \t\r\n") == std::string::npos) vendorSentence.reset();
    }
    if (vendorSentence) {
        notes = {std::move(*vendorSentence), source};
    } else if (report.usageSummary && report.usageSummary->membershipType) {
        notes = {source, Message::of("Current plan: {plan}", {{"plan", *report.usageSummary->membershipType}})};
    } else {
        notes = {source, Message::of("Check the billing details in the Cursor dashboard.")};
    }
    if (bonusSpendOf(report)) {
        notes.push_back(Message::of(
            "This period includes bonus usage: what goes beyond the included usage is a gift from Cursor and is not "
            "used up."));
    }
    return notes;
}

UsageDetailGroup sourceGroup(bool withEndpoints, const CursorCredentials* credentials = nullptr) {
    UsageDetailGroup group{Message::of("Where to look"), {}};
    if (credentials && credentials->source == CursorLoginSource::agent) {
        group.items.push_back({Message::of("Credential source"), Message::of("Cursor agent login")});
        if (!credentials->loginFileShown.empty()) {
            group.items.push_back({Message::of("Login file"), Message::verbatim(credentials->loginFileShown)});
        }
    } else {
        group.items.push_back({Message::of("Credential source"), Message::of("Cursor Desktop's local login")});
    }
    if (withEndpoints) {
        group.items.push_back({Message::of("Usage API"), Message::verbatim(std::string(vendor::cursor::apiHost) +
                                                                           " + " + vendor::cursor::webHost + "/api")});
    }
    group.items.push_back({Message::of("Official dashboard"), Message::verbatim(vendor::cursor::dashboardURL)});
    return group;
}

// Two amounts of one kind, the first out of the second: "1500 / 2000", "$12.00 / $50.00".
Message outOf(MessageValue used, MessageValue limit) {
    return Message::of(outOfPattern, {{"used", std::move(used)}, {"limit", std::move(limit)}});
}

// On-demand spend beyond the plan, with its cap when there is one: "$12.00 / $50.00".
std::optional<Message> onDemandSpendText(const CursorUsageReport& report) {
    std::optional<std::int64_t> used, limit;
    if (report.currentPeriod && report.currentPeriod->spendLimitUsage) {
        const auto& spend = *report.currentPeriod->spendLimitUsage;
        used = firstOf({spend.individualUsed, spend.pooledUsed});
        limit = firstOf({spend.individualLimit, spend.pooledLimit});
    }
    if (!used && report.usageSummary && report.usageSummary->individualUsage &&
        report.usageSummary->individualUsage->onDemand) {
        const auto& onDemand = *report.usageSummary->individualUsage->onDemand;
        if (onDemand.enabled.value_or(false)) {
            used = onDemand.used;
            limit = onDemand.limit;
        }
    }
    if (!used) return std::nullopt;
    if (limit && *limit > 0) return outOf(dollars(*used), dollars(*limit));
    return dollarText(*used);
}

std::vector<UsageDetailGroup> makeDetailGroups(const CursorUsageReport& report, std::optional<TimePoint> cycleEnd) {
    UsageDetailGroup account{Message::of("Account"), {}};
    if (report.credentials.cachedEmail) {
        account.items.push_back({Message::of("Account"), Message::verbatim(*report.credentials.cachedEmail)});
    }
    if (!report.credentials.userID.empty()) {
        account.items.push_back({Message::of("User ID"), Message::verbatim(report.credentials.userID)});
    }
    if (cycleEnd) {
        account.items.push_back({Message::of("Billing period ends"), valueText(MessageValue::dateTime(*cycleEnd))});
    }

    UsageDetailGroup usage{Message::of("Usage"), {}};
    auto add = [&usage](Message title, Message value) { usage.items.push_back({std::move(title), std::move(value)}); };
    // The amounts behind the pools, in dollars: the included amount spent of its limit (a
    // free plan has none), the bonus Cursor granted beyond it, and the period's whole spend.
    if (auto included = includedAmountOf(report)) {
        add(Message::of("Included usage"), outOf(dollars(included->spent), dollars(included->limit)));
    }
    if (auto bonus = bonusSpendOf(report)) add(Message::of("Bonus usage"), dollarText(*bonus));
    if (const auto* plan = planUsageOf(report); plan && plan->totalSpend) {
        add(Message::of("Spent this period"), dollarText(*plan->totalSpend));
    } else if (const auto* summary = summaryPlanOf(report);
               summary && summary->breakdown && summary->breakdown->total) {
        add(Message::of("Spent this period"), dollarText(*summary->breakdown->total));
    }
    if (const auto* overall = overallOf(report)) {
        if (overall->used) add(Message::of("Spent this period"), dollarText(*overall->used));
        Message cap = Message::of("Unknown");
        if (overall->limit && *overall->limit > 0) {
            cap = dollarText(*overall->limit);
        } else if (overall->limitIsNull) {
            cap = Message::of("No cap");
        }
        add(Message::of("Usage cap"), std::move(cap));
    }
    if (auto onDemand = onDemandSpendText(report)) add(Message::of("On-demand usage"), std::move(*onDemand));
    if (report.stripeProfile && report.stripeProfile->customerBalance && *report.stripeProfile->customerBalance != 0) {
        // Stripe counts credit as negative; the amount is what matters here.
        add(Message::of("Prepaid balance"), dollarText(magnitude(*report.stripeProfile->customerBalance)));
    }
    if (usage.items.empty()) add(Message::of("Status"), Message::of("Connected, but the answer has no fields to show"));

    return {std::move(account), std::move(usage), sourceGroup(true, &report.credentials)};
}

// Some endpoint took the login: the report is a reading, even one with nothing to show (a
// request-based enterprise answer without its request counts, say).
bool anyEndpointAnswered(const CursorUsageReport& report) {
    return report.currentPeriod || report.usageSummary || report.legacyUsage || report.stripeProfile || report.planInfo;
}

// The agent renews its own login when it next runs; Tallywick never does (the file is the
// agent's), so an expired or refused agent login waits for that, keeping the last numbers.
ProviderError agentLoginExpired() {
    return ProviderError::described(
        ProductID::cursor,
        Message::of("The Cursor agent's token has expired; the Cursor agent login refreshes when you next use "
                    "cursor-agent"),
        ProviderErrorCode::authRequired);
}

ProviderError agentLoginRefused() {
    return ProviderError::described(ProductID::cursor,
                                    Message::of("Cursor did not accept the Cursor agent login; the Cursor agent login "
                                                "refreshes when you next use cursor-agent, or sign in again with "
                                                "cursor-agent login"),
                                    ProviderErrorCode::authRequired);
}

bool isExpiredAgentLogin(const CursorCredentials& credentials, TimePoint now) {
    return credentials.source == CursorLoginSource::agent && CursorJWT::isExpired(credentials.accessToken, now, 0);
}

}  // namespace

CursorUsageProvider::CursorUsageProvider(ProductDescriptor product,
                                         std::shared_ptr<CursorCredentialProviding> credentialProvider,
                                         std::shared_ptr<const CursorUsageClient> client,
                                         std::shared_ptr<const AppClock> clock, std::string databaseDisplayPath,
                                         std::string agentLoginDisplayPath)
    : product_(std::move(product)),
      credentialProvider_(std::move(credentialProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)),
      databaseDisplayPath_(std::move(databaseDisplayPath)),
      agentLoginDisplayPath_(std::move(agentLoginDisplayPath)) {}

UsageSnapshot CursorUsageProvider::fetchUsage() {
    auto credentials = credentialProvider_->loadCredentials();
    if (!credentials) return notLoggedInSnapshot();
    if (isExpiredAgentLogin(*credentials, clock_->now())) throw agentLoginExpired();
    auto report = client_->fetchUsageReport(*credentials, clock_->now());
    if (report.sessionRejected) {
        // Cursor ended the web session behind this token. Cursor (the editor or the agent) may
        // have logged in again meanwhile: its current login is worth one more try, a token
        // kept is not.
        auto again = credentialProvider_->loadCredentials();
        if (!again) return notLoggedInSnapshot();
        if (again->accessToken != credentials->accessToken && !isExpiredAgentLogin(*again, clock_->now())) {
            report = client_->fetchUsageReport(*again, clock_->now());
        }
    }
    // Usually every endpoint refused the token.
    if (!anyEndpointAnswered(report)) {
        if (report.credentials.source == CursorLoginSource::agent) throw agentLoginRefused();
        throw ProviderError::authenticationRequired(ProductID::cursor);
    }
    return makeSnapshot(report, clock_->now());
}

UsageSnapshot CursorUsageProvider::notLoggedInSnapshot() const {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = Message::verbatim(productName);
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsLogin(AuthMethod::systemSession);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = {
        Message::of("No login found in Cursor's data directory on this machine. Sign in to Cursor Desktop first."),
        Message::of("Read from: {path}", {{"path", databaseDisplayPath_}})};
    snapshot.detailGroups = {sourceGroup(false)};
    if (!agentLoginDisplayPath_.empty()) {
        snapshot.detailGroups[0].items.insert(
            snapshot.detailGroups[0].items.begin() + 1,
            {Message::of("Cursor agent login"), Message::verbatim(agentLoginDisplayPath_)});
    }
    return snapshot;
}

UsageSnapshot CursorUsageProvider::makeSnapshot(const CursorUsageReport& report, TimePoint now) const {
    const auto cycleEnd = resolveBillingCycleEnd(report);
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = makePlanName(report);
    snapshot.subscriptionStatus = makeSubscriptionStatus(report);
    snapshot.authState = AuthState::authenticated(AuthMethod::systemSession);
    snapshot.windows = makeQuotaWindows(report, cycleEnd);
    snapshot.lastUpdated = now;
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = makeNotes(report);
    snapshot.detailGroups = makeDetailGroups(report, cycleEnd);
    return snapshot;
}

}  // namespace tallywick
