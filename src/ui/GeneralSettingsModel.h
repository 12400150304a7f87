#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/Translation.h"
#include "presentation/DashboardSectionHeader.h"
#include "presentation/Font.h"
#include "presentation/FormatContext.h"
#include "presentation/ProviderIcon.h"
#include "presentation/QuotaStatusBadge.h"
#include "presentation/TallywickGlass.h"
#include "presentation/Tint.h"
#include "settings/AppRefreshSettings.h"
#include "settings/LanguageSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/QuotaAlertSettings.h"
#include "settings/TelemetrySettings.h"
#include "settings/UsageHistorySettings.h"
#include "store/UsageDashboardStore.h"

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
        std::string title;               // callout
        std::optional<std::string> tag;  // "默认", for five minutes only
        bool isSelected = false;         // checkmark, selection background and the selected trait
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
        std::string accessibilityHint = tr("Drag to reorder");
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

    // "用量历史": the switch that records readings on this machine.
    struct HistorySection {
        DashboardSectionHeader header;
        std::string switchTitle;    // "记录用量历史"
        std::string switchCaption;  // where it is kept and for how long
        bool isOn = true;
        bool operator==(const HistorySection&) const = default;
    };

    // "额度提醒": the switch and the thresholds, offered as a short list of presets.
    struct AlertSection {
        struct ThresholdOption {
            std::vector<int> thresholds;
            std::string title;  // "剩余 20%、5% 时提醒"
            bool isSelected = false;
            bool operator==(const ThresholdOption&) const = default;
        };
        DashboardSectionHeader header;
        std::string switchTitle;    // "额度提醒"
        std::string switchCaption;  // what is notified
        bool isOn = true;
        std::vector<ThresholdOption> thresholdOptions;  // the presets, plus the current list when it is none of them
        bool thresholdsEnabled = true;                  // dimmed while alerts are off
        std::string thresholdsText;                     // "剩余 20%、5% 时提醒"
        bool operator==(const AlertSection&) const = default;
    };

    // The language of the texts: follow the system, or one of the two. A choice applies from
    // the next start (texts are chosen once per process), which the caption says.
    struct LanguageSection {
        struct Option {
            std::string value;  // the preference value: "auto", "en", "zh_CN"
            std::string title;  // "跟随系统", "English", "简体中文"
            bool isSelected = false;
            bool operator==(const Option&) const = default;
        };
        DashboardSectionHeader header;
        std::vector<Option> options;
        std::string caption;
        bool operator==(const LanguageSection&) const = default;
    };

    AutoRefreshSection autoRefresh;
    ProductDisplaySection productDisplay;
    HistorySection history;
    AlertSection alerts;
    LanguageSection language;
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
    static GeneralSettingsModel make(UsageDashboardStore& store,
                                     const FormatContext& context = FormatContext::current());
    // The history and alert sections (make() above fills them with the defaults; the store
    // form reads the preferences).
    static HistorySection historySection(bool isRecordingEnabled);
    static AlertSection alertSection(bool isEnabled, const std::vector<int>& thresholds);
    static LanguageSection languageSection(const std::string& preference);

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
    static void setHistoryEnabled(UsageHistorySettings& history, bool enabled) { history.setRecordingEnabled(enabled); }
    static void setAlertsEnabled(QuotaAlertSettings& alerts, bool enabled) { alerts.setEnabled(enabled); }
    static void setAlertThresholds(QuotaAlertSettings& alerts, const std::vector<int>& thresholds) {
        alerts.setThresholds(thresholds);
    }
    static void selectLanguage(LanguageSettings& language, const std::string& value) { language.setPreference(value); }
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
