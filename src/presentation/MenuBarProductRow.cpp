/*
 * Builds one menu-bar panel row from a usage snapshot and picks its background. make reads the
 * snapshot's most constrained window once and maps its remaining ratio to a quota state. That
 * state's presentation then sets the icon tint, the needle icon and colour, and the bar's state.
 * The subline and accessibility label come from MenuBarProductPresentation with the same now and
 * context. background later reads back only the stored state and the isMostConstrained flag.
 */
#include "presentation/MenuBarProductRow.h"

#include "presentation/MessageText.h"

#include "model/Translation.h"
#include "presentation/AuthStatePresentation.h"
#include "presentation/MenuBarProductPresentation.h"
#include "presentation/QuotaStatePresentation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

MenuBarProductRow MenuBarProductRow::make(const UsageSnapshot& snapshot, TimePoint now, bool isMostConstrained,
                                          const FormatContext& context,
                                          const std::vector<QuotaPaceSample>& paceSamples) {
    // The needle, bar, state and pace are all taken from this one window, so they always describe
    // the same window. Without one the ratio stays absent and the state is whatever quotaState
    // gives for no ratio.
    auto mostConstrained = snapshot.mostConstrainedWindow();
    std::optional<double> ratio = mostConstrained ? mostConstrained->remainingRatio() : std::nullopt;
    const auto& presentation = QuotaStatePresentation::of(quotaState(ratio));

    MenuBarProductRow row;
    row.product = snapshot.product.id;
    row.icon = {snapshot.product, iconSize, Font::styled(TextStyle::body, FontWeight::semibold),
                presentation.needsAttention ? Tint(presentation.paletteColor) : Tint::secondary()};
    row.displayName = snapshot.product.displayName;
    row.planName = textOf(snapshot.planName);
    if (needsUserAction(snapshot.authState)) {
        auto auth = AuthStatePresentation::of(snapshot.authState);
        row.authMarker = AuthMarker{std::string(auth.systemImage), auth.text, TallywickGlass::StatusPalette::depleted};
    }
    row.needleText = UsageFormatters::percent(ratio);
    if (presentation.needsAttention) row.needleIcon = std::string(presentation.systemImage);
    row.needleColor = presentation.menuBarFigureColor();
    row.subline = MenuBarProductPresentation::subline(snapshot, now, context);
    row.progressBar = {ratio, presentation.state, progressBarHeight};
    if (mostConstrained) row.pace = QuotaPacePresentation::make(*mostConstrained, now, paceSamples);
    row.state = presentation.state;
    row.isMostConstrained = isMostConstrained;
    row.accessibilityLabel = MenuBarProductPresentation::accessibilityLabel(snapshot, now, context);
    row.accessibilityHint = formatText(tr("Opens the main window with the details of {product}"),
                                       {{"product", snapshot.product.displayName}});
    return row;
}

std::optional<Color> MenuBarProductRow::background(bool isHovered) const {
    // Hover takes precedence over the most-constrained wash. Among most-constrained rows, states
    // that need attention get their palette colour at 8 % and the others the brand colour at 6 %.
    if (isHovered) return TallywickGlass::selectionOverlay.withOpacity(1.35);
    if (!isMostConstrained) return std::nullopt;
    const auto& presentation = QuotaStatePresentation::of(state);
    if (presentation.needsAttention) return presentation.paletteColor.withOpacity(0.08);
    return TallywickGlass::brand.withOpacity(0.06);
}

}  // namespace tallywick
