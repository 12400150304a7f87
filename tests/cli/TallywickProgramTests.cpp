/*
 * Runs the built tallywick executable as a child process and checks its exit status, standard
 * output, standard error and the preferences file it leaves behind. Each test gets a fresh
 * TempDirectory as its home through the fixture, so settings written by one run in a test are read
 * by the next run of that same test. Other tests never see them. run builds the program's
 * environment from nothing, so only the variables it names, a few inherited ones and any extras
 * reach the program.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

// Runs the built program as a user would, with a home of its own inside the test's
// temporary directory and the private session's Secret Service.
class TallywickProgram : public testing::Test {
protected:
    // A new directory for each test, shared by every run within it; the preferences and credential
    // state that one run writes are what the following runs read.
    TempDirectory home;

    // Starts the executable with the given arguments, piped standard input and extra variables,
    // and returns its result. Extras are applied last, so they override both the fixed values and
    // the inherited ones; the D-Bus test relies on this to point the bus at a missing socket.
    Subprocess::Result run(std::vector<std::string> arguments, std::string input = {},
                           std::map<std::string, std::string> extra = {}) {
        Subprocess::Options options;
        options.arguments = std::move(arguments);
        // The environment is built from scratch rather than inherited, so the tester's own config,
        // locale or language cannot change what the program prints. The config and data folders
        // point inside the temporary home.
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", "zh_CN"},  // the Chinese texts these tests check
                                               {"TZ", "UTC"}};
        // Only these four are copied from the test's own environment, and only when they are set:
        // the session bus used by the keyring, PATH, and the sanitizer options.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        for (auto& [k, v] : extra) env[k] = v;
        options.environment = env;
        options.standardInput = std::move(input);
        options.timeout = std::chrono::seconds(60);
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }

    // Reads the preferences JSON under the config home that run sets, so a test can compare it
    // before and after a command or parse the saved fields.
    std::string preferencesText() { return test::readFile(home / ".config/tallywick/preferences.json"); }
};

TEST_F(TallywickProgram, DemoStatusShowsEveryProductRow) {
    // --demo needs no credentials. Output goes to a pipe, and --no-color is also given, so no
    // escape sequence may appear.
    auto result = run({"--demo", "--no-color"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_NE(result.standardOutput.find("AI 套餐用量"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("9 个有余额"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("小米 MiMo Token Plan"), std::string::npos);
    EXPECT_EQ(result.standardOutput.find("\x1b["), std::string::npos);  // no colour without a terminal
}

TEST_F(TallywickProgram, StatusJsonIsPureJsonInTheUsersOrder) {
    // The order is saved by one run and read by the next through the shared home. The status run
    // asks for codex first, yet the output follows the saved order with minimax first.
    ASSERT_EQ(run({"settings", "order", "minimax", "codex"}).exitStatus, 0);
    auto result = run({"status", "--demo", "--json", "--product", "codex", "--product", "minimax"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    auto document = nlohmann::json::parse(result.standardOutput);
    ASSERT_EQ(document["products"].size(), 2u);
    EXPECT_EQ(document["products"][0]["id"], "minimax");
    const auto& codex = document["products"][1];
    EXPECT_EQ(codex["authState"], (nlohmann::json{{"case", "authenticated"}, {"method", "systemSession"}}));
    EXPECT_EQ(codex["mostConstrainedWindowId"], "codex:rolling5Hours");
    EXPECT_EQ(codex["windows"][0]["state"], "available");
    EXPECT_FALSE(codex["windows"][0].contains("remaining"));  // absent optionals are left out
    EXPECT_TRUE(document["errors"].empty());
    EXPECT_TRUE(document["lastRefreshFinishedAt"].get<std::string>().ends_with("Z"));
}

TEST_F(TallywickProgram, UsageErrorsExitWithTwoAndChangeNothing) {
    // Writes a preferences file first so that a failing command has something it could disturb;
    // after the loop the file must match this text byte for byte.
    ASSERT_EQ(run({"settings", "interval", "600"}).exitStatus, 0);
    auto before = preferencesText();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each case pairs a bad command with part of its expected error: a product id in the wrong
    // case, an interval of 45, an unknown id, a duplicate in an order, a credential passed as an
    // argument instead of on standard input, and an unknown command or option.
    for (const auto& c : std::vector<Case>{
             {{"status", "--product", "Codex"}, "未知的产品标识“Codex”"},
             {{"settings", "interval", "45"}, "无效的刷新间隔“45”"},
             {{"settings", "disable", "nope"}, "可用的标识：claude-code"},
             {{"settings", "order", "kimi", "kimi"}, "重复出现"},
             {{"credentials", "set", "kimi", "sk-on-the-command-line"}, "不接受命令行参数"},
             {{"frobnicate"}, "未知的命令"},
             {{"--bogus"}, "未知的选项"},
         }) {
        auto result = run(c.arguments);
        // Usage errors exit with 2, which keeps them apart from the exit status 1 that the
        // credential tests below expect for failures at run time.
        EXPECT_EQ(result.exitStatus, 2) << c.arguments[0];
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
        // A rejected command prints only to standard error, so a script reading standard output
        // gets nothing at all.
        EXPECT_TRUE(result.standardOutput.empty());
    }
    EXPECT_EQ(preferencesText(), before);
}

TEST_F(TallywickProgram, SettingsChangesPersist) {
    ASSERT_EQ(run({"settings", "disable", "grok"}).exitStatus, 0);
    ASSERT_EQ(run({"settings", "telemetry", "off"}).exitStatus, 0);
    auto shown = run({"settings"});
    EXPECT_NE(shown.standardOutput.find("匿名使用统计与崩溃报告：关闭"), std::string::npos);
    auto prefs = nlohmann::json::parse(preferencesText());
    EXPECT_EQ(prefs["disabledProductIDs"], nlohmann::json::array({"grok"}));
    EXPECT_EQ(prefs["telemetryCollectionEnabled"], false);
    auto status = run({"--demo", "--json"});
    // One product is disabled, so the demo's JSON lists 8 products.
    EXPECT_EQ(nlohmann::json::parse(status.standardOutput)["products"].size(), 8u);
}

// Commands that only look leave no trace in a fresh home: no preferences file, no databases.
TEST_F(TallywickProgram, CommandsThatOnlyLookCreateNothing) {
    // Listings and help texts alike must succeed in a fresh home. Exit 0 is checked here, and the
    // absence of the folders is checked after the loop.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"settings"}, {"credentials"}, {"feedback"}, {"--help"}, {"status", "--help"}}) {
        auto result = run(words);
        EXPECT_EQ(result.exitStatus, 0) << words[0] << ": " << result.standardError;
    }
    EXPECT_FALSE(std::filesystem::exists(home / ".config/tallywick")) << "a preferences folder was made";
    EXPECT_FALSE(std::filesystem::exists(home / ".local/state/tallywick")) << "the state folder was made";
}

TEST_F(TallywickProgram, CredentialsAreReadFromStandardInputAndStored) {
    // Input made only of spaces and a newline is rejected as empty with exit 1. The next run shows
    // that a key with surrounding whitespace is accepted, and that its value is never echoed back.
    auto blank = run({"credentials", "set", "kimi"}, "  \n");
    EXPECT_EQ(blank.exitStatus, 1);
    EXPECT_NE(blank.standardError.find("凭据不能为空"), std::string::npos);

    auto saved = run({"credentials", "set", "kimi"}, "  sk-test-kimi  \n");
    ASSERT_EQ(saved.exitStatus, 0) << saved.standardError;
    EXPECT_NE(saved.standardOutput.find("已保存 Kimi Token Plan 的凭据"), std::string::npos);
    EXPECT_EQ(saved.standardOutput.find("sk-test-kimi"), std::string::npos);
    // The listing pads the product name to a fixed column before the state, so these searches
    // include the padding spaces.
    EXPECT_NE(run({"credentials"}).standardOutput.find("Kimi Token Plan       已配置"), std::string::npos);

    ASSERT_EQ(run({"credentials", "clear", "kimi"}).exitStatus, 0);
    EXPECT_NE(run({"credentials"}).standardOutput.find("Kimi Token Plan       待填写"), std::string::npos);

    // A product without Token Plan credentials refuses set with exit 1, a failure at run time, not
    // a usage error of 2.
    auto unsupported = run({"credentials", "set", "codex"}, "x\n");
    EXPECT_EQ(unsupported.exitStatus, 1);
    EXPECT_NE(unsupported.standardError.find("codex 不支持 Token Plan 凭据保存"), std::string::npos);
}

TEST_F(TallywickProgram, MissingSecretServiceIsAClearFailure) {
    // Held to the keyring: without one there is no credentials file to fall back on.
    auto result = run({"credentials", "set", "zhipu"}, "key\n",
                      {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallywick-bus"},
                       {"TALLYWICK_CREDENTIALS_STORE", "keyring"}});
    // With the bus address pointing at a missing socket and the store forced to keyring, saving
    // fails with 1, and the error names D-Bus.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.standardError.find("D-Bus"), std::string::npos) << result.standardError;

    // The environment variables keep working without a Secret Service.
    auto listed =
        run({"credentials"}, {},
            {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallywick-bus"}, {"KIMI_API_KEY", "sk-env"}});
    // A key given in KIMI_API_KEY counts as configured even though no bus is reachable, and its
    // value is never printed.
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.standardOutput.find("Kimi Token Plan       已配置"), std::string::npos) << listed.standardOutput;
    EXPECT_EQ(listed.standardOutput.find("sk-env"), std::string::npos);
}

TEST_F(TallywickProgram, VersionAndHelp) {
    auto version = run({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // rfind at position 0 checks that the output starts with the program name followed by a space.
    EXPECT_EQ(version.standardOutput.rfind("tallywick ", 0), 0u);
    auto help = run({"--help"});
    EXPECT_NE(help.standardOutput.find("用法：tallywick"), std::string::npos);
}

}  // namespace
}  // namespace tallywick
