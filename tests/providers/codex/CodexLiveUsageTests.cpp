// The live fallback: when the rollouts give no usable reading, Codex's ChatGPT login (its
// auth.json, only ever read) is used to ask chatgpt.com, here an HTTPS stand-in on 127.0.0.1
// that answers only requests carrying exactly the login's headers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "model/ProviderError.h"
#include "model/Time.h"
#include "model/Translation.h"
#include "platform/CurlHttpTransport.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/codex/CodexAuthFile.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/codex/CodexWiring.h"
#include "providers/codex/ShownSnapshot.h"
#include "store/ReadingStore.h"
#include "support/HttpsTestServer.h"
#include "support/RefusingPort.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;
using test::shown;
using test::TempDirectory;

// These are secret-looking fixture values. The handler accepts only the first two, and
// expectNoSecret searches shown text for all three and for the bare marker.
const std::string accessToken = "eyJhbGciOiJSUzI1NiJ9.codex-access-SECRET.sig";
const std::string accountID = "5f0c1d2e-account-SECRET";
const std::string refreshToken = "rt_codex-refresh-SECRET";

// Builds a login in ChatGPT mode around the given access token. Any other token still parses as a
// login, but the handler answers it with 401.
std::string authFile(const std::string& token = accessToken) {
    return R"({"auth_mode":"chatgpt","OPENAI_API_KEY":null,"tokens":{"id_token":"eyJ.codex-id-SECRET.x","access_token":")" +
           token + R"(","refresh_token":")" + refreshToken + R"(","account_id":")" + accountID +
           R"("},"last_refresh":"2026-12-13T08:00:00Z"})";
}

// 2026-12-13T18:00:00Z
const TimePoint now = *timePointFromUnixSeconds(1797184800);

// The default 200 body. The primary window gives reset_at, while the secondary gives only
// reset_after_seconds, so its reset is now plus 300000 s, which is 1797484800. The first extra
// bucket has names and a 3599 s window; the second has neither name nor feature and only a
// secondary window. promo is an unknown member.
const std::string liveAnswer = R"({
    "plan_type": "plus",
    "rate_limit": {"allowed": true, "limit_reached": false,
        "primary_window": {"used_percent": 8, "limit_window_seconds": 18000, "reset_after_seconds": 9000, "reset_at": 1797192000},
        "secondary_window": {"used_percent": 61.5, "limit_window_seconds": 604800, "reset_after_seconds": 300000}},
    "credits": {"has_credits": true, "unlimited": false, "balance": "12.50"},
    "additional_rate_limits": [
        {"limit_name": "GPT-5-Codex-Spark", "metered_feature": "codex_spark",
         "rate_limit": {"primary_window": {"used_percent": 30, "limit_window_seconds": 3599, "reset_at": 1797190000}}},
        {"limit_name": null, "metered_feature": null, "rate_limit": {"secondary_window": {"used_percent": 1}}}
    ],
    "promo": {"something": "new"}
})";

// Builds one token_count event, newline-terminated, so several lines concatenate into one rollout
// file.
std::string rolloutLine(const std::string& rateLimits) {
    return R"({"timestamp":"2026-12-13T17:00:00.000Z","type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":)" +
           rateLimits + "}}\n";
}

// Reset at 2026-12-13T17:30 (before now) and 2026-12-20T00:00 (after).
const std::string resetWindow = R"({"used_percent":90,"window_minutes":300,"resets_at":1797183000})";
// resetWindow is 300 minutes long and already past, while runningWindow is 10080 minutes long and
// still running; together they give one stale and one current local reading.
const std::string runningWindow = R"({"used_percent":20,"window_minutes":10080,"resets_at":1797724800})";

// Every text a snapshot shows, for checking that no secret is among them.
std::string shownText(const UsageSnapshot& snapshot) {
    // Gathers the parts of a snapshot a user sees into one string, so a single search can check it
    // for secrets.
    std::string text = textOf(snapshot.planName);
    for (const auto& window : snapshot.windows) text += "\n" + textOf(window.title) + " " + window.key;
    for (const auto& note : snapshot.notes) text += "\n" + textOf(note);
    for (const auto& group : snapshot.detailGroups) {
        for (const auto& item : group.items)
            text += "\n" + textOf(group.title) + textOf(item.title) + textOf(item.value);
    }
    return text;
}

void expectNoSecret(const std::string& text) {
    // The plain marker also catches a fixture value that appears only in part.
    for (const auto& secret : {accessToken, accountID, refreshToken, std::string("SECRET")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

class CodexLiveUsage : public testing::Test {
protected:
    // The two homes are separate directories, so auth.json and the rollouts are found through
    // CODEX_HOME, not under HOME.
    TempDirectory home;
    TempDirectory codexHome;
    // The handler reads status and answer at request time, so a test changes them between fetches
    // without registering again.
    HttpsTestServer server{{"chatgpt.com"}};
    int status = 200;
    std::string answer = liveAnswer;

    CodexLiveUsage() {
        // Any header mismatch answers 401 whatever status is set, which is how a token of another
        // login gets 401 while status is 200.
        server.on("GET", "/backend-api/wham/usage",
                  [this](const httplib::Request& request, httplib::Response& response) {
                      // Like the real service: only the login's own token, for its own account.
                      if (request.get_header_value("Authorization") != "Bearer " + accessToken ||
                          request.get_header_value("ChatGPT-Account-Id") != accountID ||
                          request.get_header_value("Accept") != "application/json") {
                          response.status = 401;
                          response.set_content(R"({"detail":"Unauthorized"})", "application/json");
                          return;
                      }
                      response.status = status;
                      response.set_content(answer, "application/json");
                  });
    }

    std::filesystem::path auth() const { return codexHome / "auth.json"; }
    // Always writes the same file under sessions, so each call replaces the earlier rollout.
    void writeRollout(const std::string& content) const {
        codexHome.write("sessions/2026/12/13/rollout-a.jsonl", content);
    }

    // Builds a new provider per call over the two temporary homes, the test server's transport and
    // a clock fixed at now. A non-empty liveUsageURL replaces the endpoint, as the refusing-port
    // case uses.
    ProviderPointer provider(const std::string& liveUsageURL = "") const {
        return makeDefaultCodexProvider(
            MapEnvironment{{"HOME", home.path()}, {"CODEX_HOME", codexHome.path()}},
            std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment()),
            std::make_shared<FixedClock>(now), liveUsageURL);
    }

    // "snapshot from <source>" or the error's description.
    std::string outcome() const {
        // Every snapshot and every error passes the secret check here, so each test built on
        // outcome checks for leaks as well.
        try {
            auto snapshot = provider()->fetchUsage();
            expectNoSecret(shownText(snapshot));
            return "snapshot from " + std::string(rawValue(snapshot.source));
        } catch (const std::exception& error) {
            expectNoSecret(describeError(error));
            return describeError(error);
        }
    }

    // The code of the error the provider fails with; none when it gives a snapshot.
    std::optional<ProviderErrorCode> failureCode(const std::string& liveUsageURL = "") const {
        // Builds its own provider, so calling it after outcome makes a second request.
        try {
            provider(liveUsageURL)->fetchUsage();
        } catch (const std::exception& error) {
            return errorCode(error);
        }
        return std::nullopt;
    }
};

TEST_F(CodexLiveUsage, ANullRolloutIsAnsweredLiveWithTheLoginLeftAsItWas) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    // The later null line wins over the running window before it, so the provider asks live.
    writeRollout(rolloutLine(R"({"limit_id":"codex","primary":)" + runningWindow + "}") + rolloutLine("null"));
    codexHome.write("auth.json", authFile());
    ::chmod(auth().c_str(), 0600);
    // Mode 0600 is set before the first stat, so the later comparison checks that the mode
    // survives.
    struct stat before {};
    ASSERT_EQ(::stat(auth().c_str(), &before), 0);

    auto snapshot = provider()->fetchUsage();

    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().target, "/backend-api/wham/usage");
    UsageSnapshot expected;
    expected.product = ProviderCatalog::product(ProductID::codex);
    expected.planName = "ChatGPT Codex · plus";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::localCLI);
    // 18000 s and 604800 s are 300 and 10080 minutes, and 61.5% rounds to 62 used, 38 left.
    expected.windows = {
        {QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 8, 92, MetricUnit::percent,
         timePointFromUnixSeconds(1797192000), 300},
        // No reset_at: the answer's time plus reset_after_seconds.
        {QuotaWindowKind::weekly, "周额度", 100, 62, 38, MetricUnit::percent, timePointFromUnixSeconds(1797484800),
         10080},
        // 3599 seconds are 60 minutes, rounded up.
        // The windows of other buckets are keyed by the bucket's name, or by their place.
        {QuotaWindowKind::custom, "GPT-5-Codex-Spark · 60 分钟额度", 100, 30, 70, MetricUnit::percent,
         timePointFromUnixSeconds(1797190000), 60, "gpt-5-codex-spark"},
        {QuotaWindowKind::weekly, "附加额度 1 · 周额度", 100, 1, 99, MetricUnit::percent, std::nullopt, std::nullopt,
         "extra-1"},
    };
    expected.lastUpdated = now;
    expected.source = SnapshotSource::officialAPI;
    expected.notes = {"数据来自 Codex 的 ChatGPT 登录，实时查询于 2026年12月13日 18:00。",
                      "本机 rollout 没有可用的额度记录时才实时查询；只读取 Codex 的登录文件，不会修改或刷新它。"};
    // The 5-hour refresh is reset_at, now plus 7200 s, at 20:00. The weekly refresh is now plus
    // 300000 s, 83h20m later, at 05:20.
    expected.detailGroups = {{"实时额度",
                              {{"套餐", "plus"},
                               {"查询时间", "2026年12月13日 18:00"},
                               {"5 小时刷新", "2026年12月13日 20:00"},
                               {"周额度刷新", "2026年12月17日 05:20"},
                               {"已达上限", "否"}}},
                             {"Credits", {{"有 credits", "是"}, {"不限量", "否"}, {"余额", "12.50"}}}};
    EXPECT_EQ(shown(snapshot), expected);
    expectNoSecret(shownText(snapshot));

    // Read, never written: same bytes, same modification time, same mode.
    EXPECT_EQ(test::readFile(auth()), authFile());
    struct stat after {};
    ASSERT_EQ(::stat(auth().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Only the two entries remain: nothing else, such as a temporary copy, was left in the login's
    // directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(codexHome.path()), {}), 2);  // auth.json, sessions
}

TEST_F(CodexLiveUsage, AsksLiveOnlyWhenTheRolloutsGiveNoUsableReading) {
    codexHome.write("auth.json", authFile());
    struct Case {
        const char* name;
        std::optional<std::string> rollout;  // none: no sessions directory
        std::string expected;
    };
    // Each case gives its rollout, if any, and a request is expected exactly when the snapshot
    // comes from officialAPI. The stale resetWindow alone gives no usable reading, while a window
    // without resets_at counts as usable. An unreadable line fails the fetch without any request.
    const std::vector<Case> cases = {
        {"no rollout", std::nullopt, "snapshot from officialAPI"},
        {"no rate-limit line", R"({"timestamp":"2026-12-13T17:00:00Z","type":"session_meta"})",
         "snapshot from officialAPI"},
        {"null rate limits", rolloutLine("null"), "snapshot from officialAPI"},
        {"no windows", rolloutLine(R"({"limit_id":"codex","primary":null,"plan_type":"plus"})"),
         "snapshot from officialAPI"},
        {"every window reset", rolloutLine(R"({"primary":)" + resetWindow + "}"), "snapshot from officialAPI"},
        {"one window still running",
         rolloutLine(R"({"primary":)" + resetWindow + R"(,"secondary":)" + runningWindow + "}"),
         "snapshot from localCLI"},
        {"a window without a reset time", rolloutLine(R"({"primary":{"used_percent":5}})"), "snapshot from localCLI"},
        // A window of zero minutes is switched off: a line with nothing else has no window.
        {"only disabled windows",
         rolloutLine(
             R"({"limit_id":"codex","primary":{"used_percent":0,"window_minutes":0,"resets_at":null},"secondary":null})"),
         "snapshot from officialAPI"},
        // A bucket of its own with both windows null is not the plan's reading.
        {"a windowless bucket after the plan's line",
         rolloutLine(R"({"limit_id":"codex","primary":)" + runningWindow + "}") +
             rolloutLine(R"({"limit_id":"premium","limit_name":null,"primary":null,"secondary":null})"),
         "snapshot from localCLI"},
        // A window that cannot be read is no window: the live answer may have one.
        {"an unreadable window", rolloutLine(R"({"primary":{"used_percent":"5"}})"), "snapshot from officialAPI"},
        // The plan's line says nothing: the line before it decides.
        {"an empty plan line after a running window",
         rolloutLine(R"({"limit_id":"codex","primary":)" + runningWindow + "}") +
             rolloutLine(
                 R"({"limit_id":"codex","limit_name":null,"primary":null,"secondary":null,"plan_type":"plus"})"),
         "snapshot from localCLI"},
        {"an unreadable line", R"({"timestamp":"2026-12-13T17:00:00Z","payload":{"rate_limits":{"primary":)",
         "codex 解析失败：rollout 记录解析失败：内容不是有效的 JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole sessions directory goes, so the "no rollout" case really has none.
        std::filesystem::remove_all(codexHome / "sessions");
        if (c.rollout) writeRollout(*c.rollout);
        // Clears the requests so each case's count starts at zero.
        server.clearRequests();
        EXPECT_EQ(outcome(), c.expected);
        EXPECT_EQ(server.requestCount(), c.expected == "snapshot from officialAPI" ? 1u : 0u);
    }
}

TEST_F(CodexLiveUsage, DisabledWindowsAreLeftOutAndBankedResetsShown) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    codexHome.write("auth.json", authFile());
    // The primary window of zero seconds is switched off and left out, and the secondary's 604800
    // s make it weekly. available_count becomes the last item of the first detail group.
    answer = R"({"plan_type":"team","rate_limit":{"allowed":true,"limit_reached":false,
        "primary_window":{"used_percent":0,"limit_window_seconds":0,"reset_after_seconds":0,"reset_at":null},
        "secondary_window":{"used_percent":61,"limit_window_seconds":604800,"reset_at":1797400000}},
        "rate_limit_reset_credits":{"available_count":2},"spend_control":{"reached":false}})";

    auto snapshot = provider()->fetchUsage();

    EXPECT_EQ(shown(snapshot).windows,
              (std::vector<QuotaWindow>{{QuotaWindowKind::weekly, "周额度", 100, 61, 39, MetricUnit::percent,
                                         timePointFromUnixSeconds(1797400000), 10080}}));
    EXPECT_EQ(shown(snapshot).detailGroups.at(0).items.back(), (UsageDetailItem{"可用重置次数", "2"}));
    // Without the member there is no such item.
    answer = R"({"rate_limit":{"secondary_window":{"used_percent":61,"limit_window_seconds":604800}}})";
    const auto without = provider()->fetchUsage();
    for (const auto& item : without.detailGroups.at(0).items) EXPECT_NE(textOf(item.title), "可用重置次数");
}

// A window as a user reads it, with its identifier: "<id> | <title> | <used>/<limit> <unit> | <reset>".
std::string described(const UsageSnapshot& snapshot, const QuotaWindow& window) {
    return snapshot.windowId(window) + " | " + textOf(window.title) + " | " + std::to_string(window.used.value_or(-1)) +
           "/" + std::to_string(window.limit.value_or(-1)) + " " + std::string(rawValue(window.unit)) + " | " +
           (window.resetDate ? formatInternetDateTime(*window.resetDate) : "-");
}

std::vector<std::string> windowsOf(const UsageSnapshot& snapshot) {
    std::vector<std::string> windows;
    for (const auto& window : snapshot.windows) windows.push_back(described(snapshot, window));
    return windows;
}

// The notes beyond the two every live reading carries.
std::vector<std::string> otherNotes(const UsageSnapshot& snapshot) {
    std::vector<std::string> notes;
    for (const auto& note : snapshot.notes) {
        const std::string text = textOf(note);
        // rfind at position 0 is a starts-with test, so the two standard live notes are dropped by
        // their opening text.
        if (text.rfind("数据来自 Codex 的 ChatGPT 登录", 0) != 0 && text.rfind("本机 rollout 没有可用", 0) != 0)
            notes.push_back(text);
    }
    return notes;
}

// Returns the first item with this title in any group, or none when absent.
std::optional<std::string> detailValue(const UsageSnapshot& snapshot, const std::string& title) {
    for (const auto& group : snapshot.detailGroups) {
        for (const auto& item : group.items) {
            if (textOf(item.title) == title) return textOf(item.value);
        }
    }
    return std::nullopt;
}

// The answers of late 2026, each beside what the user is shown: plans without windows of their
// own, preview models' buckets, a usage-based workspace's spend limit (and the limit that stopped
// the user), the code-review budget, windows of unknown length, new members and odd types.
TEST_F(CodexLiveUsage, LateAnswerShapes) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    writeRollout(rolloutLine("null"));
    codexHome.write("auth.json", authFile());
    // This note appears whenever the answer has no plan windows of its own.
    const std::string noPlanWindows = "ChatGPT 未为此套餐设置 5 小时或每周额度。";
    // Every spend_control limit other than the individual one, each null.
    const std::string spendControlNulls =
        R"("group_default_limit":null,"workspace_default_limit":null,"role_budget_limit":null,"group_shared_limit":null,"workspace_shared_limit":null)";
    struct Case {
        const char* name;
        std::string answer;
        std::string planName;
        std::vector<std::string> windows;
        std::vector<std::string> notes;
        std::vector<std::pair<std::string, std::string>> details;  // items that must be there
    };
    // Bucket windows are keyed by limit_name or else metered_feature, lowercased, with underscores
    // turned to hyphens. A spend limit with limit and used is counted in credits, and "19000.5"
    // rounds to 19001. With only used_percent it is a percent, 20.4 to 20, reset at now plus 3600
    // s. A reached limit puts its note first and names its source, and a null limit_window_seconds
    // makes a custom window keyed "primary".
    const std::vector<Case> cases = {
        {"a plan without rate_limit",
         R"({"plan_type":"enterprise","rate_limit":null,"credits":null,"additional_rate_limits":[]})",
         "ChatGPT Codex · enterprise",
         {},
         {noPlanWindows},
         {{"套餐", "enterprise"}}},
        {"only a preview model's bucket",
         R"({"plan_type":"business","rate_limit":null,"additional_rate_limits":[
             {"limit_name":"GPT-5.3-Codex-Bengalfox","metered_feature":"codex_bengalfox","rate_limit":{"allowed":true,"limit_reached":false,
              "primary_window":{"used_percent":40,"limit_window_seconds":18000,"reset_after_seconds":7200,"reset_at":1797192000},
              "secondary_window":{"used_percent":10,"limit_window_seconds":604800,"reset_at":1797552000}}},
             {"limit_name":null,"metered_feature":"codex_bengalfox_mini","rate_limit":{"primary_window":{"used_percent":5,"limit_window_seconds":18000}}}]})",
         "ChatGPT Codex · business",
         {"codex:rolling5Hours:gpt-5.3-codex-bengalfox | GPT-5.3-Codex-Bengalfox · 5 小时额度 | 40/100 percent | "
          "2026-12-13T20:00:00Z",
          "codex:weekly:gpt-5.3-codex-bengalfox | GPT-5.3-Codex-Bengalfox · 周额度 | 10/100 percent | "
          "2026-12-18T00:00:00Z",
          "codex:rolling5Hours:codex-bengalfox-mini | codex_bengalfox_mini · 5 小时额度 | 5/100 percent | -"},
         {noPlanWindows},
         {}},
        {"a usage-based workspace's spend limit",
         R"({"plan_type":"self_serve_business_usage_based","rate_limit":null,"spend_control":{"reached":false,"reached_limit_type":null,
             "individual_limit":{"limit":"25000","used":"5000","remaining":"20000","used_percent":20,"remaining_percent":80,"reset_after_seconds":86400,"reset_at":1797552000},)" +
             spendControlNulls + "}}",
         "ChatGPT Codex · self_serve_business_usage_based",
         {"codex:custom:spend-limit | 支出上限 | 5000/25000 credits | 2026-12-18T00:00:00Z"},
         {noPlanWindows},
         {{"支出上限刷新", "2026年12月18日 00:00"}}},
        {"a spend limit with the share alone",
         R"({"plan_type":"enterprise_cbp_usage_based","rate_limit":null,"spend_control":{"individual_limit":{"used_percent":20.4,"reset_after_seconds":3600}}})",
         "ChatGPT Codex · enterprise_cbp_usage_based",
         {"codex:custom:spend-limit | 支出上限 | 20/100 percent | 2026-12-13T19:00:00Z"},
         {noPlanWindows},
         {}},
        {"the workspace's shared limit stopped the user",
         R"({"plan_type":"enterprise_cbp_usage_based","rate_limit":null,"spend_control":{"reached":true,"reached_limit_type":"workspace_shared",
             "individual_limit":{"limit":"25000","used":"19000.5","remaining":"5999.5","reset_at":1797552000},)" +
             spendControlNulls + "}}",
         "ChatGPT Codex · enterprise_cbp_usage_based",
         {"codex:custom:spend-limit | 支出上限 | 19001/25000 credits | 2026-12-18T00:00:00Z"},
         {"Codex 已被支出上限拦下：工作区的共享支出上限。", noPlanWindows},
         {{"拦截来源", "工作区的共享支出上限"}}},
        {"a role's budget stopped the user, no window at all",
         R"({"plan_type":"business","rate_limit":null,"spend_control":{"reached":true,"reached_limit_type":"role_budget","individual_limit":null}})",
         "ChatGPT Codex · business",
         {},
         {"Codex 已被支出上限拦下：你所在角色的预算。", noPlanWindows},
         {{"拦截来源", "你所在角色的预算"}}},
        {"the code-review budget",
         R"({"plan_type":"pro","rate_limit":{"primary_window":{"used_percent":8,"limit_window_seconds":18000,"reset_at":1797192000}},
             "code_review_rate_limit":{"allowed":true,"limit_reached":false,"primary_window":{"used_percent":12,"limit_window_seconds":604800,"reset_at":1797552000},"secondary_window":null}})",
         "ChatGPT Codex · pro",
         {"codex:rolling5Hours | 5 小时额度 | 8/100 percent | 2026-12-13T20:00:00Z",
          "codex:weekly:code-review | 代码审查 · 周额度 | 12/100 percent | 2026-12-18T00:00:00Z"},
         {},
         {{"5 小时刷新", "2026年12月13日 20:00"}}},
        {"a window of unknown length",
         R"({"plan_type":"plus","rate_limit":{"primary_window":{"used_percent":8,"limit_window_seconds":null,"reset_at":1797192000},
             "secondary_window":{"used_percent":61,"limit_window_seconds":604800,"reset_at":1797552000}}})",
         "ChatGPT Codex · plus",
         {"codex:custom:primary | 时长未知的额度 | 8/100 percent | 2026-12-13T20:00:00Z",
          "codex:weekly | 周额度 | 61/100 percent | 2026-12-18T00:00:00Z"},
         {},
         {{"时长未知的额度刷新", "2026年12月13日 20:00"}}},
        {"new members beside the known ones",
         R"({"plan_type":"plus","user_id":"user-SECRET","account_id":"account-SECRET","email":"dev@example.com",
             "rate_limit":{"primary_window":{"used_percent":8,"limit_window_seconds":18000,"reset_at":1797192000}},
             "model_usage":{"gpt-5.3-codex":{"available":true},"gpt-5.3-codex-bengalfox":{"available":false}},
             "credits":{"has_credits":true,"unlimited":false,"balance":"3","overage_limit_reached":false}})",
         "ChatGPT Codex · plus",
         {"codex:rolling5Hours | 5 小时额度 | 8/100 percent | 2026-12-13T20:00:00Z"},
         {},
         {{"余额", "3"}}},
        // Each member of an unexpected type costs itself alone.
        {"members of unexpected types",
         R"({"plan_type":7,"rate_limit":{"allowed":"yes","limit_reached":1,
               "primary_window":{"used_percent":8,"limit_window_seconds":"5h","reset_after_seconds":"soon","reset_at":"tomorrow"},
               "secondary_window":"weekly"},
             "credits":[],"additional_rate_limits":[42,{"limit_name":{"en":"Spark"},"metered_feature":"codex_spark",
               "rate_limit":{"primary_window":{"used_percent":30,"limit_window_seconds":18000}}}],
             "rate_limit_reset_credits":{"available_count":"2"},
             "spend_control":{"reached":"no","reached_limit_type":3,"individual_limit":{"limit":"lots","used":"5000","used_percent":20}}})",
         "ChatGPT Codex",
         {"codex:custom:primary | 时长未知的额度 | 8/100 percent | -",
          "codex:custom:spend-limit | 支出上限 | 20/100 percent | -",
          "codex:rolling5Hours:codex-spark | codex_spark · 5 小时额度 | 30/100 percent | -"},
         {},
         {{"套餐", "未知"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the last case, a numeric plan_type leaves the plan out of the name, the entry 42 is
        // skipped, and an object limit_name falls back to metered_feature. Text durations and
        // reset times cost only those members.
        answer = c.answer;
        UsageSnapshot snapshot;
        // A throwing fetch is recorded as a failure and the case is skipped, so one bad case does
        // not end the loop.
        try {
            snapshot = provider()->fetchUsage();
        } catch (const std::exception& error) {
            ADD_FAILURE() << describeError(error);
            continue;
        }
        EXPECT_EQ(snapshot.source, SnapshotSource::officialAPI);
        EXPECT_EQ(textOf(snapshot.planName), c.planName);
        // Order is compared too: in these cases the plan's windows come first, then the
        // code-review or spend-limit window, then other buckets.
        EXPECT_EQ(windowsOf(snapshot), c.windows);
        EXPECT_EQ(otherNotes(snapshot), c.notes);
        for (const auto& [title, value] : c.details) EXPECT_EQ(detailValue(snapshot, title), value) << title;
        // The block-source item may appear only in cases whose first note says a spend limit
        // stopped the user.
        if (c.notes.empty() || c.notes.front().rfind("Codex 已被", 0) != 0)
            EXPECT_EQ(detailValue(snapshot, "拦截来源"), std::nullopt);
        const std::string text = shownText(snapshot);
        expectNoSecret(text);
        // The answer's email domain must appear nowhere in what is shown.
        EXPECT_EQ(text.find("example.com"), std::string::npos) << text;
    }
}

// An answer without any window says nothing about the limits: an old reading from the rollouts
// stays shown, and says that the live answer held none; without one, the plan's name is shown.
TEST_F(CodexLiveUsage, AnEmptyLiveAnswerNeverHidesAnEarlierReading) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    codexHome.write("auth.json", authFile());
    // The live answer has a plan but null windows, and credits without a balance.
    answer =
        R"({"plan_type":"plus","rate_limit":{"allowed":true,"limit_reached":false,"primary_window":null,"secondary_window":null},
                 "credits":{"has_credits":false,"unlimited":false,"balance":null}})";

    // Only the stale window is in the rollout, so the provider asks live. The empty answer keeps
    // the local reading as the source and adds a note.
    writeRollout(rolloutLine(R"({"limit_id":"codex","primary":)" + resetWindow + R"(,"plan_type":"plus"})"));
    auto old = provider()->fetchUsage();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(old.source, SnapshotSource::localCLI);
    EXPECT_EQ(windowsOf(old),
              (std::vector<std::string>{"codex:rolling5Hours | 5 小时额度 | 90/100 percent | 2026-12-13T17:30:00Z"}));
    EXPECT_EQ(textOf(old.notes.back()), "2026年12月13日 18:00 的实时查询没有返回可展示的额度。");

    writeRollout(rolloutLine("null"));
    // With no local reading, the plan name alone makes an answer worth showing, unlike the failing
    // case with neither plan nor window.
    auto live = provider()->fetchUsage();
    EXPECT_EQ(live.source, SnapshotSource::officialAPI);
    EXPECT_EQ(textOf(live.planName), "ChatGPT Codex · plus");
    EXPECT_TRUE(live.windows.empty());
}

TEST_F(CodexLiveUsage, WithoutAChatGPTLoginTheRolloutsAnswerAsBefore) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> logins = {
        {"no auth.json", std::nullopt},
        {"API key", R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-proj-SECRET"})"},
        {"API key beside old tokens",
         R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-SECRET","tokens":{"access_token":"old-SECRET"}})"},
        {"no login in it", "{}"},
    };
    // For each login, no rollout needs a login, a null rollout is a parse failure, and a stale
    // window is still shown. The count after the loop shows that none of these logins reached the
    // server.
    for (const auto& [name, content] : logins) {
        SCOPED_TRACE(name);
        std::filesystem::remove(auth());
        if (content) codexHome.write("auth.json", *content);
        std::filesystem::remove_all(codexHome / "sessions");
        EXPECT_EQ(outcome(), "需要为 codex 配置登录态或凭据");
        writeRollout(rolloutLine("null"));
        EXPECT_EQ(outcome(), "codex 解析失败：rollout 记录缺少可解析的 rate_limits");
        writeRollout(rolloutLine(R"({"primary":)" + resetWindow + "}"));
        EXPECT_EQ(outcome(), "snapshot from localCLI");  // old figures beat none
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CodexLiveUsage, LiveFailuresSayWhatToDo) {
    writeRollout(rolloutLine("null"));
    struct Case {
        const char* name;
        std::string auth;
        int status;
        std::string answer;
        std::string expected;
        ProviderErrorCode code;
    };
    // 401 and 403 ask for a new login, 429 is rate limiting, and other statuses are vendor errors.
    // A body that cannot be read is unreadableAnswer, including a text used_percent or a bucket
    // window without one, unlike members that cost only themselves.
    const std::vector<Case> cases = {
        {"expired login", authFile(), 401, "{}",
         "codex 请求失败：Codex 的 ChatGPT 登录已过期（HTTP 401）：在终端运行 codex 重新登录",
         ProviderErrorCode::authRequired},
        {"token of another login", authFile("eyJ.other-SECRET.sig"), 200, liveAnswer,
         "codex 请求失败：Codex 的 ChatGPT 登录已过期（HTTP 401）：在终端运行 codex 重新登录",
         ProviderErrorCode::authRequired},
        {"forbidden", authFile(), 403, "{}",
         "codex 请求失败：Codex 的 ChatGPT 登录已过期（HTTP 403）：在终端运行 codex 重新登录",
         ProviderErrorCode::authRequired},
        {"too many requests", authFile(), 429, "{}", "codex 请求失败：ChatGPT 用量接口返回 HTTP 429",
         ProviderErrorCode::rateLimited},
        {"server error", authFile(), 500, "oops", "codex 请求失败：ChatGPT 用量接口返回 HTTP 500",
         ProviderErrorCode::vendorError},
        {"not found", authFile(), 404, "{}", "codex 请求失败：ChatGPT 用量接口返回 HTTP 404",
         ProviderErrorCode::vendorError},
        {"not JSON", authFile(), 200, "<html>",
         "codex 解析失败：ChatGPT 用量接口返回的内容无法解析：内容不是有效的 JSON",
         ProviderErrorCode::unreadableAnswer},
        {"percent as text", authFile(), 200, R"({"rate_limit":{"primary_window":{"used_percent":"8"}}})",
         "codex 解析失败：ChatGPT 用量接口返回的内容无法解析：字段 “used_percent” 应为数字",
         ProviderErrorCode::unreadableAnswer},
        // Without a window and without a plan the answer says nothing at all.
        {"no windows", authFile(), 200, R"({"rate_limit":null,"additional_rate_limits":[]})",
         "codex 解析失败：ChatGPT 用量接口没有返回可展示的额度窗口", ProviderErrorCode::unreadableAnswer},
        {"a bucket's window unreadable", authFile(), 200,
         R"({"plan_type":"plus","rate_limit":null,"additional_rate_limits":[{"limit_name":"Spark","rate_limit":{"primary_window":{"limit_window_seconds":18000}}}]})",
         "codex 解析失败：ChatGPT 用量接口返回的内容无法解析：缺少字段 “used_percent”",
         ProviderErrorCode::unreadableAnswer},
        {"an array", authFile(), 200, "[]", "codex 解析失败：ChatGPT 用量接口返回的内容无法解析：字段 “响应” 应为对象",
         ProviderErrorCode::unreadableAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        codexHome.write("auth.json", c.auth);
        // status and answer are set before outcome and failureCode, which make one request each.
        status = c.status;
        answer = c.answer;
        EXPECT_EQ(outcome(), c.expected);
        EXPECT_EQ(failureCode(), c.code);
    }

    // Nothing listening where the vendor should be: no connection.
    codexHome.write("auth.json", authFile());
    // Nothing accepts on this port, so the connection fails and is reported as network.
    test::RefusingPort refusing;
    EXPECT_EQ(failureCode("https://127.0.0.1:" + std::to_string(refusing.port()) + "/backend-api/wham/usage"),
              ProviderErrorCode::network);

    // With an old reading at hand, a failed live request leaves it shown, and says why.
    writeRollout(rolloutLine(R"({"primary":)" + resetWindow + "}"));
    codexHome.write("auth.json", authFile());
    status = 500;
    auto snapshot = provider()->fetchUsage();
    EXPECT_EQ(snapshot.source, SnapshotSource::localCLI);
    EXPECT_EQ(textOf(snapshot.notes.back()), "实时查询未成功：ChatGPT 用量接口返回 HTTP 500");
}

TEST_F(CodexLiveUsage, ABadAuthFileIsACodexErrorWithoutTheSecret) {
    writeRollout(rolloutLine("null"));
    const std::string prefix = "codex 请求失败：读取 Codex 登录文件 auth.json 失败：";
    struct Case {
        const char* name;
        // Each case turns the auth.json path into one kind of bad file.
        std::function<void(const std::filesystem::path&)> make;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a directory", [](const auto& file) { std::filesystem::create_directories(file); },
         "auth.json 是一个目录，不是文件"},
        {"a named pipe", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "auth.json 不是普通文件"},
        {"empty", [](const auto& file) { std::ofstream(file) << ""; }, "auth.json 是空文件"},
        {"blank", [](const auto& file) { std::ofstream(file) << " \n"; }, "auth.json 是空文件"},
        {"huge",
         [](const auto& file) {
             // The closing brace is cut off so a pad member of maximumSize bytes can be added,
             // making the file larger than maximumSize.
             std::ofstream(file) << authFile().substr(0, authFile().size() - 1) << R"(,"pad":")"
                                 << std::string(CodexAuthFile::maximumSize, 'x') << "\"}";
         },
         "auth.json 过大（超过 256 KB），不是 Codex 的登录文件"},
        {"cut short", [](const auto& file) { std::ofstream(file) << authFile().substr(0, 150); },
         "auth.json 不是有效的 JSON"},
        {"an array", [](const auto& file) { std::ofstream(file) << R"(["eyJ.codex-access-SECRET"])"; },
         "auth.json 的内容应为 JSON 对象"},
        {"tokens as text",
         [](const auto& file) {
             std::ofstream(file) << R"({"auth_mode":"chatgpt","tokens":"eyJ.codex-access-SECRET"})";
         },
         "auth.json 格式不对：字段 “tokens” 应为对象"},
        {"access token as a number",
         [](const auto& file) {
             std::ofstream(file) << R"({"tokens":{"access_token":12345,"account_id":"x-SECRET"}})";
         },
         "auth.json 格式不对：字段 “access_token” 应为字符串"},
        {"ChatGPT login without a token",
         [](const auto& file) {
             std::ofstream(file) << R"({"auth_mode":"chatgpt","tokens":{"refresh_token":"rt-SECRET"}})";
         },
         "auth.json 里的 ChatGPT 登录缺少 access_token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears the directory made by the first case.
        std::filesystem::remove_all(auth());
        c.make(auth());
        EXPECT_EQ(outcome(), prefix + c.problem);
        // A bad login file is unreadableAnswer. CodexAuthFile::read returns rather than throws
        // here, and its summary carries the same problem text behind a fixed prefix.
        EXPECT_EQ(failureCode(), ProviderErrorCode::unreadableAnswer);
        EXPECT_EQ(CodexAuthFile::read(auth()).summary(), "无法读取：" + c.problem);
    }
    // No bad file led to a request.
    EXPECT_EQ(server.requestCount(), 0u);
}

// A reading is kept by one process and shown by another, perhaps in another language: what the
// adapter puts in a snapshot made in Chinese reads in English once kept and drawn there.
TEST_F(CodexLiveUsage, AKeptReadingReadsInTheLanguageOfWhoeverShowsIt) {
    // The language starts as Chinese. Every ASSERT below runs before the switch to English, so an
    // early return never leaves the catalog in English for later tests.
    ASSERT_EQ(MessageCatalog::current(), Language::chinese);
    codexHome.write("auth.json", authFile());
    struct Case {
        const char* name;
        std::function<UsageSnapshot()> make;
        std::string planName;
        std::vector<std::string> windows;
        std::string lastNote;
        std::string firstItem;  // the first detail item, "title: value"
    };
    const std::vector<Case> cases = {
        {"from the rollouts",
         [&] {
             // Windows of 300 and 1440 minutes render as a 5-hour and a 1-day limit, and the extra
             // bucket is titled by its name.
             CodexRateLimitReading reading{{CodexRateLimitWindow{10, 300, {}}, CodexRateLimitWindow{20, 1440, {}}, {}},
                                           now};
             reading.otherBuckets = {{CodexRateLimitWindow{5, 300, {}}, {}, {}, "gpt-5-mini", "GPT-5 Mini"}};
             return CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex), reading);
         },
         "ChatGPT Codex",
         {"5-hour limit", "1-day limit", "GPT-5 Mini · 5-hour limit"},
         "It only changes while you run Codex CLI on this machine; after a long pause it grows old, so go by the "
         "capture time.",
         "Plan: Unknown"},
        {"asked live",
         [&] {
             writeRollout(rolloutLine("null"));
             return provider()->fetchUsage();
         },
         "ChatGPT Codex · plus",
         {"5-hour limit", "Weekly limit", "GPT-5-Codex-Spark · 60-minute limit", "Extra limit 1 · Weekly limit"},
         "Asked live only when this machine's rollouts hold no usable limit record; Codex's login file is only "
         "read, never changed or refreshed.",
         "Plan: plus"},
        {"an old reading beside a failed live request",
         [&] {
             writeRollout(rolloutLine(R"({"primary":)" + resetWindow + R"(,"plan_type":"pro"})"));
             status = 500;
             return provider()->fetchUsage();
         },
         "ChatGPT Codex · pro",
         {"5-hour limit"},
         "The live query did not succeed: ChatGPT usage API returned HTTP 500",
         "Plan: pro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UsageSnapshot made = c.make();
        // Encoding then decoding must give an equal snapshot before it is rendered in the other
        // language.
        const auto kept = ReadingStore::decodeSnapshot(ReadingStore::encodeSnapshot(made));
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, made);

        ASSERT_FALSE(kept->notes.empty());
        ASSERT_FALSE(kept->detailGroups.empty() || kept->detailGroups[0].items.empty());
        const auto& item = kept->detailGroups[0].items[0];

        // Titles, notes and items are rendered only now, in English, from what the store kept.
        MessageCatalog::use(Language::english);
        std::vector<std::string> windows;
        for (const auto& window : kept->windows) windows.push_back(textOf(window.title));
        const std::string planName = textOf(kept->planName);
        const std::string lastNote = textOf(kept->notes.back());
        const std::string firstItem = textOf(item.title) + ": " + textOf(item.value);
        MessageCatalog::use(Language::chinese);

        EXPECT_EQ(planName, c.planName);
        EXPECT_EQ(windows, c.windows);
        EXPECT_EQ(lastNote, c.lastNote);
        EXPECT_EQ(firstItem, c.firstItem);
    }
}

TEST(CodexAuthFile, TellsTheLoginKindWithoutASecret) {
    TempDirectory directory;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        CodexLogin::Kind kind;
        std::string summary;
        std::optional<CodexChatGPTTokens> tokens;
    };
    // Tokens with an access token make a ChatGPT login unless auth_mode is apikey, and an empty
    // account_id gives no account. An empty API key without tokens, or no file at all, means no
    // login rather than an error.
    const std::vector<Case> cases = {
        {"ChatGPT", authFile(), CodexLogin::Kind::chatGPT, "ChatGPT 登录", CodexChatGPTTokens{accessToken, accountID}},
        {"ChatGPT without account", R"({"tokens":{"access_token":"a","account_id":""}})", CodexLogin::Kind::chatGPT,
         "ChatGPT 登录", CodexChatGPTTokens{"a", std::nullopt}},
        {"API key", R"({"OPENAI_API_KEY":"sk-1"})", CodexLogin::Kind::apiKey, "API Key 登录", std::nullopt},
        {"API key mode beside tokens",
         R"({"auth_mode":"apikey","OPENAI_API_KEY":"sk-1","tokens":{"access_token":"a"}})", CodexLogin::Kind::apiKey,
         "API Key 登录", std::nullopt},
        {"nothing in it", R"({"OPENAI_API_KEY":"","last_refresh":null})", CodexLogin::Kind::none, "未登录",
         std::nullopt},
        {"no file", std::nullopt, CodexLogin::Kind::none, "未登录", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = directory / "auth.json";
        std::filesystem::remove(file);
        if (c.content) directory.write("auth.json", *c.content);
        // In these cases tokens are present only for a ChatGPT login, and file echoes the path
        // that was read.
        const CodexLogin login = CodexAuthFile::read(file);
        EXPECT_EQ(login.kind, c.kind);
        EXPECT_EQ(login.summary(), c.summary);
        EXPECT_EQ(login.file, file);
        ASSERT_EQ(login.tokens.has_value(), c.tokens.has_value());
        if (c.tokens) {
            EXPECT_EQ(login.tokens->accessToken, c.tokens->accessToken);
            EXPECT_EQ(login.tokens->accountID, c.tokens->accountID);
        }
    }
    // CODEX_HOME, when set, replaces HOME/.codex as the directory of auth.json.
    EXPECT_EQ(CodexAuthFile::defaultPath(MapEnvironment{{"HOME", "/home/dev"}}), "/home/dev/.codex/auth.json");
    EXPECT_EQ(CodexAuthFile::defaultPath(MapEnvironment{{"HOME", "/home/dev"}, {"CODEX_HOME", "/srv/codex"}}),
              "/srv/codex/auth.json");
}

}  // namespace
}  // namespace tallywick
