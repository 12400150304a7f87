#include "ui/ProductActionBar.h"

namespace tallywick {

ProductActionBar ProductActionBar::make(bool isRefreshing, bool isRequestingAuthorization, bool showsAuthorization,
                                        Action primaryAction) {
    bool busy = isRefreshing || isRequestingAuthorization;
    ProductActionBar bar;
    if (busy) bar.spinnerAccessibilityLabel = isRefreshing && !isRequestingAuthorization ? "正在刷新" : "正在获取授权信息";

    auto style = [&](Action action) {
        return action == primaryAction ? ActionButton::Style::prominentGlass : ActionButton::Style::glass;
    };
    if (showsAuthorization) {
        bar.buttons.push_back({Action::authorize,
                               {isRequestingAuthorization ? "正在获取" : "获取授权信息", "key", style(Action::authorize),
                                ActionButton::ControlSize::large, !busy}});
    }
    bar.buttons.push_back({Action::refresh,
                           {isRefreshing ? "刷新中" : "刷新", "arrow.clockwise", style(Action::refresh),
                            ActionButton::ControlSize::large, !busy}});
    return bar;
}

const ProductActionBar::Button* ProductActionBar::button(Action action) const {
    for (const auto& b : buttons) {
        if (b.action == action) return &b;
    }
    return nullptr;
}

void ProductActionBar::perform(UsageDashboardStore& store, ProductID id, Action action) {
    if (action == Action::authorize) {
        store.requestAuthorizationInfo(id);
    } else {
        store.refresh(id, RefreshTrigger::manual);  // the user's own button
    }
}

}  // namespace tallywick
