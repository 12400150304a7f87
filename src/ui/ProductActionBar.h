#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/UsageDashboardStore.h"
#include "ui/ActionButton.h"

namespace tallywick {

// The row of action buttons under a product in the dashboard: an optional spinner, then the
// authorize button (when shown) and the refresh button.
struct ProductActionBar {
    enum class Action { refresh, authorize };

    struct Button {
        Action action = Action::refresh;
        ActionButton button;
        bool operator==(const Button&) const = default;
    };

    // A small spinner while something runs; its label says what.
    std::optional<std::string> spinnerAccessibilityLabel;
    std::vector<Button> buttons;  // in display order

    static constexpr double spacing = 10;

    // Both buttons are disabled while either operation runs; the primary one is prominent.
    static ProductActionBar make(bool isRefreshing, bool isRequestingAuthorization, bool showsAuthorization,
                                 Action primaryAction);

    bool showsSpinner() const { return spinnerAccessibilityLabel.has_value(); }
    const Button* button(Action action) const;

    // Runs an action for `id` on the store; blocks until the store is done.
    static void perform(UsageDashboardStore& store, ProductID id, Action action);

    bool operator==(const ProductActionBar&) const = default;
};

}  // namespace tallywick
