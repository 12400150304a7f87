/*
 * Checks that product and snapshot-source enumerations convert to and from raw strings exactly,
 * and that authentication states have fixed display texts and compare by kind and payload. It also
 * checks that the provider catalog lists nine products in enumeration order behind stable
 * references, and that error descriptions embed the raw product value. The last test covers the
 * fixed and system clocks.
 */
#include <gtest/gtest.h>

#include "model/AppClock.h"
#include "model/AuthState.h"
#include "model/ProviderError.h"
#include "providers/ProviderCatalog.h"

namespace tallywick {
namespace {

TEST(Enumerations, RawValuesRoundTripAndAreCaseSensitive) {
    for (auto id : allCases<ProductID>()) EXPECT_EQ(fromRawValue<ProductID>(rawValue(id)), id);
    EXPECT_EQ(fromRawValue<ProductID>("minimax"), ProductID::miniMax);
    // A differently cased spelling, a hyphenated variant or the empty string yields no value
    // rather than a match.
    EXPECT_FALSE(fromRawValue<ProductID>("MiniMax"));
    EXPECT_FALSE(fromRawValue<ProductID>("Claude-Code"));
    EXPECT_FALSE(fromRawValue<ProductID>(""));
    EXPECT_EQ(fromRawValue<SnapshotSource>("claudeCodeOAuth"), SnapshotSource::claudeCodeOAuth);
}

TEST(AuthState, DisplayNamesAndEquality) {
    EXPECT_EQ(AuthState::authenticated(AuthMethod::apiKey).displayName(), "已通过API Key");
    EXPECT_EQ(AuthState::authenticated(AuthMethod::localCLI).displayName(), "已通过本地 CLI");
    EXPECT_EQ(AuthState::needsLogin(AuthMethod::webOAuth).displayName(), "需要网页登录");
    EXPECT_EQ(AuthState::unavailable("任何原因").displayName(), "不可用");
    EXPECT_EQ(AuthState::failed("x").displayName(), "认证失败");
    EXPECT_EQ(AuthState::needsAPIKey().displayName(), "需要 API Key");
    // Equality compares the reason and the method as well as the kind of state.
    EXPECT_EQ(AuthState::unavailable("a"), AuthState::unavailable("a"));
    EXPECT_NE(AuthState::unavailable("a"), AuthState::unavailable("b"));
    EXPECT_NE(AuthState::unavailable("a"), AuthState::failed("a"));
    EXPECT_NE(AuthState::needsLogin(AuthMethod::apiKey), AuthState::needsLogin(AuthMethod::webOAuth));
}

TEST(ProviderCatalog, ListsTheNineProductsInDeclarationOrder) {
    const auto& products = ProviderCatalog::defaultProducts();
    ASSERT_EQ(products.size(), 9u);
    for (size_t i = 0; i < products.size(); ++i) {
        EXPECT_EQ(products[i].id, allCases<ProductID>()[i]);
        // product(id) must return a reference into the same vector, which is checked by address.
        EXPECT_EQ(&ProviderCatalog::product(products[i].id), &products[i]);
        EXPECT_TRUE(products[i].assetImageName);
    }
    const auto& mimo = ProviderCatalog::product(ProductID::xiaomiMimo);
    EXPECT_EQ(mimo.displayName, "小米 MiMo Token Plan");
    EXPECT_EQ(mimo.supportedAuthMethods, std::vector<AuthMethod>{AuthMethod::webOAuth});
}

TEST(ProviderError, DescriptionsUseTheRawProductValue) {
    EXPECT_EQ(ProviderError::authenticationRequired(ProductID::kimi).description(), "需要为 kimi 配置登录态或凭据");
    EXPECT_EQ(
        ProviderError::unsupportedCapability(ProductID::grok, ProviderCapability::rolling5HourQuota).description(),
        "grok 暂不支持5 小时额度");
    // An empty detail leaves the separator as the last character.
    EXPECT_EQ(ProviderError::transportFailed(ProductID::geminiAntigravity, "").description(),
              "gemini-antigravity 请求失败：");
    EXPECT_EQ(ProviderError::parsingFailed(ProductID::claudeCode, "坏").description(), "claude-code 解析失败：坏");
}

TEST(AppClock, FixedClockIsFixedAndSystemClockMovesForward) {
    FixedClock fixed(TimePoint{} + Seconds(42));
    EXPECT_EQ(fixed.now(), fixed.now());
    SystemClock system;
    auto a = system.now();
    // EXPECT_LE allows two consecutive readings to be equal.
    EXPECT_LE(a, system.now());
}

}  // namespace
}  // namespace tallywick
