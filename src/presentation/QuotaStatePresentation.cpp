#include "presentation/QuotaStatePresentation.h"

#include <array>

#include "presentation/TallywickGlass.h"

namespace tallywick {

namespace {

using Palette = TallywickGlass::StatusPalette;

constexpr std::array<QuotaStatePresentation, 5> table{{
    {QuotaState::available, "可用", "checkmark.circle.fill", false, Palette::available},
    {QuotaState::low, "偏低", "exclamationmark.circle.fill", true, Palette::low},
    {QuotaState::constrained, "紧张", "exclamationmark.triangle.fill", true, Palette::constrained},
    {QuotaState::depleted, "耗尽", "exclamationmark.octagon.fill", true, Palette::depleted},
    {QuotaState::unknown, "未知", "questionmark.circle", false, Palette::unknown},
}};

}  // namespace

const QuotaStatePresentation& QuotaStatePresentation::of(QuotaState state) {
    for (const auto& entry : table) {
        if (entry.state == state) return entry;
    }
    return table.back();
}

QuotaStatusBadge QuotaStatePresentation::badge() const {
    return {std::string(displayName), std::string(systemImage),
            needsAttention ? Tint(paletteColor) : Tint::secondary()};
}

Tint QuotaStatePresentation::figureTint() const { return needsAttention ? Tint(paletteColor) : Tint::primary(); }

Color QuotaStatePresentation::menuBarFigureColor() const {
    return needsAttention ? paletteColor : TallywickGlass::textPrimary;
}

bool needsAttention(QuotaState state) { return QuotaStatePresentation::of(state).needsAttention; }

QuotaState quotaState(const UsageSnapshot& snapshot) { return quotaState(snapshot.summaryRemainingRatio()); }

bool needsAttention(const UsageSnapshot& snapshot) { return needsAttention(quotaState(snapshot)); }

}  // namespace tallywick
