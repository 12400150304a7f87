#include "providers/kimi/KimiUsageProvider.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "platform/CredentialStoring.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

// All count windows of this product count requests. A bucket states what is left, what is
// spent, or both; a missing one follows from the limit.
QuotaWindow windowFromBucket(const KimiCodingUsageBucket& bucket, QuotaWindowKind kind, Message title,
                             std::string key) {
    QuotaWindow window;
    window.kind = kind;
    window.title = std::move(title);
    window.key = std::move(key);
    window.unit = MetricUnit::requests;
    window.limit = bucket.limit.intValue;
    window.remaining = bucket.remaining.intValue;
    window.used = bucket.used.intValue;
    if (window.limit && window.remaining && !window.used) {
        window.used = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*window.limit, *window.remaining));
    }
    if (window.limit && window.used && !window.remaining) {
        window.remaining = std::max<std::int64_t>(0, tokenplan::saturatingSubtract(*window.limit, *window.used));
    }
    if (bucket.resetTime && !bucket.resetTime->empty()) window.resetDate = parseInternetDateTime(*bucket.resetTime);
    return window;
}

bool hasAmounts(const KimiCodingUsageBucket& bucket) {
    return bucket.limit.intValue || bucket.remaining.intValue || bucket.used.intValue;
}

// The length a limit entry states, in minutes; none for an unknown unit, a length that is not
// positive, or one that does not fit.
std::optional<std::int64_t> lengthMinutes(const std::optional<KimiCodingLimitWindow>& window) {
    if (!window || !window->duration || *window->duration <= 0 || !window->timeUnit) return std::nullopt;
    const std::int64_t duration = *window->duration;
    const std::string& unit = *window->timeUnit;
    std::int64_t factor = 0;
    if (unit == "TIME_UNIT_MINUTE")
        factor = 1;
    else if (unit == "TIME_UNIT_HOUR")
        factor = 60;
    else if (unit == "TIME_UNIT_DAY")
        factor = 1440;
    else if (unit == "TIME_UNIT_SECOND" && duration % 60 == 0)
        return duration / 60;
    std::int64_t minutes = 0;
    if (factor == 0 || __builtin_mul_overflow(duration, factor, &minutes)) return std::nullopt;
    return minutes;
}

// Window keys. Kimi can show several windows of one kind (limit entries of other lengths, the
// month's total and Code limits), so each window carries the key of its period, which
// keepKeysOfSharedKinds keeps only where a kind repeats: a stated length as "5h", "7d" or
// "90m"; "total" and "code" for the two months; "limit-<n>" for the n-th limit entry of unknown
// length; an unknown name of the "usages" map in its slug form.
std::string lengthKey(std::int64_t minutes) {
    if (minutes % 1440 == 0) return std::to_string(minutes / 1440) + "d";
    if (minutes % 60 == 0) return std::to_string(minutes / 60) + "h";
    return std::to_string(minutes) + "m";
}

// What a key of the "usages" map names. Keys are compared without case and underscores, so
// "limit_5h" and "limit5h" are one period.
struct RatioPeriod {
    int rank;  // the order among ratio windows: 5 hours, week, month, then the rest
    QuotaWindowKind kind;
    Message title;
    std::optional<std::int64_t> lengthMinutes;
    std::string key;
};

RatioPeriod ratioPeriod(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c != '_') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (key == "limit5h") return {0, QuotaWindowKind::rolling5Hours, Message::of("5-hour rate limit"), 300, "5h"};
    if (key == "limit7d" || key == "limitweek" || key == "limitweekly") {
        return {1, QuotaWindowKind::weekly, Message::of("Weekly limit"), 10080, "7d"};
    }
    if (key == "limitmonth" || key == "limitmonthtotal")
        return {2, QuotaWindowKind::monthly, Message::of("Monthly total limit"), {}, "total"};
    if (key == "limitmonthcode") return {3, QuotaWindowKind::monthly, Message::of("Monthly Code limit"), {}, "code"};
    // "limit<N>h" and "limit<N>d": another stated length.
    if (key.size() > 6 && key.rfind("limit", 0) == 0 && (key.back() == 'h' || key.back() == 'd')) {
        const std::string digits = key.substr(5, key.size() - 6);
        std::int64_t count = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (error == std::errc() && end == digits.data() + digits.size() && count > 0 && count <= 100'000) {
            const bool hours = key.back() == 'h';
            const std::int64_t minutes = count * (hours ? 60 : 1440);
            return {4, QuotaWindowKind::custom,
                    hours ? Message::of("{hours}-hour limit", {{"hours", MessageValue::integer(count)}})
                          : Message::of("{days}-day limit", {{"days", MessageValue::integer(count)}}),
                    minutes, lengthKey(minutes)};
        }
    }
    return {5, QuotaWindowKind::custom, Message::verbatim(name), {}, tokenplan::keySlug(name)};
}

// Two windows cover the same period when they are of one fixed-length kind, or state the
// same length.
bool samePeriod(const QuotaWindow& a, const QuotaWindow& b) {
    if (a.kind == b.kind && (a.kind == QuotaWindowKind::rolling5Hours || a.kind == QuotaWindowKind::weekly)) {
        return true;
    }
    if (a.kind == b.kind && a.kind == QuotaWindowKind::monthly && a.key == b.key) return true;
    return a.lengthMinutes && a.lengthMinutes == b.lengthMinutes;
}

// A share used as a percent window: limit 100, whole percents.
QuotaWindow windowFromRatio(const KimiCodingUsageRatio& ratio, const RatioPeriod& period) {
    QuotaWindow window;
    window.kind = period.kind;
    window.title = period.title;
    window.key = period.key;
    window.unit = MetricUnit::percent;
    window.limit = 100;
    window.used = std::llround(*ratio.usedRatio * 100.0);
    window.remaining = 100 - *window.used;
    window.lengthMinutes = period.lengthMinutes;
    if (ratio.resetTime && !ratio.resetTime->empty()) window.resetDate = parseInternetDateTime(*ratio.resetTime);
    return window;
}

// The ratio windows after the count windows, one per period: where a count window covers the
// period already, its exact counts stay and the ratio only lends a reset time it lacks.
void addRatioWindows(const std::vector<KimiCodingUsageRatio>& ratios, std::vector<QuotaWindow>& windows) {
    std::vector<std::pair<RatioPeriod, const KimiCodingUsageRatio*>> periods;
    for (const auto& ratio : ratios) {
        if (ratio.usedRatio) periods.emplace_back(ratioPeriod(ratio.name), &ratio);
    }
    std::stable_sort(periods.begin(), periods.end(),
                     [](const auto& a, const auto& b) { return a.first.rank < b.first.rank; });
    for (const auto& [period, ratio] : periods) {
        QuotaWindow candidate = windowFromRatio(*ratio, period);
        auto covering = std::find_if(windows.begin(), windows.end(),
                                     [&](const QuotaWindow& w) { return samePeriod(w, candidate); });
        if (covering == windows.end()) {
            windows.push_back(std::move(candidate));
        } else if (!covering->resetDate) {
            covering->resetDate = candidate.resetDate;
        }
    }
}

bool isCurrencyCode(const std::optional<std::string>& code) {
    return code && code->size() == 3 &&
           std::all_of(code->begin(), code->end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The wallet's currency: the one its amounts name, else the monthly limit's, else US dollars
// (the wallet is sold in them).
std::string walletCurrency(const KimiCodingBoosterWallet& wallet) {
    for (const auto* code :
         {&wallet.balanceCurrency, wallet.monthlyChargeLimit ? &wallet.monthlyChargeLimit->currency : nullptr,
          wallet.monthlyUsed ? &wallet.monthlyUsed->currency : nullptr}) {
        if (code && isCurrencyCode(*code)) return **code;
    }
    return "USD";
}

MessageValue money(std::int64_t cents, const std::string& currency) { return MessageValue::money(cents, currency, 2); }

bool monthlyLimitOn(const KimiCodingBoosterWallet& wallet) {
    return wallet.monthlyChargeLimitEnabled.value_or(wallet.monthlyChargeLimit.has_value());
}

// The month's charges against the limit, when both are amounts of one currency.
struct MonthlyCharges {
    std::int64_t used;
    std::int64_t limit;
    std::string currency;
};

std::optional<MonthlyCharges> monthlyCharges(const KimiCodingBoosterWallet& wallet) {
    if (wallet.isDisabled() || !monthlyLimitOn(wallet) || !wallet.monthlyChargeLimit) return std::nullopt;
    const auto& limit = *wallet.monthlyChargeLimit;
    if (!limit.cents || *limit.cents <= 0) return std::nullopt;
    const std::string currency = isCurrencyCode(limit.currency) ? *limit.currency : walletCurrency(wallet);
    std::int64_t used = 0;  // left out: nothing charged yet
    if (wallet.monthlyUsed) {
        if (!wallet.monthlyUsed->cents) return std::nullopt;
        if (isCurrencyCode(wallet.monthlyUsed->currency) && *wallet.monthlyUsed->currency != currency)
            return std::nullopt;
        used = std::max<std::int64_t>(0, *wallet.monthlyUsed->cents);
    }
    return MonthlyCharges{used, *limit.cents, currency};
}

// With a monthly charge limit, the share of it charged this month is a window of its own.
std::optional<QuotaWindow> walletWindow(const KimiCodingBoosterWallet& wallet) {
    const auto charges = monthlyCharges(wallet);
    if (!charges) return std::nullopt;
    const double share = static_cast<double>(charges->used) / static_cast<double>(charges->limit);
    QuotaWindow window;
    window.kind = QuotaWindowKind::monthly;
    window.title = Message::of("Monthly extra usage");
    window.key = "extra";
    window.unit = MetricUnit::percent;
    window.limit = 100;
    window.used = std::min<std::int64_t>(100, std::llround(share * 100.0));
    window.remaining = 100 - *window.used;
    return window;
}

// The wallet as detail rows: its balance, and the month's charges against the limit. No rows
// when nothing of it could be read.
UsageDetailGroup walletDetails(const KimiCodingBoosterWallet& wallet) {
    UsageDetailGroup group{Message::of("Extra usage"), {}};
    const auto left = KimiCodingBoosterWallet::cents(wallet.amountLeft);
    const auto size = KimiCodingBoosterWallet::cents(wallet.amount);
    if (wallet.isDisabled() || (!left && !size && !wallet.monthlyChargeLimit && !wallet.monthlyUsed)) {
        group.items.push_back({Message::of("Extra usage wallet"), Message::of("Off")});
        return group;
    }
    const std::string currency = walletCurrency(wallet);
    if (left && size) {
        group.items.push_back({Message::of("Extra usage wallet"),
                               Message::of("{left} left of {amount}",
                                           {{"left", money(*left, currency)}, {"amount", money(*size, currency)}})});
    } else if (left) {
        group.items.push_back(
            {Message::of("Extra usage wallet"), Message::of("{left} left", {{"left", money(*left, currency)}})});
    }
    if (const auto charges = monthlyCharges(wallet)) {
        group.items.push_back(
            {Message::of("Monthly charge limit"), Message::of("{used} of {limit} charged this month",
                                                              {{"used", money(charges->used, charges->currency)},
                                                               {"limit", money(charges->limit, charges->currency)}})});
    } else if (!monthlyLimitOn(wallet)) {
        group.items.push_back({Message::of("Monthly charge limit"), Message::of("Off")});
    }
    return group;
}

const char* consoleURL() { return vendor::kimi::consoleURL; }

}  // namespace

KimiUsageProvider::KimiUsageProvider(ProductDescriptor product,
                                     std::shared_ptr<KimiCodingAPIKeyProviding> apiKeyProvider,
                                     std::shared_ptr<HttpTransport> transport, std::shared_ptr<const AppClock> clock,
                                     KimiHostChoice host, std::optional<KimiCodeLoginLocation> login)
    : product_(std::move(product)),
      apiKeyProvider_(std::move(apiKeyProvider)),
      transport_(std::move(transport)),
      clock_(std::move(clock)),
      host_(std::move(host)),
      login_(std::move(login)) {}

Message KimiUsageProvider::expiredLoginReason() {
    return Message::of("the Kimi Code login refreshes when you next use kimi");
}

std::optional<KimiCodeLogin> KimiUsageProvider::readLogin() const {
    if (!login_) return std::nullopt;
    auto login = KimiCodeLoginFile::read(login_->file);
    if (login.state == KimiCodeLogin::State::absent) return std::nullopt;
    return login;
}

UsageSnapshot KimiUsageProvider::fetchUsage() {
    // A key, pasted or in the environment, wins; the Kimi Code login stands in when there is
    // none, also when the secret store cannot be asked (a machine without a keyring).
    std::optional<std::string> key;
    try {
        key = apiKeyProvider_->loadAPIKey();
    } catch (const std::exception&) {
        if (auto login = readLogin()) return fetchWithLogin(*login);
        throw;
    }
    const std::string trimmed = key ? trimmedCredential(*key) : std::string();
    if (!trimmed.empty()) return fetchWithKey(trimmed);
    if (auto login = readLogin()) return fetchWithLogin(*login);
    return unconfiguredSnapshot();
}

UsageSnapshot KimiUsageProvider::fetchUsageOrUnconfigured() {
    try {
        return fetchUsage();
    } catch (const ProviderError&) {
        throw;
    } catch (const JsonDecodingError&) {
        throw;
    } catch (const std::exception&) {
        // Only the secret store's failure gets here: every failure of the fetch itself is a
        // ProviderError.
        return unconfiguredSnapshot();
    }
}

void KimiUsageProvider::refuseUnusableHost(const KimiHostChoice& choice) const {
    // The credential is not sent anywhere the user did not choose.
    if (!choice.problem) return;
    throw ProviderError::transportFailed(
        product_.id,
        Message::of(
            "{source} is not valid; give {standard}, {international} (international accounts) or an https "
            "address such as {example}",
            {{"source", Message::of("environment variable {name}", {{"name", KimiHostSettings::environmentVariable}})},
             {"standard", KimiHostSettings::standardAPIHost},
             {"international", KimiHostSettings::internationalAPIHost},
             {"example", KimiHostSettings::baseURL(KimiHost::international)}}),
        ProviderErrorCode::notConfigured);
}

UsageSnapshot KimiUsageProvider::fetchWithKey(const std::string& key) {
    refuseUnusableHost(host_);
    KimiCredentialUsed credential;
    if (auto variable = apiKeyProvider_->environmentVariableHolding(key)) {
        credential.source = KimiCredentialUsed::Source::environment;
        credential.environmentVariable = *variable;
    }
    const KimiCodingUsageClient client(host_.effectiveBaseURL() + "/usages", transport_);
    return makeSnapshot(client.fetchUsages(key), credential, host_);
}

UsageSnapshot KimiUsageProvider::fetchWithLogin(const KimiCodeLogin& login) {
    const std::string shownPath = login_ ? login_->displayPath : login.file.string();
    if (login.state == KimiCodeLogin::State::unreadable) {
        throw ProviderError::described(product_.id,
                                       Message::of("The Kimi Code login {path} cannot be used: {reason}",
                                                   {{"path", shownPath}, {"reason", login.problem}}),
                                       ProviderErrorCode::unreadableAnswer);
    }
    // The Kimi Code program renews its token itself, under its own lock, and rotates the
    // refresh token when it does: an expired token waits for it, and is not sent.
    if (login.isExpired(clock_->now())) {
        throw ProviderError::described(product_.id, expiredLoginReason(), ProviderErrorCode::authRequired);
    }
    // The environment variable wins, as it does for the program; else the region the login
    // was made in, when the file tells; else the setting.
    KimiHostChoice asked = host_;
    if (!host_.byEnvironment && login.region) {
        asked = KimiHostChoice{*login.region, "", tr("Kimi Code login"), std::nullopt, false};
    }
    refuseUnusableHost(asked);
    KimiCredentialUsed credential{KimiCredentialUsed::Source::login, "", shownPath};
    const KimiCodingUsageClient client(asked.effectiveBaseURL() + "/usages", transport_);
    try {
        return makeSnapshot(client.fetchUsages(login.accessToken), credential, asked);
    } catch (const ProviderError& error) {
        if (error.code() != ProviderErrorCode::authRequired) throw;
        throw ProviderError::described(product_.id,
                                       Message::of("Kimi Code refused the login of the Kimi Code program; run kimi "
                                                   "and sign in again"),
                                       ProviderErrorCode::authRequired);
    }
}

namespace {

// Where the host choice comes from, as a message that reads in the viewer's language: the
// choice names its source in the language of the process that resolved it.
Message hostSource(const std::string& source) {
    if (source.empty() || source == trc("setting source", "default")) {
        return Message::inContext("setting source", "default");
    }
    if (source == tr("setting kimi-host")) return Message::of("setting kimi-host");
    if (source == tr("Kimi Code login")) return Message::of("Kimi Code login");
    const char* variable = KimiHostSettings::environmentVariable;
    if (source == formatText(tr("environment variable {name}"), {{"name", variable}})) {
        return Message::of("environment variable {name}", {{"name", variable}});
    }
    return Message::verbatim(source);
}

Message hostText(const KimiHostChoice& choice) {
    return Message::of("{host} ({source})", {{"host", choice.apiHost()}, {"source", hostSource(choice.source)}});
}

Message credentialText(const KimiCredentialUsed& credential) {
    switch (credential.source) {
        case KimiCredentialUsed::Source::pastedKey:
            return Message::of("Pasted key");
        case KimiCredentialUsed::Source::environment:
            return Message::of("environment variable {name}", {{"name", credential.environmentVariable}});
        case KimiCredentialUsed::Source::login:
            return Message::of("Kimi Code login ({path})", {{"path", credential.loginPath}});
    }
    return Message::of("Pasted key");
}

}  // namespace

UsageSnapshot KimiUsageProvider::makeSnapshot(const KimiCodingUsageReport& report, const KimiCredentialUsed& credential,
                                              const KimiHostChoice& asked) const {
    std::vector<QuotaWindow> windows;
    if (report.usage && hasAmounts(*report.usage)) {
        windows.push_back(
            windowFromBucket(*report.usage, QuotaWindowKind::weekly, Message::of("Weekly limit"), lengthKey(10080)));
    }
    if (report.limits) {
        for (std::size_t i = 0; i < report.limits->size(); ++i) {
            const auto& entry = (*report.limits)[i];
            if (!entry.detail || !hasAmounts(*entry.detail)) continue;
            const auto length = lengthMinutes(entry.window);
            // Skipped entries still count, so the number matches the entry's place.
            const auto number = static_cast<std::int64_t>(i + 1);
            std::string key = length ? lengthKey(*length) : "limit-" + std::to_string(number);
            QuotaWindow w = length == 300 ? windowFromBucket(*entry.detail, QuotaWindowKind::rolling5Hours,
                                                             Message::of("5-hour rate limit"), std::move(key))
                                          : windowFromBucket(*entry.detail, QuotaWindowKind::custom,
                                                             Message::of("Limit window {number}",
                                                                         {{"number", MessageValue::integer(number)}}),
                                                             std::move(key));
            w.lengthMinutes = length;
            windows.push_back(std::move(w));
        }
    }
    addRatioWindows(report.usages, windows);
    if (report.boosterWallet) {
        if (auto wallet = walletWindow(*report.boosterWallet)) windows.push_back(std::move(*wallet));
    }
    tokenplan::keepKeysOfSharedKinds(windows);

    std::optional<Message> levelName;
    if (report.user && report.user->membership) levelName = report.user->membership->displayPlanName();

    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = levelName.value_or(Message::verbatim("Kimi Code"));
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(
        credential.source == KimiCredentialUsed::Source::login ? AuthMethod::localCLI : AuthMethod::apiKey);
    snapshot.windows = std::move(windows);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {Message::of("From the Kimi Code Token Plan usage API; unrelated to the pay-as-you-go balance "
                                  "of the open platform."),
                      Message::of("The limits are a 7-day weekly window and a rolling 5-hour rate limit, shared by "
                                  "every device and API key.")};
    snapshot.detailGroups = {{Message::of("Where to look"),
                              {{Message::of("Official endpoint"), Message::verbatim("GET /coding/v1/usages")},
                               {Message::of("Credential source"), credentialText(credential)},
                               {Message::of("API host"), hostText(asked)},
                               {Message::of("Console"), Message::verbatim(consoleURL())}}}};
    if (report.boosterWallet) {
        if (auto wallet = walletDetails(*report.boosterWallet); !wallet.items.empty()) {
            snapshot.detailGroups.push_back(std::move(wallet));
        }
    }
    return snapshot;
}

UsageSnapshot KimiUsageProvider::unconfiguredSnapshot() const {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = Message::verbatim("Kimi Code");
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsAPIKey();
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::apiKey;
    snapshot.notes = {Message::of("Create an API key in the Kimi Code console and set the environment variable "
                                  "KIMI_CODING_API_KEY."),
                      Message::of("This is the Kimi Code Token Plan quota, not the pay-as-you-go balance of the Kimi "
                                  "open platform.")};
    std::vector<UsageDetailItem> items{
        {Message::of("Official endpoint"), Message::verbatim("GET " + host_.effectiveBaseURL() + "/usages")},
        {Message::of("Credential source"), Message::verbatim("KIMI_CODING_API_KEY")},
        {Message::of("Console"), Message::verbatim(consoleURL())}};
    if (login_) {
        // Signing in with the Kimi Code program is the other way in: where its login is read.
        items.push_back({Message::of("Kimi Code login"), Message::verbatim(login_->displayPath)});
    }
    snapshot.detailGroups = {{Message::of("Where to look"), std::move(items)}};
    return snapshot;
}

}  // namespace tallywick
