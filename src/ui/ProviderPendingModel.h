#pragma once

#include <optional>
#include <string>

#include "model/Translation.h"
#include "presentation/Font.h"
#include "presentation/GlassSurfaceStyle.h"
#include "presentation/ProviderIcon.h"
#include "presentation/QuotaStatusBadge.h"
#include "presentation/Tint.h"
#include "store/UsageDashboardStore.h"
#include "ui/ProductActionBar.h"

namespace tallywick {

// The dashboard's detail pane for a product without a snapshot: one card with the product,
// what is happening (refreshing, authorizing, the last error, or nothing yet) and the
// action buttons.
struct ProviderPendingModel {
    ProductID product{};
    GlassSurfaceStyle surface;  // interactive, shadowed; tinted only after an error
    ProviderIcon icon;
    std::string displayName;  // large title, semibold
    std::string vendorName;   // secondary
    std::optional<QuotaStatusBadge> badge;
    std::string description;  // callout
    Tint descriptionTint;
    ProductActionBar actionBar;
    std::string accessibilityLabel;  // the whole card is one element

    static constexpr double maximumCardWidth = 520;
    static constexpr double cardSpacing = 16;
    static constexpr double cardInset = 20;
    static Font displayNameFont() { return Font::styled(TextStyle::largeTitle, FontWeight::semibold); }
    static Font descriptionFont() { return Font::styled(TextStyle::callout); }

    // A fixed description, named by its English; it reads as its text in the language in use.
    struct FixedDescription {
        const char* english;
        std::string text() const { return tr(english); }
        operator std::string() const { return text(); }
        friend bool operator==(const std::string& shown, const FixedDescription& description) {
            return shown == description.text();
        }
    };
    static constexpr FixedDescription idleDescription{
        N_("This product has no snapshot to show yet. Once access is granted or it is refreshed, its quota shows "
           "here.")};
    static constexpr FixedDescription refreshingDescription{N_("Refreshing the usage snapshot")};

    static ProviderPendingModel make(const ProductDescriptor& product, bool isRefreshing, bool canRequestAuthorization,
                                     bool isRequestingAuthorization, const std::optional<ProviderRefreshError>& error);

    bool operator==(const ProviderPendingModel&) const = default;
};

}  // namespace tallywick
