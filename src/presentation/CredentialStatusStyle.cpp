/*
 * Picks the connection badge in the credentials settings from a refresh error flag and the latest
 * snapshot; the product argument is ignored.
 */
#include "presentation/CredentialStatusStyle.h"

#include "model/Translation.h"
#include "presentation/TallywickGlass.h"

namespace tallywick {

QuotaStatusBadge CredentialStatusStyle::resolve(const ProductDescriptor& /*product*/,
                                                const std::optional<UsageSnapshot>& snapshot, bool hasError) {
    using Palette = TallywickGlass::StatusPalette;
    // An error outranks any snapshot, so a good but stale snapshot never hides a failed refresh.
    if (hasError) return {trc("connection", "Error"), "exclamationmark.triangle.fill", Palette::depleted};
    if (!snapshot) return {trc("connection", "Not refreshed"), "clock", Tint::secondary()};
    // Source checks come before the auth state, so a product not wired up, or demo data, is never
    // reported as connected or as a login problem.
    if (snapshot->source == SnapshotSource::notAvailable)
        return {tr("Not connected yet"), "minus.circle", Tint::secondary()};
    if (snapshot->source == SnapshotSource::fixture) return {tr("Demo data"), "theatermasks", Tint::secondary()};
    switch (snapshot->authState.kind()) {
        case AuthState::Case::needsLogin:
        case AuthState::Case::failed:
            return {snapshot->authState.displayName(), "person.crop.circle.badge.exclamationmark", Palette::depleted};
        case AuthState::Case::needsAPIKey:
            return {tr("Needs an API key"), "key.fill", Palette::depleted};
        case AuthState::Case::authenticated:
        case AuthState::Case::unavailable:
            // Both cases fall through to connected, so an unavailable auth state gets the
            // connected badge here.
            break;
    }
    return {trc("connection", "Connected"), "checkmark.seal.fill", Palette::available};
}

}  // namespace tallywick
