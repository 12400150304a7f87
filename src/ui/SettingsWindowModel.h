#pragma once

#include <string>
#include <vector>

#include "presentation/TallywickGlass.h"

namespace tallywick {

// The settings window: a fixed-size tab view of four tabs over the one store.
struct SettingsWindowModel {
    enum class Tab { general, credentials, dataSource, about };

    struct TabItem {
        Tab tab;
        std::string title;
        std::string systemImage;
        // The About tab fills the window; the others scroll.
        bool scrolls = true;
        bool operator==(const TabItem&) const = default;
    };

    static constexpr double width = 580;
    static constexpr double height = 720;
    static constexpr double contentInset = 22;
    static constexpr Color accentColor = TallywickGlass::brand;

    static const std::vector<TabItem>& tabs() {
        static const std::vector<TabItem> items{
            {Tab::general, "通用", "slider.horizontal.3", true},
            {Tab::credentials, "凭据", "key.fill", true},
            {Tab::dataSource, "数据来源", "dot.radiowaves.up.forward", true},
            {Tab::about, "关于", "info.circle", false},
        };
        return items;
    }
};

}  // namespace tallywick
