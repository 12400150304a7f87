/*
 * Describes a dashboard section heading as data: title and caption text, plus a prominence that
 * chooses the title's style, with a fixed caption font, tint and spacing for the renderer.
 */
#pragma once

#include <string>

#include "presentation/Font.h"
#include "presentation/Tint.h"

namespace tallywick {

// A section title over a caption line.
struct DashboardSectionHeader {
    enum class Prominence { primary, secondary };

    std::string title;
    std::string caption;
    Prominence prominence = Prominence::primary;

    // Primary titles use title3 and secondary ones headline, both semibold.
    Font titleFont() const {
        return Font::styled(prominence == Prominence::primary ? TextStyle::title3 : TextStyle::headline,
                            FontWeight::semibold);
    }
    static Font captionFont() { return Font::styled(TextStyle::caption); }
    static Tint captionTint() { return Tint::secondary(); }
    static constexpr double spacing = 2;

    bool operator==(const DashboardSectionHeader&) const = default;
};

}  // namespace tallywick
