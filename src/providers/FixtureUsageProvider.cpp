#include "providers/FixtureUsageProvider.h"

#include <algorithm>

#include "model/ProviderCatalog.h"

namespace tallywick {

namespace {

constexpr const char* noteA = "当前为演示适配器。真实系统登录态读取需要单独授权和供应商适配。";
constexpr const char* noteB = "当前为演示适配器。真实用量建议优先通过 API Key 或官方 API 获取。";

constexpr std::int64_t hour = 3600;
constexpr std::int64_t day = 86400;

struct FixtureWindow {
    QuotaWindowKind kind;
    const char* title;
    std::int64_t limit;
    std::int64_t used;
    MetricUnit unit;
    std::int64_t resetAfterSeconds;
};

struct Fixture {
    const char* planName;
    const char* note;  // null: no notes
    std::vector<FixtureWindow> windows;
};

Fixture fixtureFor(ProductID id) {
    using K = QuotaWindowKind;
    using U = MetricUnit;
    switch (id) {
        case ProductID::claudeCode:
            return {"Max", noteA,
                    {{K::rolling5Hours, "5 小时会话额度", 100, 63, U::messages, 2 * hour},
                     {K::weekly, "周限额", 2000000, 1120000, U::tokens, 3 * day}}};
        case ProductID::codex:
            return {"ChatGPT Codex", noteB,
                    {{K::rolling5Hours, "本地消息额度", 80, 24, U::messages, 3 * hour},
                     {K::weekly, "周额度", 300, 90, U::messages, 3 * day}}};
        case ProductID::geminiAntigravity:
            return {"Google AI Ultra", noteA,
                    {{K::custom, "IDE 辅助额度", 1000, 415, U::computeUnits, day},
                     {K::monthly, "月度 Token 估算", 10000000, 4100000, U::tokens, 23 * day}}};
        case ProductID::cursor:
            return {"Pro", noteA, {{K::monthly, "快速请求", 500, 221, U::requests, 14 * day}}};
        case ProductID::kimi:
            return {"Token Plan", noteB, {{K::monthly, "月度 Token 包", 50000000, 18750000, U::tokens, 11 * day}}};
        case ProductID::grok:
            return {"SuperGrok", noteA, {{K::monthly, "订阅额度", 100, 35, U::percent, 14 * day}}};
        case ProductID::zhipu:
            return {"开发者套餐", nullptr, {{K::monthly, "账户余额折算", 20000000, 7800000, U::tokens, 17 * day}}};
        case ProductID::miniMax:
            return {"标准 Token 包", nullptr, {{K::monthly, "标准 Token 包", 30000000, 21300000, U::tokens, 8 * day}}};
        case ProductID::xiaomiMimo:
            return {"MiMo Token Plan", nullptr,
                    {{K::monthly, "MiMo Token 包", 8000000, 2280000, U::tokens, 20 * day}}};
    }
    return {"", nullptr, {}};
}

AuthState fixtureAuthState(const std::vector<AuthMethod>& methods) {
    auto has = [&](AuthMethod m) { return std::find(methods.begin(), methods.end(), m) != methods.end(); };
    if (has(AuthMethod::systemSession)) return AuthState::authenticated(AuthMethod::systemSession);
    if (has(AuthMethod::apiKey)) return AuthState::needsAPIKey();
    return AuthState::needsLogin(methods.empty() ? AuthMethod::webOAuth : methods.front());
}

}  // namespace

UsageSnapshot FixtureUsageProvider::fetchUsage() {
    Fixture fixture = fixtureFor(product_.id);
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = fixture.planName;
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = fixtureAuthState(product_.supportedAuthMethods);
    for (const auto& w : fixture.windows) {
        snapshot.windows.push_back(QuotaWindow{w.kind, w.title, w.limit, w.used, std::nullopt, w.unit,
                                               now_ + std::chrono::seconds(w.resetAfterSeconds)});
    }
    snapshot.lastUpdated = now_;
    snapshot.source = SnapshotSource::fixture;
    if (fixture.note) snapshot.notes.push_back(fixture.note);
    return snapshot;
}

std::vector<ProviderPointer> FixtureProviderFactory::makeProviders(TimePoint now, const std::set<ProductID>& excluding) {
    std::vector<ProviderPointer> providers;
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        if (excluding.count(product.id)) continue;
        providers.push_back(std::make_shared<FixtureUsageProvider>(product, now));
    }
    return providers;
}

}  // namespace tallywick
