#include "providers/antigravity/AntigravityUsageProvider.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/ProviderError.h"
#include "providers/antigravity/AntigravitySupport.h"
#include "providers/antigravity/AntigravityTimestampParser.h"

namespace tallywick {

namespace {

constexpr std::string_view defaultPlanName = "Antigravity";

// A share left (0–1) as a whole percentage: half away from zero, within 0–100.
std::int64_t remainingPercent(double fraction) {
    if (!std::isfinite(fraction)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(fraction * 100.0), 0.0, 100.0));
}

// Window keys: every window here is one model's or one group's, so each carries the slug of
// what it counts (antigravity::slug), also when it is the only one: the group's name for the
// summary's windows ("gemini", "claude"; a window of no known length adds its own name,
// "gemini-daily", unless the name is already that), the bucket's identifier for the older
// buckets, the first model's name for the models' windows ("gemini-3-pro-high"). The server
// is always asked in English, so names and keys do not change with the viewer's language.
QuotaWindow percentWindow(QuotaWindowKind kind, Message title, std::string key, double fraction,
                          std::optional<TimePoint> resetDate) {
    const std::int64_t remaining = remainingPercent(fraction);
    QuotaWindow window;
    window.kind = kind;
    window.title = std::move(title);
    window.key = std::move(key);
    window.limit = 100;
    window.used = 100 - remaining;
    window.remaining = remaining;
    window.unit = MetricUnit::percent;
    window.resetDate = resetDate;
    return window;
}

const AntigravityUserStatusResponse::UserStatus* userStatusOf(const AntigravityUsageReport& report) {
    if (!report.userStatus || !report.userStatus->userStatus) return nullptr;
    return &*report.userStatus->userStatus;
}

std::optional<std::string> nonEmptyTrimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string value = antigravity::trimmed(*text);
    if (value.empty()) return std::nullopt;
    return value;
}

// The share left that a quota states: its fraction, or none at all next to a reset time,
// which is a fraction of zero left out as protocol buffers leave out zeros. Neither, a fraction
// sent in a form that cannot be read, or no fraction on the free tier (whose models may carry
// none while unused): unknown.
std::optional<double> statedFraction(const std::optional<double>& fraction, bool unreadableFraction,
                                     const std::optional<std::string>& resetTime, bool freeTier) {
    if (fraction) return fraction;
    if (unreadableFraction || freeTier) return std::nullopt;
    if (nonEmptyTrimmed(resetTime)) return 0.0;
    return std::nullopt;
}

bool onFreeTier(const AntigravityUsageReport& report) {
    const auto* status = userStatusOf(report);
    return status && status->onFreeTier();
}

// --- The quota summary's buckets ------------------------------------------------------------

QuotaWindowKind kindOf(antigravity::WindowLength length) {
    return length == antigravity::WindowLength::fiveHours ? QuotaWindowKind::rolling5Hours : QuotaWindowKind::weekly;
}

// The window a bucket counts and the text that named it: its "window" ("5h", "FIVE_HOUR",
// "weekly", …; one of another length is a window of its own kind), else its identifier
// ("gemini-5h", "3p-weekly"), else its group's name. None for a bucket that names no window
// anywhere (the older answers).
struct BucketWindow {
    QuotaWindowKind kind;
    std::string named;  // the "window" text a window of no known length is called by
};

std::optional<BucketWindow> bucketWindow(const AntigravityQuotaSummaryResponse::Bucket& bucket,
                                         const std::optional<std::string>& groupName) {
    if (auto window = nonEmptyTrimmed(bucket.window)) {
        if (auto length = antigravity::windowLengthNamed(*window)) return BucketWindow{kindOf(*length), *window};
        return BucketWindow{QuotaWindowKind::custom, *window};
    }
    for (const auto* name : {&bucket.bucketId, &groupName}) {
        if (!*name) continue;
        if (auto length = antigravity::windowLengthNamed(**name)) return BucketWindow{kindOf(*length), {}};
    }
    return std::nullopt;
}

Message windowLabel(QuotaWindowKind kind, const std::string& window) {
    if (kind == QuotaWindowKind::rolling5Hours) return Message::of("5-hour limit");
    if (kind == QuotaWindowKind::weekly) return Message::of("Weekly limit");
    return Message::of("{window} limit", {{"window", antigravity::trimmed(window)}});
}

// Two windows of one kind with the same key (two groups of one name, two models of one name)
// stay apart: the later ones get "-2", "-3", … in the order the server lists them.
void makeKeysUnique(std::vector<QuotaWindow>& windows) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        int seen = 1;
        for (std::size_t j = 0; j < i; ++j) {
            if (windows[j].kind == windows[i].kind && windows[j].key == windows[i].key) ++seen;
        }
        if (seen == 1) continue;
        const std::string base = windows[i].key;
        std::string key;
        auto taken = [&](const std::string& candidate) {
            return std::any_of(windows.begin(), windows.end(), [&](const QuotaWindow& other) {
                return &other != &windows[i] && other.kind == windows[i].kind && other.key == candidate;
            });
        };
        do {
            key = base + "-" + std::to_string(seen++);
        } while (taken(key));
        windows[i].key = std::move(key);
    }
}

bool hasPerWindowBuckets(const AntigravityUsageReport& report) {
    if (!report.quotaSummary || !report.quotaSummary->groups) return false;
    for (const auto& group : *report.quotaSummary->groups) {
        if (!group.buckets) continue;
        for (const auto& bucket : *group.buckets) {
            if (!bucket.disabled.value_or(false) && bucketWindow(bucket, group.displayName)) return true;
        }
    }
    return false;
}

std::vector<QuotaWindow> bucketWindows(const AntigravityUsageReport& report) {
    std::vector<QuotaWindow> windows;
    if (!report.quotaSummary || !report.quotaSummary->groups) return windows;
    const bool freeTier = onFreeTier(report);
    for (const auto& group : *report.quotaSummary->groups) {
        if (!group.buckets) continue;
        for (const auto& bucket : *group.buckets) {
            if (bucket.disabled.value_or(false)) continue;  // a switched-off window is no window
            const auto window = bucketWindow(bucket, group.displayName);
            // The free tier has no 5-hour window: such a bucket without a figure is nothing.
            const bool freeTierFiveHours = freeTier && window && window->kind == QuotaWindowKind::rolling5Hours;
            const auto fraction =
                statedFraction(bucket.fraction(), bucket.unreadableFraction, bucket.resetTime, freeTierFiveHours);
            if (!fraction) continue;
            if (!window) {
                // The older buckets: titled by their own name, kept as they always were read.
                // A blank display name hides the bucket; it does not fall back to the identifier.
                const auto& name = bucket.displayName ? bucket.displayName : bucket.bucketId;
                auto title = nonEmptyTrimmed(name);
                if (!title) continue;
                const auto identifier = nonEmptyTrimmed(bucket.bucketId);
                std::string key = antigravity::slug(identifier ? *identifier : *title);
                windows.push_back(percentWindow(QuotaWindowKind::rolling5Hours, Message::verbatim(*title),
                                                std::move(key), *fraction,
                                                AntigravityTimestampParser::date(bucket.resetTime)));
                continue;
            }
            // A group's windows are told apart by their length: "Gemini Models · 5-hour limit".
            auto name = nonEmptyTrimmed(group.displayName);
            if (!name) name = nonEmptyTrimmed(bucket.displayName);
            if (!name) name = nonEmptyTrimmed(bucket.bucketId);
            if (!name) continue;
            std::string key = antigravity::slug(*name);
            if (window->kind == QuotaWindowKind::custom) {
                const std::string length = antigravity::slug(window->named);
                if (length != key) key += "-" + length;
            }
            windows.push_back(
                percentWindow(window->kind,
                              Message::of("{bucket} · {window}",
                                          {{"bucket", *name}, {"window", windowLabel(window->kind, window->named)}}),
                              std::move(key), *fraction, AntigravityTimestampParser::date(bucket.resetTime)));
        }
    }
    makeKeysUnique(windows);
    return windows;
}

// --- The per-model quota of the user status ------------------------------------------------

// Models that show the same quota: since the server gives every model its group's bottleneck,
// one group's models show the same fraction and reset time, and are shown once.
struct ModelQuota {
    std::vector<std::string> labels;
    std::optional<double> fraction;  // none: the quota says nothing certain
    std::optional<std::string> resetTime;

    Message title() const {
        if (labels.size() == 1) return Message::verbatim(labels.front());
        const auto others = static_cast<std::int64_t>(labels.size() - 1);
        return Message::counted("{first} and {others} other model", "{first} and {others} other models", others,
                                {{"first", labels.front()},
                                 {"others", MessageValue::integer(others)},
                                 {"count", MessageValue::integer(others + 1)}});
    }
    // The first model names the window, however many share it.
    std::string key() const { return antigravity::slug(labels.front()); }
};

struct ModelQuotas {
    std::vector<ModelQuota> metered;
    std::vector<std::string> unmetered;  // models without any quota
};

ModelQuotas modelQuotas(const AntigravityUsageReport& report) {
    ModelQuotas quotas;
    const auto* status = userStatusOf(report);
    if (!status || !status->cascadeModelConfigData || !status->cascadeModelConfigData->clientModelConfigs) {
        return quotas;
    }
    const bool freeTier = status->onFreeTier();
    for (const auto& config : *status->cascadeModelConfigData->clientModelConfigs) {
        auto label = nonEmptyTrimmed(config.label);
        if (!label) continue;
        if (!config.quotaInfo) {
            quotas.unmetered.push_back(std::move(*label));
            continue;
        }
        const auto fraction = statedFraction(config.quotaInfo->remainingFraction, config.quotaInfo->unreadableFraction,
                                             config.quotaInfo->resetTime, freeTier);
        const auto resetTime = nonEmptyTrimmed(config.quotaInfo->resetTime);
        auto same = std::find_if(quotas.metered.begin(), quotas.metered.end(), [&](const ModelQuota& quota) {
            return fraction && quota.fraction == fraction && quota.resetTime == resetTime;
        });
        if (same != quotas.metered.end()) {
            same->labels.push_back(std::move(*label));
        } else {
            quotas.metered.push_back({{std::move(*label)}, fraction, resetTime});
        }
    }
    return quotas;
}

// A model's quota is the lower of its group's 5-hour and weekly windows. A reset more than
// five hours away cannot be the 5-hour window's; the free tier has the weekly window alone.
QuotaWindowKind modelWindowKind(std::optional<TimePoint> reset, TimePoint now, bool freeTier) {
    if (freeTier) return QuotaWindowKind::weekly;
    if (reset && *reset > now + std::chrono::hours(5) + std::chrono::minutes(1)) return QuotaWindowKind::weekly;
    return QuotaWindowKind::rolling5Hours;
}

std::vector<QuotaWindow> modelWindows(const ModelQuotas& quotas, TimePoint now, bool freeTier) {
    std::vector<QuotaWindow> windows;
    for (const auto& quota : quotas.metered) {
        if (!quota.fraction) continue;
        const auto reset = AntigravityTimestampParser::date(quota.resetTime);
        windows.push_back(
            percentWindow(modelWindowKind(reset, now, freeTier), quota.title(), quota.key(), *quota.fraction, reset));
    }
    makeKeysUnique(windows);
    return windows;
}

Message remainingText(std::int64_t remaining) {
    return Message::of("{percent}% left", {{"percent", MessageValue::integer(remaining)}});
}

UsageDetailGroup sourceGroup(const char* interface) {
    return {Message::of("Where to look"),
            {{Message::of("Credential source"), Message::of("Antigravity's local language server")},
             {Message::of("Interface"), Message::verbatim(interface)}}};
}

std::vector<UsageDetailGroup> makeDetailGroups(const AntigravityUsageReport& report,
                                               const std::vector<QuotaWindow>& windows, const ModelQuotas* models) {
    std::vector<UsageDetailGroup> groups;

    UsageDetailGroup account{Message::of("Account"), {}};
    if (const auto* status = userStatusOf(report)) {
        if (auto email = nonEmptyTrimmed(status->accountEmail)) {
            account.items.push_back({Message::of("Account"), Message::verbatim(*email)});
        }
        if (auto plan = nonEmptyTrimmed(status->planName)) {
            account.items.push_back({Message::of("Plan"), Message::verbatim(*plan)});
        }
    }
    if (!account.items.empty()) groups.push_back(std::move(account));

    UsageDetailGroup quota{Message::of("Limits"), {}};
    for (const auto& window : windows) {
        quota.items.push_back({window.title, remainingText(window.resolvedRemaining().value_or(0))});
    }
    if (windows.empty()) {
        quota.items.push_back({Message::of("Status"), Message::of("Connected, but the answer has no limit to show")});
    }
    groups.push_back(std::move(quota));

    // Beside the summary's windows, what each model has left (the lower of its group's windows).
    if (models && (!models->metered.empty() || !models->unmetered.empty())) {
        UsageDetailGroup perModel{Message::of("Limits per model"), {}};
        for (const auto& model : models->metered) {
            perModel.items.push_back({model.title(), model.fraction ? remainingText(remainingPercent(*model.fraction))
                                                                    : Message::of("Unknown")});
        }
        for (const auto& label : models->unmetered) {
            perModel.items.push_back({Message::verbatim(label), Message::of("Not metered")});
        }
        groups.push_back(std::move(perModel));
    }

    groups.push_back(sourceGroup("loopback Connect-RPC · RetrieveUserQuotaSummary / GetUserStatus"));
    return groups;
}

SubscriptionStatus makeSubscriptionStatus(const std::string& planName) {
    const std::string lower = antigravity::asciiLowercased(planName);
    if (lower.empty() || lower == "antigravity") return SubscriptionStatus::unknown;
    return SubscriptionStatus::active;
}

}  // namespace

AntigravityUsageProvider::AntigravityUsageProvider(ProductDescriptor product,
                                                   std::shared_ptr<const AntigravityLanguageServerLocating> locator,
                                                   AntigravityUsageClient client, std::shared_ptr<const AppClock> clock)
    : product_(std::move(product)),
      locator_(std::move(locator)),
      client_(std::move(client)),
      clock_(std::move(clock)) {}

UsageSnapshot AntigravityUsageProvider::fetchUsage() {
    const auto handle = locator_->locate();
    if (!handle) return serverUnavailableSnapshot();
    const AntigravityUsageReport report = client_.fetchReport(*handle, clock_->now());
    if (!report.hasAnyQuota()) throw ProviderError::authenticationRequired(product_.id);
    return makeSnapshot(report);
}

UsageSnapshot AntigravityUsageProvider::serverUnavailableSnapshot() const {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = Message::verbatim(defaultPlanName);
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsLogin(AuthMethod::systemSession);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = {
        Message::of("No running Antigravity language server was found. Start Antigravity and sign in first."),
        Message::of("The limits come from the local language server (loopback); its port and CSRF token change "
                    "every time the IDE restarts.")};
    snapshot.detailGroups = {sourceGroup("loopback Connect-RPC · RetrieveUserQuotaSummary")};
    return snapshot;
}

UsageSnapshot AntigravityUsageProvider::makeSnapshot(const AntigravityUsageReport& report) const {
    const auto* status = userStatusOf(report);
    UsageSnapshot snapshot;
    snapshot.product = product_;
    const ModelQuotas models = modelQuotas(report);
    // The summary's per-window buckets show the 5-hour and weekly windows apart; the models then
    // go to the details. Without them the models are the windows, and the older buckets serve
    // when no model states a quota.
    const bool fromSummary = hasPerWindowBuckets(report);
    const bool freeTier = onFreeTier(report);
    if (fromSummary) {
        snapshot.windows = bucketWindows(report);
    } else {
        snapshot.windows = modelWindows(models, clock_->now(), freeTier);
        if (snapshot.windows.empty()) snapshot.windows = bucketWindows(report);
    }
    // On the free tier a model may carry no figure while unused: the models are listed with
    // what is known of each rather than left out without a word.
    const bool modelsWithoutFigure = freeTier && std::any_of(models.metered.begin(), models.metered.end(),
                                                             [](const ModelQuota& model) { return !model.fraction; });
    // The vendor's own plan name, shown as it came.
    const std::string planName =
        (status ? nonEmptyTrimmed(status->planName) : std::nullopt).value_or(std::string(defaultPlanName));
    snapshot.planName = Message::verbatim(planName);
    snapshot.subscriptionStatus = makeSubscriptionStatus(planName);
    snapshot.authState = AuthState::authenticated(AuthMethod::systemSession);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = {
        Message::of("From Antigravity's local language server (loopback Connect-RPC), the same source as /usage in "
                    "the IDE; the interface changes between versions.")};
    snapshot.detailGroups =
        makeDetailGroups(report, snapshot.windows, fromSummary || modelsWithoutFigure ? &models : nullptr);
    return snapshot;
}

}  // namespace tallywick
