#include "providers/codex/CodexUsageProvider.h"

#include <algorithm>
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

// A window made, with its reset for the detail item beside it.
struct MadeWindow {
    QuotaWindow window;
    std::optional<double> resetsAt;
};

// One percent window as the rollouts and the live answer both give it.
struct SentWindow {
    double usedPercent = 0;
    std::optional<std::int64_t> lengthMinutes;  // zero or less: switched off
    bool lengthUnknown = false;
    std::optional<double> resetsAt;
};

// A bucket's two windows (the plan's when there is no bucket). A window of known length is
// shaped by it, one sent without any length (an older record) by its place, and one whose length
// is unknown by neither: it is keyed by its place ("primary", "gpt-5-mini-secondary"), so that
// its identifier stays put whatever its length turns out to be.
std::vector<MadeWindow> bucketWindows(const std::optional<SentWindow>& primary,
                                      const std::optional<SentWindow>& secondary,
                                      const std::optional<Bucket>& bucket = std::nullopt) {
    std::vector<MadeWindow> windows;
    const bool bothUnknown = primary && secondary && primary->lengthUnknown && secondary->lengthUnknown;
    struct Place {
        const std::optional<SentWindow>* window;
        Shape fallback;
        const char* name;
        std::int64_t number;
    };
    const Place places[] = {{&primary, CodexQuotaWindow::fiveHours(), "primary", 1},
                            {&secondary, CodexQuotaWindow::weekly(), "secondary", 2}};
    for (const auto& place : places) {
        const auto& window = *place.window;
        if (!window || CodexQuotaWindow::isDisabled(window->lengthMinutes)) continue;
        Shape shape = window->lengthUnknown
                          ? CodexQuotaWindow::unknownLength(bothUnknown ? std::optional(place.number) : std::nullopt)
                          : CodexQuotaWindow::shape(window->lengthMinutes, place.fallback);
        if (bucket) shape = named(std::move(shape), *bucket);
        QuotaWindow made = CodexQuotaWindow::make(shape, window->usedPercent, window->lengthMinutes, window->resetsAt);
        if (bucket) made.key = bucket->key;
        if (window->lengthUnknown) made.key = made.key.empty() ? place.name : made.key + "-" + place.name;
        windows.push_back({std::move(made), window->resetsAt});
    }
    return windows;
}

std::optional<SentWindow> sent(const std::optional<CodexRateLimitWindow>& window) {
    if (!window) return std::nullopt;
    return SentWindow{window->usedPercent, window->windowMinutes, window->lengthUnknown, window->resetsAt};
}

std::vector<MadeWindow> rolloutWindows(const CodexRateLimitSnapshot& limits,
                                       const std::optional<Bucket>& bucket = std::nullopt) {
    return bucketWindows(sent(limits.primary), sent(limits.secondary), bucket);
}

// The user's own spend limit, a window of the plan; `now` resolves a reset sent as seconds to go.
std::optional<MadeWindow> spendWindow(const std::optional<CodexSpendControl>& control,
                                      std::optional<TimePoint> now = std::nullopt) {
    if (!control || !control->individualLimit) return std::nullopt;
    const auto& limit = *control->individualLimit;
    auto resetsAt = limit.resetsAt;
    if (!resetsAt && limit.resetAfterSeconds && now) resetsAt = unixSeconds(*now) + *limit.resetAfterSeconds;
    auto window = CodexQuotaWindow::spendLimit(limit, resetsAt);
    if (!window) return std::nullopt;
    return MadeWindow{std::move(*window), resetsAt};
}

// A rollout bucket's name: "limit_name", else its "limit_id" (which every other bucket has).
std::string rolloutBucketName(const CodexRateLimitSnapshot& bucket) {
    if (bucket.limitName && !bucket.limitName->empty()) return *bucket.limitName;
    return bucket.limitID.value_or("");
}

// The windows of a rollout reading: the plan's (its two windows and its spend limit), then every
// other bucket's.
struct RolloutView {
    std::vector<MadeWindow> plan;
    std::vector<QuotaWindow> others;

    bool empty() const { return plan.empty() && others.empty(); }
};

RolloutView rolloutView(const CodexRateLimitReading& reading) {
    RolloutView view;
    view.plan = rolloutWindows(reading.snapshot);
    if (auto spend = spendWindow(reading.snapshot.spendControl)) view.plan.push_back(std::move(*spend));
    std::int64_t unnamed = 0;
    for (const auto& bucket : reading.otherBuckets) {
        const Bucket other = bucketNamed(rolloutBucketName(bucket), unnamed);
        for (auto& window : rolloutWindows(bucket, other)) view.others.push_back(std::move(window.window));
    }
    return view;
}

// Every window that decides has a reset time and it has passed: the figures describe windows
// that are over, and the next Codex run will record fresh ones. The plan's windows decide; other
// buckets' only where the plan has none.
bool everyWindowHasReset(const RolloutView& view, TimePoint now) {
    std::vector<const QuotaWindow*> deciding;
    for (const auto& window : view.plan) deciding.push_back(&window.window);
    if (deciding.empty()) {
        for (const auto& window : view.others) deciding.push_back(&window);
    }
    if (deciding.empty()) return false;
    return std::all_of(deciding.begin(), deciding.end(),
                       [&](const QuotaWindow* window) { return window->resetDate && *window->resetDate <= now; });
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

std::optional<SentWindow> sent(const std::optional<CodexLiveUsageResponse::Window>& window, TimePoint now) {
    if (!window) return std::nullopt;
    return SentWindow{window->usedPercent, lengthMinutes(*window), window->lengthUnknown, liveResetsAt(*window, now)};
}

std::vector<MadeWindow> liveWindows(const std::optional<CodexLiveUsageResponse::RateLimit>& limit, TimePoint now,
                                    const std::optional<Bucket>& bucket = std::nullopt) {
    if (!limit) return {};
    return bucketWindows(sent(limit->primary, now), sent(limit->secondary, now), bucket);
}

// Which limit stopped the user, by the spend control's "reached_limit_type".
Message spendLimitName(const std::string& type) {
    if (type == "individual") return Message::of("Your own spend limit");
    if (type == "group_default") return Message::of("Your group's default spend limit");
    if (type == "workspace_default") return Message::of("The workspace's default spend limit");
    if (type == "role_budget") return Message::of("Your role's budget");
    if (type == "group_shared") return Message::of("Your group's shared spend limit");
    if (type == "workspace_shared") return Message::of("The workspace's shared spend limit");
    return Message::verbatim(type);  // a kind of limit this program does not know yet
}

// Whether a spend limit stopped the user: "reached", else a named limit alone.
bool spendBlocked(const std::optional<CodexSpendControl>& control) {
    return control && control->reached.value_or(control->reachedLimitType.has_value());
}

// When a spend limit stopped the user: a note first, and a detail item naming the limit.
void explainSpendBlock(const std::optional<CodexSpendControl>& control, UsageSnapshot& snapshot,
                       UsageDetailGroup& details) {
    if (!spendBlocked(control)) return;
    if (control->reachedLimitType) {
        const Message limit = spendLimitName(*control->reachedLimitType);
        snapshot.notes.insert(snapshot.notes.begin(),
                              Message::of("Codex is blocked by a spend limit: {limit}.", {{"limit", limit}}));
        details.items.push_back({Message::of("Blocked by"), limit});
    } else {
        snapshot.notes.insert(snapshot.notes.begin(), Message::of("Codex is blocked by a spend limit."));
        details.items.push_back({Message::of("Blocked by"), Message::of("A spend limit")});
    }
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
    const std::optional<RolloutView> view = reading ? std::optional(rolloutView(*reading)) : std::nullopt;
    const bool hasWindows = view && !view->empty();
    if (hasWindows && !everyWindowHasReset(*view, live_->clock->now())) {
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
                LiveAnswer live = fetchLive(*login.tokens);
                // An answer without any window tells nothing of the limits: an (old) reading
                // from the rollouts that has windows still shows, and says so.
                if (live.saysNothing && hasWindows) {
                    UsageSnapshot snapshot = makeSnapshot(product_, *reading);
                    snapshot.notes.push_back(
                        Message::of("The live query at {time} returned no limit to show.",
                                    {{"time", MessageValue::dateTime(live.snapshot.lastUpdated)}}));
                    return snapshot;
                }
                return std::move(live.snapshot);
            } catch (const CancelledError&) {
                throw;
            } catch (const ProviderError& error) {
                liveFailure = error;
            }
            break;
    }
    // The live request failed: an old reading is still worth showing, with the reason.
    if (!hasWindows) throw *liveFailure;
    UsageSnapshot snapshot = makeSnapshot(product_, *reading);
    snapshot.notes.push_back(
        Message::of("The live query did not succeed: {reason}", {{"reason", liveFailure->detail()}}));
    return snapshot;
}

CodexUsageProvider::LiveAnswer CodexUsageProvider::fetchLive(const CodexChatGPTTokens& tokens) const {
    try {
        const auto response = live_->client->fetchUsage(tokens);
        UsageSnapshot snapshot = makeLiveSnapshot(product_, response, live_->clock->now());
        const bool saysNothing = snapshot.windows.empty() && !spendBlocked(response.spendControl);
        return {std::move(snapshot), saysNothing};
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
    RolloutView view = rolloutView(reading);
    if (view.empty() && !spendBlocked(limits.spendControl)) {
        if (limits.problem)
            throw ProviderError::parsingFailed(
                ProductID::codex,
                Message::of("the rollout record could not be read: {reason}", {{"reason", *limits.problem}}));
        throw ProviderError::parsingFailed(ProductID::codex, Message::of("rate_limits has no limit to show"));
    }

    const MessageValue captured = MessageValue::dateTime(reading.capturedAt);

    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = planName(limits.planType);
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::localCLI);
    for (const auto& window : view.plan) snapshot.windows.push_back(window.window);
    for (auto& window : view.others) snapshot.windows.push_back(std::move(window));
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
    for (const auto& window : view.plan) {
        if (window.resetsAt) {
            details.items.push_back({CodexQuotaWindow::resetItemTitle(window.window), resetText(*window.resetsAt)});
        }
    }
    explainSpendBlock(limits.spendControl, snapshot, details);
    snapshot.detailGroups = {std::move(details)};
    return snapshot;
}

UsageSnapshot CodexUsageProvider::makeLiveSnapshot(const ProductDescriptor& product,
                                                   const CodexLiveUsageResponse& response, TimePoint now) {
    auto plan = liveWindows(response.rateLimit, now);
    if (auto spend = spendWindow(response.spendControl, now)) plan.push_back(std::move(*spend));
    std::vector<QuotaWindow> windows;
    for (const auto& window : plan) windows.push_back(window.window);
    std::int64_t unnamed = 0;
    for (const auto& additional : response.additionalRateLimits) {
        // A model's own bucket (a preview model's, say) goes by the model's name.
        std::string name = additional.limitName.value_or("");
        if (name.empty()) name = additional.meteredFeature.value_or("");
        const Bucket bucket = bucketNamed(name, unnamed);
        for (auto& window : liveWindows(additional.rateLimit, now, bucket)) windows.push_back(window.window);
    }
    const Bucket codeReview{Message::of("Code review"), "code-review"};
    for (auto& window : liveWindows(response.codeReviewRateLimit, now, codeReview)) windows.push_back(window.window);
    const bool blocked = spendBlocked(response.spendControl);
    if (windows.empty() && !blocked) {
        if (response.problem) {
            throw ProviderError::parsingFailed(ProductID::codex,
                                               Message::of("the ChatGPT usage API's answer could not be read: {reason}",
                                                           {{"reason", *response.problem}}));
        }
        // Without a window, the plan's name is all the answer says; without that, it says nothing.
        if (!response.planType)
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
    // Plans such as Enterprise and usage-based workspaces have no plan windows at all.
    if (!response.rateLimit && response.planType) {
        snapshot.notes.push_back(Message::of("ChatGPT sets no 5-hour or weekly limit for this plan."));
    }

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
    explainSpendBlock(response.spendControl, snapshot, details);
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
