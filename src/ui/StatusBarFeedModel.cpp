/*
 * Turns the dashboard store's state into what a status bar shows. build walks the products in
 * order and makes one Entry for each product that has a snapshot or an error. It records as
 * tightest the entry that matches the panel's most constrained product, then derives the bar text,
 * percentage and level from that entry. line() fills a user-given format with the tightest entry's
 * values, and unknownPlaceholder checks a format against linePlaceholders. The two make overloads
 * differ only in whether the pace can read usage history.
 */
#include "ui/StatusBarFeedModel.h"

#include <algorithm>
#include <cmath>

#include "model/QuotaPace.h"
#include "model/Translation.h"
#include "presentation/MenuBarProductPresentation.h"
#include "presentation/QuotaPacePresentation.h"
#include "presentation/UsageFormatters.h"
#include "store/UsageHistory.h"

namespace tallywick {

namespace {

// Unknown, and any value outside the listed cases, falls out of the switch and maps to error.
StatusBarFeedModel::Level levelOf(QuotaState state) {
    switch (state) {
        case QuotaState::available:
            return StatusBarFeedModel::Level::ok;
        case QuotaState::low:
            return StatusBarFeedModel::Level::low;
        case QuotaState::constrained:
            return StatusBarFeedModel::Level::critical;
        case QuotaState::depleted:
            return StatusBarFeedModel::Level::depleted;
        case QuotaState::unknown:
            break;
    }
    return StatusBarFeedModel::Level::error;
}

// Login, failed-authorization and API-key states name the authorization problem; every other state
// gets a generic "nothing to read yet" text.
std::string pendingText(const UsageSnapshot& snapshot) {
    switch (snapshot.authState.kind()) {
        case AuthState::Case::needsLogin:
        case AuthState::Case::failed:
        case AuthState::Case::needsAPIKey:
            return snapshot.authState.displayName();
        default:
            return tr("No quota left that can be read yet");
    }
}

// A line takes one of three shapes. With a share it reads like "Codex: 5h 37% left", followed by
// the reset, pace and error when present, each after " · ". Without a share but with an error,
// only the failure is shown. Otherwise the pending text is shown.
std::string tooltipLine(const StatusBarFeedModel::Entry& e) {
    if (e.remainingRatio) {
        std::string line =
            formatText(tr("{product}: {window} {share} left"),
                       {{"product", e.displayName}, {"window", e.windowLabel}, {"share", e.remainingText}});
        if (e.resetAt) line += " · " + formatText(tr("resets {time}"), {{"time", *e.resetAt}});
        if (e.pace) line += " · " + *e.pace;
        if (e.error) line += " · " + formatText(tr("refresh failed: {message}"), {{"message", *e.error}});
        return line;
    }
    if (e.error) {
        return formatText(tr("{product}: refresh failed: {message}"),
                          {{"product", e.displayName}, {"message", *e.error}});
    }
    // Reached when there is neither a share nor an error; pendingText is then set whenever a
    // snapshot exists.
    return formatText(tr("{product}: {message}"),
                      {{"product", e.displayName}, {"message", e.pendingText.value_or("")}});
}

// The pace of a window, with the forecast as a clock time, which stays true between refreshes.
std::optional<std::string> paceText(ProductID product, const QuotaWindow& window, const UsageHistory* history,
                                    TimePoint now, const FormatContext& context) {
    // Samples stay empty without history or a known window start; the pace is then computed from
    // the window alone.
    std::vector<QuotaPaceSample> samples;
    if (history) {
        if (auto start = windowStart(window)) samples = history->samples(product, window.id(), *start);
    }
    auto pace = QuotaPacePresentation::make(window, now, samples);
    // No pace means {pace} and the tooltip leave it out.
    if (!pace) return std::nullopt;
    std::string text = pace->stateText;
    if (pace->runsOutAt) {
        text += " · " + formatText(tr("used up around {time} at this rate"),
                                   {{"time", QuotaPacePresentation::clockText(*pace->runsOutAt, now, context)}});
    }
    return text;
}

StatusBarFeedModel build(const std::vector<ProductDescriptor>& products, const MenuBarPanelModel& panel,
                         const UsageDashboardStore::State& state, const UsageHistory* history, TimePoint now,
                         const FormatContext& context) {
    StatusBarFeedModel m;
    m.hasRefreshed = state.lastRefreshFinishedAt.has_value();
    for (const auto& product : products) {
        StatusBarFeedModel::Entry e;
        e.product = product.id;
        e.shortName = product.shortName;
        e.displayName = product.displayName;
        // Takes the first error whose id matches this product.
        auto error = std::find_if(state.errors.begin(), state.errors.end(),
                                  [&](const ProviderRefreshError& r) { return r.id() == product.id; });
        if (error != state.errors.end()) e.error = error->message;
        auto held = state.snapshotsByProductID.find(product.id);
        // Products with neither a snapshot nor an error are skipped. entries therefore holds only
        // the rest, and tightest indexes into it.
        if (held == state.snapshotsByProductID.end() && !e.error) continue;
        if (held != state.snapshotsByProductID.end()) {
            const auto& snapshot = held->second;
            auto status = state.readingsByProductID.find(product.id);
            // Stale only when a reading exists for the product and marks it stale.
            e.stale = status != state.readingsByProductID.end() && status->second.stale;
            if (auto window = snapshot.mostConstrainedWindow()) {
                e.remainingRatio = window->remainingRatio();
                e.remainingText = UsageFormatters::percent(e.remainingRatio);
                e.windowLabel = MenuBarProductPresentation::shortLabel(*window, snapshot);
                // The reset clock time is shown only while the reset is at least a whole second
                // ahead. resetIn is computed from the optional reset date either way.
                if (window->resetDate && UsageFormatters::wholeSecondsUntil(*window->resetDate, now) > 0) {
                    e.resetAt = UsageFormatters::menuBarLastUpdated(window->resetDate, context);
                }
                e.resetIn = UsageFormatters::menuBarResetDate(window->resetDate, now);
                e.pace = paceText(product.id, *window, history, now, context);
            } else {
                e.pendingText = pendingText(snapshot);
            }
        }
        e.tooltipLine = tooltipLine(e);
        // The index is taken before the push, so entries.size() is exactly the position the entry
        // will occupy.
        if (e.product == panel.mostConstrainedID) m.tightest = m.entries.size();
        m.entries.push_back(std::move(e));
    }

    // With no entries, everyFailed is false.
    bool everyFailed = !m.entries.empty() && std::all_of(m.entries.begin(), m.entries.end(),
                                                         [](const auto& e) { return e.error.has_value(); });
    if (m.tightest) {
        const auto& t = m.entries[*m.tightest];
        // The share is clamped and rounded for the integer percentage. For example, 0.374 gives 37
        // and 1.2 gives 100. The level uses the unclamped ratio.
        double ratio = std::clamp(*t.remainingRatio, 0.0, 1.0);
        m.percentage = static_cast<int>(std::lround(ratio * 100));
        m.text = t.shortName + " " + t.remainingText;
        m.stale = t.stale;
        // When every shown product failed, the level is error even though the tightest product
        // still shows a kept share.
        m.level = everyFailed ? StatusBarFeedModel::Level::error : levelOf(quotaState(*t.remainingRatio));
    } else {
        // Without a tightest product, the text says the refresh failed if any error exists, and
        // says there is no quota otherwise.
        m.text = state.errors.empty() ? tr("Tallywick: no quota to show") : tr("Tallywick: refresh failed");
        m.level = StatusBarFeedModel::Level::error;
    }
    return m;
}

}  // namespace

StatusBarFeedModel StatusBarFeedModel::make(const std::vector<ProductDescriptor>& products,
                                            const UsageDashboardStore::State& state, TimePoint now,
                                            const FormatContext& context) {
    // The panel is built from the same products, state and time, so its most constrained product
    // matches these entries. A null history leaves the pace to the windows alone.
    return build(products, MenuBarPanelModel::make(products, state, now, context), state, nullptr, now, context);
}

StatusBarFeedModel StatusBarFeedModel::make(const UsageDashboardStore& store, const FormatContext& context) {
    auto products = store.products();
    auto state = store.state();
    // The time is read once, and the panel and the feed share it.
    auto now = store.clock().now();
    return build(products, MenuBarPanelModel::make(products, state, now, context), state, store.usageHistory(), now,
                 context);
}

// error is also the fallback for any value outside the listed cases.
const char* StatusBarFeedModel::className(Level level) {
    switch (level) {
        case Level::ok:
            return "ok";
        case Level::low:
            return "low";
        case Level::critical:
            return "critical";
        case Level::depleted:
            return "depleted";
        case Level::error:
            break;
    }
    return "error";
}

std::string StatusBarFeedModel::tooltip() const {
    std::string text;
    // Lines are joined by line feeds with no trailing one, and an empty entry list gives an empty
    // tooltip.
    for (const auto& e : entries) text += (text.empty() ? "" : "\n") + e.tooltipLine;
    return text;
}

const std::vector<std::string>& StatusBarFeedModel::linePlaceholders() {
    static const std::vector<std::string> names{"{name}", "{remaining}", "{window}", "{reset}",
                                                "{pace}", "{stale}",     "{all}"};
    return names;
}

namespace {

// Calls `found(position, length)` for every "{word}" of lower-case letters in the format.
template <typename F>
void eachPlaceholder(const std::string& format, F found) {
    // The search resumes one character after each '{', so in "{{name}" the second brace still
    // yields "{name}". Only runs of lower-case letters count: "{}", "{Name}" and "{a1}" are
    // skipped.
    for (size_t open = format.find('{'); open != std::string::npos; open = format.find('{', open + 1)) {
        size_t close = open + 1;
        while (close < format.size() && format[close] >= 'a' && format[close] <= 'z') ++close;
        if (close < format.size() && format[close] == '}' && close > open + 1) found(open, close - open + 1);
    }
}

}  // namespace

std::optional<std::string> StatusBarFeedModel::unknownPlaceholder(const std::string& format) {
    std::optional<std::string> unknown;
    eachPlaceholder(format, [&](size_t at, size_t length) {
        auto word = format.substr(at, length);
        const auto& known = linePlaceholders();
        // Only the first unknown word in format order is kept. For example, "{name} {foo} {bar}"
        // gives "{foo}".
        if (!unknown && std::find(known.begin(), known.end(), word) == known.end()) unknown = word;
    });
    return unknown;
}

std::string StatusBarFeedModel::line(const std::string& format) const {
    // Without a tightest product the format is ignored and the bar text is returned.
    if (!tightest) return text;
    const auto& t = entries[*tightest];
    // TRANSLATORS: after a share in a status line, for numbers kept from an earlier reading.
    const std::string staleMark = tr(" (stale)");
    std::string all;
    // {all} lists only the entries that show a share, each marked when stale.
    for (const auto& e : entries) {
        if (e.remainingRatio) {
            all += (all.empty() ? "" : " · ") + e.shortName + " " + e.remainingText + (e.stale ? staleMark : "");
        }
    }
    auto valueOf = [&](const std::string& word) -> std::optional<std::string> {
        if (word == "{name}") return t.shortName;
        if (word == "{remaining}") return t.remainingText;
        if (word == "{window}") return t.windowLabel;
        if (word == "{reset}") return t.resetIn.value_or("");
        if (word == "{pace}") return t.pace.value_or("");
        if (word == "{stale}") return t.stale ? staleMark : std::string();
        if (word == "{all}") return all;
        return std::nullopt;
    };
    std::string out;
    size_t copied = 0;
    eachPlaceholder(format, [&](size_t at, size_t length) {
        if (at < copied) return;
        auto value = valueOf(format.substr(at, length));
        // An unknown placeholder does not advance `copied`, so it stays verbatim in the output.
        // For example, "{name} {foo}" becomes "Codex {foo}".
        if (!value) return;
        out += format.substr(copied, at - copied) + *value;
        copied = at + length;
    });
    // The text after the last replaced placeholder is appended unchanged.
    return out + format.substr(copied);
}

}  // namespace tallywick
