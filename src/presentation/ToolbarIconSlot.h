#pragma once

#include <algorithm>
#include <string>

#include "presentation/Font.h"

namespace tallywick {

// A fixed-size icon slot that shows a spinner in place of the icon while loading; the slot
// keeps its size so the toolbar does not jump.
struct ToolbarIconSlot {
    std::string systemImage;
    bool isLoading = false;
    double size = 0;

    // Semibold, 3 points smaller than the slot.
    Font iconFont() const { return Font::system(std::max(size - 3, 0.0), FontWeight::semibold); }
    double iconOpacity() const { return isLoading ? 0 : 1; }
    bool showsSpinner() const { return isLoading; }
    static constexpr double spinnerScale = 0.82;

    bool operator==(const ToolbarIconSlot&) const = default;
};

}  // namespace tallywick
