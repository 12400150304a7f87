#include <gtest/gtest.h>

#include <future>

#include "model/ProviderError.h"
#include "platform/InMemoryUserDefaults.h"
#include "platform/SecretServiceCredentialStore.h"
#include "presentation/TallywickGlass.h"
#include "support/StoreTestDoubles.h"
#include "ui/CredentialsSettingsModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using Palette = TallywickGlass::StatusPalette;
using Model = CredentialsSettingsModel;

// Stands in for the Claude Code token writer: keeps what it was given.
class RecordingTokenWriter final : public ClaudeCodeOAuthTokenWriting {
public:
    void saveUserToken(const std::string& token) override {
        saved.push_back(token);
        has = true;
    }
    void clearUserToken() override { has = false; }
    bool hasUserSuppliedToken() override { return has; }

    std::vector<std::string> saved;
    bool has = false;
};

class HeldRequester final : public ProviderAuthorizationRequesting {
public:
    explicit HeldRequester(P id) : product_(ProviderCatalog::product(id)) {}
    const ProductDescriptor& product() const override { return product_; }
    void requestAuthorizationInfo() override { gate.enter(); }
    test::Gate gate;

private:
    ProductDescriptor product_;
};

Model::Inputs inputs(std::set<P> disabled = {}) {
    Model::Inputs in;
    for (auto id : allCases<ProductID>()) {
        if (!disabled.count(id)) in.products.push_back(ProviderCatalog::product(id));
    }
    in.disabledProductIDs = std::move(disabled);
    return in;
}

const Model::CredentialCard& card(const Model& m, P id) {
    for (const auto& c : m.tokenPlan->cards) {
        if (c.product == id) return c;
    }
    throw std::runtime_error("no card");
}

const Model::ProviderCredentialRow& row(const Model& m, P id) {
    for (const auto& r : m.systemLogin.rows) {
        if (r.product == id) return r;
    }
    throw std::runtime_error("no row");
}

TEST(CredentialsSettingsModel, SwitchedOffProductsLeaveTheTab) {
    auto all = Model::make(inputs());
    ASSERT_TRUE(all.claudeCode);
    ASSERT_TRUE(all.tokenPlan);
    std::vector<P> cards;
    for (const auto& c : all.tokenPlan->cards) cards.push_back(c.product);
    EXPECT_EQ(cards, (std::vector<P>{P::kimi, P::zhipu, P::miniMax, P::xiaomiMimo}));
    std::vector<P> rows;
    for (const auto& r : all.systemLogin.rows) rows.push_back(r.product);
    EXPECT_EQ(rows, (std::vector<P>{P::codex, P::geminiAntigravity, P::cursor, P::grok}));

    auto none = Model::make(inputs({P::claudeCode, P::kimi, P::zhipu, P::miniMax, P::xiaomiMimo, P::codex,
                                    P::geminiAntigravity, P::cursor, P::grok}));
    EXPECT_FALSE(none.claudeCode);
    EXPECT_FALSE(none.tokenPlan);
    EXPECT_EQ(none.systemLogin.header.title, "系统登录态产品");  // header and an empty panel stay
    EXPECT_TRUE(none.systemLogin.rows.empty());

    auto oneLeft = Model::make(inputs({P::kimi, P::zhipu, P::miniMax}));
    ASSERT_TRUE(oneLeft.tokenPlan);
    EXPECT_EQ(oneLeft.tokenPlan->header.title, "Token Plan 凭据");
    ASSERT_EQ(oneLeft.tokenPlan->cards.size(), 1u);
    EXPECT_EQ(oneLeft.tokenPlan->cards[0].product, P::xiaomiMimo);
}

TEST(CredentialsSettingsModel, TokenPlanCardsCarryTheirGuides) {
    auto in = inputs();
    in.configuredTokenPlanProducts = {P::miniMax};
    auto m = Model::make(in);

    const auto& zhipu = card(m, P::zhipu);
    EXPECT_EQ(zhipu.title, "智谱 Token Plan");
    EXPECT_EQ(zhipu.caption, "智谱 AI · GLM Coding Plan API Key");
    EXPECT_EQ(zhipu.fieldPrompt, "粘贴 GLM Coding Plan API Key");
    EXPECT_EQ(zhipu.badge, (QuotaStatusBadge{"待填写", "key", Palette::low}));
    EXPECT_EQ(zhipu.surface.tint, Tint(Palette::low));
    EXPECT_EQ(zhipu.environmentVariableLine,
              "也可用环境变量：ZHIPU_API_KEY / GLM_API_KEY（桌面启动器打开的 App 读不到 shell export）");
    EXPECT_EQ(zhipu.consoleURL, "https://bigmodel.cn/coding-plan/personal/overview");
    EXPECT_EQ(zhipu.openConsole->label, "打开控制台");
    EXPECT_EQ(zhipu.guide.title, "如何获取 GLM Coding Plan API Key");
    EXPECT_FALSE(zhipu.guide.isExpanded);
    EXPECT_EQ(zhipu.guide.lines[1], "2. 创建或复制 Coding Plan 专用 API Key。");
    EXPECT_TRUE(zhipu.guide.privacyNote);

    const auto& kimi = card(m, P::kimi);
    EXPECT_EQ(kimi.fieldPrompt, "粘贴 Kimi Code API Key");
    EXPECT_EQ(kimi.guide.lines[0], "1. 打开 Kimi Code 控制台并登录会员账号。");

    const auto& minimax = card(m, P::miniMax);
    EXPECT_EQ(minimax.badge, (QuotaStatusBadge{"已配置", "checkmark.seal.fill", Palette::available}));
    EXPECT_EQ(minimax.icon.fallbackTint, Tint(Palette::available));
    EXPECT_TRUE(minimax.clear.isEnabled);
    EXPECT_TRUE(minimax.clear.isDestructive);
}

TEST(CredentialsSettingsModel, SaveAndClearButtonsFollowTheFieldAndTheCredential) {
    struct Case {
        const char* name;
        std::string text;
        bool saving;
        bool configured;
        bool saveEnabled;
        bool clearEnabled;
    };
    for (const auto& c : std::vector<Case>{
             {"empty", "", false, false, false, false},
             {"blanks and line breaks", " \n\t\u3000 ", false, true, false, true},
             {"typed, nothing stored", "sk-1", false, false, true, false},
             {"typed, stored", "  sk-1  ", false, true, true, true},
             {"saving", "sk-1", true, true, false, false},
         }) {
        auto in = inputs();
        if (c.configured) in.configuredTokenPlanProducts.insert(P::kimi);
        in.entries[P::kimi] = CredentialEntry{c.text, c.saving};
        auto m = Model::make(in);
        const auto& kimi = card(m, P::kimi);
        EXPECT_EQ(kimi.save.isEnabled, c.saveEnabled) << c.name;
        EXPECT_EQ(kimi.clear.isEnabled, c.clearEnabled) << c.name;
        EXPECT_EQ(kimi.save.label, c.saving ? "保存中" : "保存并刷新") << c.name;
        EXPECT_EQ(kimi.showsSpinner, c.saving) << c.name;
    }
}

TEST(CredentialsSettingsModel, SystemLoginRowsShowStatusAndAuthorization) {
    auto in = inputs();
    in.state.snapshotsByProductID[P::codex] = test::makeSnapshot(P::codex);
    in.state.errors.push_back({ProviderCatalog::product(P::geminiAntigravity), "没有找到语言服务器"});
    in.authorizable = {P::cursor, P::grok};
    in.state.authorizingProductIDs = {P::grok};
    auto m = Model::make(in);
    ASSERT_EQ(m.systemLogin.rows.size(), 4u);

    const auto& codex = m.systemLogin.rows[0];
    EXPECT_EQ(codex.status.text, "已接入");
    EXPECT_FALSE(codex.authorize);
    EXPECT_EQ(codex.methodsLine, "OpenAI · 系统登录态 · 网页登录 · 本地 CLI");

    const auto& gemini = m.systemLogin.rows[1];
    EXPECT_EQ(gemini.status, (QuotaStatusBadge{"异常", "exclamationmark.triangle.fill", Palette::depleted}));
    EXPECT_EQ(gemini.icon.fallbackTint, Tint(Palette::depleted));
    EXPECT_EQ(gemini.accessibilityLabel, "Antigravity (Gemini)，异常");

    const auto& cursor = m.systemLogin.rows[2];
    EXPECT_EQ(cursor.status.text, "未刷新");
    EXPECT_EQ(cursor.methodsLine, "Anysphere · 系统登录态 · 网页登录");
    EXPECT_EQ(cursor.capabilitiesLine, "月额度 · 请求次数 · 套餐订阅 · 实验性登录态探测");
    ASSERT_TRUE(cursor.authorize);
    EXPECT_EQ(cursor.authorize->label, "获取授权");
    EXPECT_EQ(cursor.authorize->controlSize, ActionButton::ControlSize::small);
    EXPECT_TRUE(cursor.authorize->isEnabled);
    EXPECT_FALSE(cursor.showsSpinner);

    const auto& grok = m.systemLogin.rows[3];
    EXPECT_TRUE(grok.showsSpinner);
    EXPECT_FALSE(grok.authorize->isEnabled);
}

class CredentialsWithStore : public testing::Test {
protected:
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<CredentialStoring> secrets =
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.CredentialsTab");
    std::shared_ptr<UserSuppliedTokenPlanCredentialStore> credentials =
        std::make_shared<UserSuppliedTokenPlanCredentialStore>(secrets, std::make_shared<MapEnvironment>());

    void TearDown() override {
        for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
            secrets->deleteSecret(*TokenPlanCredentialRegistry::account(id));
        }
    }

    std::unique_ptr<UsageDashboardStore> makeStore(std::vector<ProviderPointer> providers,
                                                   std::shared_ptr<ClaudeCodeOAuthTokenWriting> writer = nullptr,
                                                   std::vector<RequesterPointer> requesters = {}) {
        UsageDashboardStore::Configuration c;
        c.providers = std::move(providers);
        c.authorizationRequesters = std::move(requesters);
        c.clock = std::make_shared<FixedClock>(TimePoint{} + Seconds(1'800'000'000));
        c.claudeCodeTokenWriter = std::move(writer);
        c.tokenPlanCredentialStore = credentials;
        c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
        c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
        c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
        c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
        c.telemetry = std::make_shared<NoopTelemetryReporter>();
        c.startsAutoRefresh = false;
        return std::make_unique<UsageDashboardStore>(std::move(c));
    }
};

TEST_F(CredentialsWithStore, SavingHandsOverTheUntrimmedTextAndEmptiesTheField) {
    auto kimi = std::make_shared<test::ScriptedCredentialProvider>(P::kimi, [] { return test::makeSnapshot(P::kimi); });
    auto store = makeStore({kimi});
    CredentialEntry entry{"  sk-kimi-test \n", false};
    ASSERT_EQ(card(Model::make(*store, {{P::kimi, entry}}), P::kimi).badge.text, "待填写");

    Model::save(*store, P::kimi, entry);
    EXPECT_EQ(entry, CredentialEntry{});
    EXPECT_EQ(credentials->loadCredential(P::kimi), "sk-kimi-test");  // trimmed by the credential store
    EXPECT_EQ(kimi->calls(), 1);                                      // the store refreshes the product after a save
    auto saved = Model::make(*store, {{P::kimi, entry}});
    EXPECT_EQ(card(saved, P::kimi).badge.text, "已配置");
    EXPECT_FALSE(card(saved, P::kimi).save.isEnabled);

    entry.text = "typed but not saved";
    Model::clear(*store, P::kimi, entry);
    EXPECT_TRUE(entry.text.empty());
    EXPECT_EQ(card(Model::make(*store), P::kimi).badge.text, "待填写");
}

TEST_F(CredentialsWithStore, ABlankSaveIsRecordedByTheStoreAndStillEmptiesTheField) {
    auto store = makeStore(
        {std::make_shared<test::ScriptedCredentialProvider>(P::kimi, [] { return test::makeSnapshot(P::kimi); })});
    CredentialEntry entry{" \n ", false};
    Model::save(*store, P::kimi, entry);
    EXPECT_TRUE(entry.text.empty());
    EXPECT_FALSE(entry.isSaving);
    ASSERT_TRUE(store->error(P::kimi));
    EXPECT_EQ(store->error(P::kimi)->message, "凭据不能为空");
}

TEST_F(CredentialsWithStore, ClaudeCodeCardWithAndWithoutATokenWriter) {
    auto without = Model::make(*makeStore({}));
    ASSERT_TRUE(without.claudeCode);
    EXPECT_EQ(without.claudeCode->badge, (QuotaStatusBadge{"尚未配置", "exclamationmark.circle", Palette::low}));
    EXPECT_FALSE(without.claudeCode->clear.isEnabled);
    EXPECT_EQ(without.claudeCode->caption, "保存后立即刷新 Claude Code 用量；token 仅写入本机密钥环，不上传。");
    EXPECT_EQ(without.claudeCode->fieldPrompt, "粘贴 access token 或 credentials JSON");
    EXPECT_EQ(without.claudeCode->guide.heading, "任选一种方式获取：");
    EXPECT_EQ(without.claudeCode->guide.lines.size(), 3u);
    EXPECT_FALSE(without.claudeCode->environmentVariableLine);

    auto writer = std::make_shared<RecordingTokenWriter>();
    auto claude =
        std::make_shared<test::ScriptedProvider>(P::claudeCode, [] { return test::makeSnapshot(P::claudeCode); });
    auto store = makeStore({claude}, writer);
    CredentialEntry entry{" sk-ant-oat01-abc\n", false};
    Model::save(*store, P::claudeCode, entry);
    EXPECT_EQ(writer->saved, std::vector<std::string>{" sk-ant-oat01-abc\n"});
    EXPECT_TRUE(entry.text.empty());
    auto with = Model::make(*store);
    EXPECT_EQ(with.claudeCode->badge, (QuotaStatusBadge{"已配置本机凭据", "checkmark.seal.fill", Palette::available}));
    EXPECT_TRUE(with.claudeCode->clear.isEnabled);

    Model::clear(*store, P::claudeCode, entry);
    EXPECT_FALSE(writer->has);
}

TEST_F(CredentialsWithStore, RunningAuthorizationDisablesItsButton) {
    auto requester = std::make_shared<HeldRequester>(P::cursor);
    auto cursor = std::make_shared<test::ScriptedProvider>(
        P::cursor, []() -> UsageSnapshot { throw ProviderError::transportFailed(P::cursor, "未登录"); });
    auto store = makeStore({cursor}, nullptr, {requester});
    auto request = std::async(std::launch::async, [&] { Model::requestAuthorization(*store, P::cursor); });
    ASSERT_TRUE(requester->gate.waitUntilEntered(1));
    auto during = Model::make(*store);
    EXPECT_TRUE(row(during, P::cursor).showsSpinner);
    EXPECT_FALSE(row(during, P::cursor).authorize->isEnabled);
    requester->gate.open();
    request.get();

    auto after = Model::make(*store);
    EXPECT_FALSE(row(after, P::cursor).showsSpinner);
    EXPECT_EQ(row(after, P::cursor).status.text, "异常");  // the refresh after it failed
}

}  // namespace
}  // namespace tallywick
