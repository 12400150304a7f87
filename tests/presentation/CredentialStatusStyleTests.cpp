/*
 * Checks that CredentialStatusStyle::resolve turns a product, an optional snapshot and an error
 * flag into one badge by testing conditions in a fixed order. Each case is built to meet the rule
 * it names and also a later one, so the expected badge proves which rule is checked first. The
 * error flag outranks even a fixture snapshot, and a missing snapshot means not refreshed. A
 * notAvailable source, then a fixture source, are decided before the auth state is looked at.
 */
#include <gtest/gtest.h>

#include "SnapshotBuilders.h"
#include "presentation/CredentialStatusStyle.h"
#include "presentation/TallywickGlass.h"

namespace tallywick {
namespace {

using Palette = TallywickGlass::StatusPalette;
using testing::makeSnapshot;

TEST(CredentialStatusStyle, FirstMatchingRuleWins) {
    const auto product = ProviderCatalog::product(ProductID::claudeCode);
    const auto cli = AuthState::authenticated(AuthMethod::localCLI);
    const auto login = AuthState::needsLogin(AuthMethod::webOAuth);
    const QuotaStatusBadge error{"异常", "exclamationmark.triangle.fill", Palette::depleted};
    const QuotaStatusBadge demo{"演示数据", "theatermasks", Tint::secondary()};
    const QuotaStatusBadge connected{"已接入", "checkmark.seal.fill", Palette::available};
    struct Case {
        const char* name;
        std::optional<UsageSnapshot> snapshot;
        bool hasError;
        QuotaStatusBadge expected;
    };
    // The rows follow the rule priority. For example, "fixture whatever its auth" pairs a
    // needsLogin auth with a fixture source and still expects the demo badge. The last two rows
    // both expect connected, so an unavailable auth with an officialAPI source is not treated as
    // needing the user.
    const Case cases[] = {
        {"error over fixture", makeSnapshot({}, cli, SnapshotSource::fixture), true, error},
        {"error without snapshot", std::nullopt, true, error},
        {"not refreshed", std::nullopt, false, {"未刷新", "clock", Tint::secondary()}},
        {"not wired",
         makeSnapshot({}, login, SnapshotSource::notAvailable),
         false,
         {"暂未接入", "minus.circle", Tint::secondary()}},
        {"fixture whatever its auth", makeSnapshot({}, login, SnapshotSource::fixture), false, demo},
        {"needs login",
         makeSnapshot({}, login),
         false,
         {"需要网页登录", "person.crop.circle.badge.exclamationmark", Palette::depleted}},
        {"failed",
         makeSnapshot({}, AuthState::failed("401")),
         false,
         {"认证失败", "person.crop.circle.badge.exclamationmark", Palette::depleted}},
        {"needs key",
         makeSnapshot({}, AuthState::needsAPIKey(), SnapshotSource::apiKey),
         false,
         {"需要 API Key", "key.fill", Palette::depleted}},
        {"authenticated", makeSnapshot({}, cli), false, connected},
        {"unavailable", makeSnapshot({}, AuthState::unavailable("x"), SnapshotSource::officialAPI), false, connected},
    };
    for (const auto& c : cases) {
        // The case name is streamed into the failure message so a failing row can be told apart
        // inside the loop.
        EXPECT_EQ(CredentialStatusStyle::resolve(product, c.snapshot, c.hasError), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tallywick
