/*
 * Summarises a snapshot's windows: the most constrained window gives the headline ratio, windowId
 * builds an identifier per window, and primaryResetDate picks the earliest rolling five-hour
 * reset.
 */
#include "model/UsageSnapshot.h"

#include <algorithm>
#include <cctype>

namespace tallywick {

std::optional<double> UsageSnapshot::summaryRemainingRatio() const {
    auto window = mostConstrainedWindow();
    if (!window) return std::nullopt;
    return window->remainingRatio();
}

std::optional<QuotaWindow> UsageSnapshot::mostConstrainedWindow() const {
    // When any window marked binding has a ratio, only marked windows compete; otherwise every
    // window with a ratio does.
    const bool anyBinding = std::any_of(windows.begin(), windows.end(), [](const QuotaWindow& window) {
        return window.binding && window.remainingRatio();
    });
    const QuotaWindow* best = nullptr;
    double bestRatio = 0;
    for (const auto& window : windows) {
        auto ratio = window.remainingRatio();
        if (!ratio || (anyBinding && !window.binding)) continue;
        // Strict less-than keeps the earlier window on a tie.
        if (!best || *ratio < bestRatio) {
            best = &window;
            bestRatio = *ratio;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::string identifierSlug(std::string_view text) {
    std::string out;
    bool gap = false;
    for (unsigned char c : text) {
        // Runs of other characters become one hyphen, leading and trailing ones none: "Fable
        // Pro!" gives "fable-pro". Bytes from 0x80 up are kept.
        if (std::isalnum(c) || c == '.' || c >= 0x80) {
            if (gap && !out.empty()) out += '-';
            out += static_cast<char>(std::tolower(c));
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

std::string UsageSnapshot::windowId(const QuotaWindow& window) const {
    std::string base = std::string(rawValue(product.id)) + ":" + window.id();
    if (!window.key.empty()) return base;
    for (const auto& other : windows) {
        if (&other == &window || !other.key.empty() || other.kind != window.kind) continue;
        // Only an unkeyed window of the same kind with a different title makes the id ambiguous;
        // then this window's title key is slugged on.
        if (other.title == window.title) continue;
        return base + ":" + identifierSlug(window.title.key());
    }
    return base;
}

std::optional<TimePoint> UsageSnapshot::primaryResetDate() const {
    std::optional<TimePoint> earliest;
    for (const auto& window : windows) {
        if (window.kind != QuotaWindowKind::rolling5Hours || !window.resetDate) continue;
        if (!earliest || *window.resetDate < *earliest) earliest = window.resetDate;
    }
    return earliest;
}

}  // namespace tallywick
