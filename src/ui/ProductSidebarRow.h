#pragma once

#include <optional>
#include <string>

#include "model/UsageSnapshot.h"
#include "presentation/Font.h"
#include "presentation/ProviderIcon.h"
#include "presentation/Tint.h"

namespace tallywick {

// One product in the dashboard's sidebar: icon, name over plan, and the remaining percentage
// once the product has a snapshot.
struct ProductSidebarRow {
    // The right-hand figure; one accessibility element ("剩余 8%，紧张").
    struct Figure {
        std::optional<std::string> stateIcon;  // only when the row needs attention; hidden from accessibility
        Tint stateIconTint;
        std::string text;  // caption, semibold, monospaced digits
        Tint tint;
        std::string accessibilityLabel;
        bool operator==(const Figure&) const = default;
    };

    ProductID product{};  // the row's selection tag
    ProviderIcon icon;
    std::string displayName;  // callout, medium, one line
    std::string subtitle;     // the plan, or "等待刷新" before the first snapshot
    // The state of the most constrained window; none without a snapshot or such a window.
    std::optional<QuotaState> state;
    bool needsAttention = false;
    std::optional<Figure> figure;  // only with a snapshot

    static Font displayNameFont() { return Font::styled(TextStyle::callout, FontWeight::medium); }
    static Font subtitleFont() { return Font::styled(TextStyle::caption); }
    static Font figureFont() {
        Font font = Font::styled(TextStyle::caption, FontWeight::semibold);
        font.monospacedDigits = true;
        return font;
    }
    static Font stateIconFont() { return Font::styled(TextStyle::caption2, FontWeight::bold); }

    static ProductSidebarRow make(const ProductDescriptor& product, const std::optional<UsageSnapshot>& snapshot);

    bool operator==(const ProductSidebarRow&) const = default;
};

}  // namespace tallywick
