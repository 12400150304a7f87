/*
 * Builds the menu-bar row texts for one product's usage snapshot. subline and accessibilityLabel
 * both start from the snapshot's most constrained window. They add its label, remaining amount and
 * reset time, then name the other window with the lowest remaining ratio. The accessibility label
 * also adds the product, the plan, the status and any auth state that needs action. The time point
 * and format context pass through to the formatters.
 */
#include "presentation/MenuBarProductPresentation.h"

#include "presentation/MessageText.h"

#include <algorithm>
#include <vector>

#include "model/Translation.h"
#include "presentation/AuthStatePresentation.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

// An empty list gives an empty string, and the separator goes only between parts.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) result += separator;
        result += parts[index];
    }
    return result;
}

// There is no text when the formatter gives none for the reset date, so callers drop the part.
std::optional<std::string> resetText(const QuotaWindow& window, TimePoint now) {
    auto text = UsageFormatters::menuBarResetDate(window.resetDate, now);
    if (!text) return std::nullopt;
    return formatText(tr("resets {when}"), {{"when", *text}});
}

// "Weekly 64% left" for the second window the row names.
std::string secondaryText(const QuotaWindow& window, const UsageSnapshot& snapshot) {
    return formatText(tr("{window} {percent} left"),
                      {{"window", MenuBarProductPresentation::shortLabel(window, snapshot)},
                       {"percent", UsageFormatters::percent(window.remainingRatio())}});
}

}  // namespace

// The kind's generic name is used only when fewer than two windows in the snapshot share that
// kind. Custom windows, or two windows of one kind, show their own titles so the windows stay
// distinct; for example, two weekly windows each show their title.
std::string MenuBarProductPresentation::shortLabel(const QuotaWindow& window, const UsageSnapshot& snapshot) {
    if (window.kind != QuotaWindowKind::custom) {
        auto sameKind = std::count_if(snapshot.windows.begin(), snapshot.windows.end(),
                                      [&](const QuotaWindow& other) { return other.kind == window.kind; });
        if (sameKind < 2) return displayName(window.kind);
    }
    return textOf(window.title);
}

std::optional<std::string> MenuBarProductPresentation::faceAmount(const QuotaWindow& window,
                                                                  const FormatContext& context) {
    // Credits and percent windows never get an amount; the other units go on to the remaining
    // value.
    switch (window.unit) {
        case MetricUnit::tokens:
        case MetricUnit::requests:
        case MetricUnit::messages:
        case MetricUnit::computeUnits:
            break;
        case MetricUnit::credits:
        case MetricUnit::percent:
            return std::nullopt;
    }
    auto remaining = window.resolvedRemaining();
    if (!remaining) return std::nullopt;
    return formatText(tr("{amount} left"), {{"amount", UsageFormatters::count(remaining, window.unit, context)}});
}

std::optional<QuotaWindow> MenuBarProductPresentation::secondaryWindow(const UsageSnapshot& snapshot,
                                                                       const std::optional<QuotaWindow>& excluding) {
    // Windows are matched by id, so the excluded window is skipped even when it arrives as a copy.
    std::optional<std::string> excludedID;
    if (excluding) excludedID = excluding->id();
    const QuotaWindow* best = nullptr;
    double bestRatio = 0;
    for (const auto& window : snapshot.windows) {
        auto ratio = window.remainingRatio();
        if (!ratio || (excludedID && window.id() == *excludedID)) continue;
        // Windows without a ratio are never picked. Strict less-than keeps the first of equally
        // low windows: ratios 0.4, 0.2, 0.2 pick the second.
        if (!best || *ratio < bestRatio) {
            best = &window;
            bestRatio = *ratio;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

std::string MenuBarProductPresentation::subline(const UsageSnapshot& snapshot, TimePoint now,
                                                const FormatContext& context) {
    auto mostConstrained = snapshot.mostConstrainedWindow();
    // A snapshot without a most constrained window gives an empty subline.
    if (!mostConstrained) return "";
    std::vector<std::string> parts{shortLabel(*mostConstrained, snapshot)};
    if (auto amount = faceAmount(*mostConstrained, context)) parts.push_back(*amount);
    if (auto reset = resetText(*mostConstrained, now)) parts.push_back(*reset);
    // The secondary part is the lowest-ratio window after the main one is excluded.
    if (auto secondary = secondaryWindow(snapshot, mostConstrained)) {
        parts.push_back(secondaryText(*secondary, snapshot));
    }
    return join(parts, " · ");
}

std::string MenuBarProductPresentation::accessibilityLabel(const UsageSnapshot& snapshot, TimePoint now,
                                                           const FormatContext& context) {
    // The product name and plan always lead, even when there is no window.
    std::vector<std::string> parts{snapshot.product.displayName, textOf(snapshot.planName)};
    auto mostConstrained = snapshot.mostConstrainedWindow();
    if (mostConstrained) {
        parts.push_back(formatText(trc("accessibility", "{window} {percent} left"),
                                   {{"window", shortLabel(*mostConstrained, snapshot)},
                                    {"percent", UsageFormatters::percent(mostConstrained->remainingRatio())}}));
        parts.push_back(formatText(tr("status: {state}"), {{"state", displayName(mostConstrained->state())}}));
        if (auto amount = faceAmount(*mostConstrained, context)) parts.push_back(*amount);
        if (auto reset = resetText(*mostConstrained, now)) parts.push_back(*reset);
    }
    // This runs even without a most constrained window, in which case nothing is excluded.
    if (auto secondary = secondaryWindow(snapshot, mostConstrained)) {
        parts.push_back(secondaryText(*secondary, snapshot));
    }
    // The auth state's name is appended only for the cases needsUserAction marks.
    if (needsUserAction(snapshot.authState)) parts.push_back(snapshot.authState.displayName());
    // Parts are joined with a translated list separator, unlike the subline's fixed middle dot.
    return join(parts, trc("list separator", ", "));
}

}  // namespace tallywick
