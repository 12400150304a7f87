/*
 * Exercises the store that keeps user-supplied token-plan keys in the Secret Service, with
 * environment variables from a MapEnvironment as the fallback. The fixture uses its own service
 * name and deletes every supported product's secret after each test, so each test starts without
 * stored keys. Values are trimmed of ASCII and Unicode space. Blank values, and products outside
 * the registry's supported list, are refused with a TokenPlanCredentialInputError.
 */
#include <gtest/gtest.h>

#include "platform/SecretServiceCredentialStore.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {
namespace {

using P = ProductID;

// Runs against the private session's real Secret Service, under a service name of its own.
class TokenPlanCredentialStoreTest : public testing::Test {
protected:
    std::shared_ptr<CredentialStoring> secrets =
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.TokenPlan");
    void TearDown() override {
        for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
            secrets->deleteSecret(*TokenPlanCredentialRegistry::account(id));
        }
    }
    // Builds a store over the shared secret backend whose environment holds only the given
    // variables, so each call controls exactly what the fallback can see.
    UserSuppliedTokenPlanCredentialStore store(std::map<std::string, std::string> env = {}) {
        return UserSuppliedTokenPlanCredentialStore(secrets, std::make_shared<MapEnvironment>(std::move(env)));
    }
};

TEST_F(TokenPlanCredentialStoreTest, EnvironmentIsTheFallbackInGuideOrder) {
    // Environment values are trimmed; KIMI_CODING_API_KEY is consulted before KIMI_API_KEY, and a
    // blank one is skipped rather than returned.
    EXPECT_EQ(store({{"KIMI_API_KEY", "  k2 \n"}}).loadCredential(P::kimi), "k2");
    EXPECT_EQ(store({{"KIMI_API_KEY", "k2"}, {"KIMI_CODING_API_KEY", "k1"}}).loadCredential(P::kimi), "k1");
    EXPECT_EQ(store({{"KIMI_CODING_API_KEY", "   "}, {"KIMI_API_KEY", "k2"}}).loadCredential(P::kimi), "k2");
    // With no secret and no variable, nothing loads and hasCredential is false.
    EXPECT_FALSE(store().loadCredential(P::kimi));
    EXPECT_FALSE(store().hasCredential(P::kimi));
}

TEST_F(TokenPlanCredentialStoreTest, StoredSecretWinsUnlessBlank) {
    // A whitespace-only stored secret counts as absent, so the environment value is used instead.
    secrets->saveSecret(" \t ", "token-plan.kimi-coding-api-key");
    EXPECT_EQ(store({{"KIMI_API_KEY", "env"}}).loadCredential(P::kimi), "env");
    auto s = store({{"KIMI_API_KEY", "env"}});
    // saveCredential trims before writing, so the secret holds the bare key, and a stored key then
    // outranks the environment.
    s.saveCredential("\n  stored-key  \r\n", P::kimi);
    EXPECT_EQ(secrets->readSecret("token-plan.kimi-coding-api-key"), "stored-key");
    EXPECT_EQ(s.loadCredential(P::kimi), "stored-key");
    EXPECT_TRUE(s.hasCredential(P::kimi));
    s.clearCredential(P::kimi);
    s.clearCredential(P::kimi);  // clearing a missing item succeeds
    // Once the secret is cleared, the environment fallback applies again.
    EXPECT_EQ(s.loadCredential(P::kimi), "env");
}

TEST_F(TokenPlanCredentialStoreTest, RejectsBlankValuesAndOtherProducts) {
    auto s = store();
    s.saveCredential("old", P::zhipu);
    try {
        // The input is only ASCII whitespace and U+3000, so it trims to empty; the refused save
        // leaves the old value in place.
        s.saveCredential(" \n\u3000", P::zhipu);
        FAIL();
    } catch (const TokenPlanCredentialInputError& e) {
        EXPECT_EQ(e.description(), "凭据不能为空");
    }
    EXPECT_EQ(s.loadCredential(P::zhipu), "old");
    try {
        // cursor is not a supported product, so save and clear both throw, and load and has report
        // nothing for it.
        s.saveCredential("x", P::cursor);
        FAIL();
    } catch (const TokenPlanCredentialInputError& e) {
        EXPECT_EQ(e.description(), "cursor 不支持 Token Plan 凭据保存");
    }
    EXPECT_THROW(s.clearCredential(P::codex), TokenPlanCredentialInputError);
    EXPECT_FALSE(s.hasCredential(P::cursor));
    EXPECT_FALSE(s.loadCredential(P::cursor));
}

TEST(TokenPlanCredentialRegistry, GuidesExistOnlyForTheFourTokenPlanProducts) {
    // Only these four IDs have guides; the step counts and texts below pin the content that ships.
    EXPECT_EQ(TokenPlanCredentialRegistry::supportedProductIDs(),
              (std::vector<ProductID>{P::kimi, P::zhipu, P::miniMax, P::xiaomiMimo}));
    EXPECT_FALSE(TokenPlanCredentialRegistry::guide(P::grok));
    auto kimi = TokenPlanCredentialRegistry::guide(P::kimi);
    ASSERT_TRUE(kimi);
    EXPECT_EQ(kimi->consoleURL, "https://www.kimi.com/code/console");
    EXPECT_EQ(kimi->steps.size(), 4u);
    auto zhipu = TokenPlanCredentialRegistry::guide(P::zhipu);
    EXPECT_EQ(zhipu->steps[0], "登录智谱 bigmodel.cn，进入 GLM Coding Plan 概览或 API Key 管理。");
    EXPECT_EQ(TokenPlanCredentialRegistry::guide(P::xiaomiMimo)->steps.size(), 5u);
}

TEST(TrimmedCredential, TrimsAsciiAndUnicodeSpaceAtBothEndsOnly) {
    // Trimming strips whitespace at both ends, including U+3000, U+00A0 and U+2003, but keeps
    // inner spaces and non-space multibyte text.
    EXPECT_EQ(trimmedCredential(" \t\r\n a b \n"), "a b");
    EXPECT_EQ(trimmedCredential("\u3000\u00a0key\u2003"), "key");
    EXPECT_EQ(trimmedCredential("密钥"), "密钥");
    EXPECT_EQ(trimmedCredential(""), "");
}

}  // namespace
}  // namespace tallywick
