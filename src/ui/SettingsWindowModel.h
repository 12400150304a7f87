#pragma once

#include <string>
#include <vector>

#include "model/Translation.h"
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
            {Tab::general, trc("settings tab", "General"), "slider.horizontal.3", true},
            {Tab::credentials, trc("settings tab", "Credentials"), "key.fill", true},
            {Tab::dataSource, trc("settings tab", "Data sources"), "dot.radiowaves.up.forward", true},
            {Tab::about, trc("settings tab", "About"), "info.circle", false},
        };
        return items;
    }
};

}  // namespace tallywick
