/*
 * Builds the dashboard's per-product action buttons from three flags, and carries out a chosen
 * action on the store. make() folds the two running operations into one busy flag. That flag
 * disables every button and picks the spinner label. button() finds a built button by its action,
 * and perform() routes an action to the matching store call.
 */
#include "ui/ProductActionBar.h"

#include "model/Translation.h"

namespace tallywick {

ProductActionBar ProductActionBar::make(bool isRefreshing, bool isRequestingAuthorization, bool showsAuthorization,
                                        Action primaryAction) {
    bool busy = isRefreshing || isRequestingAuthorization;
    ProductActionBar bar;
    // When both operations run at once, the access-request label wins; only a refresh running
    // alone is labelled as refreshing.
    if (busy)
        bar.spinnerAccessibilityLabel = isRefreshing && !isRequestingAuthorization
                                            ? trc("in progress", "Refreshing")
                                            : tr("Requesting access information");

    // The primary action gets the prominent glass style and the other the plain one, whether or
    // not the bar is busy.
    auto style = [&](Action action) {
        return action == primaryAction ? ActionButton::Style::prominentGlass : ActionButton::Style::glass;
    };
    // When shown, the authorize button comes first, so buttons holds one or two entries and
    // refresh is always last.
    if (showsAuthorization) {
        bar.buttons.push_back({Action::authorize,
                               {isRequestingAuthorization ? tr("Requesting") : tr("Request access information"), "key",
                                style(Action::authorize), ActionButton::ControlSize::large, !busy}});
    }
    bar.buttons.push_back({Action::refresh,
                           {isRefreshing ? tr("Refreshing") : tr("Refresh"), "arrow.clockwise", style(Action::refresh),
                            ActionButton::ControlSize::large, !busy}});
    return bar;
}

// Returns the first match, or nullptr when that action was not built, as with authorize when it is
// not shown.
const ProductActionBar::Button* ProductActionBar::button(Action action) const {
    for (const auto& b : buttons) {
        if (b.action == action) return &b;
    }
    return nullptr;
}

// Any action other than authorize refreshes that one product as a manual trigger.
void ProductActionBar::perform(UsageDashboardStore& store, ProductID id, Action action) {
    if (action == Action::authorize) {
        store.requestAuthorizationInfo(id);
    } else {
        store.refresh(id, RefreshTrigger::manual);  // the user's own button
    }
}

}  // namespace tallywick
