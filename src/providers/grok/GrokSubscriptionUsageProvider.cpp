/*
 * Turns the Grok login and billing answers into usage snapshots. fetchUsage reads the login file
 * on every call and sends nothing when there is no login or it has expired. Otherwise it passes
 * the billing answer to makeSnapshot and then adds the plan name from a second, optional settings
 * request. makeSnapshot picks one usage window, a credit-pool percentage when there is one and a
 * monthly money limit otherwise, and adds groups for money amounts and per-product shares.
 * explanationSnapshot is the answer without a login.
 */
#include "providers/grok/GrokSubscriptionUsageProvider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/ProviderError.h"
#include "model/VendorHosts.h"

namespace tallywick {

namespace {

// These are compared with currentPeriod->type in creditWindow. Any other text, or none, gives a
// billing-cycle window.
constexpr std::string_view weeklyPeriod = "USAGE_PERIOD_TYPE_WEEKLY";
constexpr std::string_view monthlyPeriod = "USAGE_PERIOD_TYPE_MONTHLY";

// A detail value that is one fact alone (an amount, a share), drawn where it is shown. Its
// pattern has nothing to translate, so it is deliberately kept out of the catalogue.
constexpr const char* valueAlone = "{value}";
Message shownValue(MessageValue value) { return Message::of(valueAlone, {{"value", std::move(value)}}); }

// The size of an amount whatever its sign (credits and top-ups come negative), saturating.
std::int64_t magnitude(std::int64_t value) {
    if (value >= 0) return value;
    // Negating INT64_MIN would overflow, so it maps to INT64_MAX. Any other negative is negated,
    // so -1500 becomes 1500.
    return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -value;
}

Message dollars(std::int64_t cents) { return shownValue(MessageValue::money(magnitude(cents), "USD", 2)); }

// A share 0–100, rounded half away from zero and clamped, whatever the number.
std::int64_t clampedPercent(double value) {
    // NaN and anything at or below 0 give 0, and anything at or above 100 gives 100. In between,
    // 35.5 rounds to 36 and 35.4 to 35.
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 100) return 100;
    return static_cast<std::int64_t>(std::round(value));
}

// The period's length in minutes, when both ends are known and make a plausible period.
std::optional<std::int64_t> lengthMinutes(std::optional<TimePoint> start, std::optional<TimePoint> end) {
    if (!start || !end || *end <= *start) return std::nullopt;
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(*end - *start).count();
    // duration_cast truncates, so a span under a minute gives 0 and is dropped. A span beyond 366
    // days is also dropped.
    if (minutes <= 0 || minutes > 366 * 24 * 60) return std::nullopt;
    return minutes;
}

// The credit pool's share used, in the window its period names.
QuotaWindow creditWindow(const GrokBillingConfig& config, double percent) {
    QuotaWindow window;
    const auto type = config.currentPeriod ? config.currentPeriod->type : std::nullopt;
    if (type == weeklyPeriod) {
        window.kind = QuotaWindowKind::weekly;
        window.title = Message::of("Weekly limit");
    } else if (type == monthlyPeriod) {
        window.kind = QuotaWindowKind::monthly;
        window.title = Message::of("Monthly limit");
    } else {
        // A period the service names otherwise, or not at all: its own length says how long.
        window.kind = QuotaWindowKind::billingCycle;
        window.title = Message::of("Credit pool");
    }
    const std::int64_t used = clampedPercent(percent);
    window.limit = 100;
    window.used = used;
    window.remaining = 100 - used;
    window.unit = MetricUnit::percent;
    if (config.currentPeriod) {
        window.resetDate = config.currentPeriod->end;
        window.lengthMinutes = lengthMinutes(config.currentPeriod->start, config.currentPeriod->end);
    }
    // The billing period's end stands in when the current period is absent or has no end.
    // lengthMinutes then stays unset, or is computed from the current period alone.
    if (!window.resetDate) window.resetDate = config.billingPeriodEnd;
    return window;
}

// Older accounts: the month's amount of money, in cents, used of the limit.
std::optional<QuotaWindow> monthlyMoneyWindow(const GrokBillingConfig& config) {
    // A missing or zero limit gives no window, and makeSnapshot then throws. The sign of the limit
    // is ignored.
    if (!config.monthlyLimit || magnitude(*config.monthlyLimit) == 0) return std::nullopt;
    QuotaWindow window;
    window.kind = QuotaWindowKind::monthly;
    window.title = Message::of("Monthly limit");
    window.limit = magnitude(*config.monthlyLimit);
    // An amount used that cannot be read is unknown, not nothing.
    if (config.used) {
        window.used = magnitude(*config.used);
        // remaining floors at 0, so use beyond the limit shows as nothing left rather than a
        // negative amount.
        window.remaining = std::max<std::int64_t>(0, *window.limit - *window.used);
    }
    window.unit = MetricUnit::credits;
    window.resetDate = config.billingPeriodEnd;
    window.lengthMinutes = lengthMinutes(config.billingPeriodStart, config.billingPeriodEnd);
    return window;
}

// "PRODUCT_GROK_BUILD" → "Grok Build": the vendor's identifier, in the words it stands for.
std::string productName(const std::string& identifier) {
    std::string_view rest = identifier;
    constexpr std::string_view prefix = "PRODUCT_";
    // The prefix is stripped only when something follows it, so "PRODUCT_" alone becomes
    // "Product".
    if (rest.size() > prefix.size() && rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
    std::string name;
    bool wordStart = true;
    for (char c : rest) {
        if (c == '_') {
            // Runs of underscores collapse to one space and a leading underscore adds none. The
            // loop after the for removes a space left at the end.
            if (!name.empty() && name.back() != ' ') name += ' ';
            wordStart = true;
            continue;
        }
        // Each word's first letter is upper-cased and the rest lower-cased, so "GROK_BUILD"
        // becomes "Grok Build". Digits and other characters pass unchanged.
        if (c >= 'A' && c <= 'Z' && !wordStart) c = static_cast<char>(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z' && wordStart) c = static_cast<char>(c - 'a' + 'A');
        name += c;
        wordStart = false;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // A text of underscores only, or an empty one, is returned as it came.
    return name.empty() ? identifier : name;
}

UsageDetailGroup whereToLook() {
    const std::string web = vendor::grok::consumerWebHost;
    const std::string console = vendor::grok::apiConsoleHost;
    // The places are the vendor's own addresses and menu names, as its site shows them.
    return {Message::of("Where to look"),
            {{Message::of("Subscription billing"), Message::verbatim("https://" + web + " → Settings → Billing")},
             {Message::of("API billing (a different product)"), Message::verbatim("https://" + console)}}};
}

}  // namespace

UsageSnapshot GrokSubscriptionUsageProvider::fetchUsage() {
    // makeDefaultGrokProvider builds a live source only when a login path can be named. Without
    // one, every call returns the explanation.
    if (!live_) return explanationSnapshot(product_, clock_->now());

    // The file is read on every fetch, so a login the Grok program renewed between fetches is
    // picked up at once.
    const GrokLogin login = GrokAuthFile::read(live_->authFile);
    switch (login.kind) {
        case GrokLogin::Kind::none:
            return explanationSnapshot(product_, clock_->now());
        case GrokLogin::Kind::unreadable:
            throw ProviderError::transportFailed(
                ProductID::grok,
                Message::of("reading the Grok login file auth.json failed: {problem}", {{"problem", login.problem}}),
                ProviderErrorCode::unreadableAnswer);
        case GrokLogin::Kind::signedIn:
            break;
    }
    // A key past its expiry is not sent: the service would refuse it, and only the Grok program
    // may renew it.
    if (login.expiresAt && *login.expiresAt <= clock_->now()) {
        throw ProviderError::transportFailed(
            ProductID::grok,
            Message::of("the Grok login expired {time}; the Grok login refreshes when you next use grok",
                        {{"time", MessageValue::dateTime(*login.expiresAt)}}),
            ProviderErrorCode::authRequired);
    }
    // Exceptions from fetchBilling or makeSnapshot propagate. Only the settings request below may
    // fail quietly. No settings are passed here, so the plan name is set afterwards.
    UsageSnapshot snapshot = makeSnapshot(product_, live_->client->fetchBilling(login), std::nullopt, clock_->now());
    // The plan's name is a nicety, asked only for a reading to show: the usage stands without it.
    try {
        // Only ProviderError is swallowed. A settings answer without a plan name keeps the default
        // "SuperGrok" from makeSnapshot.
        if (auto plan = live_->client->fetchSettings(login).planName()) snapshot.planName = Message::verbatim(*plan);
    } catch (const ProviderError&) {
    }
    return snapshot;
}

UsageSnapshot GrokSubscriptionUsageProvider::explanationSnapshot(const ProductDescriptor& product, TimePoint now) {
    const std::string web = vendor::grok::consumerWebHost;
    const std::string console = vendor::grok::apiConsoleHost;
    UsageSnapshot s;
    s.product = product;
    s.planName = Message::verbatim("SuperGrok");
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::unavailable(Message::of("SuperGrok has no stable local API for the usage left yet"));
    s.lastUpdated = now;
    s.source = SnapshotSource::officialDashboard;
    s.notes = {
        Message::of("The SuperGrok subscription's usage is shown in the {web} app; API billing on {console} is a "
                    "different product.",
                    {{"web", web}, {"console", console}}),
        Message::of("The official place is {web} Settings → Billing. Sign in with the Grok command-line program "
                    "(run grok) on this computer and its login is read to show the plan's usage here.",
                    {{"web", web}})};
    s.detailGroups = {whereToLook()};
    return s;
}

UsageSnapshot GrokSubscriptionUsageProvider::makeSnapshot(const ProductDescriptor& product,
                                                          const GrokBillingResponse& billing,
                                                          const std::optional<GrokSettingsResponse>& settings,
                                                          TimePoint now) {
    const auto plan = settings ? settings->planName() : std::nullopt;
    UsageSnapshot s;
    s.product = product;
    s.planName = Message::verbatim(plan.value_or("SuperGrok"));
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    s.lastUpdated = now;
    s.source = SnapshotSource::officialAPI;
    s.notes = {Message::of("From the Grok command-line program's login on this computer, asked live {time}.",
                           {{"time", MessageValue::dateTime(now)}}),
               Message::of("The Grok login file is only read, never changed or refreshed.")};

    // A missing config is not an error. It yields an authenticated snapshot with no windows, the
    // exact case in which GrokInspection adds its billing-page hint.
    if (!billing.config) {
        s.notes.insert(s.notes.begin(),
                       Message::of("This Grok account has no usage data: the billing service reports no credit pool "
                                   "for it."));
        s.detailGroups = {whereToLook()};
        return s;
    }
    const GrokBillingConfig& config = *billing.config;
    // The credit percentage wins whenever it is present, even beside money figures. The money
    // window is tried only without it.
    if (config.creditUsagePercent) {
        s.windows.push_back(creditWindow(config, *config.creditUsagePercent));
    } else if (auto money = monthlyMoneyWindow(config)) {
        s.windows.push_back(std::move(*money));
    } else {
        throw ProviderError::parsingFailed(ProductID::grok,
                                           Message::of("the Grok billing answer holds no usage figure to show"));
    }

    UsageDetailGroup amounts{Message::of("Billing"), {}};
    // Limit and used amounts are listed only in the money-window case. The on-demand and prepaid
    // amounts are listed in either case.
    if (!config.creditUsagePercent && config.monthlyLimit) {
        amounts.items.push_back({Message::of("Monthly limit"), dollars(*config.monthlyLimit)});
        if (config.used) amounts.items.push_back({Message::inContext("quota amount", "Used"), dollars(*config.used)});
    }
    // dollars shows the magnitude, so a negative balance or credit displays as a positive amount.
    if (config.onDemandCap) amounts.items.push_back({Message::of("On-demand cap"), dollars(*config.onDemandCap)});
    if (config.onDemandUsed) amounts.items.push_back({Message::of("On-demand used"), dollars(*config.onDemandUsed)});
    if (config.prepaidBalance)
        amounts.items.push_back({Message::of("Prepaid balance"), dollars(*config.prepaidBalance)});
    if (!amounts.items.empty()) s.detailGroups.push_back(std::move(amounts));

    UsageDetailGroup products{Message::of("Usage by product"), {}};
    for (const auto& usage : config.productUsage) {
        products.items.push_back({Message::verbatim(productName(usage.product)),
                                  usage.usagePercent ? shownValue(MessageValue::count(
                                                           clampedPercent(*usage.usagePercent), MetricUnit::percent))
                                                     : Message::of("Unknown")});
    }
    if (!products.items.empty()) s.detailGroups.push_back(std::move(products));
    return s;
}

}  // namespace tallywick
