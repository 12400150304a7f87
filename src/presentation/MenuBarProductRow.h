#pragma once

#include <optional>
#include <string>

#include "model/UsageSnapshot.h"
#include "presentation/Color.h"
#include "presentation/Font.h"
#include "presentation/FormatContext.h"
#include "presentation/ProviderIcon.h"
#include "presentation/QuotaPacePresentation.h"
#include "presentation/QuotaProgressBar.h"
#include "presentation/TallywickGlass.h"
#include "presentation/Tint.h"

namespace tallywick {

// One product row of the menu-bar panel, computed from a snapshot: a headline (icon, name,
// plan, authentication marker, and the needle figure on the right), a subline, and a bar.
struct MenuBarProductRow {
    // Shown beside the plan when the user has to log in or supply a key.
    struct AuthMarker {
        std::string systemImage;
        std::string tooltip;  // the authentication state's display name
        Color tint;

        bool operator==(const AuthMarker&) const = default;
    };

    ProductID product{};
    ProviderIcon icon;
    std::string displayName;
    std::string planName;
    std::optional<AuthMarker> authMarker;
    // The headline figure: the most constrained window's percentage, "Unknown" without one.
    std::string needleText;
    // Precedes the needle only when the state needs attention.
    std::optional<std::string> needleIcon;
    Color needleColor;
    std::string subline;  // empty: the line is omitted
    QuotaProgressBar progressBar;
    // The pace of the bar's window (the most constrained one): its text under the bar and a
    // small mark on it; none where the window has no known length or reset.
    std::optional<QuotaPacePresentation> pace;
    // The most constrained window's state, unknown without one.
    QuotaState state = QuotaState::unknown;
    bool isMostConstrained = false;
    // The numbers are the last good ones, kept after a failed or held-back refresh: the
    // row is drawn dimmed.
    bool isStale = false;
    std::string accessibilityLabel;
    std::string accessibilityHint;

    // `paceSamples` are the recorded readings of the most constrained window (see UsageHistory).
    static MenuBarProductRow make(const UsageSnapshot& snapshot, TimePoint now, bool isMostConstrained,
                                  const FormatContext& context = FormatContext::current(),
                                  const std::vector<QuotaPaceSample>& paceSamples = {});

    // The hover highlight, else a faint wash of the state (or brand) colour for the panel's
    // most constrained product, else nothing.
    std::optional<Color> background(bool isHovered) const;

    bool showsSubline() const { return !subline.empty(); }

    // Text styles: the needle in title-3 with monospaced digits, its icon in bold caption;
    // name and plan on one baseline; the subline in caption-2.
    static Font needleFont() {
        Font font = Font::styled(TextStyle::title3, FontWeight::semibold);
        font.monospacedDigits = true;
        return font;
    }
    static Font needleIconFont() { return Font::styled(TextStyle::caption, FontWeight::bold); }
    static Font displayNameFont() { return Font::styled(TextStyle::subheadline, FontWeight::semibold); }
    static Font planNameFont() { return Font::styled(TextStyle::caption); }
    static Font authMarkerFont() { return Font::styled(TextStyle::caption2, FontWeight::bold); }
    static Font sublineFont() { return Font::styled(TextStyle::caption2); }
    static constexpr Color displayNameColor = TallywickGlass::textPrimary;
    static constexpr Color planNameColor = TallywickGlass::textSecondary;
    static constexpr Color sublineColor = TallywickGlass::textSecondary;

    // Layout, in points.
    static constexpr double iconSize = 20;
    static constexpr double rowSpacing = 7;
    static constexpr double headlineMinimumGap = 8;
    static constexpr double titleSpacing = 6;
    static constexpr double horizontalInset = 14;
    static constexpr double verticalInset = 11;
    static constexpr double progressBarHeight = 6;

    bool operator==(const MenuBarProductRow&) const = default;
};

}  // namespace tallywick
