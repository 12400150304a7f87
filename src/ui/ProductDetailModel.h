#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/Translation.h"
#include "model/UsageSnapshot.h"
#include "presentation/DashboardSectionHeader.h"
#include "presentation/Font.h"
#include "presentation/FormatContext.h"
#include "presentation/GlassSurfaceStyle.h"
#include "presentation/InfoLine.h"
#include "presentation/ProviderIcon.h"
#include "presentation/QuotaPacePresentation.h"
#include "presentation/QuotaProgressBar.h"
#include "presentation/QuotaStatusBadge.h"
#include "presentation/RemainingQuotaReadout.h"
#include "presentation/TallywickGlass.h"
#include "presentation/Tint.h"
#include "store/UsageHistory.h"
#include "ui/ProductActionBar.h"

namespace tallywick {

// One quota window in the dashboard's detail pane.
struct QuotaWindowRowModel {
    std::string id;  // the window's id
    std::string title;
    // "最紧张" beside the title of the single most constrained window.
    std::optional<std::string> tag;
    Tint tagTint;
    std::string kindAndUnit;  // "5 小时 · %"
    std::string percentText;
    Font percentFont;  // title-3 for the most constrained row, callout otherwise
    Tint percentTint;
    QuotaStatusBadge badge;
    QuotaProgressBar progressBar;
    std::vector<InfoLine> amounts;  // used, left, then total, resets: a two-by-two grid
    // The window's pace: a line under the bar and a small mark on it where the remaining
    // share would be on an even spread; none without a known length or reset.
    std::optional<QuotaPacePresentation> pace;
    bool isMostConstrained = false;
    bool needsAttention = false;
    bool showsDivider = false;
    std::string accessibilityLabel;  // title, "，", state
    std::string accessibilityValue;  // the percentage

    // `paceSamples` are the window's recorded readings (see UsageHistory::paceSamples).
    static QuotaWindowRowModel make(const QuotaWindow& window, bool isMostConstrained, bool showsDivider, TimePoint now,
                                    const FormatContext& context = FormatContext::current(),
                                    const std::vector<QuotaPaceSample>& paceSamples = {});

    bool operator==(const QuotaWindowRowModel&) const = default;
};

// The dashboard's detail pane for a product with a snapshot: summary card, quota windows,
// detail groups and the technical card.
struct ProductDetailModel {
    struct TrustNote {
        std::string text;
        std::string systemImage = "info.circle";
        Font font;
        Tint tint;
        bool operator==(const TrustNote&) const = default;
    };

    struct KeyMetric {
        std::string title;  // caption, secondary
        std::string systemImage;
        Tint iconTint;
        std::string value;  // callout, medium; may shrink to 85 %
        bool operator==(const KeyMetric&) const = default;
    };

    struct SummaryCard {
        GlassSurfaceStyle surface;  // tinted with the attention colour when the product needs attention
        ProviderIcon icon;
        std::string displayName;  // large title, semibold
        std::string subtitle;     // vendor · plan · subscription status, secondary
        QuotaStatusBadge authenticationBadge;
        QuotaStatusBadge quotaBadge;
        RemainingQuotaReadout readout;
        QuotaProgressBar progressBar;
        std::vector<TrustNote> trustNotes;
        std::vector<KeyMetric> keyMetrics;  // side by side when wide enough, else stacked
        ProductActionBar actionBar;
        bool operator==(const SummaryCard&) const = default;
    };

    struct WindowsCard {
        DashboardSectionHeader header;
        std::optional<std::string> emptyText;  // also its accessibility label
        std::vector<QuotaWindowRowModel> rows;
        bool operator==(const WindowsCard&) const = default;
    };

    struct DetailGroup {
        std::string title;  // headline
        // Title secondary on the left, value selectable on the right, drawn in the viewer's language.
        struct Item {
            std::string title;
            std::string value;
            bool operator==(const Item&) const = default;
        };
        std::vector<Item> items;
        bool showsDivider = false;
        bool operator==(const DetailGroup&) const = default;
    };

    struct DetailCard {
        DashboardSectionHeader header;
        std::vector<DetailGroup> groups;
        bool operator==(const DetailCard&) const = default;
    };

    // A disclosure group, collapsed until the user opens it.
    struct TechnicalCard {
        DashboardSectionHeader header;
        bool isExpanded = false;
        std::vector<InfoLine> lines;
        bool operator==(const TechnicalCard&) const = default;
    };

    ProductID product{};
    SummaryCard summary;
    WindowsCard windows;
    std::optional<DetailCard> details;  // only when the snapshot has detail groups
    TechnicalCard technical;

    static constexpr Color accentColor = TallywickGlass::brand;
    static constexpr double maximumWidth = 920;
    static constexpr double inset = 32;
    static constexpr double cardSpacing = 16;

    // `isTechnicalInfoExpanded` is the pane's own state; it starts collapsed for every pane.
    static ProductDetailModel make(const UsageSnapshot& snapshot, bool isRefreshing, bool canRequestAuthorization,
                                   bool isRequestingAuthorization, TimePoint now,
                                   const FormatContext& context = FormatContext::current(),
                                   bool isTechnicalInfoExpanded = false, const UsageHistory* history = nullptr);

    // The title of the key metric that says when the snapshot was last updated.
    static std::string lastUpdatedTitle() { return tr("Last updated"); }

    bool operator==(const ProductDetailModel&) const = default;
};

}  // namespace tallywick
