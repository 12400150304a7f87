/*
 * Builds the detail card for a product that has no snapshot yet, from the refresh, authorization
 * and error flags. An error paints the surface, icon and description in the depleted colour. The
 * badge and the description each choose among the flags in their own order of precedence. The
 * action bar receives the same flags, with authorize as its main action whenever authorization can
 * be requested.
 */
#include "ui/ProviderPendingModel.h"

#include "model/PlatformTexts.h"
#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "ui/SpokenText.h"

namespace tallywick {

ProviderPendingModel ProviderPendingModel::make(const ProductDescriptor& product, bool isRefreshing,
                                                bool canRequestAuthorization, bool isRequestingAuthorization,
                                                const std::optional<ProviderRefreshError>& error) {
    constexpr Color alarm = TallywickGlass::StatusPalette::depleted;
    ProviderPendingModel m;
    m.product = product.id;
    // The tint slot of the surface is filled only after an error; otherwise it stays empty.
    m.surface = {22, error ? std::optional<Tint>(alarm) : std::nullopt, true, true};
    m.icon = {product, 44, Font::system(30, FontWeight::semibold), error ? Tint(alarm) : Tint::secondary()};
    m.displayName = product.displayName;
    m.vendorName = product.vendorName;

    // The error outranks a running request in the badge, but not in the description: while
    // authorizing, the user should read what the system is asking for.
    if (error) {
        // Badge precedence runs error, then requesting access, then refreshing. With none of these
        // set, the badge stays empty.
        m.badge = QuotaStatusBadge{tr("Refresh failed"), "exclamationmark.triangle.fill", alarm};
    } else if (isRequestingAuthorization) {
        m.badge = QuotaStatusBadge{tr("Requesting access"), "arrow.triangle.2.circlepath", Tint::secondary()};
    } else if (isRefreshing) {
        m.badge = QuotaStatusBadge{trc("in progress", "Refreshing"), "arrow.triangle.2.circlepath", Tint::secondary()};
    }

    // Description precedence runs authorizing, then error, then refreshing, then idle. For
    // example, an error while authorizing shows the "Refresh failed" badge but the authorization
    // text below it.
    if (isRequestingAuthorization) {
        m.description = tr(platformtext::authorizationInProgressDescription);
    } else if (error) {
        m.description = error->message;
    } else {
        // The fixed descriptions translate at this call, so the text follows the language in use
        // when the card is built.
        m.description = (isRefreshing ? refreshingDescription : idleDescription).text();
    }
    // The tint follows the error even when the description shows the authorization text instead of
    // the error message.
    m.descriptionTint = error ? Tint(alarm) : Tint::secondary();

    // Read aloud, the error comes first again, as in the badge.
    std::string status =
        error ? formatText(tr("Refresh failed, {message}"), {{"message", error->message}}) : m.description;
    // The spoken status uses the error message whenever there is one, even while authorizing,
    // unlike the description shown on screen.
    m.accessibilityLabel = spokenPair(product.displayName, status);

    // Whenever authorization can be requested, the main action is authorize. Otherwise it is
    // refresh.
    m.actionBar = ProductActionBar::make(
        isRefreshing, isRequestingAuthorization, canRequestAuthorization,
        canRequestAuthorization ? ProductActionBar::Action::authorize : ProductActionBar::Action::refresh);
    return m;
}

}  // namespace tallywick
