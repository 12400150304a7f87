#include "presentation/CredentialStatusStyle.h"

#include "presentation/TallywickGlass.h"

namespace tallywick {

QuotaStatusBadge CredentialStatusStyle::resolve(const ProductDescriptor& /*product*/,
                                                const std::optional<UsageSnapshot>& snapshot, bool hasError) {
    using Palette = TallywickGlass::StatusPalette;
    if (hasError) return {"异常", "exclamationmark.triangle.fill", Palette::depleted};
    if (!snapshot) return {"未刷新", "clock", Tint::secondary()};
    if (snapshot->source == SnapshotSource::notAvailable) return {"暂未接入", "minus.circle", Tint::secondary()};
    if (snapshot->source == SnapshotSource::fixture) return {"演示数据", "theatermasks", Tint::secondary()};
    switch (snapshot->authState.kind()) {
        case AuthState::Case::needsLogin:
        case AuthState::Case::failed:
            return {snapshot->authState.displayName(), "person.crop.circle.badge.exclamationmark", Palette::depleted};
        case AuthState::Case::needsAPIKey: return {"需要 API Key", "key.fill", Palette::depleted};
        case AuthState::Case::authenticated:
        case AuthState::Case::unavailable: break;
    }
    return {"已接入", "checkmark.seal.fill", Palette::available};
}

}  // namespace tallywick
