/*
 * Turns one statusLine JSON snapshot into a UsageSnapshot. decode reads the document leniently
 * into Envelope. planWindow builds the 5-hour and weekly windows from rate_limits, and
 * contextWindow builds a token window only when neither of those exists. detailGroups lists the
 * session and context figures shown beside the windows. fetchUsage ensures the bridge is
 * installed, then reads through the source; on a failed read it asks the refresh trigger once and
 * reads again, keeping the first error when the trigger skips.
 */
#include "providers/claude_code/ClaudeCodeStatusLineProvider.h"

#include <algorithm>
#include <cmath>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "presentation/UsageFormatters.h"
#include "providers/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeDetailValue.h"
#include "providers/claude_code/ClaudeCodeLenientJson.h"
#include "providers/claude_code/ClaudeCodePercentWindow.h"
#include "providers/claude_code/ClaudeCodeStatusLineRefreshTrigger.h"

namespace tallywick {

namespace {

using nlohmann::json;
namespace jd = jsondecode;
namespace cj = claudecodejson;

// The statusLine document, as far as it is read. Claude Code adds members with most releases
// (effort, thinking, vim, pr, workspace.repo, …): those not read here are ignored, and a member
// read here that is absent, null or of another type stays absent without costing the rest.
struct Envelope {
    struct Model {
        std::optional<std::string> id, displayName;
    };
    struct Cost {
        std::optional<double> totalCostUSD, totalDurationMS, totalAPIDurationMS;
        std::optional<std::int64_t> totalLinesAdded, totalLinesRemoved;
    };
    struct CurrentUsage {
        std::optional<std::int64_t> inputTokens, outputTokens, cacheCreationInputTokens, cacheReadInputTokens;
    };
    struct ContextWindow {
        std::optional<std::int64_t> totalInputTokens, totalOutputTokens, contextWindowSize;
        std::optional<double> usedPercentage, remainingPercentage;
        std::optional<CurrentUsage> currentUsage;
    };
    struct RateLimitWindow {
        std::optional<double> usedPercentage, resetsAt;
    };
    struct RateLimits {
        std::optional<RateLimitWindow> fiveHour, sevenDay;
    };

    std::optional<std::string> sessionID, version;
    std::optional<Model> model;
    std::optional<Cost> cost;
    std::optional<ContextWindow> contextWindow;
    std::optional<RateLimits> rateLimits;
};

// Seconds since 1970 as Claude Code sends it, or the ISO 8601 text that early versions sent.
// A text that is no date leaves the window without a reset time, as the OAuth answer does.
std::optional<double> decodeResetsAt(const json& object) {
    // A resets_at text that does not parse gives no reset time; it does not fall through to the
    // numeric reading. A numeric value is taken as seconds since 1970.
    if (auto text = cj::text(object, "resets_at")) {
        auto date = parseInternetDateTime(*text);
        if (!date) return std::nullopt;
        return unixSeconds(*date);
    }
    return cj::number(object, "resets_at");
}

// A missing or non-object window is absent. An empty object yields a window with neither field,
// which planWindow later drops because it lacks used_percentage.
std::optional<Envelope::RateLimitWindow> decodeRateLimitWindow(const json& parent, const char* key) {
    const json* object = cj::object(parent, key);
    if (!object) return std::nullopt;
    return Envelope::RateLimitWindow{cj::number(*object, "used_percentage"), decodeResetsAt(*object)};
}

// Only a parse failure or a non-object root throws here. Every member below is optional, so a root
// of {} decodes to an Envelope with everything absent, which snapshot then rejects for having no
// windows.
Envelope decode(const std::string& data) {
    const json root = jd::parse(data);
    jd::requireObject(root, "statusLine JSON");
    Envelope e;
    e.sessionID = cj::text(root, "session_id");
    e.version = cj::text(root, "version");
    if (const json* m = cj::object(root, "model")) {
        e.model = Envelope::Model{cj::text(*m, "id"), cj::text(*m, "display_name")};
    }
    if (const json* c = cj::object(root, "cost")) {
        e.cost = Envelope::Cost{cj::number(*c, "total_cost_usd"), cj::number(*c, "total_duration_ms"),
                                cj::number(*c, "total_api_duration_ms"), cj::integer(*c, "total_lines_added"),
                                cj::integer(*c, "total_lines_removed")};
    }
    if (const json* w = cj::object(root, "context_window")) {
        Envelope::ContextWindow context;
        context.totalInputTokens = cj::integer(*w, "total_input_tokens");
        context.totalOutputTokens = cj::integer(*w, "total_output_tokens");
        context.contextWindowSize = cj::integer(*w, "context_window_size");
        context.usedPercentage = cj::number(*w, "used_percentage");
        context.remainingPercentage = cj::number(*w, "remaining_percentage");
        if (const json* u = cj::object(*w, "current_usage")) {
            context.currentUsage = Envelope::CurrentUsage{
                cj::integer(*u, "input_tokens"), cj::integer(*u, "output_tokens"),
                cj::integer(*u, "cache_creation_input_tokens"), cj::integer(*u, "cache_read_input_tokens")};
        }
        e.contextWindow = context;
    }
    if (const json* r = cj::object(root, "rate_limits")) {
        e.rateLimits =
            Envelope::RateLimits{decodeRateLimitWindow(*r, "five_hour"), decodeRateLimitWindow(*r, "seven_day")};
    }
    return e;
}

std::optional<QuotaWindow> planWindow(const std::optional<Envelope::RateLimitWindow>& limit, QuotaWindowKind kind,
                                      Message title) {
    // used_percentage is required; a window that has it but no reset time is still shown, just
    // without a reset.
    if (!limit || !limit->usedPercentage) return std::nullopt;
    auto reset = limit->resetsAt ? timePointFromUnixSeconds(*limit->resetsAt) : std::nullopt;
    return ClaudeCodePercentWindow::make(kind, std::move(title), *limit->usedPercentage, reset);
}

// The context window stands in when Claude Code reports no plan limits. Its key tells it apart
// from the limits of other kinds the OAuth endpoint may report for the same product.
std::optional<QuotaWindow> contextWindow(const std::optional<Envelope::ContextWindow>& context) {
    // A missing, zero or negative size gives no window, so any window built here has a positive
    // limit.
    if (!context || !context->contextWindowSize || *context->contextWindowSize <= 0) return std::nullopt;
    const std::int64_t size = *context->contextWindowSize;
    std::int64_t used;
    // The token count wins over the percentage when both are present. Example: size 200000 and
    // total_input_tokens 250000 clamp to used 200000 and remaining 0.
    if (context->totalInputTokens) {
        used = std::clamp<std::int64_t>(*context->totalInputTokens, 0, size);
    } else if (context->usedPercentage) {
        // Clamped before converting, so an absurd percentage cannot overflow the integer.
        double amount = *context->usedPercentage * static_cast<double>(size) / 100.0;
        // NaN and negative amounts count as nothing used. Example: 12.5% of 200000 gives 25000
        // used and 175000 remaining, while 150% caps at the full size.
        if (std::isnan(amount) || amount <= 0) {
            used = 0;
        } else if (amount >= static_cast<double>(size)) {
            used = size;
        } else {
            used = std::min<std::int64_t>(static_cast<std::int64_t>(std::round(amount)), size);
        }
    } else {
        return std::nullopt;
    }
    QuotaWindow window{QuotaWindowKind::custom, Message::of("Context window"), size, used, size - used};
    window.unit = MetricUnit::tokens;
    window.key = "context";
    return window;
}

Message percentText(std::optional<double> value) {
    // Rounds before formatting; when the value is absent or roundedInteger gives nothing, the item
    // shows as unknown instead.
    auto rounded = value ? UsageFormatters::roundedInteger(*value) : std::nullopt;
    return rounded ? ClaudeCodeDetailValue::percent(*rounded) : ClaudeCodeDetailValue::unknown();
}

// Converts the document's millisecond durations for the duration formatter, for example 90500 ms
// to 90.5 s; an absent value stays absent.
std::optional<double> seconds(std::optional<double> milliseconds) {
    if (!milliseconds) return std::nullopt;
    return *milliseconds / 1000.0;
}

// The item names are the statusLine document's own terms, kept in English in every language.
std::vector<UsageDetailGroup> detailGroups(const Envelope& e) {
    using Value = ClaudeCodeDetailValue;
    const auto term = [](const char* name) { return Message::verbatim(name); };
    // An absent cost object reads as all fields absent, so the session group still lists every
    // item, each with an absent value.
    const Envelope::Cost cost = e.cost.value_or(Envelope::Cost{});
    std::optional<std::string> model;
    // display_name is preferred over id; with neither, the model item gets no value.
    if (e.model && e.model->displayName) {
        model = e.model->displayName;
    } else if (e.model && e.model->id) {
        model = e.model->id;
    }
    std::vector<UsageDetailGroup> groups{{Message::of("Current session"),
                                          {{term("Model"), Value::vendorText(model)},
                                           {term("Claude Code"), Value::vendorText(e.version)},
                                           {term("Session"), Value::vendorText(e.sessionID)},
                                           {term("Total cost"), Value::money(cost.totalCostUSD)},
                                           {term("Duration API"), Value::duration(seconds(cost.totalAPIDurationMS))},
                                           {term("Duration wall"), Value::duration(seconds(cost.totalDurationMS))},
                                           {term("Lines added"), Value::grouped(cost.totalLinesAdded)},
                                           {term("Lines removed"), Value::grouped(cost.totalLinesRemoved)}}}};
    // The context group appears only when the document has a context_window object; a missing
    // current_usage leaves both cache items absent.
    if (e.contextWindow) {
        const auto& w = *e.contextWindow;
        const auto usage = w.currentUsage.value_or(Envelope::CurrentUsage{});
        const auto tokens = MetricUnit::tokens;
        groups.push_back({Message::of("Context window"),
                          {{term("Context used"), percentText(w.usedPercentage)},
                           {term("Context remaining"), percentText(w.remainingPercentage)},
                           {term("Context size"), Value::count(w.contextWindowSize, tokens)},
                           {term("Input tokens"), Value::count(w.totalInputTokens, tokens)},
                           {term("Output tokens"), Value::count(w.totalOutputTokens, tokens)},
                           {term("Cache write"), Value::count(usage.cacheCreationInputTokens, tokens)},
                           {term("Cache read"), Value::count(usage.cacheReadInputTokens, tokens)}}});
    }
    return groups;
}

}  // namespace

ClaudeCodeStatusLineProvider::ClaudeCodeStatusLineProvider(
    std::shared_ptr<ClaudeCodeStatusLineSource> source, std::shared_ptr<ClaudeCodeBridgeInstalling> installer,
    std::shared_ptr<ClaudeCodeStatusLineRefreshTrigger> refreshTrigger)
    : product_(ProviderCatalog::product(ProductID::claudeCode)),
      source_(std::move(source)),
      installer_(std::move(installer)),
      refreshTrigger_(std::move(refreshTrigger)) {}

UsageSnapshot ClaudeCodeStatusLineProvider::fetchUsage() {
    // Installation runs before every fetch, and its errors are not caught here, so a failed
    // install fails the fetch before any read.
    installer_->install();
    std::exception_ptr firstFailure;
    try {
        return loadSnapshot();
    } catch (const std::exception&) {
        // Missing, unreadable or unusable: one fresh statusLine, then one more read.
        firstFailure = std::current_exception();
    }
    // Only std::exception failures of the first read get the retry. Any trigger failure other than
    // ClaudeCodeProbeSkipped propagates in place of the read error.
    try {
        refreshTrigger_->refreshStatusLine();
    } catch (const ClaudeCodeProbeSkipped&) {
        // Nothing new can have been written: the read's own error is the one that counts.
        std::rethrow_exception(firstFailure);
    }
    // The second read's error, if any, goes straight to the caller with no further retry.
    return loadSnapshot();
}

UsageSnapshot ClaudeCodeStatusLineProvider::loadSnapshot() const { return snapshot(source_->loadStatusLinePayload()); }

UsageSnapshot ClaudeCodeStatusLineProvider::snapshot(const ClaudeCodeStatusLinePayload& payload) const {
    const Envelope e = decode(payload.data);

    std::vector<QuotaWindow> windows;
    // Windows go in a fixed order, 5-hour then weekly, and either may be missing; a document with
    // only seven_day yields one weekly window.
    const auto limits = e.rateLimits.value_or(Envelope::RateLimits{});
    if (auto w = planWindow(limits.fiveHour, QuotaWindowKind::rolling5Hours, Message::of("5-hour limit")))
        windows.push_back(*w);
    if (auto w = planWindow(limits.sevenDay, QuotaWindowKind::weekly, Message::of("Weekly limit")))
        windows.push_back(*w);
    // The context window is a fallback only: when any plan window exists it is left out, even if
    // context_window is present.
    if (windows.empty()) {
        if (auto w = contextWindow(e.contextWindow)) windows.push_back(*w);
    }
    if (windows.empty()) {
        throw ProviderError::parsingFailed(ProductID::claudeCode,
                                           Message::of("Claude Code statusLine has no usable rate_limits or "
                                                       "context_window; refresh after the Claude Code session has "
                                                       "answered once"));
    }

    UsageSnapshot s;
    s.product = product_;
    s.planName = Message::verbatim(vendor::claude::planName);
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    s.windows = std::move(windows);
    // lastUpdated is the payload's receivedAt, the time the snapshot was written, not the time of
    // this read.
    s.lastUpdated = payload.receivedAt;
    s.source = SnapshotSource::statusLine;
    s.notes = {
        Message::of("From Claude Code's official statusLine JSON. Refresh reads the local bridge snapshot again; the "
                    "figures change once the Claude Code session answers again.")};
    // With the kinds passed above, this is true when only the context fallback filled the windows.
    const bool contextOnly = std::all_of(s.windows.begin(), s.windows.end(),
                                         [](const QuotaWindow& w) { return w.kind == QuotaWindowKind::custom; });
    if (contextOnly) {
        s.notes.push_back(
            Message::of("This statusLine has no rate_limits; what is shown is the context window left, not the "
                        "plan's limit."));
    }
    s.detailGroups = detailGroups(e);
    return s;
}

}  // namespace tallywick
