#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "platform/HttpTransport.h"
#include "presentation/UsageFormatters.h"
#include "providers/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodeDetailValue.h"
#include "providers/claude_code/ClaudeCodePercentWindow.h"
#include "providers/claude_code/ClaudeCodeProviderError.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

using Response = ClaudeCodeOAuthUsageResponse;

std::optional<TimePoint> resetDate(const std::optional<Response::UsageWindow>& window) {
    if (!window || !window->resetsAt) return std::nullopt;
    return parseInternetDateTime(*window->resetsAt);
}

Message utilizationText(std::optional<double> utilization) {
    if (!utilization) return Message::of("No data");
    return ClaudeCodeDetailValue::percent(ClaudeCodePercentWindow::clampedPercent(*utilization));
}

// A weekly window of one model: "Weekly Sonnet".
Message weeklyModelTitle(MessageValue model) { return Message::of("Weekly {model}", {{"model", std::move(model)}}); }

std::optional<double> utilization(const std::optional<Response::UsageWindow>& window) {
    return window ? window->utilization : std::nullopt;
}

// A plan window as either form of the answer gives it: the older members or the "limits" list.
//
// Window keys: the 5-hour window and the weekly window of all models are the product's own
// (no key). A weekly window of one model is keyed by the model's name in lower case
// ("sonnet", "opus", "fable"), the one of OAuth apps by "oauth-apps", and a limit of a kind
// not known here by that kind ("daily_research"; "other" when it has none).
struct PercentWindowSource {
    QuotaWindowKind kind;
    Message title;
    std::string key;
    double percent;
    std::optional<std::string> resetsAt;
    bool binding = false;  // marked is_active: it decides the headline
};

bool sameWindow(const PercentWindowSource& a, const PercentWindowSource& b) {
    return a.kind == b.kind && a.key == b.key;
}

PercentWindowSource fiveHourWindow() {
    return {QuotaWindowKind::rolling5Hours, Message::of("5-hour limit"), {}, 0, {}};
}
PercentWindowSource weeklyWindow() { return {QuotaWindowKind::weekly, Message::of("Weekly limit"), {}, 0, {}}; }

PercentWindowSource modelWeeklyWindow(const std::string& model) {
    return {QuotaWindowKind::weekly, weeklyModelTitle(model), claudeCodeWindowKey(model), 0, {}};
}

// A scoped weekly limit without a model's name.
PercentWindowSource singleModelWeeklyWindow() {
    return {QuotaWindowKind::weekly, weeklyModelTitle(Message::of("Single model")), "single-model", 0, {}};
}

// A limit of a kind not known here, shown under the vendor's name for it.
PercentWindowSource otherWindow(const std::string& kind) {
    const std::string key = claudeCodeWindowKey(kind);
    if (key.empty()) return {QuotaWindowKind::custom, Message::of("Other limit"), "other", 0, {}};
    return {QuotaWindowKind::custom, Message::verbatim(kind), key, 0, {}};
}

std::optional<PercentWindowSource> fromLimit(const Response::Limit& limit) {
    if (!limit.percent) return std::nullopt;
    const std::string kind = limit.kind.value_or("");
    const std::string model = limit.modelDisplayName.value_or("");
    PercentWindowSource source = kind == "session"                    ? fiveHourWindow()
                                 : kind == "weekly_all"               ? weeklyWindow()
                                 : kind != "weekly_scoped"            ? otherWindow(kind)
                                 : claudeCodeWindowKey(model).empty() ? singleModelWeeklyWindow()
                                                                      : modelWeeklyWindow(model);
    source.percent = *limit.percent;
    source.resetsAt = limit.resetsAt;
    source.binding = limit.isActive.value_or(false);
    return source;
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
    const std::pair<const std::optional<Response::UsageWindow>*, PercentWindowSource> older[] = {
        {&response.fiveHour, fiveHourWindow()},
        {&response.sevenDay, weeklyWindow()},
        {&response.sevenDaySonnet, modelWeeklyWindow("Sonnet")},
        {&response.sevenDayOpus, modelWeeklyWindow("Opus")},
        {&response.sevenDayOAuthApps, {QuotaWindowKind::weekly, Message::verbatim("OAuth Apps"), "oauth-apps", 0, {}}},
    };
    std::vector<PercentWindowSource> result;
    std::vector<bool> used(newer.size(), false);
    for (const auto& entry : older) {
        const auto& window = entry.first;
        const PercentWindowSource& description = entry.second;
        auto match =
            std::find_if(newer.begin(), newer.end(), [&](const auto& w) { return sameWindow(w, description); });
        if (match != newer.end()) {
            used[static_cast<std::size_t>(match - newer.begin())] = true;
            result.push_back(*match);
        } else if (*window && (*window)->utilization) {
            PercentWindowSource source = description;
            source.percent = *(*window)->utilization;
            source.resetsAt = (*window)->resetsAt;
            result.push_back(std::move(source));
        }
    }
    for (std::size_t i = 0; i < newer.size(); ++i) {
        if (!used[i]) result.push_back(newer[i]);
    }
    return result;
}

// The 5-hour or weekly window as shown, for the detail items.
std::optional<Response::UsageWindow> shownWindow(const std::vector<PercentWindowSource>& windows,
                                                 const PercentWindowSource& which) {
    for (const auto& w : windows) {
        if (sameWindow(w, which)) return Response::UsageWindow{w.percent, w.resetsAt};
    }
    return std::nullopt;
}

Message loginExpired() { return Message::of("Claude Code login expired: run claude once to renew it"); }

// An amount of usage credits: the fact to draw, and its value in whole units of its currency
// to compare it with another.
struct Money {
    MessageValue value;
    double units = 0;
    std::string currency;
};

// Minor units of a currency as the answer gives them. A currency is three ASCII letters; an
// answer without `currency` and `decimal_places` gives US cents. The drawn amount keeps up to
// four digits after the point: a fraction of a minor unit moves the point further, an exponent
// above four is rounded to four. None for an amount, a currency or an exponent that cannot be
// read.
std::optional<Money> money(double minorUnits, const std::optional<std::string>& currency,
                           const std::optional<std::int64_t>& exponent) {
    constexpr int shownDigits = 4;
    std::string code = currency.value_or("USD");
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalpha(c); }))
        return std::nullopt;
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::int64_t places = exponent.value_or(2);
    if (!std::isfinite(minorUnits) || places < 0 || places > 18) return std::nullopt;
    double scaled = minorUnits;
    int digits = static_cast<int>(places);
    while (digits < shownDigits && scaled != std::trunc(scaled)) {
        scaled *= 10;
        ++digits;
    }
    for (; digits > shownDigits; --digits) scaled /= 10;
    // An amount too large for its digits (never a real one) keeps fewer.
    auto rounded = UsageFormatters::roundedInteger(scaled);
    for (; !rounded && digits > 0; --digits) rounded = UsageFormatters::roundedInteger(scaled /= 10);
    if (!rounded) return std::nullopt;
    return Money{MessageValue::money(*rounded, code, digits), minorUnits / std::pow(10.0, static_cast<double>(places)),
                 code};
}

std::optional<Money> money(const std::optional<Response::Amount>& amount) {
    if (!amount) return std::nullopt;
    return money(amount->minorUnits, amount->currency, amount->exponent);
}

// Usage credits ("extra usage"), from the `spend` object where it says something, else from
// `extra_usage`.
struct UsageCredits {
    bool enabled = true;
    std::optional<Money> spent;
    std::optional<Money> monthlyCap;
    bool noMonthlyCap = false;  // the answer says none was set
    std::optional<double> utilization;
    std::optional<std::string> disabledReason;
};

std::optional<UsageCredits> usageCredits(const Response& response) {
    const auto& extra = response.extraUsage;
    const auto& spend = response.spend;
    if (!extra && !spend) return std::nullopt;
    UsageCredits credits;
    if (spend && spend->enabled) {
        credits.enabled = *spend->enabled;
    } else if (extra && extra->isEnabled) {
        credits.enabled = *extra->isEnabled;
    }
    if (spend) {
        credits.spent = money(spend->used);
        credits.monthlyCap = money(spend->limit);
        credits.noMonthlyCap = !spend->limit && spend->limitNull;
    }
    if (extra) {
        if (!credits.spent && extra->usedCredits)
            credits.spent = money(*extra->usedCredits, extra->currency, extra->decimalPlaces);
        if (!credits.monthlyCap && !credits.noMonthlyCap) {
            if (extra->monthlyLimit)
                credits.monthlyCap = money(*extra->monthlyLimit, extra->currency, extra->decimalPlaces);
            credits.noMonthlyCap = extra->monthlyLimitNull;
        }
        credits.utilization = extra->utilization;
        credits.disabledReason = extra->disabledReason;
    }
    return credits;
}

// The share of the monthly cap spent, in percent; none without both amounts in one currency.
std::optional<double> spentPercent(const UsageCredits& credits) {
    if (!credits.spent || !credits.monthlyCap) return std::nullopt;
    if (credits.spent->currency != credits.monthlyCap->currency || !(credits.monthlyCap->units > 0))
        return std::nullopt;
    return credits.spent->units / credits.monthlyCap->units * 100;
}

// "€0.35 spent · no monthly cap", "$12.50 spent · $50.00 monthly cap", "$1.00 spent".
std::optional<Message> usageCreditsText(const UsageCredits& credits) {
    const bool noCap = credits.enabled && credits.noMonthlyCap;
    if (credits.spent) {
        const MessageValue& spent = credits.spent->value;
        if (credits.monthlyCap) {
            return Message::of("{spent} spent · {cap} monthly cap",
                               {{"spent", spent}, {"cap", credits.monthlyCap->value}});
        }
        if (noCap) return Message::of("{spent} spent · no monthly cap", {{"spent", spent}});
        return Message::of("{spent} spent", {{"spent", spent}});
    }
    if (credits.monthlyCap) return Message::of("{cap} monthly cap", {{"cap", credits.monthlyCap->value}});
    if (noCap) return Message::of("No monthly cap");
    return std::nullopt;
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
    : ProviderError(reworded(
          ProviderError::transportFailed(ProductID::claudeCode, loginExpired(), ProviderErrorCode::authRequired),
          loginExpired())) {}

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
        throw ProviderError::parsingFailed(ProductID::claudeCode, error.problem());
    } catch (const ClaudeCodeOAuthUsageClientError& error) {
        if (error.kind() == ClaudeCodeOAuthUsageClientError::Case::rateLimited) {
            throw ClaudeCodeRateLimitedError::make(error.problem(), error.retryAfter());
        }
        throw ProviderError::transportFailed(ProductID::claudeCode, error.problem(), error.failureCode());
    } catch (const HttpTransportError& error) {
        const bool slow = error.kind() == HttpTransportError::Kind::timeout;
        throw ProviderError::transportFailed(ProductID::claudeCode, error.problem(),
                                             slow ? ProviderErrorCode::timeout : ProviderErrorCode::network);
    } catch (const std::exception& error) {
        throw ProviderError::transportFailed(ProductID::claudeCode, errorMessage(error));
    }
}

UsageSnapshot ClaudeCodeOAuthUsageProvider::snapshot(const Response& response, TimePoint now,
                                                     const std::optional<ClaudeCodeOAuthCredential>& credential) const {
    std::vector<QuotaWindow> windows;
    const auto plan = planWindows(response);
    for (const auto& w : plan) {
        std::optional<TimePoint> reset = w.resetsAt ? parseInternetDateTime(*w.resetsAt) : std::nullopt;
        windows.push_back(ClaudeCodePercentWindow::make(w.kind, w.title, w.percent, reset, w.key));
        windows.back().binding = w.binding;
    }
    const auto credits = usageCredits(response);
    if (credits && credits->enabled) {
        if (auto percent = spentPercent(*credits)) {
            windows.push_back(ClaudeCodePercentWindow::make(
                QuotaWindowKind::monthly, Message::of("Monthly extra usage"), *percent, std::nullopt));
        }
    }
    if (windows.empty()) {
        throw ProviderError::parsingFailed(ProductID::claudeCode,
                                           Message::of("Claude Code OAuth usage API returned no limit to show"));
    }

    // The 5-hour and weekly items follow the windows shown, whichever form of the answer gave them.
    // The group names ("OAuth usage", "Extra usage") are the endpoint's own terms, in English in
    // every language.
    const auto fiveHour = shownWindow(plan, fiveHourWindow());
    const auto sevenDay = shownWindow(plan, weeklyWindow());
    UsageDetailGroup usage{
        Message::verbatim("OAuth usage"),
        {{Message::of("5-hour limit"), utilizationText(utilization(fiveHour))},
         {Message::of("Weekly limit"), utilizationText(utilization(sevenDay))},
         {weeklyModelTitle("Sonnet"), utilizationText(utilization(response.sevenDaySonnet))},
         {weeklyModelTitle("Opus"), utilizationText(utilization(response.sevenDayOpus))},
         {Message::verbatim("OAuth Apps"), utilizationText(utilization(response.sevenDayOAuthApps))}}};
    if (auto reset = resetDate(fiveHour))
        usage.items.push_back({Message::of("5-hour reset"), ClaudeCodeDetailValue::dateTime(*reset)});
    if (auto reset = resetDate(sevenDay))
        usage.items.push_back({Message::of("Weekly reset"), ClaudeCodeDetailValue::dateTime(*reset)});

    UsageSnapshot s;
    s.product = product_;
    const bool localLogin = credential && credential->source == ClaudeCodeOAuthCredential::Source::localLogin;
    const auto knownPlan =
        localLogin ? ClaudeCodeCredentialsFile::planName(credential->subscriptionType) : std::nullopt;
    s.planName = Message::verbatim(knownPlan.value_or(vendor::claude::planName));
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    s.windows = std::move(windows);
    s.lastUpdated = now;
    s.source = SnapshotSource::claudeCodeOAuth;
    if (localLogin) {
        s.notes = {
            Message::of("From the Claude Code OAuth usage API, with this machine's Claude Code login (only read, "
                        "never refreshed or rewritten).")};
    } else {
        s.notes = {
            Message::of("From the Claude Code OAuth usage API. Paste Claude Code's access token in Settings, or set "
                        "the environment variable CLAUDE_CODE_OAUTH_TOKEN.")};
    }
    s.detailGroups.push_back(std::move(usage));
    if (credits) {
        UsageDetailGroup group{Message::verbatim("Extra usage"),
                               {{Message::of("Status"), credits->enabled ? Message::of("On") : Message::of("Off")}}};
        if (auto text = usageCreditsText(*credits)) group.items.push_back({Message::of("Usage credits"), *text});
        group.items.push_back({Message::of("Utilization"), utilizationText(credits->utilization)});
        group.items.push_back({Message::of("Why it is off"), credits->disabledReason
                                                                 ? Message::verbatim(*credits->disabledReason)
                                                                 : Message::of("None")});
        s.detailGroups.push_back(std::move(group));
    }
    return s;
}

}  // namespace tallywick
