#include "presentation/MenuBarProductPresentation.h"

#include <algorithm>
#include <vector>

#include "presentation/AuthStatePresentation.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) result += separator;
        result += parts[index];
    }
    return result;
}

std::optional<std::string> resetText(const QuotaWindow& window, TimePoint now) {
    auto text = UsageFormatters::menuBarResetDate(window.resetDate, now);
    if (!text) return std::nullopt;
    return *text + "重置";
}

}  // namespace

std::string MenuBarProductPresentation::shortLabel(const QuotaWindow& window, const UsageSnapshot& snapshot) {
    if (window.kind != QuotaWindowKind::custom) {
        auto sameKind = std::count_if(snapshot.windows.begin(), snapshot.windows.end(),
                                      [&](const QuotaWindow& other) { return other.kind == window.kind; });
        if (sameKind < 2) {
            switch (window.kind) {
                case QuotaWindowKind::rolling5Hours: return "5 小时";
                case QuotaWindowKind::weekly: return "周";
                case QuotaWindowKind::monthly: return "月";
                case QuotaWindowKind::billingCycle: return "账期";
                case QuotaWindowKind::custom: break;
            }
        }
    }
    return window.title;
}

std::optional<std::string> MenuBarProductPresentation::faceAmount(const QuotaWindow& window,
                                                                  const FormatContext& context) {
    switch (window.unit) {
        case MetricUnit::tokens:
        case MetricUnit::requests:
        case MetricUnit::messages:
        case MetricUnit::computeUnits: break;
        case MetricUnit::credits:
        case MetricUnit::percent: return std::nullopt;
    }
    auto remaining = window.resolvedRemaining();
    if (!remaining) return std::nullopt;
    return "剩 " + UsageFormatters::count(remaining, window.unit, context);
}

std::optional<QuotaWindow> MenuBarProductPresentation::secondaryWindow(const UsageSnapshot& snapshot,
                                                                       const std::optional<QuotaWindow>& excluding) {
    std::optional<std::string> excludedID;
    if (excluding) excludedID = excluding->id();
    const QuotaWindow* best = nullptr;
    double bestRatio = 0;
    for (const auto& window : snapshot.windows) {
        auto ratio = window.remainingRatio();
        if (!ratio || (excludedID && window.id() == *excludedID)) continue;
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
    if (!mostConstrained) return "";
    std::vector<std::string> parts{shortLabel(*mostConstrained, snapshot)};
    if (auto amount = faceAmount(*mostConstrained, context)) parts.push_back(*amount);
    if (auto reset = resetText(*mostConstrained, now)) parts.push_back(*reset);
    if (auto secondary = secondaryWindow(snapshot, mostConstrained)) {
        parts.push_back(shortLabel(*secondary, snapshot) + " " + UsageFormatters::percent(secondary->remainingRatio()));
    }
    return join(parts, " · ");
}

std::string MenuBarProductPresentation::accessibilityLabel(const UsageSnapshot& snapshot, TimePoint now,
                                                           const FormatContext& context) {
    std::vector<std::string> parts{snapshot.product.displayName, snapshot.planName};
    auto mostConstrained = snapshot.mostConstrainedWindow();
    if (mostConstrained) {
        parts.push_back(shortLabel(*mostConstrained, snapshot) + " 剩余 " +
                        UsageFormatters::percent(mostConstrained->remainingRatio()));
        parts.push_back("状态" + std::string(displayName(mostConstrained->state())));
        if (auto amount = faceAmount(*mostConstrained, context)) parts.push_back(*amount);
        if (auto reset = resetText(*mostConstrained, now)) parts.push_back(*reset);
    }
    if (auto secondary = secondaryWindow(snapshot, mostConstrained)) {
        parts.push_back(shortLabel(*secondary, snapshot) + " " + UsageFormatters::percent(secondary->remainingRatio()));
    }
    if (needsUserAction(snapshot.authState)) parts.push_back(snapshot.authState.displayName());
    return join(parts, "，");
}

}  // namespace tallywick
