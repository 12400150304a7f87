/*
 * Derives a remaining-quota bar's fill colour, fill extent and accessibility texts from its ratio
 * and state.
 */
#include "presentation/QuotaProgressBar.h"

#include <algorithm>
#include <cmath>

#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

Color QuotaProgressBar::fillColor(bool increasedContrast) const {
    return increasedContrast ? TallywickGlass::StatusPalette::color(state) : TallywickGlass::StatusPalette::fill(ratio);
}

double QuotaProgressBar::fillFraction() const {
    if (!ratio || std::isnan(*ratio)) return 0;
    return std::clamp(*ratio, 0.0, 1.0);
}

double QuotaProgressBar::fillWidth(double barWidth) const {
    // Non-positive, NaN and infinite widths give no fill. Otherwise a 200 pt bar at ratio 0.42
    // fills 84 pt.
    if (!(barWidth > 0) || std::isinf(barWidth)) return 0;
    return barWidth * fillFraction();
}

std::string QuotaProgressBar::accessibilityLabel() { return tr("Quota left"); }

std::string QuotaProgressBar::accessibilityValue() const { return UsageFormatters::percent(ratio); }

}  // namespace tallywick
