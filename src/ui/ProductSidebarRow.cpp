/*
 * Builds one sidebar row from a product and its optional snapshot. The state of the snapshot's
 * most constrained window decides whether the row needs attention, and that in turn picks the tint
 * of the icon and of the figure. The figure exists only when there is a snapshot.
 */
#include "ui/ProductSidebarRow.h"

#include "presentation/MessageText.h"

#include "model/Translation.h"
#include "presentation/QuotaStatePresentation.h"
#include "presentation/UsageFormatters.h"
#include "ui/SpokenText.h"

namespace tallywick {

ProductSidebarRow ProductSidebarRow::make(const ProductDescriptor& product,
                                          const std::optional<UsageSnapshot>& snapshot) {
    ProductSidebarRow row;
    row.product = product.id;
    row.displayName = product.displayName;
    // Before the first snapshot the subtitle is a translated waiting text, not an empty plan name.
    row.subtitle = snapshot ? textOf(snapshot->planName) : tr("Waiting for a refresh");
    if (snapshot) {
        if (auto window = snapshot->mostConstrainedWindow()) row.state = window->state();
    }
    // The presentation is null when there is no state, so needsAttention is then false. The later
    // uses of presentation->paletteColor and systemImage sit behind needsAttention, so they never
    // reach a null pointer.
    const auto* presentation = row.state ? &QuotaStatePresentation::of(*row.state) : nullptr;
    row.needsAttention = presentation && presentation->needsAttention;
    row.icon = {product, 20, Font::styled(TextStyle::callout),
                row.needsAttention ? Tint(presentation->paletteColor) : Tint::secondary()};

    if (snapshot) {
        Figure figure;
        figure.text = UsageFormatters::percent(snapshot->summaryRemainingRatio());
        figure.tint = row.needsAttention ? Tint(presentation->paletteColor) : Tint::primary();
        figure.accessibilityLabel = formatText(tr("{share} left"), {{"share", figure.text}});
        if (row.needsAttention) {
            figure.stateIcon = std::string(presentation->systemImage);
            figure.stateIconTint = presentation->paletteColor;
            // The spoken label becomes the share followed by the state's name, read as one
            // element.
            figure.accessibilityLabel = spokenPair(figure.accessibilityLabel, presentation->displayName());
        }
        row.figure = figure;
    }
    return row;
}

}  // namespace tallywick
