#pragma once

#include <optional>
#include <string>

#include "presentation/Font.h"
#include "presentation/Tint.h"

namespace tallywick {

// A capsule label: icon and text in the tint over a glass capsule.
struct QuotaStatusBadge {
    std::string text;
    std::string systemImage;  // SF Symbols identifier; the renderer maps it to a glyph
    Tint tint;

    static Font font() { return Font::styled(TextStyle::caption, FontWeight::semibold); }

    // The capsule's glass is tinted with the tint at 10 %, except for the neutral secondary
    // tint, which leaves the glass plain.
    std::optional<Tint> surfaceTint() const {
        if (tint.isLabel(LabelColor::secondary)) return std::nullopt;
        return tint.withOpacity(0.10);
    }

    bool operator==(const QuotaStatusBadge&) const = default;
};

}  // namespace tallywick
