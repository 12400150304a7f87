#pragma once

#include <string>
#include <vector>

#include "presentation/DashboardSectionHeader.h"

namespace tallywick {

// One card of the data-source tab: a title with its icon over bulleted lines.
struct ExplainerCard {
    std::string icon;
    std::string title;                 // headline
    std::vector<std::string> bullets;  // callout, secondary, each after a small dot in textSecondary

    bool operator==(const ExplainerCard&) const = default;
};

// The "数据来源" settings tab: a static page on where each kind of product's figures come
// from and where the privacy boundary lies.
struct DataSourceModel {
    DashboardSectionHeader header;
    std::vector<ExplainerCard> cards;

    static constexpr double blockSpacing = 18;
    static constexpr double cardInset = 18;
    static constexpr double cardCornerRadius = 16;

    static const DataSourceModel& make();

    bool operator==(const DataSourceModel&) const = default;
};

}  // namespace tallywick
