#pragma once

#include <string>

#include "presentation/Font.h"
#include "presentation/Tint.h"

namespace tallywick {

// A small caption title over a value the user can select and copy.
struct InfoLine {
    std::string title;
    std::string value;

    static Font titleFont() { return Font::styled(TextStyle::caption); }
    static Tint titleTint() { return Tint::secondary(); }
    static constexpr double spacing = 2;
    static constexpr bool valueSelectable = true;

    bool operator==(const InfoLine&) const = default;
};

}  // namespace tallywick
