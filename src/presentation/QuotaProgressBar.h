#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/Enumerations.h"
#include "presentation/Color.h"

namespace tallywick {

// A horizontal capsule filled to the remaining fraction.
struct QuotaProgressBar {
    std::optional<double> ratio;
    QuotaState state = QuotaState::unknown;
    double height = 6;

    // With increased contrast the discrete colour of the state, otherwise the ramp colour of
    // the ratio.
    Color fillColor(bool increasedContrast) const;
    // The ratio clamped to 0...1; absent or NaN gives an empty fill.
    double fillFraction() const;
    double fillWidth(double barWidth) const;
    // The whole bar is dimmed when there is no ratio to show.
    double opacity() const { return ratio ? 1.0 : 0.45; }

    // "Quota left" / "剩余额度".
    static std::string accessibilityLabel();
    std::string accessibilityValue() const;

    // Look: a black track with a thin white outline; the fill runs left to right from the
    // fill colour at 92 % to the full colour, under a white sheen fading top to bottom, with
    // a soft shadow of the fill colour.
    static constexpr Color trackColor{{0, 0, 0}, {0, 0, 0}, 0.10};
    static constexpr Color outlineColor{{255, 255, 255}, {255, 255, 255}, 0.18};
    static constexpr double outlineWidth = 0.6;
    static constexpr double fillGradientStartOpacity = 0.92;
    static constexpr double sheenStartOpacity = 0.28;
    static constexpr double shadowOpacity = 0.35;
    static constexpr double shadowRadius = 6;
    // Fill changes ease out over this long, unless the user asked for reduced motion.
    static constexpr double animationSeconds = 0.4;

    bool operator==(const QuotaProgressBar&) const = default;
};

}  // namespace tallywick
