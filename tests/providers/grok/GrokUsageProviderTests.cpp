// SuperGrok read live with the Grok command-line program's login (auth.json, only ever read)
// from an HTTPS stand-in for the Grok service on 127.0.0.1 that, like the service, answers
// only requests carrying the login's key and user.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "model/ProviderError.h"
#include "model/Translation.h"
#include "platform/CredentialFingerprint.h"
#include "platform/CurlHttpTransport.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/ProductModule.h"
#include "providers/ProviderCatalog.h"
#include "providers/codex/ShownSnapshot.h"
#include "providers/grok/GrokAuthFile.h"
#include "providers/grok/GrokInspection.h"
#include "providers/grok/GrokSubscriptionUsageProvider.h"
#include "providers/grok/GrokWiring.h"
#include "store/ReadingStore.h"
#include "support/HttpsTestServer.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;
using test::TempDirectory;

// The test server is built for this name, and the refresh policy test below expects exactly this
// host as its only remote host.
const std::string host = "cli-chat-proxy.grok.com";
// Each secret carries the marker SECRET, which expectNoSecret also searches for on its own.
const std::string key = "xai-grok-key-SECRET";
const std::string userID = "user-7f3a-e2e";
const std::string refreshToken = "grok-refresh-SECRET";

// Writes a login in the sign-in scope; the default expiry lies far past `now`, and a caller can
// pass an earlier one to make the login expired.
std::string loginFile(const std::string& expiresAt = "2100-01-01T00:00:00Z") {
    return R"({"https://accounts.x.ai/sign-in":{"key":")" + key + R"(","auth_mode":"web_login","user_id":")" + userID +
           R"(","email":"dev@example.com","refresh_token":")" + refreshToken + R"(","expires_at":")" + expiresAt +
           "\"}}";
}

// 2026-12-13T18:00:00Z
const TimePoint now = *timePointFromUnixSeconds(1797184800);

// Weekly pool: 30 percent used, a period seven days long, an on-demand cap of 2000 cents, an empty
// on-demand used object and a prepaid balance of -500 cents.
const std::string weeklyAnswer =
    R"({"config":{"creditUsagePercent":30.0,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_WEEKLY","start":"2026-12-07T00:00:00Z","end":"2026-12-14T00:00:00Z"},"onDemandCap":{"val":2000},"onDemandUsed":{},"prepaidBalance":{"val":-500},"isUnifiedBillingUser":true,"productUsage":[{"product":"PRODUCT_GROK_BUILD","usagePercent":12.0}],"history":[]}})";
// Older account shape: a monthly limit of 3000 cents with 450 used given as text, over a 31-day
// period.
const std::string legacyAnswer =
    R"({"config":{"monthlyLimit":{"val":3000},"used":{"val":"450"},"onDemandCap":{"val":0},"billingPeriodStart":"2026-12-01T00:00:00Z","billingPeriodEnd":"2027-01-01T00:00:00Z"}})";
const std::string namedPlan =
    R"({"subscription_tier":"supergrok","subscription_tier_display":"SuperGrok","language":"en"})";

// Holds everything a rewrite, rename or chmod would change, down to the nanoseconds of the
// modification time.
struct FileState {
    std::string content;
    timespec modified{};
    mode_t mode = 0;
    bool operator==(const FileState& other) const {
        return content == other.content && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && mode == other.mode;
    }
};

FileState fileState(const std::filesystem::path& file) {
    struct stat info {};
    // A failed stat is reported as a test failure naming the file, but the function still returns.
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return {test::readFile(file), info.st_mtim, info.st_mode};
}

// Every text a snapshot shows, for checking that no secret is among them.
std::string shownText(const UsageSnapshot& snapshot) {
    // Plan name and authentication text first, then each window title with its key, each note and
    // each detail item, one per line.
    std::string text = textOf(snapshot.planName) + textOf(snapshot.authState.text());
    for (const auto& window : snapshot.windows) text += "\n" + textOf(window.title) + " " + window.key;
    for (const auto& note : snapshot.notes) text += "\n" + textOf(note);
    for (const auto& group : snapshot.detailGroups) {
        for (const auto& item : group.items)
            text += "\n" + textOf(group.title) + textOf(item.title) + textOf(item.value);
    }
    return text;
}

void expectNoSecret(const std::string& text) {
    for (const auto& secret : {key, refreshToken, std::string("SECRET")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

// "title: value" of every detail item, group by group.
std::vector<std::vector<std::string>> details(const UsageSnapshot& snapshot) {
    // Each inner list starts with the group's title, followed by one "title: value" string per
    // item.
    std::vector<std::vector<std::string>> groups;
    for (const auto& group : snapshot.detailGroups) {
        std::vector<std::string> items{textOf(group.title)};
        for (const auto& item : group.items) items.push_back(textOf(item.title) + ": " + textOf(item.value));
        groups.push_back(std::move(items));
    }
    return groups;
}

// Every fetch in these tests goes through a real HTTPS transport to the local server, whose two
// routes answer from the four members below at the moment of the request.
class GrokUsage : public testing::Test {
protected:
    TempDirectory home;
    HttpsTestServer server{{host}};
    int billingStatus = 200;
    std::string billingAnswer = weeklyAnswer;
    int settingsStatus = 200;
    std::string settingsAnswer = namedPlan;

    GrokUsage() {
        // Captures status and body by reference, so a test that reassigns billingAnswer or
        // settingsStatus changes the next answer without registering the route again.
        auto answer = [](const int& status, const std::string& body) {
            return [&status, &body](const httplib::Request& request, httplib::Response& response) {
                // Like the service: only the login's own key, for its own user.
                if (request.get_header_value("Authorization") != "Bearer " + key ||
                    request.get_header_value("x-userid") != userID) {
                    // A request missing either header, or carrying another key or user, gets 401
                    // before the configured status is consulted.
                    response.status = 401;
                    response.set_content(R"({"error":"unauthorized"})", "application/json");
                    return;
                }
                response.status = status;
                response.set_content(body, "application/json");
            };
        };
        server.on("GET", "/v1/billing", answer(billingStatus, billingAnswer));
        server.on("GET", "/v1/settings", answer(settingsStatus, settingsAnswer));
    }

    // With only HOME set, this is the path the provider reads by default.
    std::filesystem::path auth() const { return home / ".grok/auth.json"; }
    void writeLogin(const std::string& content) const {
        home.write(".grok/auth.json", content);
        ::chmod(auth().c_str(), 0600);
    }

    // A fresh provider on each call that sees only HOME, sends through curl to the test server and
    // reads a fixed clock, so expiry checks and the time in notes are repeatable.
    ProviderPointer provider() const {
        return makeDefaultGrokProvider(
            MapEnvironment{{"HOME", home.path()}},
            std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment()),
            std::make_shared<FixedClock>(now));
    }

    // The snapshot's texts, or the error's description and kind.
    std::pair<std::string, std::optional<ProviderErrorCode>> failure() const {
        // Returns the marker "snapshot" with no code when the fetch succeeds, so an unexpected
        // success shows up as a mismatch.
        try {
            auto snapshot = provider()->fetchUsage();
            expectNoSecret(shownText(snapshot));
            return {"snapshot", std::nullopt};
        } catch (const std::exception& error) {
            // As the front ends draw it.
            const std::string shown = textOf(errorMessage(error));
            // Both the drawn message and describeError's text are searched for secrets.
            expectNoSecret(shown + describeError(error));
            return {shown, errorCode(error)};
        }
    }
};

TEST_F(GrokUsage, TheWeeklyPoolIsReadWithTheLoginLeftAsItWas) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    writeLogin(loginFile());
    const FileState before = fileState(auth());

    const UsageSnapshot snapshot = provider()->fetchUsage();

    // The billing answer first, then the plan's name, each with the login's key and user.
    const auto requests = server.requests();
    // Exactly two requests, in order: billing with format=credits, then settings for the plan
    // name.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/billing?format=credits");
    EXPECT_EQ(requests[1].target, "/v1/settings");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
        EXPECT_EQ(request.header("x-userid"), userID);
        EXPECT_EQ(request.header("Accept"), "application/json");
    }

    EXPECT_EQ(snapshot.product, ProviderCatalog::product(ProductID::grok));
    EXPECT_EQ(textOf(snapshot.planName), "SuperGrok");
    EXPECT_EQ(snapshot.subscriptionStatus, SubscriptionStatus::active);
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::localCLI));
    EXPECT_EQ(snapshot.source, SnapshotSource::officialAPI);
    EXPECT_EQ(snapshot.lastUpdated, now);
    ASSERT_EQ(snapshot.windows.size(), 1u);
    const QuotaWindow& week = snapshot.windows[0];
    EXPECT_EQ(textOf(week.title), "周额度");
    // 30 percent used of 100 leaves 70; the reset is the period end at 1797206400, and the
    // seven-day period gives 7 * 24 * 60 = 10080 minutes.
    EXPECT_EQ(week, (QuotaWindow{QuotaWindowKind::weekly, week.title, 100, 30, 70, MetricUnit::percent,
                                 timePointFromUnixSeconds(1797206400), 7 * 24 * 60}));
    EXPECT_EQ(snapshot.windowId(week), "grok:weekly");
    // Amounts in US cents; the prepaid credit comes negative and is shown as what it is worth.
    EXPECT_EQ(details(snapshot), (std::vector<std::vector<std::string>>{
                                     {"账单", "按需上限: US$20.00", "按需已用: US$0.00", "预付余额: US$5.00"},
                                     {"按产品用量", "Grok Build: 12%"}}));
    // The time shown is `now`, formatted in the zh_CN locale and UTC set by the context at the top
    // of the test.
    EXPECT_EQ(textOf(snapshot.notes.at(0)), "数据来自本机 Grok 命令行程序的登录，实时查询于 2026年12月13日 18:00。");
    expectNoSecret(shownText(snapshot));

    // Read, never written, moved or refreshed: same bytes, modification time and mode, nothing beside it.
    EXPECT_EQ(fileState(auth()), before);
    // Only auth.json sits in .grok: no temporary, backup or lock file was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".grok"), {}), 1);
}

TEST_F(GrokUsage, EachShapeOfTheAnswerReadsAsWhatItSays) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    writeLogin(loginFile());
    struct Case {
        const char* name;
        std::string answer;
        std::vector<QuotaWindow> windows;  // titles as shown
        std::vector<std::vector<std::string>> details;
    };
    // Converts Unix seconds to the optional time point that a window's reset holds.
    const auto at = [](double seconds) { return timePointFromUnixSeconds(seconds); };
    // Legacy: 3000 - 450 = 2550 in credits; monthly pool: 99.6 gives 100 used and 0 left, and with
    // no start there is no duration; daily: the text "7.4" gives 7 used and 93 left, the unknown
    // period type becomes billingCycle, and numeric bounds 86400 seconds apart give 24 * 60
    // minutes.
    const std::vector<Case> cases = {
        {"an older account's month of money, used of the limit",
         legacyAnswer,
         {{QuotaWindowKind::monthly, "月额度", 3000, 450, 2550, MetricUnit::credits, at(1798761600), 31 * 24 * 60}},
         {{"账单", "月额度: US$30.00", "已用: US$4.50", "按需上限: US$0.00"}}},
        {"a monthly pool",
         R"({"config":{"creditUsagePercent":99.6,"currentPeriod":{"type":"USAGE_PERIOD_TYPE_MONTHLY","end":"2027-01-01T00:00:00Z"}}})",
         {{QuotaWindowKind::monthly, "月额度", 100, 100, 0, MetricUnit::percent, at(1798761600), std::nullopt}},
         {}},
        {"a period the service names otherwise",
         R"({"config":{"creditUsagePercent":"7.4","currentPeriod":{"type":"USAGE_PERIOD_TYPE_DAILY","start":1797120000,"end":1797206400}}})",
         {{QuotaWindowKind::billingCycle, "额度池", 100, 7, 93, MetricUnit::percent, at(1797206400), 24 * 60}},
         {}},
        // A member of an unexpected type costs that member only.
        {"members of unexpected types",
         R"({"config":{"creditUsagePercent":30,"currentPeriod":{"type":7,"end":"soon"},"onDemandCap":{"val":[1]},
             "onDemandUsed":"12","prepaidBalance":{"val":null},"productUsage":{"product":"x"},"monthlyLimit":5}})",
         {{QuotaWindowKind::billingCycle, "额度池", 100, 30, 70, MetricUnit::percent, std::nullopt, std::nullopt}},
         {{"账单", "预付余额: US$0.00"}}},
        {"the legacy amount used unreadable",
         R"({"config":{"monthlyLimit":{"val":3000},"used":{"val":true}}})",
         {{QuotaWindowKind::monthly, "月额度", 3000, std::nullopt, std::nullopt, MetricUnit::credits, std::nullopt,
           std::nullopt}},
         {{"账单", "月额度: US$30.00"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The route reads billingAnswer when the request arrives, so the same server serves each
        // case its own body.
        billingAnswer = c.answer;
        const UsageSnapshot snapshot = provider()->fetchUsage();
        EXPECT_EQ(test::shown(snapshot).windows, c.windows);
        // With unexpected types, the unreadable end leaves no reset, the array cap and text used
        // value are dropped while a null prepaid value still shows US$0.00; an unreadable legacy
        // used amount leaves used and remaining empty but keeps the limit.
        EXPECT_EQ(details(snapshot), c.details);
    }
}

TEST_F(GrokUsage, AnAccountWithoutUsageDataIsAReadingWithANote) {
    writeLogin(loginFile());
    // A null config is a valid answer with nothing to show, unlike the config failures in the next
    // test.
    billingAnswer = R"({"config":null})";

    const UsageSnapshot snapshot = provider()->fetchUsage();

    EXPECT_TRUE(snapshot.windows.empty());
    EXPECT_EQ(snapshot.authState, AuthState::authenticated(AuthMethod::localCLI));
    EXPECT_EQ(textOf(snapshot.planName), "SuperGrok");
    ASSERT_FALSE(snapshot.notes.empty());
    EXPECT_EQ(textOf(snapshot.notes[0]), "这个 Grok 账号没有用量数据：账单服务没有为它返回额度池。");
    // The details still carry a group on how the reading was obtained, listed first.
    EXPECT_EQ(details(snapshot).at(0).at(0), "获取方式");
}

TEST_F(GrokUsage, FailuresAreOfTheirKindAndNeverCarryTheKey) {
    writeLogin(loginFile());
    // The suffix shared by the two refused-login messages.
    const std::string renew = "下次使用 grok 时 Grok 登录会自动刷新";
    struct Case {
        const char* name;
        int status;
        std::string answer;
        std::string expected;
        ProviderErrorCode code;
    };
    // 401 and 403 mean the login was refused; 429 is rate limiting and keeps the service's error
    // text; a 500 echoing the key has it replaced by ***; an HTML body adds nothing to the
    // message; a 200 that cannot be parsed or has no figures is an unreadable answer.
    const std::vector<Case> cases = {
        {"refused", 401, R"({"error":"invalid token"})", "grok 请求失败：Grok 登录未被接受（HTTP 401）；" + renew,
         ProviderErrorCode::authRequired},
        {"forbidden", 403, "", "grok 请求失败：Grok 登录未被接受（HTTP 403）；" + renew,
         ProviderErrorCode::authRequired},
        {"too many requests", 429, R"({"error":"slow down"})", "grok 请求失败：Grok 账单接口返回 HTTP 429：slow down",
         ProviderErrorCode::rateLimited},
        // A service that echoes what it was sent does not get the key shown.
        {"server error", 500, R"({"error":"bad key )" + key + R"("})",
         "grok 请求失败：Grok 账单接口返回 HTTP 500：bad key ***", ProviderErrorCode::vendorError},
        {"a page, not an answer", 502, "<html>Bad gateway</html>", "grok 请求失败：Grok 账单接口返回 HTTP 502",
         ProviderErrorCode::vendorError},
        {"not JSON", 200, "<html>", "grok 解析失败：内容不是有效的 JSON", ProviderErrorCode::unreadableAnswer},
        {"no config", 200, R"({"configuration":{}})", "grok 解析失败：缺少字段 “config”",
         ProviderErrorCode::unreadableAnswer},
        {"config of another type", 200, R"({"config":"none"})", "grok 解析失败：字段 “config” 应为对象",
         ProviderErrorCode::unreadableAnswer},
        {"no figure", 200, R"({"config":{"onDemandCap":{"val":100}}})",
         "grok 解析失败：Grok 账单接口的回应里没有可展示的用量数字", ProviderErrorCode::unreadableAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        billingStatus = c.status;
        billingAnswer = c.answer;
        // Reset per case so the count below covers this fetch alone.
        server.clearRequests();
        EXPECT_EQ(failure(), std::make_pair(c.expected, std::optional<ProviderErrorCode>(c.code)));
        EXPECT_EQ(server.requestCount(), 1u);  // the plan's name is not asked after a failure
    }
}

TEST_F(GrokUsage, AnExpiredLoginIsNeitherSentNorRefreshed) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    // Expiry fifteen minutes before `now`, so the provider refuses before sending anything.
    writeLogin(loginFile("2026-12-13T17:45:00Z"));
    const FileState before = fileState(auth());

    EXPECT_EQ(failure(), std::make_pair(std::string("grok 请求失败：Grok 登录已于 2026年12月13日 17:45 过期；下次使用 "
                                                    "grok 时 Grok 登录会自动刷新"),
                                        std::optional<ProviderErrorCode>(ProviderErrorCode::authRequired)));

    // The expired key never reached the server, and the file and its directory are as they were.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(fileState(auth()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".grok"), {}), 1);
}

TEST_F(GrokUsage, WithoutTheGrokProgramsLoginTheExplanationStays) {
    // A null pointer means no auth.json is written at all; "{}" is a file with no scopes, the
    // signed-out case.
    for (const auto* login : {static_cast<const char*>(nullptr), "{}"}) {
        SCOPED_TRACE(login ? login : "no auth.json");
        // Removes the whole directory, so the first pass has no file and the second starts fresh.
        std::filesystem::remove_all(home / ".grok");
        if (login) writeLogin(login);
        const UsageSnapshot snapshot = provider()->fetchUsage();
        // Equal to the static explanation snapshot for the same product and time, rather than an
        // error.
        EXPECT_EQ(snapshot, GrokSubscriptionUsageProvider::explanationSnapshot(snapshot.product, now));
        EXPECT_EQ(snapshot.authState.kind(), AuthState::Case::unavailable);
        EXPECT_TRUE(snapshot.windows.empty());
    }
    // A login file that is there but cannot be read is an error of its own.
    writeLogin(R"({"https://accounts.x.ai/sign-in":"xai-SECRET"})");
    // The sign-in scope is a bare string, so the file exists but has no usable key, and nothing is
    // requested.
    EXPECT_EQ(failure(), std::make_pair(std::string("grok 请求失败：读取 Grok 登录文件 auth.json 失败：auth.json "
                                                    "中没有任何登录范围带有 key"),
                                        std::optional<ProviderErrorCode>(ProviderErrorCode::unreadableAnswer)));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(GrokUsage, ThePlansNameIsANicety) {
    writeLogin(loginFile());
    struct Case {
        const char* name;
        int status;
        std::string answer;
        std::string planName;
    };
    // The plan name comes from settings: the display name, else a known tier's name, else the raw
    // tier text; a failing or non-object settings answer leaves SuperGrok.
    const std::vector<Case> cases = {
        {"named", 200, namedPlan, "SuperGrok"},
        {"a tier without its display name", 200, R"({"subscription_tier":"supergrok_heavy"})", "SuperGrok Heavy"},
        {"an unknown tier", 200, R"({"subscription_tier":"enterprise","subscription_tier_display":7})", "enterprise"},
        {"settings failing", 500, R"({"error":"down"})", "SuperGrok"},
        {"settings unreadable", 200, "[]", "SuperGrok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settingsStatus = c.status;
        settingsAnswer = c.answer;
        const UsageSnapshot snapshot = provider()->fetchUsage();
        EXPECT_EQ(textOf(snapshot.planName), c.planName);
        // The billing window is still read whatever settings returned.
        EXPECT_EQ(snapshot.windows.size(), 1u);
    }
}

// A reading is kept by one process and may be shown by another in another language.
TEST_F(GrokUsage, AKeptReadingReadsInTheLanguageOfWhoeverShowsIt) {
    ASSERT_EQ(MessageCatalog::current(), Language::chinese);
    writeLogin(loginFile());
    billingAnswer = legacyAnswer;
    // The legacy answer gives the kept reading a monthly window and notes to translate.
    const UsageSnapshot made = provider()->fetchUsage();
    // The encode and decode round trip must give back an equal snapshot.
    const auto kept = ReadingStore::decodeSnapshot(ReadingStore::encodeSnapshot(made));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, made);

    // Texts are resolved when read, so switching the catalogue after decoding changes what they
    // say.
    MessageCatalog::use(Language::english);
    const std::string window = textOf(kept->windows.at(0).title);
    const std::string note = textOf(kept->notes.at(1));
    // Restored before the checks so the tests that follow still run in Chinese.
    MessageCatalog::use(Language::chinese);
    EXPECT_EQ(window, "Monthly limit");
    EXPECT_EQ(note, "The Grok login file is only read, never changed or refreshed.");
}

TEST(GrokModule, TheRefreshPolicyNamesTheServiceAndKnowsTheLoginByItsFile) {
    TempDirectory home;
    const MapEnvironment environment{{"HOME", home.path()}};
    const SourcePolicy policy = productModule(ProductID::grok).refreshPolicy(environment, nullptr);
    EXPECT_EQ(policy.remoteHosts, std::vector<std::string>{host});
    // One minute between fetches.
    EXPECT_EQ(policy.spacing, std::chrono::seconds(60));
    EXPECT_EQ(policy.endpointName, "Grok 账单接口");

    ASSERT_TRUE(policy.credentialFingerprint);
    // Fingerprint of the file's absence, taken before anything is written.
    const std::string absent = policy.credentialFingerprint();
    home.write(".grok/auth.json", loginFile());
    const std::string first = policy.credentialFingerprint();
    // The Grok program renews its login by writing the file anew.
    home.write(".grok/auth.json", loginFile("2101-01-01T00:00:00Z") + " ");
    // A new expiry plus a trailing space make different content, so the fingerprint must change.
    const std::string renewed = policy.credentialFingerprint();
    EXPECT_NE(absent, first);
    EXPECT_NE(first, renewed);
    // The policy's fingerprint is the plain file fingerprint of the default path.
    EXPECT_EQ(renewed, fileFingerprint(home / ".grok/auth.json"));
    for (const auto& fingerprint : {absent, first, renewed}) expectNoSecret(fingerprint);

    // GROK_AUTH_PATH moves the file the policy watches with it.
    const MapEnvironment elsewhere{{"HOME", home.path()}, {"GROK_AUTH_PATH", (home / "login.json").string()}};
    // login.json is never written, so this compares fingerprints of an absent file at the moved
    // path.
    EXPECT_EQ(productModule(ProductID::grok).refreshPolicy(elsewhere, nullptr).credentialFingerprint(),
              fileFingerprint(home / "login.json"));
}

TEST(GrokInspection, SaysWhetherTheLoginIsThereAndHowItWasMade) {
    TempDirectory home;
    // Only HOME is set, so the inspection looks at the default path.
    const GrokInspection inspection(std::make_shared<MapEnvironment>(MapEnvironment{{"HOME", home.path()}}));

    // An empty refresh outcome carries no snapshot, so only the file's presence is judged.
    LocalFindings absent = inspection.inspect({});
    EXPECT_EQ(absent.found, std::vector<std::string>{"未找到 ~/.grok/auth.json"});
    EXPECT_FALSE(absent.hasSource);
    EXPECT_EQ(absent.setUpStep, "安装 Grok 命令行程序并运行 grok 登录");

    home.write(".grok/auth.json", loginFile());
    LocalFindings present = inspection.inspect({});
    EXPECT_EQ(present.found, std::vector<std::string>{"找到 ~/.grok/auth.json（Grok 登录，web_login）"});
    EXPECT_TRUE(present.hasSource);
    EXPECT_EQ(present.credentialStep, "在终端运行 grok：它在使用时会自行更新登录");
    EXPECT_FALSE(present.failureStep);

    // An account without usage data has no figures; the vendor's page is where to look.
    RefreshOutcome withoutData;
    // An empty billing response and no plan name give a snapshot without usage data.
    withoutData.snapshot = GrokSubscriptionUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::grok),
                                                                       GrokBillingResponse{}, std::nullopt, now);
    EXPECT_EQ(inspection.inspect(withoutData).failureStep,
              std::optional<std::string>("在 grok.com → Settings → Billing 查看订阅额度"));
}

}  // namespace
}  // namespace tallywick
