// When the paid CLI probe may run, whether Claude Code is on the machine at all, and which
// error the user sees when both Claude Code sources fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "presentation/MessageText.h"
#include "providers/claude_code/ClaudeCodeCLIProbeRefreshTrigger.h"
#include "providers/claude_code/ClaudeCodeFallbackUsageProvider.h"
#include "providers/claude_code/ClaudeCodeInstallation.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"
#include "providers/claude_code/ClaudeCodeStatusLineFileSource.h"
#include "providers/claude_code/ClaudeCodeThrottledProbeTrigger.h"
#include "support/StoreTestDoubles.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const TimePoint start = *parseInternetDateTime("2026-12-13T18:00:00Z");

class CountingProbe final : public ClaudeCodeStatusLineRefreshTrigger {
public:
    int runs = 0;
    bool fails = false;
    void refreshStatusLine() override {
        ++runs;
        if (fails) throw ClaudeCodeCLIProbeRefreshTrigger::ProbeError::failed(1, Message::verbatim("Invalid API key"));
    }
};

class ThrottledProbe : public testing::Test {
protected:
    test::TempDirectory state;
    fs::path stateFile = state.path() / "tallywick/claude-code-probe.json";
    std::shared_ptr<CountingProbe> probe = std::make_shared<CountingProbe>();
    bool hasToken = false;

    // A trigger as one program run makes it, at `now`.
    ClaudeCodeThrottledProbeTrigger trigger(TimePoint now) {
        return ClaudeCodeThrottledProbeTrigger(
            probe, [this] { return hasToken; }, stateFile, std::make_shared<FixedClock>(now));
    }
    bool ran(TimePoint now) {
        const int before = probe->runs;
        try {
            trigger(now).refreshStatusLine();
        } catch (const ClaudeCodeProbeSkipped&) {
            EXPECT_EQ(probe->runs, before);
            return false;
        } catch (const ClaudeCodeCLIProbeRefreshTrigger::ProbeError&) {
        }
        return probe->runs == before + 1;
    }
};

TEST_F(ThrottledProbe, NeverRunsWhileATokenExists) {
    hasToken = true;
    EXPECT_FALSE(ran(start));
    EXPECT_FALSE(ran(start + 48h));
    EXPECT_FALSE(fs::exists(stateFile.parent_path()));
}

TEST_F(ThrottledProbe, RunsAtMostOnceADayWhoeverAsks) {
    EXPECT_TRUE(ran(start));
    // Its own directory, private to the user, and the time of the run.
    EXPECT_EQ(fs::status(stateFile.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(stateFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(trigger(start).lastRun(), start);

    EXPECT_FALSE(ran(start + 1min));  // each call is a new trigger, as a new program run is
    EXPECT_FALSE(ran(start + 23h + 59min));
    EXPECT_TRUE(ran(start + 24h));
    EXPECT_FALSE(ran(start + 25h));

    // A failed probe counts as a run: a missing login must not start one on every refresh.
    probe->fails = true;
    EXPECT_TRUE(ran(start + 48h));
    EXPECT_FALSE(ran(start + 49h));
}

TEST_F(ThrottledProbe, OddStateDoesNotBlockForeverNorRunWithoutARecord) {
    // A record far in the future (the clock was wrong then) or one that is not ours.
    for (const std::string content : {R"({"lastRunAt":"2027-06-01T00:00:00Z"})", "garbage", ""}) {
        state.write("tallywick/claude-code-probe.json", content);
        EXPECT_TRUE(ran(start)) << content;
    }
    // No place to note the run: no run.
    fs::remove_all(stateFile.parent_path());
    state.write("tallywick", "a file where the directory belongs");
    EXPECT_FALSE(ran(start + 72h));
}

TEST_F(ThrottledProbe, DefaultStateFileIsInTallywicksStateDirectory) {
    MapEnvironment environment({{"HOME", "/home/dev"}, {"XDG_STATE_HOME", "/var/state/dev"}});
    EXPECT_EQ(ClaudeCodeThrottledProbeTrigger::defaultStateFile(environment),
              fs::path("/var/state/dev/tallywick/claude-code-probe.json"));
}

// --- is Claude Code there? -----------------------------------------------------------------

TEST(ClaudeCodeInstallation, ConfigDirectoryOrAnExecutableWhereTheProbeLooks) {
    for (const char* systemWide : {"/usr/local/bin/claude", "/usr/bin/claude"}) {
        if (ClaudeCodeInstallation::isExecutableFile(systemWide)) GTEST_SKIP() << "a system-wide claude is installed";
    }
    test::TempDirectory home;
    const std::string bin = (home.path() / "tools/bin").string();
    MapEnvironment environment({{"HOME", home.path().string()}, {"PATH", "relative/dir::" + bin}});
    EXPECT_FALSE(ClaudeCodeInstallation::isPresent(environment));

    home.write("tools/bin/claude", "#!/bin/sh\n");
    EXPECT_FALSE(ClaudeCodeInstallation::isPresent(environment));  // not executable
    fs::permissions(home.path() / "tools/bin/claude", fs::perms::owner_all);
    EXPECT_TRUE(ClaudeCodeInstallation::isPresent(environment));
    fs::remove(home.path() / "tools/bin/claude");

    fs::create_directories(home.path() / ".claude");
    EXPECT_TRUE(ClaudeCodeInstallation::isPresent(environment));
    MapEnvironment elsewhere({{"HOME", home.path().string()}, {"CLAUDE_CONFIG_DIR", (home.path() / "cc").string()}});
    EXPECT_FALSE(ClaudeCodeInstallation::isPresent(elsewhere));
}

// --- which error is shown ------------------------------------------------------------------

UsageSnapshot oauthSnapshot() { return test::makeSnapshot(ProductID::claudeCode, 70, "Claude Pro/Max"); }

struct Sides {
    std::shared_ptr<test::ScriptedProvider> statusLine, oauth;
    bool present = true, hasToken = false;

    ClaudeCodeFallbackUsageProvider provider() {
        ClaudeCodeFallbackUsageProvider::Options options;
        options.isClaudeCodePresent = [this] { return present; };
        options.hasOAuthToken = [this] { return hasToken; };
        options.clock = std::make_shared<FixedClock>(start);
        return ClaudeCodeFallbackUsageProvider(statusLine, oauth, options);
    }
};

Sides sides(std::function<UsageSnapshot()> statusLine, std::function<UsageSnapshot()> oauth) {
    return {std::make_shared<test::ScriptedProvider>(ProductID::claudeCode, std::move(statusLine)),
            std::make_shared<test::ScriptedProvider>(ProductID::claudeCode, std::move(oauth))};
}

TEST(ClaudeCodeFallbackUsageProvider, WithoutClaudeCodeNothingOfTheStatusLineRuns) {
    auto s = sides([]() -> UsageSnapshot { throw TallywickError(Message::verbatim("must not run")); }, oauthSnapshot);
    s.present = false;
    auto guidance = s.provider().fetchUsage();
    EXPECT_TRUE(guidance.windows.empty());
    EXPECT_EQ(guidance.authState, AuthState::needsLogin(AuthMethod::localCLI));
    EXPECT_EQ(textOf(guidance.notes.at(0)), "未找到 Claude Code：没有 ~/.claude，也没有找到 claude 程序。");
    EXPECT_EQ(textOf(guidance.notes.at(1)),
              "下一步：安装 Claude Code 后运行一次 claude 登录；下次刷新会自动接入，无需其它设置。");
    EXPECT_EQ(s.oauth->calls(), 0);

    s.hasToken = true;  // a token set by hand still works without Claude Code
    EXPECT_EQ(s.provider().fetchUsage(), oauthSnapshot());
    EXPECT_EQ(s.statusLine->calls(), 0);

    s.present = true;  // installed later: the status line is asked first again
    EXPECT_EQ(s.provider().fetchUsage(), oauthSnapshot());
    EXPECT_EQ(s.statusLine->calls(), 1);
}

TEST(ClaudeCodeFallbackUsageProvider, TheActionableErrorIsShownWhenBothFail) {
    const std::string hint = "；statusLine 额度会在交互式 Claude Code 会话的下一次回答后出现";
    using Throw = std::function<UsageSnapshot()>;
    const Throw missing = []() -> UsageSnapshot {
        throw ClaudeCodeStatusLineFileSource::SourceError::missingSnapshot("/x");
    };
    const Throw probeFailed = []() -> UsageSnapshot {
        throw ClaudeCodeCLIProbeRefreshTrigger::ProbeError::failed(
            1, Message::verbatim("Invalid API key · Please run /login"));
    };
    const Throw foreignStatusLine = []() -> UsageSnapshot {
        throw TallywickError(Message::verbatim(
            "Claude Code 已配置其它 statusLine：ccstatusline。为避免覆盖，请先手动合并 statusLine 脚本。"));
    };
    const Throw corrupt = []() -> UsageSnapshot {
        throw JsonDecodingError(Message::of("the content is not valid JSON"));
    };
    const Throw noToken = []() -> UsageSnapshot { throw ProviderError::authenticationRequired(ProductID::claudeCode); };
    const Throw unauthorized = []() -> UsageSnapshot {
        throw ProviderError::transportFailed(
            ProductID::claudeCode,
            Message::of("Claude Code OAuth usage API returned HTTP {status}", {{"status", MessageValue::integer(401)}}),
            ProviderErrorCode::authRequired);
    };
    const Throw expired = []() -> UsageSnapshot { throw ClaudeCodeLoginExpiredError(); };
    const Throw unreadable = []() -> UsageSnapshot {
        throw ProviderError::parsingFailed(ProductID::claudeCode, Message::verbatim("<html>"));
    };
    // The OAuth failure keeps its code with the hint.
    struct Case {
        std::string name;
        Throw statusLine, oauth;
        std::string shown;
        std::optional<ProviderErrorCode> code;
    } cases[] = {
        {"no snapshot, no token", missing, noToken, "需要为 claude-code 配置登录态或凭据" + hint,
         ProviderErrorCode::notConfigured},
        {"probe failed, token revoked", probeFailed, unauthorized,
         "claude-code 请求失败：Claude Code OAuth usage API 返回 HTTP 401" + hint, ProviderErrorCode::authRequired},
        {"no snapshot, login expired", missing, expired, "Claude Code 登录已过期：运行一次 claude 即可续期" + hint,
         ProviderErrorCode::authRequired},
        {"no snapshot, answer unreadable", missing, unreadable, "claude-code 解析失败：<html>" + hint,
         ProviderErrorCode::unreadableAnswer},
        {"another tool's statusLine", foreignStatusLine, noToken,
         "Claude Code 已配置其它 statusLine：ccstatusline。为避免覆盖，请先手动合并 statusLine 脚本。", std::nullopt},
        {"corrupt snapshot", corrupt, unauthorized, "内容不是有效的 JSON", ProviderErrorCode::unreadableAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = sides(c.statusLine, c.oauth);
        try {
            s.provider().fetchUsage();
            ADD_FAILURE();
        } catch (const std::exception& error) {
            EXPECT_EQ(describeError(error), c.shown);
            if (c.code) EXPECT_EQ(errorCode(error), *c.code);
        }
    }

    // A 429 keeps its code and its retry-after through the hint.
    auto limited = sides(missing, []() -> UsageSnapshot {
        throw ClaudeCodeRateLimitedError::make(
            Message::of("Too many requests to the Claude usage API (HTTP 429); {retry}",
                        {{"retry", Message::of("retrying later by itself")}}),
            120s);
    });
    try {
        limited.provider().fetchUsage();
        ADD_FAILURE();
    } catch (const ClaudeCodeRateLimitedError& error) {
        EXPECT_EQ(error.retryAfter(), 120s);
        EXPECT_EQ(error.code(), ProviderErrorCode::rateLimited);
        EXPECT_EQ(error.description(),
                  "claude-code 请求失败：Claude 用量接口请求过于频繁（HTTP 429），稍后自动重试" + hint);
    }
}

}  // namespace
}  // namespace tallywick
