/*
 * Holds a remaining ratio, an accent and a figure size, and derives from them the texts and fonts
 * of a large percentage readout with its caption.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/Translation.h"
#include "presentation/Font.h"
#include "presentation/Tint.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

// The big remaining-percentage figure followed by "left" ("剩余"); one accessibility element.
struct RemainingQuotaReadout {
    std::optional<double> ratio;
    Tint accent;
    double size = 0;  // point size of the figure

    static std::string caption() { return trc("readout", "left"); }
    static std::string accessibilityLabel() { return tr("Quota left"); }
    static constexpr double spacing = 6;

    // The figure and its spoken value are the same percent text, so an absent ratio is read out as
    // UsageFormatters::percent writes it.
    std::string figure() const { return UsageFormatters::percent(ratio); }
    std::string accessibilityValue() const { return figure(); }
    // Rounded, monospaced digits at the stored size keep the figure's width steady as its value
    // changes.
    Font figureFont() const {
        Font font = Font::system(size, FontWeight::semibold);
        font.rounded = true;
        font.monospacedDigits = true;
        return font;
    }
    static Font captionFont() { return Font::styled(TextStyle::subheadline); }
    static Tint captionTint() { return Tint::secondary(); }

    bool operator==(const RemainingQuotaReadout&) const = default;
};

}  // namespace tallywick
