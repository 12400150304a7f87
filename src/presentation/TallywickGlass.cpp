/*
 * Picks status colours in light and dark variants: a fixed colour for each quota state, and a
 * colour blended along a spectrum of stops for a remaining ratio.
 */
#include "presentation/TallywickGlass.h"

#include <algorithm>
#include <cmath>

namespace tallywick {

namespace {

std::uint8_t interpolate(std::uint8_t from, std::uint8_t to, double t) {
    // The difference is computed in int, so falling channels work, and with t in 0…1 the result
    // stays between the two ends.
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * t));
}

RGB interpolate(RGB from, RGB to, double t) {
    return {interpolate(from.red, to.red, t), interpolate(from.green, to.green, t), interpolate(from.blue, to.blue, t)};
}

}  // namespace

Color TallywickGlass::StatusPalette::color(QuotaState state) {
    switch (state) {
        case QuotaState::available:
            return available;
        case QuotaState::low:
            return low;
        case QuotaState::constrained:
            return constrained;
        case QuotaState::depleted:
            return depleted;
        case QuotaState::unknown:
            return unknown;
    }
    return unknown;
}

Color TallywickGlass::StatusPalette::fill(std::optional<double> remaining) {
    // No ratio gives the unknown colour, and NaN is treated as empty.
    if (!remaining) return unknown;
    double ratio = std::isnan(*remaining) ? 0.0 : std::clamp(*remaining, 0.0, 1.0);
    // Segments are tested from the top, so a ratio on a boundary takes the upper segment,
    // where it equals that segment's lower stop.
    std::size_t upper = spectrum.size() - 2;
    // The test assumes stops ordered by falling position. A ratio no segment contains keeps the
    // last segment.
    for (std::size_t index = 0; index + 1 < spectrum.size(); ++index) {
        if (ratio >= spectrum[index + 1].position && ratio <= spectrum[index].position) {
            upper = index;
            break;
        }
    }
    const Stop& top = spectrum[upper];
    const Stop& bottom = spectrum[upper + 1];
    // Stops at 1.0 and 0.5 with ratio 0.75 give t = 0.5, halfway between their colours.
    double t = std::clamp((top.position - ratio) / (top.position - bottom.position), 0.0, 1.0);
    return {interpolate(top.light, bottom.light, t), interpolate(top.dark, bottom.dark, t)};
}

}  // namespace tallywick
