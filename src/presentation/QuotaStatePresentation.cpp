/*
 * Maps each quota state to its icon, attention flag and palette colour through one fixed table.
 * Badges, figure colours and the snapshot-level helpers are all derived from the entry that of
 * returns, so the table is the one place these choices are made.
 */
#include "presentation/QuotaStatePresentation.h"

#include <array>

#include "presentation/TallywickGlass.h"

namespace tallywick {

namespace {

using Palette = TallywickGlass::StatusPalette;

constexpr std::array<QuotaStatePresentation, 5> table{{
    {QuotaState::available, "checkmark.circle.fill", false, Palette::available},
    {QuotaState::low, "exclamationmark.circle.fill", true, Palette::low},
    {QuotaState::constrained, "exclamationmark.triangle.fill", true, Palette::constrained},
    {QuotaState::depleted, "exclamationmark.octagon.fill", true, Palette::depleted},
    {QuotaState::unknown, "questionmark.circle", false, Palette::unknown},
}};

}  // namespace

// The lookup is a linear scan. A state not in the table gets the last entry, the unknown one, so
// that entry must stay last.
const QuotaStatePresentation& QuotaStatePresentation::of(QuotaState state) {
    for (const auto& entry : table) {
        if (entry.state == state) return entry;
    }
    return table.back();
}

std::string QuotaStatePresentation::displayName() const { return tallywick::displayName(state); }

QuotaStatusBadge QuotaStatePresentation::badge() const {
    return {displayName(), std::string(systemImage), needsAttention ? Tint(paletteColor) : Tint::secondary()};
}

Tint QuotaStatePresentation::figureTint() const { return needsAttention ? Tint(paletteColor) : Tint::primary(); }

Color QuotaStatePresentation::menuBarFigureColor() const {
    return needsAttention ? paletteColor : TallywickGlass::textPrimary;
}

bool needsAttention(QuotaState state) { return QuotaStatePresentation::of(state).needsAttention; }

// A snapshot's state comes from its summary remaining ratio, through the same ratio-to-state
// mapping the rows use.
QuotaState quotaState(const UsageSnapshot& snapshot) { return quotaState(snapshot.summaryRemainingRatio()); }

bool needsAttention(const UsageSnapshot& snapshot) { return needsAttention(quotaState(snapshot)); }

}  // namespace tallywick
