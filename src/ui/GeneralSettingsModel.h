#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/AppRefreshSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/TelemetrySettings.h"
#include "store/UsageDashboardStore.h"
#include "ui/presentation/DashboardSectionHeader.h"
#include "ui/presentation/Font.h"
#include "ui/presentation/FormatContext.h"
#include "ui/presentation/ProviderIcon.h"
#include "ui/presentation/QuotaStatusBadge.h"
#include "ui/presentation/TallywickGlass.h"
#include "ui/presentation/Tint.h"

namespace tallywick {

// The "通用" settings tab as data: the refresh interval, which products are monitored and
// in which order, and the telemetry consent. Every control writes a preference object; the
// store reacts to those by itself.
struct GeneralSettingsModel {
    // An icon in a 30 × 30 square, a title over a caption, and a badge on the right; one
    // accessibility element.
    struct SummaryRow {
        std::string systemImage;
        Tint iconTint;
        std::string title;    // callout
        std::string caption;  // caption, secondary
        QuotaStatusBadge badge;
        std::string accessibilityLabel;
        bool operator==(const SummaryRow&) const = default;
    };

    // One interval in the refresh panel; a full-width plain button.
    struct IntervalOption {
        AutoRefreshInterval interval{};
        std::string title;              // callout
        std::optional<std::string> tag;  // "默认", for five minutes only
        bool isSelected = false;        // checkmark, selection background and the selected trait
        // The hairline drawn above the row and its leading inset: 0 where the panel's
        // groups meet, 14 between two intervals.
        double separatorInsetBefore = 0;
        std::string accessibilityLabel;  // "5 分钟，默认，已选中"
        bool operator==(const IntervalOption&) const = default;
    };

    struct AutoRefreshSection {
        DashboardSectionHeader header;
        SummaryRow summary;
        std::vector<IntervalOption> options;  // the four intervals, then "关闭"
        std::string lastRefreshIcon = "clock";
        std::string lastRefreshText;  // "上次刷新 …"; also its accessibility label
        bool operator==(const AutoRefreshSection&) const = default;
    };

    // One product of the reorderable list.
    struct ProductRow {
        ProductID product{};
        std::string dragHandleIcon = "line.3.horizontal";  // textSecondary, hidden from accessibility
        ProviderIcon icon;
        double iconOpacity = 1;
        std::string displayName;  // semibold callout
        Tint displayNameTint;
        std::string vendorName;  // caption, tertiary
        bool isEnabled = false;  // the switch
        std::string accessibilityLabel;
        std::string accessibilityValue;
        std::string accessibilityHint = "拖拽可调整顺序";
        bool operator==(const ProductRow&) const = default;
    };

    struct ProductDisplaySection {
        DashboardSectionHeader header;
        SummaryRow summary;
        int enabledCount = 0;
        std::vector<ProductRow> rows;  // every product in the user's order, disabled ones too
        double listHeight = 0;         // 62 points per row
        bool operator==(const ProductDisplaySection&) const = default;
    };

    struct PrivacySection {
        DashboardSectionHeader header;
        std::string switchTitle;    // callout
        std::string switchCaption;  // caption, secondary, wrapping
        bool isOn = true;
        bool operator==(const PrivacySection&) const = default;
    };

    AutoRefreshSection autoRefresh;
    ProductDisplaySection productDisplay;
    PrivacySection privacy;

    static constexpr double rowHeight = 62;
    static constexpr double sectionSpacing = 22;
    static constexpr double panelCornerRadius = 16;
    // The "默认" tag sits on a capsule of the selection colour, which also backs the selected
    // interval; the checkmark is in brand.
    static Font tagFont() { return Font::styled(TextStyle::caption2, FontWeight::medium); }
    static Font checkmarkFont() { return Font::styled(TextStyle::callout, FontWeight::semibold); }
    static constexpr Color selectionColor = TallywickGlass::selectionOverlay;
    static constexpr Color checkmarkColor = TallywickGlass::brand;
    // Product rows: the drag handle in textSecondary, the vendor line in tertiary.
    static constexpr Color dragHandleColor = TallywickGlass::textSecondary;
    static Tint vendorTint() { return Tint::tertiary(); }

    static GeneralSettingsModel make(AutoRefreshInterval interval, const std::set<ProductID>& disabledProductIDs,
                                     const std::vector<ProductID>& orderedProductIDs, bool isCollectionEnabled,
                                     std::optional<TimePoint> lastRefreshFinishedAt,
                                     const FormatContext& context = FormatContext::current());
    static GeneralSettingsModel make(const AppRefreshSettings& refresh, const ProviderVisibilitySettings& visibility,
                                     const ProviderOrderSettings& order, const TelemetrySettings& telemetry,
                                     std::optional<TimePoint> lastRefreshFinishedAt,
                                     const FormatContext& context = FormatContext::current());
    static GeneralSettingsModel make(UsageDashboardStore& store, const FormatContext& context = FormatContext::current());

    // Actions: each writes its preference, which notifies only on a real change.
    static void selectInterval(AppRefreshSettings& refresh, AutoRefreshInterval interval) {
        refresh.setAutoRefreshInterval(interval);
    }
    static void setProductEnabled(ProviderVisibilitySettings& visibility, ProductID id, bool enabled) {
        visibility.setEnabled(enabled, id);
    }
    static void setCollectionEnabled(TelemetrySettings& telemetry, bool enabled) {
        telemetry.setCollectionEnabled(enabled);
    }
    // Drag and drop: moves the rows at `sources` to `destination` and hands the whole new
    // order to the preference.
    static void moveProducts(ProviderOrderSettings& order, const std::vector<std::size_t>& sources,
                             std::size_t destination);
};

// The list-move rule of the reorderable list: the rows at `sources` (positions before the
// move) are taken out, keeping their order, and put back in front of the row that stood at
// `destination` (or at the end when `destination` is the count). Positions past the end are
// ignored, a destination past the end means the end, so any input gives a permutation.
std::vector<ProductID> movedProductOrder(const std::vector<ProductID>& order, const std::vector<std::size_t>& sources,
                                         std::size_t destination);

}  // namespace tallywick
