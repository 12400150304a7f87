#include "ui/StatusBarFeedModel.h"

#include <algorithm>
#include <cmath>

#include "model/QuotaPace.h"
#include "store/UsageHistory.h"
#include "presentation/MenuBarProductPresentation.h"
#include "presentation/QuotaPacePresentation.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

StatusBarFeedModel::Level levelOf(QuotaState state) {
    switch (state) {
        case QuotaState::available: return StatusBarFeedModel::Level::ok;
        case QuotaState::low: return StatusBarFeedModel::Level::low;
        case QuotaState::constrained: return StatusBarFeedModel::Level::critical;
        case QuotaState::depleted: return StatusBarFeedModel::Level::depleted;
        case QuotaState::unknown: break;
    }
    return StatusBarFeedModel::Level::error;
}

std::string pendingText(const UsageSnapshot& snapshot) {
    switch (snapshot.authState.kind()) {
        case AuthState::Case::needsLogin:
        case AuthState::Case::failed:
        case AuthState::Case::needsAPIKey: return snapshot.authState.displayName();
        default: return "暂无可读的剩余额度";
    }
}

std::string tooltipLine(const StatusBarFeedModel::Entry& e) {
    std::string line = e.displayName + "：";
    if (e.remainingRatio) {
        line += e.windowLabel + " 剩余 " + e.remainingText;
        if (e.resetAt) line += " · " + *e.resetAt + " 重置";
        if (e.pace) line += " · " + *e.pace;
        if (e.error) line += " · 刷新失败：" + *e.error;
    } else if (e.error) {
        line += "刷新失败：" + *e.error;
    } else {
        line += e.pendingText.value_or("");
    }
    return line;
}

// The pace of a window, with the forecast as a clock time, which stays true between refreshes.
std::optional<std::string> paceText(ProductID product, const QuotaWindow& window, const UsageHistory* history,
                                    TimePoint now, const FormatContext& context) {
    std::vector<QuotaPaceSample> samples;
    if (history) {
        if (auto start = windowStart(window)) samples = history->samples(product, window.id(), *start);
    }
    auto pace = QuotaPacePresentation::make(window, now, samples);
    if (!pace) return std::nullopt;
    std::string text = pace->stateText;
    if (pace->runsOutAt) text += " · 按当前速度约 " + QuotaPacePresentation::clockText(*pace->runsOutAt, now, context) + " 用完";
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
        auto error = std::find_if(state.errors.begin(), state.errors.end(),
                                  [&](const ProviderRefreshError& r) { return r.id() == product.id; });
        if (error != state.errors.end()) e.error = error->message;
        auto held = state.snapshotsByProductID.find(product.id);
        if (held == state.snapshotsByProductID.end() && !e.error) continue;
        if (held != state.snapshotsByProductID.end()) {
            const auto& snapshot = held->second;
            auto status = state.readingsByProductID.find(product.id);
            e.stale = status != state.readingsByProductID.end() && status->second.stale;
            if (auto window = snapshot.mostConstrainedWindow()) {
                e.remainingRatio = window->remainingRatio();
                e.remainingText = UsageFormatters::percent(e.remainingRatio);
                e.windowLabel = MenuBarProductPresentation::shortLabel(*window, snapshot);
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
        if (e.product == panel.mostConstrainedID) m.tightest = m.entries.size();
        m.entries.push_back(std::move(e));
    }

    bool everyFailed = !m.entries.empty() && std::all_of(m.entries.begin(), m.entries.end(),
                                                         [](const auto& e) { return e.error.has_value(); });
    if (m.tightest) {
        const auto& t = m.entries[*m.tightest];
        double ratio = std::clamp(*t.remainingRatio, 0.0, 1.0);
        m.percentage = static_cast<int>(std::lround(ratio * 100));
        m.text = t.shortName + " " + t.remainingText;
        m.stale = t.stale;
        m.level = everyFailed ? StatusBarFeedModel::Level::error : levelOf(quotaState(*t.remainingRatio));
    } else {
        m.text = state.errors.empty() ? "Tallywick 暂无余额" : "Tallywick 刷新失败";
        m.level = StatusBarFeedModel::Level::error;
    }
    return m;
}

}  // namespace

StatusBarFeedModel StatusBarFeedModel::make(const std::vector<ProductDescriptor>& products,
                                            const UsageDashboardStore::State& state, TimePoint now,
                                            const FormatContext& context) {
    return build(products, MenuBarPanelModel::make(products, state, now, context), state, nullptr, now, context);
}

StatusBarFeedModel StatusBarFeedModel::make(const UsageDashboardStore& store, const FormatContext& context) {
    auto products = store.products();
    auto state = store.state();
    auto now = store.clock().now();
    return build(products, MenuBarPanelModel::make(products, state, now, context), state, store.usageHistory(), now,
                 context);
}

const char* StatusBarFeedModel::className(Level level) {
    switch (level) {
        case Level::ok: return "ok";
        case Level::low: return "low";
        case Level::critical: return "critical";
        case Level::depleted: return "depleted";
        case Level::error: break;
    }
    return "error";
}

std::string StatusBarFeedModel::tooltip() const {
    std::string text;
    for (const auto& e : entries) text += (text.empty() ? "" : "\n") + e.tooltipLine;
    return text;
}

const std::vector<std::string>& StatusBarFeedModel::linePlaceholders() {
    static const std::vector<std::string> names{"{name}", "{remaining}", "{window}", "{reset}", "{pace}", "{all}"};
    return names;
}

namespace {

// Calls `found(position, length)` for every "{word}" of lower-case letters in the format.
template <typename F>
void eachPlaceholder(const std::string& format, F found) {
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
        if (!unknown && std::find(known.begin(), known.end(), word) == known.end()) unknown = word;
    });
    return unknown;
}

std::string StatusBarFeedModel::line(const std::string& format) const {
    if (!tightest) return text;
    const auto& t = entries[*tightest];
    std::string all;
    for (const auto& e : entries) {
        if (e.remainingRatio) all += (all.empty() ? "" : " · ") + e.shortName + " " + e.remainingText;
    }
    auto valueOf = [&](const std::string& word) -> std::optional<std::string> {
        if (word == "{name}") return t.shortName;
        if (word == "{remaining}") return t.remainingText;
        if (word == "{window}") return t.windowLabel;
        if (word == "{reset}") return t.resetIn.value_or("");
        if (word == "{pace}") return t.pace.value_or("");
        if (word == "{all}") return all;
        return std::nullopt;
    };
    std::string out;
    size_t copied = 0;
    eachPlaceholder(format, [&](size_t at, size_t length) {
        if (at < copied) return;
        auto value = valueOf(format.substr(at, length));
        if (!value) return;
        out += format.substr(copied, at - copied) + *value;
        copied = at + length;
    });
    return out + format.substr(copied);
}

}  // namespace tallywick
