#include "providers/codex/CodexUsageProvider.h"

#include <cctype>
#include <exception>
#include <string_view>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "platform/Cancellation.h"
#include "platform/HttpTransport.h"
#include "providers/codex/CodexQuotaWindow.h"
#include "providers/codex/CodexRolloutParser.h"

namespace tallywick {

namespace {

using Shape = CodexQuotaWindow::Shape;

// A detail value that is one fact alone (a moment, a number), drawn where it is shown. Its
// pattern has nothing to translate, so it is deliberately kept out of the catalogue.
constexpr const char* valueAlone = "{value}";
Message shownValue(MessageValue value) { return Message::of(valueAlone, {{"value", std::move(value)}}); }

// A reset time beyond the clock's range reads as unknown.
Message resetText(double resetsAt) {
    auto date = CodexQuotaWindow::resetDate(resetsAt);
    return date ? shownValue(MessageValue::dateTime(*date)) : Message::of("Unknown");
}

// The product's name and the vendor's plan code, as the vendor writes them.
Message planName(const std::optional<std::string>& planType) {
    return Message::verbatim(planType && !planType->empty() ? "ChatGPT Codex · " + *planType : "ChatGPT Codex");
}

// The plan code as a detail value: the vendor's own word, or unknown when the record has none.
Message planCode(const std::optional<std::string>& planType) {
    return planType ? Message::verbatim(*planType) : Message::of("Unknown");
}

// Window keys: the plan's own windows (5-hour, weekly, or a window of another length) have
// none. Every window of another bucket (one model's own limits, say) is keyed by the bucket:
// its name in lower case, each run of other characters one hyphen ("GPT-5 Mini" → "gpt-5-mini"),
// or "extra-<n>" for the n-th bucket that names itself nowhere. Names come from the vendor and
// are the same in every language, so the keys are too.
std::string bucketKey(std::string_view name) {
    std::string key;
    bool gap = false;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c >= 0x80) {
            if (gap && !key.empty()) key += '-';
            key += static_cast<char>(std::tolower(c));
            gap = false;
        } else {
            gap = true;
        }
    }
    return key;
}

// Another bucket: its name and the key its windows carry.
struct Bucket {
    Message name;
    std::string key;
};

// The bucket of that name; `unnamed` counts the buckets before it that name themselves nowhere
// (or only in characters no key is made of).
Bucket bucketNamed(const std::string& name, std::int64_t& unnamed) {
    Bucket bucket{Message::verbatim(name), bucketKey(name)};
    if (bucket.key.empty()) {
        ++unnamed;
        if (name.empty())
            bucket.name = Message::of("Extra limit {number}", {{"number", MessageValue::integer(unnamed)}});
        bucket.key = "extra-" + std::to_string(unnamed);
    }
    return bucket;
}

// Another bucket's window: its name, then the window's own title ("GPT-5 Mini · 5-hour limit").
Shape named(Shape shape, const Bucket& bucket) {
    shape.title = Message::of("{bucket} · {window}", {{"bucket", bucket.name}, {"window", shape.title}});
    return shape;
}

// The plan's windows of a rollout record, with the reset detail items beside them.
struct RolloutWindow {
    QuotaWindow window;
    std::optional<double> resetsAt;
};

std::vector<RolloutWindow> rolloutWindows(const CodexRateLimitSnapshot& limits,
                                          const std::optional<Bucket>& bucket = std::nullopt) {
    std::vector<RolloutWindow> windows;
    const std::pair<const std::optional<CodexRateLimitWindow>*, Shape> sources[] = {
        {&limits.primary, CodexQuotaWindow::fiveHours()}, {&limits.secondary, CodexQuotaWindow::weekly()}};
    for (const auto& [window, fallback] : sources) {
        if (!*window || CodexQuotaWindow::isDisabled((*window)->windowMinutes)) continue;
        Shape shape = CodexQuotaWindow::shape((*window)->windowMinutes, fallback);
        if (bucket) shape = named(std::move(shape), *bucket);
        QuotaWindow made =
            CodexQuotaWindow::make(shape, (*window)->usedPercent, (*window)->windowMinutes, (*window)->resetsAt);
        if (bucket) made.key = bucket->key;
        windows.push_back({std::move(made), (*window)->resetsAt});
    }
    return windows;
}

// A rollout bucket's name: "limit_name", else its "limit_id" (which every other bucket has).
std::string rolloutBucketName(const CodexRateLimitSnapshot& bucket) {
    if (bucket.limitName && !bucket.limitName->empty()) return *bucket.limitName;
    return bucket.limitID.value_or("");
}

bool isWindow(const std::optional<CodexRateLimitWindow>& window) {
    return window && !CodexQuotaWindow::isDisabled(window->windowMinutes);
}

bool hasWindows(const CodexRateLimitReading& reading) {
    return isWindow(reading.snapshot.primary) || isWindow(reading.snapshot.secondary);
}

// Every window of the plan has a reset time and it has passed: the figures describe windows
// that are over, and the next Codex run will record fresh ones.
bool everyWindowHasReset(const CodexRateLimitReading& reading, TimePoint now) {
    bool any = false;
    for (const auto* window : {&reading.snapshot.primary, &reading.snapshot.secondary}) {
        if (!isWindow(*window)) continue;
        any = true;
        auto reset = (*window)->resetsAt ? CodexQuotaWindow::resetDate(*(*window)->resetsAt) : std::nullopt;
        if (!reset || *reset > now) return false;
    }
    return any;
}

// The live answer's length in minutes: its seconds divided by 60, rounded up; zero for a
// window that is switched off.
std::optional<std::int64_t> lengthMinutes(const CodexLiveUsageResponse::Window& window) {
    if (!window.limitWindowSeconds) return std::nullopt;
    if (*window.limitWindowSeconds <= 0) return 0;
    return (*window.limitWindowSeconds - 1) / 60 + 1;
}

std::optional<double> liveResetsAt(const CodexLiveUsageResponse::Window& window, TimePoint now) {
    if (window.resetAt) return window.resetAt;
    if (window.resetAfterSeconds) return unixSeconds(now) + *window.resetAfterSeconds;
    return std::nullopt;
}

std::vector<RolloutWindow> liveWindows(const std::optional<CodexLiveUsageResponse::RateLimit>& limit, TimePoint now,
                                       const std::optional<Bucket>& bucket = std::nullopt) {
    std::vector<RolloutWindow> windows;
    if (!limit) return windows;
    const std::pair<const std::optional<CodexLiveUsageResponse::Window>*, Shape> sources[] = {
        {&limit->primary, CodexQuotaWindow::fiveHours()}, {&limit->secondary, CodexQuotaWindow::weekly()}};
    for (const auto& [window, fallback] : sources) {
        if (!*window) continue;
        const auto minutes = lengthMinutes(**window);
        if (CodexQuotaWindow::isDisabled(minutes)) continue;
        Shape shape = CodexQuotaWindow::shape(minutes, fallback);
        if (bucket) shape = named(std::move(shape), *bucket);
        const auto resetsAt = liveResetsAt(**window, now);
        QuotaWindow made = CodexQuotaWindow::make(shape, (*window)->usedPercent, minutes, resetsAt);
        if (bucket) made.key = bucket->key;
        windows.push_back({std::move(made), resetsAt});
    }
    return windows;
}

Message yesNo(bool value) { return value ? Message::of("Yes") : Message::of("No"); }

}  // namespace

CodexUsageProvider::CodexUsageProvider(ProductDescriptor product, std::shared_ptr<CodexRateLimitSource> source)
    : product_(std::move(product)), source_(std::move(source)) {}

CodexUsageProvider::CodexUsageProvider(ProductDescriptor product, std::shared_ptr<CodexRateLimitSource> source,
                                       LiveFallback live)
    : product_(std::move(product)), source_(std::move(source)), live_(std::move(live)) {}

UsageSnapshot CodexUsageProvider::fetchUsage() {
    if (!live_) return makeSnapshot(product_, source_->loadLatestReading());

    // Why the rollouts give nothing to show, when they do not.
    std::optional<CodexRateLimitReading> reading;
    std::exception_ptr rolloutFailure;
    try {
        reading = source_->loadLatestReading();
    } catch (const CodexRateLimitsMissingError&) {
        rolloutFailure = std::current_exception();
    } catch (const ProviderError& error) {
        if (error.kind() != ProviderError::Case::authenticationRequired) throw;
        rolloutFailure = std::current_exception();
    }
    if (reading && hasWindows(*reading) && !everyWindowHasReset(*reading, live_->clock->now())) {
        return makeSnapshot(product_, *reading);
    }
    // What the rollouts alone would show: their (old) reading, or their failure.
    auto rolloutOutcome = [&] {
        if (reading) return makeSnapshot(product_, *reading);
        std::rethrow_exception(rolloutFailure);
    };

    const CodexLogin login = CodexAuthFile::read(live_->authFile);
    std::optional<ProviderError> liveFailure;
    switch (login.kind) {
        case CodexLogin::Kind::none:
        case CodexLogin::Kind::apiKey:  // no plan limits to ask for
            return rolloutOutcome();
        case CodexLogin::Kind::unreadable:
            liveFailure = ProviderError::transportFailed(
                ProductID::codex,
                Message::of("reading Codex's login file auth.json failed: {problem}", {{"problem", login.problem}}),
                ProviderErrorCode::unreadableAnswer);
            break;
        case CodexLogin::Kind::chatGPT:
            try {
                return fetchLive(*login.tokens);
            } catch (const CancelledError&) {
                throw;
            } catch (const ProviderError& error) {
                liveFailure = error;
            }
            break;
    }
    // The live request failed: an old reading is still worth showing, with the reason.
    if (!reading || !hasWindows(*reading)) throw *liveFailure;
    UsageSnapshot snapshot = makeSnapshot(product_, *reading);
    snapshot.notes.push_back(
        Message::of("The live query did not succeed: {reason}", {{"reason", liveFailure->detail()}}));
    return snapshot;
}

UsageSnapshot CodexUsageProvider::fetchLive(const CodexChatGPTTokens& tokens) const {
    try {
        const auto response = live_->client->fetchUsage(tokens);
        return makeLiveSnapshot(product_, response, live_->clock->now());
    } catch (const ProviderError&) {
        throw;
    } catch (const CancelledError&) {
        throw;
    } catch (const CodexLiveUsageClientError& error) {
        if (error.loginExpired()) {
            throw ProviderError::transportFailed(
                ProductID::codex,
                Message::of("Codex's ChatGPT login expired (HTTP {status}): run codex in a terminal to log in again",
                            {{"status", MessageValue::integer(error.statusCode())}}),
                error.code());
        }
        throw ProviderError::transportFailed(ProductID::codex, error.problem(), error.code());
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(
            ProductID::codex,
            Message::of("the ChatGPT usage API's answer could not be read: {reason}", {{"reason", error.problem()}}));
    } catch (const HttpTransportError& error) {
        // A cancelled request is no failure of the vendor's: it ends the fetch as cancelled.
        if (error.kind() == HttpTransportError::Kind::cancelled) throw;
        throw ProviderError::transportFailed(ProductID::codex, error.problem(),
                                             error.kind() == HttpTransportError::Kind::timeout
                                                 ? ProviderErrorCode::timeout
                                                 : ProviderErrorCode::network);
    } catch (const std::exception& error) {
        throw ProviderError::transportFailed(ProductID::codex, errorMessage(error), ProviderErrorCode::vendorError);
    }
}

UsageSnapshot CodexUsageProvider::makeSnapshot(const ProductDescriptor& product, const CodexRateLimitReading& reading) {
    const auto& limits = reading.snapshot;
    const auto plan = rolloutWindows(limits);
    if (plan.empty())
        throw ProviderError::parsingFailed(ProductID::codex, Message::of("rate_limits has no limit to show"));

    const MessageValue captured = MessageValue::dateTime(reading.capturedAt);

    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = planName(limits.planType);
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::localCLI);
    for (const auto& window : plan) snapshot.windows.push_back(window.window);
    std::int64_t unnamed = 0;
    for (const auto& bucket : reading.otherBuckets) {
        const Bucket other = bucketNamed(rolloutBucketName(bucket), unnamed);
        for (auto& window : rolloutWindows(bucket, other)) snapshot.windows.push_back(window.window);
    }
    snapshot.lastUpdated = reading.capturedAt;
    snapshot.source = SnapshotSource::localCLI;
    snapshot.notes = {
        Message::of("From this machine's Codex rollout snapshot, captured {time}.", {{"time", captured}}),
        Message::of("It only changes while you run Codex CLI on this machine; after a long pause it grows old, "
                    "so go by the capture time.")};

    UsageDetailGroup details{Message::of("Local limit snapshot"), {}};
    // An empty plan code is still a plan code here; only its absence reads as unknown.
    details.items.push_back({Message::of("Plan"), planCode(limits.planType)});
    details.items.push_back({Message::of("Captured"), shownValue(captured)});
    for (const auto& window : plan) {
        if (window.resetsAt) {
            details.items.push_back({CodexQuotaWindow::resetItemTitle(window.window), resetText(*window.resetsAt)});
        }
    }
    snapshot.detailGroups = {std::move(details)};
    return snapshot;
}

UsageSnapshot CodexUsageProvider::makeLiveSnapshot(const ProductDescriptor& product,
                                                   const CodexLiveUsageResponse& response, TimePoint now) {
    const auto plan = liveWindows(response.rateLimit, now);
    std::vector<QuotaWindow> windows;
    for (const auto& window : plan) windows.push_back(window.window);
    std::int64_t unnamed = 0;
    for (const auto& additional : response.additionalRateLimits) {
        std::string name = additional.limitName.value_or("");
        if (name.empty()) name = additional.meteredFeature.value_or("");
        const Bucket bucket = bucketNamed(name, unnamed);
        for (auto& window : liveWindows(additional.rateLimit, now, bucket)) windows.push_back(window.window);
    }
    if (windows.empty()) {
        throw ProviderError::parsingFailed(ProductID::codex,
                                           Message::of("the ChatGPT usage API returned no limit to show"));
    }

    const MessageValue asked = MessageValue::dateTime(now);
    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = planName(response.planType);
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::localCLI);
    snapshot.windows = std::move(windows);
    snapshot.lastUpdated = now;
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {Message::of("From Codex's ChatGPT login, asked live {time}.", {{"time", asked}}),
                      Message::of("Asked live only when this machine's rollouts hold no usable limit record; Codex's "
                                  "login file is only read, never changed or refreshed.")};

    UsageDetailGroup details{Message::of("Live limits"), {}};
    details.items.push_back({Message::of("Plan"), planCode(response.planType)});
    details.items.push_back({Message::of("Asked"), shownValue(asked)});
    for (const auto& window : plan) {
        if (window.resetsAt) {
            details.items.push_back({CodexQuotaWindow::resetItemTitle(window.window), resetText(*window.resetsAt)});
        }
    }
    if (response.rateLimit && response.rateLimit->limitReached) {
        details.items.push_back({Message::of("Limit reached"), yesNo(*response.rateLimit->limitReached)});
    }
    // Resets the user has banked and can spend to start the windows afresh.
    if (response.resetCredits && *response.resetCredits >= 0) {
        details.items.push_back(
            {Message::of("Resets available"), shownValue(MessageValue::integer(*response.resetCredits))});
    }
    snapshot.detailGroups = {std::move(details)};
    if (const auto& credits = response.credits) {
        // "Credits" is the vendor's own word for them, the same in every language.
        UsageDetailGroup group{Message::verbatim("Credits"), {}};
        if (credits->hasCredits) group.items.push_back({Message::of("Has credits"), yesNo(*credits->hasCredits)});
        if (credits->unlimited) group.items.push_back({Message::of("Unlimited"), yesNo(*credits->unlimited)});
        // The balance as the vendor wrote it (a decimal text, in no stated currency).
        group.items.push_back(
            {Message::of("Balance"), credits->balance ? Message::verbatim(*credits->balance) : Message::of("None")});
        snapshot.detailGroups.push_back(std::move(group));
    }
    return snapshot;
}

}  // namespace tallywick
