// Kimi Code as it answers from late 2026: the international host chosen like Zhipu's, the ratio
// answer without a weekly row, the extra-usage wallet, and the Kimi Code program's own login
// read (never written) when no key is set.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "TokenPlanTestSupport.h"
#include "model/ProviderError.h"
#include "platform/JsonFilePreferences.h"
#include "providers/kimi/KimiCodeLoginFile.h"
#include "providers/kimi/KimiModule.h"
#include "providers/kimi/KimiUsageProvider.h"
#include "providers/token_plan/TokenPlanInspection.h"
#include "providers/token_plan/TokenPlanWiring.h"
#include "settings/KimiHostSettings.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::ExactCredential;
using test::HttpsTestServer;
using test::TempDirectory;
namespace fs = std::filesystem;

const std::string usagesPath = "/coding/v1/usages";
// kNow is 1 800 000 000: a login that lives another ten minutes, and one that ended a minute ago.
const std::string validLogin =
    R"({"access_token":"kimi-login-access-7f","refresh_token":"kimi-login-refresh-9c","expires_at":1800000600,)"
    R"("scope":"kimi-code","token_type":"Bearer","expires_in":900})";
const std::string expiredLogin =
    R"({"access_token":"kimi-login-access-old","refresh_token":"kimi-login-refresh-9c","expires_at":1799999940,)"
    R"("scope":"kimi-code","token_type":"Bearer","expires_in":900})";
const std::string ratioAnswer =
    R"({"limits":[{"window":{"duration":300,"timeUnit":"TIME_UNIT_MINUTE"},"detail":{"used":"7","limit":"200"}}],)"
    R"("usages":{"limit_5h":{"used_ratio":0.035,"reset_time":"2027-01-15T10:11:32.979529Z"}}})";

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes and modification time, to hold them across a run.
struct FileState {
    std::string content;
    timespec modified{};
    bool operator==(const FileState& other) const {
        return content == other.content && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

FileState stateOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {contentOf(file), info.st_mtim};
}

// An amount as the viewer's locale draws it.
std::string money(std::int64_t cents, const char* currency = "USD") {
    return textOf(MessageValue::money(cents, currency));
}

std::optional<std::string> detail(const UsageSnapshot& snapshot, const std::string& group, const std::string& item) {
    for (const auto& g : snapshot.detailGroups) {
        if (textOf(g.title) != group) continue;
        for (const auto& i : g.items) {
            if (textOf(i.title) == item) return textOf(i.value);
        }
    }
    return std::nullopt;
}

// A machine's home with the Kimi Code program's login in it (or not), and a stand-in for both
// of Kimi's services.
class KimiLoginTest : public testing::Test {
protected:
    TempDirectory home;
    HttpsTestServer server{{"api.kimi.com", "api.kimi.ai"}};
    fs::path loginFile = home.path() / ".kimi-code/credentials/kimi-code.json";

    void writeLogin(const std::string& content) {
        home.write(".kimi-code/credentials/kimi-code.json", content);
        fs::permissions(loginFile, fs::perms::owner_read | fs::perms::owner_write);
    }

    ProviderPointer make(std::optional<std::string> key, KimiHostChoice host = {},
                         std::shared_ptr<TokenPlanCredentialManaging> keys = nullptr) {
        if (!keys) keys = std::make_shared<ExactCredential>(std::move(key));
        return makeDefaultKimiProvider(keys, test::transportTo(server), std::make_shared<FixedClock>(test::kNow),
                                       std::move(host),
                                       KimiCodeLoginLocation{loginFile, "~/.kimi-code/credentials/kimi-code.json"},
                                       std::make_shared<MapEnvironment>());
    }

    std::string hostAsked() { return server.lastRequest().header("Host").value_or(""); }
};

// --- The host ---------------------------------------------------------------------------------

TEST(KimiHost, TheEnvironmentWinsOverTheSettingWhichWinsOverTheDefault) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<bool> setting;
        std::string baseURL;
        std::string source;
        bool problem;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, "https://api.kimi.com/coding/v1", "默认", false},
        {{}, true, "https://api.kimi.ai/coding/v1", "设置 kimi-host", false},
        {{}, false, "https://api.kimi.com/coding/v1", "设置 kimi-host", false},
        {{{"KIMI_CODE_BASE_URL", "https://api.kimi.ai/coding/v1/"}},
         false,
         "https://api.kimi.ai/coding/v1",
         "环境变量 KIMI_CODE_BASE_URL",
         false},
        {{{"KIMI_CODE_BASE_URL", " API.Kimi.COM "}},
         true,
         "https://api.kimi.com/coding/v1",
         "环境变量 KIMI_CODE_BASE_URL",
         false},
        {{{"KIMI_CODE_BASE_URL", "kimi.ai"}},
         std::nullopt,
         "https://api.kimi.ai/coding/v1",
         "环境变量 KIMI_CODE_BASE_URL",
         false},
        // A proxy the Kimi Code program is pointed at as well.
        {{{"KIMI_CODE_BASE_URL", "https://Kimi-Proxy.example.net:8443/coding/v1"}},
         std::nullopt,
         "https://kimi-proxy.example.net:8443/coding/v1",
         "环境变量 KIMI_CODE_BASE_URL",
         false},
        {{{"KIMI_CODE_BASE_URL", "  "}}, true, "https://api.kimi.ai/coding/v1", "设置 kimi-host", false},
        // Not https, a user name, a query, a fragment, no host, a blank inside: refused.
        {{{"KIMI_CODE_BASE_URL", "http://api.kimi.ai/coding/v1"}}, true, "", "环境变量 KIMI_CODE_BASE_URL", true},
        {{{"KIMI_CODE_BASE_URL", "https://user:pw@api.kimi.ai/coding/v1"}},
         true,
         "",
         "环境变量 KIMI_CODE_BASE_URL",
         true},
        {{{"KIMI_CODE_BASE_URL", "https://api.kimi.ai/coding/v1?next=x"}},
         true,
         "",
         "环境变量 KIMI_CODE_BASE_URL",
         true},
        {{{"KIMI_CODE_BASE_URL", "https://api.kimi.ai/#x"}}, true, "", "环境变量 KIMI_CODE_BASE_URL", true},
        {{{"KIMI_CODE_BASE_URL", "https:///coding/v1"}}, true, "", "环境变量 KIMI_CODE_BASE_URL", true},
        {{{"KIMI_CODE_BASE_URL", "https://api.kimi.ai/coding v1"}}, true, "", "环境变量 KIMI_CODE_BASE_URL", true},
        {{{"KIMI_CODE_BASE_URL", "evil.example"}}, true, "", "环境变量 KIMI_CODE_BASE_URL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.empty() ? "(no variable)" : c.environment.begin()->second);
        const auto choice = KimiHostSettings::resolve(MapEnvironment(c.environment), c.setting);
        EXPECT_EQ(choice.source, c.source);
        EXPECT_EQ(choice.problem.has_value(), c.problem) << choice.problem.value_or("");
        if (!c.problem) EXPECT_EQ(choice.effectiveBaseURL(), c.baseURL);
    }

    // The setting as the settings command writes it, read back from the preferences file.
    TempDirectory directory;
    const auto preferences = directory.path() / "preferences.json";
    EXPECT_EQ(KimiHostSettings::resolve(MapEnvironment(), preferences).source, "默认");
    {
        JsonFilePreferences file(preferences);
        KimiHostSettings(std::shared_ptr<UserDefaults>(&file, [](UserDefaults*) {})).setHost(KimiHost::international);
    }
    EXPECT_EQ(KimiHostSettings::resolve(MapEnvironment(), preferences).effectiveBaseURL(),
              "https://api.kimi.ai/coding/v1");
}

TEST(KimiHost, TheRefreshPolicyNamesEveryHostKimiMayBeAsked) {
    TempDirectory home;
    auto keys = std::make_shared<ExactCredential>("sk-kimi-test");
    const std::string homePath = home.path().string();
    EXPECT_EQ(kimiModule().refreshPolicy(MapEnvironment{{"HOME", homePath}}, keys).remoteHosts,
              (std::vector<std::string>{"api.kimi.com", "api.kimi.ai"}));
    const MapEnvironment proxy{{"HOME", homePath}, {"KIMI_CODE_BASE_URL", "https://kimi-proxy.example.net/coding/v1"}};
    EXPECT_EQ(kimiModule().refreshPolicy(proxy, keys).remoteHosts,
              (std::vector<std::string>{"api.kimi.com", "api.kimi.ai", "kimi-proxy.example.net"}));
}

TEST(KimiHost, TheChosenServiceIsAskedAndNamedAndAnUnusableOneGetsNoKey) {
    HttpsTestServer server{{"api.kimi.com", "api.kimi.ai", "kimi-proxy.example.net"}};
    server.respond("GET", usagesPath, 200, ratioAnswer);
    server.respond("GET", "/proxy/coding/v1/usages", 200, ratioAnswer);
    auto fetch = [&](const std::map<std::string, std::string>& environment, std::optional<bool> setting) {
        return makeDefaultKimiProvider(std::make_shared<ExactCredential>("sk-kimi-test"), test::transportTo(server),
                                       std::make_shared<FixedClock>(test::kNow),
                                       KimiHostSettings::resolve(MapEnvironment(environment), setting))
            ->fetchUsage();
    };

    auto snapshot = fetch({}, true);
    EXPECT_EQ(server.lastRequest().header("Host"), "api.kimi.ai");
    EXPECT_EQ(detail(snapshot, "获取方式", "接口主机"), "api.kimi.ai（设置 kimi-host）");

    snapshot = fetch({}, std::nullopt);
    EXPECT_EQ(server.lastRequest().header("Host"), "api.kimi.com");
    EXPECT_EQ(detail(snapshot, "获取方式", "接口主机"), "api.kimi.com（默认）");

    snapshot = fetch({{"KIMI_CODE_BASE_URL", "https://kimi-proxy.example.net/proxy/coding/v1"}}, true);
    EXPECT_EQ(server.lastRequest().header("Host"), "kimi-proxy.example.net");
    EXPECT_EQ(server.lastRequest().path, "/proxy/coding/v1/usages");
    EXPECT_EQ(detail(snapshot, "获取方式", "接口主机"), "kimi-proxy.example.net（环境变量 KIMI_CODE_BASE_URL）");

    const auto asked = server.requestCount();
    try {
        fetch({{"KIMI_CODE_BASE_URL", "http://api.kimi.ai/coding/v1"}}, true);
        ADD_FAILURE() << "no error";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.code(), ProviderErrorCode::notConfigured);
        EXPECT_EQ(error.description(),
                  "kimi 请求失败：环境变量 KIMI_CODE_BASE_URL 的值无效，可选：api.kimi.com、"
                  "api.kimi.ai（国际版账号）或 https 地址（如 https://api.kimi.ai/coding/v1）");
    }
    EXPECT_EQ(server.requestCount(), asked);
}

// --- What the answer holds --------------------------------------------------------------------

class KimiAnswerTest : public testing::Test {
protected:
    HttpsTestServer server{{"api.kimi.com"}};
    ProviderPointer provider =
        makeDefaultKimiProvider(std::make_shared<ExactCredential>("sk-kimi-test"), test::transportTo(server),
                                std::make_shared<FixedClock>(test::kNow));

    UsageSnapshot fetch(const std::string& body) {
        server.respond("GET", usagesPath, 200, body);
        return provider->fetchUsage();
    }
};

TEST_F(KimiAnswerTest, TheRatioAnswerWithoutAWeeklyRowAndResetsToTheMicrosecond) {
    auto snapshot = fetch(ratioAnswer);
    ASSERT_EQ(snapshot.windows.size(), 1u);
    const auto& window = snapshot.windows[0];
    EXPECT_EQ(window.kind, QuotaWindowKind::rolling5Hours);
    EXPECT_EQ(window.used, 7);
    EXPECT_EQ(window.remaining, 193);
    ASSERT_TRUE(window.resetDate.has_value());
    EXPECT_EQ(*window.resetDate, *parseInternetDateTime("2027-01-15T10:11:32Z") + std::chrono::microseconds(979529));

    // The envelope's ratios alone, without "usage".
    snapshot = fetch(R"({"code":0,"data":{"kind":"ok","quota":{"extraUsage":null,"usages":{
        "limit5h":{"resetAt":"2027-01-15T10:11:32.979529Z","usedRatio":0.12}}}}})");
    ASSERT_EQ(snapshot.windows.size(), 1u);
    EXPECT_EQ(snapshot.windows[0].kind, QuotaWindowKind::rolling5Hours);
    EXPECT_EQ(snapshot.windows[0].used, 12);
}

TEST_F(KimiAnswerTest, TheExtraUsageWalletIsADetailRowAndWithAMonthlyLimitAWindow) {
    struct Case {
        std::string wallet;
        std::vector<std::pair<std::string, std::string>> rows;  // of the "额外用量" group
        std::optional<std::int64_t> windowUsed;                 // percent of the monthly limit charged
    };
    const std::vector<Case> cases = {
        {R"("boosterWallet":{"balance":{"type":"BOOSTER","amount":"25000000","amountLeft":"8000000"},)"
         R"("monthlyChargeLimitEnabled":true,"monthlyChargeLimit":{"priceInCents":"2000","currency":"USD"},)"
         R"("monthlyUsed":{"priceInCents":"450","currency":"USD"}})",
         {{"额外用量钱包", "剩余 " + money(8) + "，共 " + money(25)},
          {"月度扣费上限", "本月已扣 " + money(450) + "，上限 " + money(2000)}},
         23},
        // Nothing charged yet: protocol-buffer JSON leaves the zero out.
        {R"("boosterWallet":{"balance":{"amount":"500000000"},"monthlyChargeLimitEnabled":true,)"
         R"("monthlyChargeLimit":{"priceInCents":"1000","currency":"EUR"}})",
         {{"额外用量钱包", "剩余 " + money(0, "EUR") + "，共 " + money(500, "EUR")},
          {"月度扣费上限", "本月已扣 " + money(0, "EUR") + "，上限 " + money(1000, "EUR")}},
         0},
        // Over the limit stays at 100 %.
        {R"("boosterWallet":{"monthlyChargeLimitEnabled":true,"monthlyChargeLimit":{"priceInCents":"1000","currency":"USD"},)"
         R"("monthlyUsed":{"priceInCents":"1250","currency":"USD"}})",
         {{"月度扣费上限", "本月已扣 " + money(1250) + "，上限 " + money(1000)}},
         100},
        // No monthly limit: a row, no window.
        {R"("boosterWallet":{"balance":{"amount":"25000000","amountLeft":"25000000"},"monthlyChargeLimitEnabled":false})",
         {{"额外用量钱包", "剩余 " + money(25) + "，共 " + money(25)}, {"月度扣费上限", "未启用"}},
         std::nullopt},
        {R"("boosterWallet":{"status":"STATUS_DISABLED"})", {{"额外用量钱包", "未启用"}}, std::nullopt},
        // Inside the envelope's "extraUsage".
        {R"("extraUsage":{"boosterWallet":{"balance":{"amount":"1000000","amountLeft":"1000000"}}})",
         {{"额外用量钱包", "剩余 " + money(1) + "，共 " + money(1)}, {"月度扣费上限", "未启用"}},
         std::nullopt},
        // Members of unexpected types cost those members, not the answer.
        {R"("boosterWallet":{"balance":"lots","monthlyChargeLimitEnabled":"yes",)"
         R"("monthlyChargeLimit":{"priceInCents":{"units":20},"currency":7},"monthlyUsed":[1]})",
         {},
         std::nullopt},
        {R"("boosterWallet":[1,2])", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wallet);
        auto snapshot = fetch(R"({"usages":{"limit_5h":{"used_ratio":0.5}},)" + c.wallet + "}");
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& group : snapshot.detailGroups) {
            if (textOf(group.title) != "额外用量") continue;
            for (const auto& item : group.items) rows.emplace_back(textOf(item.title), textOf(item.value));
        }
        EXPECT_EQ(rows, c.rows);
        ASSERT_EQ(snapshot.windows.size(), c.windowUsed ? 2u : 1u);
        EXPECT_EQ(snapshot.windows[0].kind, QuotaWindowKind::rolling5Hours);
        if (c.windowUsed) {
            const auto& wallet = snapshot.windows[1];
            EXPECT_EQ(wallet.kind, QuotaWindowKind::monthly);
            EXPECT_EQ(textOf(wallet.title), "月度额外额度");
            EXPECT_EQ(wallet.unit, MetricUnit::percent);
            EXPECT_EQ(wallet.used, *c.windowUsed);
            EXPECT_EQ(wallet.remaining, 100 - *c.windowUsed);
        }
    }
}

// --- The Kimi Code program's login ---------------------------------------------------------------

TEST_F(KimiLoginTest, WithNothingPastedTheLoginIsUsedAndTheFileIsLeftAsItWas) {
    writeLogin(validLogin);
    const FileState before = stateOf(loginFile);
    server.respond("GET", usagesPath, 200, ratioAnswer);

    auto snapshot = make(std::nullopt)->fetchUsage();

    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer kimi-login-access-7f");
    EXPECT_EQ(hostAsked(), "api.kimi.com");
    EXPECT_EQ(snapshot.windows.size(), 1u);
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::localCLI));
    EXPECT_EQ(detail(snapshot, "获取方式", "凭据来源"), "Kimi Code 登录（~/.kimi-code/credentials/kimi-code.json）");
    EXPECT_EQ(stateOf(loginFile), before);
    EXPECT_EQ(fs::status(loginFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Nothing else appeared beside it (no lock, no copy).
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() / ".kimi-code"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(loginFile.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(KimiLoginTest, APastedKeyOrOneInTheEnvironmentWinsOverTheLogin) {
    writeLogin(validLogin);
    server.respond("GET", usagesPath, 200, ratioAnswer);

    auto snapshot = make("sk-kimi-pasted")->fetchUsage();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer sk-kimi-pasted");
    EXPECT_EQ(detail(snapshot, "获取方式", "凭据来源"), "已粘贴的 Key");
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::apiKey));

    // A key the store takes from the environment is named after its variable.
    auto fromEnvironment =
        makeDefaultKimiProvider(test::keyringCredentials({{"KIMI_API_KEY", " sk-kimi-env "}}),
                                test::transportTo(server), std::make_shared<FixedClock>(test::kNow), {},
                                KimiCodeLoginLocation{loginFile, "~/.kimi-code/credentials/kimi-code.json"},
                                std::make_shared<MapEnvironment>(MapEnvironment{{"KIMI_API_KEY", " sk-kimi-env "}}));
    snapshot = fromEnvironment->fetchUsage();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer sk-kimi-env");
    EXPECT_EQ(detail(snapshot, "获取方式", "凭据来源"), "环境变量 KIMI_API_KEY");

    // A secret store that cannot be asked leaves the login.
    snapshot = make(std::nullopt, {}, ExactCredential::failing("密钥环不可用"))->fetchUsage();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer kimi-login-access-7f");
}

TEST_F(KimiLoginTest, AnExpiredLoginIsNotSentNotRefreshedAndNotTouched) {
    writeLogin(expiredLogin);
    const FileState before = stateOf(loginFile);
    server.respond("GET", usagesPath, 200, ratioAnswer);

    try {
        make(std::nullopt)->fetchUsage();
        ADD_FAILURE() << "no error";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.code(), ProviderErrorCode::authRequired);
        EXPECT_EQ(error.description(), "Kimi Code 登录会在你下次使用 kimi 时刷新");
    }
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(stateOf(loginFile), before);

    // Renewed by the program: read again on the next fetch.
    writeLogin(validLogin);
    make(std::nullopt)->fetchUsage();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer kimi-login-access-7f");
}

TEST_F(KimiLoginTest, TheRegionFollowsTheLoginWhenItTellsAndTheEnvironmentStillWins) {
    server.respond("GET", usagesPath, 200, ratioAnswer);
    // An unsigned token whose issuer is the international login host.
    const std::string internationalToken = "eyJhbGciOiJub25lIn0.eyJpc3MiOiJodHRwczovL2F1dGgua2ltaS5haSJ9.sig";
    struct Case {
        std::string login;
        std::map<std::string, std::string> environment;
        std::optional<bool> setting;
        std::string host;
        std::string named;
    };
    const std::vector<Case> cases = {
        {R"({"access_token":"t1","expires_at":1800000600,"base_url":"https://api.kimi.ai/coding/v1"})",
         {},
         false,
         "api.kimi.ai",
         "api.kimi.ai（Kimi Code 登录）"},
        {R"({"access_token":"t1","expires_at":1800000600,"oauth_host":"https://auth.kimi.com"})",
         {},
         true,
         "api.kimi.com",
         "api.kimi.com（Kimi Code 登录）"},
        {R"({"access_token":")" + internationalToken + R"(","expires_at":1800000600})",
         {},
         std::nullopt,
         "api.kimi.ai",
         "api.kimi.ai（Kimi Code 登录）"},
        // A host that is not Kimi's tells nothing: the setting applies.
        {R"({"access_token":"t1","expires_at":1800000600,"base_url":"https://elsewhere.example"})",
         {},
         true,
         "api.kimi.ai",
         "api.kimi.ai（设置 kimi-host）"},
        {R"({"access_token":"t1","expires_at":1800000600,"base_url":"https://api.kimi.ai/coding/v1"})",
         {{"KIMI_CODE_BASE_URL", "https://api.kimi.com/coding/v1"}},
         std::nullopt,
         "api.kimi.com",
         "api.kimi.com（环境变量 KIMI_CODE_BASE_URL）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        writeLogin(c.login);
        auto snapshot =
            make(std::nullopt, KimiHostSettings::resolve(MapEnvironment(c.environment), c.setting))->fetchUsage();
        EXPECT_EQ(hostAsked(), c.host);
        EXPECT_EQ(detail(snapshot, "获取方式", "接口主机"), c.named);
    }
}

TEST_F(KimiLoginTest, ALoginThatCannotBeUsedSaysWhyWithoutItsContent) {
    struct Case {
        std::string content;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "Kimi Code 登录文件为空"},
        {"{\"access_token\": \"kimi-secret-half", "Kimi Code 登录文件不是 JSON 对象"},
        {R"(["kimi-secret"])", "Kimi Code 登录文件不是 JSON 对象"},
        {R"({"refresh_token":"kimi-secret"})", "Kimi Code 登录中没有访问令牌"},
        {R"({"access_token":42,"refresh_token":"kimi-secret"})", "Kimi Code 登录中没有访问令牌"},
        {std::string(KimiCodeLoginFile::maximumSize + 1, ' '), "Kimi Code 登录文件过大（超过 64 KB），不是登录文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        writeLogin(c.content);
        try {
            make(std::nullopt)->fetchUsage();
            ADD_FAILURE() << "no error";
        } catch (const ProviderError& error) {
            EXPECT_EQ(error.code(), ProviderErrorCode::unreadableAnswer);
            EXPECT_EQ(error.description(),
                      "无法使用 Kimi Code 登录 ~/.kimi-code/credentials/kimi-code.json：" + c.reason);
            EXPECT_EQ(error.description().find("kimi-secret"), std::string::npos);
        }
    }
    // A directory in the file's place.
    fs::remove(loginFile);
    fs::create_directories(loginFile);
    EXPECT_NE(test::outcome(*make(std::nullopt)).find("无法读取 Kimi Code 登录"), std::string::npos);
    EXPECT_EQ(server.requestCount(), 0u);

    // Members of odd types around a usable token cost only themselves.
    fs::remove(loginFile);
    writeLogin(R"({"access_token":"t2","expires_at":{"s":1},"base_url":7,"scope":null})");
    server.respond("GET", usagesPath, 200, ratioAnswer);
    make(std::nullopt)->fetchUsage();
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer t2");
}

TEST_F(KimiLoginTest, ARefusedLoginAsksForANewSignInAndNoLoginLeavesTheUnconfiguredSnapshot) {
    writeLogin(validLogin);
    server.respond("GET", usagesPath, 401, R"({"error":"unauthorized"})");
    try {
        make(std::nullopt)->fetchUsage();
        ADD_FAILURE() << "no error";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.code(), ProviderErrorCode::authRequired);
        EXPECT_EQ(error.description(), "Kimi Code 拒绝了 Kimi Code 程序的登录；请运行 kimi 重新登录");
    }

    // Without a login the provider, asked on every refresh, answers with the unconfigured
    // snapshot, which names the login as the other way in; so does a failing secret store.
    fs::remove(loginFile);
    server.clearRequests();
    for (auto keys : std::vector<std::shared_ptr<TokenPlanCredentialManaging>>{
             std::make_shared<ExactCredential>(std::nullopt), ExactCredential::failing("密钥环不可用")}) {
        auto provider = make(std::nullopt, {}, keys);
        EXPECT_EQ(dynamic_cast<CredentialRequiredUsageProviding*>(provider.get()), nullptr);
        auto snapshot = provider->fetchUsage();
        EXPECT_EQ(snapshot.authState, AuthState::needsAPIKey());
        EXPECT_EQ(detail(snapshot, "获取方式", "Kimi Code 登录"), "~/.kimi-code/credentials/kimi-code.json");
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(KimiCodeLoginFile, KimiCodeHomeIsHonoured) {
    EXPECT_EQ(KimiCodeLoginFile::defaultPath(MapEnvironment{{"HOME", "/home/dev"}}),
              fs::path("/home/dev/.kimi-code/credentials/kimi-code.json"));
    EXPECT_EQ(KimiCodeLoginFile::defaultPath(MapEnvironment{{"HOME", "/home/dev"}, {"KIMI_CODE_HOME", "/srv/kimi"}}),
              fs::path("/srv/kimi/credentials/kimi-code.json"));
    const auto location = KimiCodeLoginFile::location(MapEnvironment{{"HOME", "/home/dev"}});
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->displayPath, "~/.kimi-code/credentials/kimi-code.json");
}

// --- The refresh policy and doctor ------------------------------------------------------------------

TEST(KimiLoginPolicy, TheFingerprintFollowsTheLoginFileWithoutItsSecretAndTheKeyWins) {
    TempDirectory home;
    const MapEnvironment environment{{"HOME", home.path().string()}};
    const fs::path login = home.path() / ".kimi-code/credentials/kimi-code.json";
    auto noKey = std::make_shared<ExactCredential>(std::nullopt);
    const auto policy = kimiModule().refreshPolicy(environment, noKey);

    const std::string absent = policy.credentialFingerprint();
    home.write(".kimi-code/credentials/kimi-code.json", expiredLogin);
    const std::string expired = policy.credentialFingerprint();
    home.write(".kimi-code/credentials/kimi-code.json", validLogin);  // renewed by the program
    const std::string renewed = policy.credentialFingerprint();
    EXPECT_NE(absent, expired);
    EXPECT_NE(expired, renewed);
    for (const auto& fingerprint : {absent, expired, renewed}) {
        EXPECT_EQ(fingerprint.find("kimi-login"), std::string::npos) << fingerprint;
    }

    // With a key, the key's fingerprint alone: the login renewing itself changes nothing.
    const auto keyed = kimiModule().refreshPolicy(environment, std::make_shared<ExactCredential>("sk-kimi-test"));
    const std::string withKey = keyed.credentialFingerprint();
    home.write(".kimi-code/credentials/kimi-code.json", expiredLogin);
    EXPECT_EQ(keyed.credentialFingerprint(), withKey);
}

// A secret store with nothing in it.
class EmptySecrets final : public CredentialStoring {
public:
    std::optional<std::string> readSecret(const std::string&) override { return std::nullopt; }
    void saveSecret(const std::string&, const std::string&) override {}
    void deleteSecret(const std::string&) override {}
};

TEST(KimiLoginDoctor, NamesTheCredentialUsedTheExpiredLoginAndTheHost) {
    TempDirectory home;
    std::map<std::string, std::string> variables{{"HOME", home.path().string()},
                                                 {"XDG_CONFIG_HOME", (home.path() / ".config").string()}};
    auto inspect = [&] {
        return TokenPlanInspection(ProductID::kimi, std::make_shared<MapEnvironment>(variables),
                                   std::make_shared<EmptySecrets>())
            .inspect({});
    };
    auto contains = [](const LocalFindings& f, const std::string& text) {
        return std::any_of(f.found.begin(), f.found.end(), [&](const auto& line) { return line == text; });
    };

    auto f = inspect();
    EXPECT_FALSE(f.hasSource);
    EXPECT_TRUE(contains(f, "没有 Kimi Code 登录（~/.kimi-code/credentials/kimi-code.json）"))
        << testing::PrintToString(f.found);
    EXPECT_TRUE(contains(f, "接口主机 api.kimi.com（默认）"));
    EXPECT_EQ(f.setUpStep, "tallywick credentials set kimi");

    home.write(".kimi-code/credentials/kimi-code.json",
               R"({"access_token":"t","expires_at":4102444800,"base_url":"https://api.kimi.ai/coding/v1"})");
    f = inspect();
    EXPECT_TRUE(f.hasSource);
    EXPECT_TRUE(contains(f, "使用 Kimi Code 登录 ~/.kimi-code/credentials/kimi-code.json（未设置 Key）"))
        << testing::PrintToString(f.found);
    EXPECT_TRUE(contains(f, "接口主机 api.kimi.ai（Kimi Code 登录）"));

    // Expired by the machine's own clock, which doctor reads.
    home.write(".kimi-code/credentials/kimi-code.json", R"({"access_token":"t","expires_at":1577836800})");
    f = inspect();
    EXPECT_TRUE(contains(f,
                         "使用 Kimi Code 登录 ~/.kimi-code/credentials/kimi-code.json；其访问令牌已过期，下次使用 "
                         "kimi 时会自动续期"))
        << testing::PrintToString(f.found);
    EXPECT_EQ(f.credentialStep, "运行一次 kimi 以续期登录");

    variables["KIMI_CODING_API_KEY"] = "sk-kimi-env";
    variables["KIMI_CODE_BASE_URL"] = "ftp://api.kimi.ai";
    f = inspect();
    EXPECT_TRUE(contains(f, "环境变量 KIMI_CODING_API_KEY"));
    EXPECT_TRUE(contains(f, "Kimi Code 登录 ~/.kimi-code/credentials/kimi-code.json（未使用：已设置 Key）"));
    ASSERT_TRUE(f.failureStep.has_value());
    EXPECT_EQ(*f.failureStep,
              "将环境变量 KIMI_CODE_BASE_URL 设为 https://api.kimi.com/coding/v1 或 "
              "https://api.kimi.ai/coding/v1，或删除它");
}

}  // namespace
}  // namespace tallywick
