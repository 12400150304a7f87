#include "providers/codex/CodexUsageProvider.h"

#include <exception>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "presentation/UsageFormatters.h"
#include "providers/codex/CodexQuotaWindow.h"
#include "providers/codex/CodexRolloutParser.h"

namespace tallywick {

namespace {

using Shape = CodexQuotaWindow::Shape;

// A reset time beyond the clock's range reads as unknown.
std::string resetText(double resetsAt) {
    auto date = CodexQuotaWindow::resetDate(resetsAt);
    return date ? UsageFormatters::lastUpdated(*date) : UsageFormatters::unknownText();
}

std::string planName(const std::optional<std::string>& planType) {
    return planType && !planType->empty() ? "ChatGPT Codex · " + *planType : "ChatGPT Codex";
}

// Another bucket's window: its name, then the window's own title ("GPT-5 Mini · 5-hour limit").
Shape named(Shape shape, const std::string& name) {
    shape.title = name + " · " + shape.title;
    return shape;
}

// The plan's windows of a rollout record, with the reset detail items beside them.
struct RolloutWindow {
    QuotaWindow window;
    std::optional<double> resetsAt;
};

std::vector<RolloutWindow> rolloutWindows(const CodexRateLimitSnapshot& limits, const std::string& name = {}) {
    std::vector<RolloutWindow> windows;
    const std::pair<const std::optional<CodexRateLimitWindow>*, Shape> sources[] = {
        {&limits.primary, CodexQuotaWindow::fiveHours()}, {&limits.secondary, CodexQuotaWindow::weekly()}};
    for (const auto& [window, fallback] : sources) {
        if (!*window || CodexQuotaWindow::isDisabled((*window)->windowMinutes)) continue;
        Shape shape = CodexQuotaWindow::shape((*window)->windowMinutes, fallback);
        if (!name.empty()) shape = named(std::move(shape), name);
        windows.push_back(
            {CodexQuotaWindow::make(shape, (*window)->usedPercent, (*window)->windowMinutes, (*window)->resetsAt),
             (*window)->resetsAt});
    }
    return windows;
}

std::string bucketName(const CodexRateLimitSnapshot& bucket) {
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
                                       const std::string& name = {}) {
    std::vector<RolloutWindow> windows;
    if (!limit) return windows;
    const std::pair<const std::optional<CodexLiveUsageResponse::Window>*, Shape> sources[] = {
        {&limit->primary, CodexQuotaWindow::fiveHours()}, {&limit->secondary, CodexQuotaWindow::weekly()}};
    for (const auto& [window, fallback] : sources) {
        if (!*window) continue;
        const auto minutes = lengthMinutes(**window);
        if (CodexQuotaWindow::isDisabled(minutes)) continue;
        Shape shape = CodexQuotaWindow::shape(minutes, fallback);
        if (!name.empty()) shape = named(std::move(shape), name);
        const auto resetsAt = liveResetsAt(**window, now);
        windows.push_back({CodexQuotaWindow::make(shape, (*window)->usedPercent, minutes, resetsAt), resetsAt});
    }
    return windows;
}

std::string yesNo(bool value) { return value ? tr("Yes") : tr("No"); }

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
                formatText(tr("reading Codex's login file auth.json failed: {problem}"), {{"problem", login.problem}}));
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
        formatText(tr("The live query did not succeed: {reason}"), {{"reason", liveFailure->message()}}));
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
                ProductID::codex, formatText(tr("Codex's ChatGPT login expired (HTTP {status}): run codex in a "
                                                "terminal to log in again"),
                                             {{"status", std::to_string(error.statusCode())}}));
        }
        throw ProviderError::transportFailed(ProductID::codex, error.description());
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(ProductID::codex,
                                           formatText(tr("the ChatGPT usage API's answer could not be read: {reason}"),
                                                      {{"reason", error.description()}}));
    } catch (const std::exception& error) {
        throw ProviderError::transportFailed(ProductID::codex, describeError(error));
    }
}

UsageSnapshot CodexUsageProvider::makeSnapshot(const ProductDescriptor& product, const CodexRateLimitReading& reading) {
    const auto& limits = reading.snapshot;
    const auto plan = rolloutWindows(limits);
    if (plan.empty()) throw ProviderError::parsingFailed(ProductID::codex, tr("rate_limits has no limit to show"));

    const std::string captured = UsageFormatters::lastUpdated(reading.capturedAt);

    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = planName(limits.planType);
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::localCLI);
    for (const auto& window : plan) snapshot.windows.push_back(window.window);
    for (const auto& bucket : reading.otherBuckets) {
        for (auto& window : rolloutWindows(bucket, bucketName(bucket))) snapshot.windows.push_back(window.window);
    }
    snapshot.lastUpdated = reading.capturedAt;
    snapshot.source = SnapshotSource::localCLI;
    snapshot.notes = {
        formatText(tr("From this machine's Codex rollout snapshot, captured {time}."), {{"time", captured}}),
        tr("It only changes while you run Codex CLI on this machine; after a long pause it grows old, "
           "so go by the capture time.")};

    UsageDetailGroup details{tr("Local limit snapshot"), {}};
    // An empty plan code is still a plan code here; only its absence reads as unknown.
    details.items.push_back({tr("Plan"), limits.planType ? *limits.planType : tr("Unknown")});
    details.items.push_back({tr("Captured"), captured});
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
    int unnamed = 0;
    for (const auto& additional : response.additionalRateLimits) {
        std::string name = additional.limitName.value_or("");
        if (name.empty()) name = additional.meteredFeature.value_or("");
        if (name.empty()) name = formatText(tr("Extra limit {number}"), {{"number", std::to_string(++unnamed)}});
        for (auto& window : liveWindows(additional.rateLimit, now, name)) windows.push_back(window.window);
    }
    if (windows.empty()) {
        throw ProviderError::parsingFailed(ProductID::codex, tr("the ChatGPT usage API returned no limit to show"));
    }

    const std::string asked = UsageFormatters::lastUpdated(now);
    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = planName(response.planType);
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::localCLI);
    snapshot.windows = std::move(windows);
    snapshot.lastUpdated = now;
    snapshot.source = SnapshotSource::officialAPI;
    snapshot.notes = {formatText(tr("From Codex's ChatGPT login, asked live {time}."), {{"time", asked}}),
                      tr("Asked live only when this machine's rollouts hold no usable limit record; Codex's login "
                         "file is only read, never changed or refreshed.")};

    UsageDetailGroup details{tr("Live limits"), {}};
    details.items.push_back({tr("Plan"), response.planType ? *response.planType : tr("Unknown")});
    details.items.push_back({tr("Asked"), asked});
    for (const auto& window : plan) {
        if (window.resetsAt) {
            details.items.push_back({CodexQuotaWindow::resetItemTitle(window.window), resetText(*window.resetsAt)});
        }
    }
    if (response.rateLimit && response.rateLimit->limitReached) {
        details.items.push_back({tr("Limit reached"), yesNo(*response.rateLimit->limitReached)});
    }
    // Resets the user has banked and can spend to start the windows afresh.
    if (response.resetCredits && *response.resetCredits >= 0) {
        details.items.push_back({tr("Resets available"), std::to_string(*response.resetCredits)});
    }
    snapshot.detailGroups = {std::move(details)};
    if (const auto& credits = response.credits) {
        UsageDetailGroup group{"Credits", {}};
        if (credits->hasCredits) group.items.push_back({tr("Has credits"), yesNo(*credits->hasCredits)});
        if (credits->unlimited) group.items.push_back({tr("Unlimited"), yesNo(*credits->unlimited)});
        group.items.push_back({tr("Balance"), credits->balance.value_or(tr("None"))});
        snapshot.detailGroups.push_back(std::move(group));
    }
    return snapshot;
}

}  // namespace tallywick
