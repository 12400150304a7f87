#pragma once

#include <string>
#include <string_view>

#include "model/Enumerations.h"
#include "model/UsageSnapshot.h"
#include "presentation/Color.h"
#include "presentation/QuotaStatusBadge.h"
#include "presentation/Tint.h"

namespace tallywick {

// How a quota state is shown wherever a screen reports one.
struct QuotaStatePresentation {
    QuotaState state;
    std::string_view systemImage;
    bool needsAttention;
    Color paletteColor;

    static const QuotaStatePresentation& of(QuotaState state);

    // The state's name in the language of the texts: "Low" / "偏低".
    std::string displayName() const;

    // The state's name and icon, coloured only when the state needs attention.
    QuotaStatusBadge badge() const;
    // Figures coloured by state: the palette colour when it needs attention, else primary.
    Tint figureTint() const;
    // The same rule in the menu bar, whose neutral is textPrimary.
    Color menuBarFigureColor() const;
};

// low, constrained and depleted need attention; available and unknown do not.
bool needsAttention(QuotaState state);

// The state of a snapshot is that of its most constrained window, unknown without one.
QuotaState quotaState(const UsageSnapshot& snapshot);
bool needsAttention(const UsageSnapshot& snapshot);

}  // namespace tallywick
