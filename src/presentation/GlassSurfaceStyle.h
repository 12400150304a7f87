#pragma once

#include <optional>

#include "presentation/Color.h"
#include "presentation/Tint.h"

namespace tallywick {

// A rounded translucent card surface: the regular glass material, optionally tinted,
// outlined, and shadowed.
struct GlassSurfaceStyle {
    double cornerRadius = 0;
    std::optional<Tint> tint;
    bool interactive = false;
    bool shadow = false;

    // The tint laid over the material, at 10 %.
    std::optional<Tint> tintOverlay() const {
        if (!tint) return std::nullopt;
        return tint->withOpacity(0.10);
    }
    static constexpr double outlineWidth = 0.7;
    // White at 10 % on dark appearances, black at 6 % on light ones.
    static ResolvedColor outlineColor(Appearance appearance) {
        return isDark(appearance) ? ResolvedColor{{255, 255, 255}, 0.10} : ResolvedColor{{0, 0, 0}, 0.06};
    }
    // Black at 22 % (dark) or 10 % (light); none unless `shadow` is set.
    std::optional<ResolvedColor> shadowColor(Appearance appearance) const {
        if (!shadow) return std::nullopt;
        return ResolvedColor{{0, 0, 0}, isDark(appearance) ? 0.22 : 0.10};
    }

    bool operator==(const GlassSurfaceStyle&) const = default;
};

}  // namespace tallywick
