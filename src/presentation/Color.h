#pragma once

#include <cstdint>

namespace tallywick {

// The appearance a colour is resolved for; the three dark ones take a colour's dark value.
enum class Appearance { light, dark, vibrantLight, vibrantDark, highContrastLight, highContrastDark };

constexpr bool isDark(Appearance appearance) {
    return appearance == Appearance::dark || appearance == Appearance::vibrantDark ||
           appearance == Appearance::highContrastDark;
}

// A 24-bit colour.
struct RGB {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // RGB::hex(0x206595)
    static constexpr RGB hex(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value >> 16 & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF),
                static_cast<std::uint8_t>(value & 0xFF)};
    }

    bool operator==(const RGB&) const = default;
};

// What a renderer paints: one RGB value and its opacity.
struct ResolvedColor {
    RGB rgb;
    double opacity = 1.0;

    bool operator==(const ResolvedColor&) const = default;
};

// A palette colour: one value for light appearances, one for dark, and an opacity.
struct Color {
    RGB light;
    RGB dark;
    double opacity = 1.0;

    constexpr RGB rgb(Appearance appearance) const { return isDark(appearance) ? dark : light; }
    constexpr ResolvedColor resolved(Appearance appearance) const { return {rgb(appearance), opacity}; }

    // The colour drawn at `factor` of its own opacity (a translucent colour stays translucent),
    // capped at opaque. A factor above 1 strengthens a translucent colour.
    Color withOpacity(double factor) const;

    bool operator==(const Color&) const = default;
};

}  // namespace tallywick
