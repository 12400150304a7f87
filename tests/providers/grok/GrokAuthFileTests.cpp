// The Grok command-line program's login file: which login is used, and every way the file can
// be wrong, told without the key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "model/Translation.h"
#include "providers/grok/GrokAuthFile.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

// The texts are checked in Chinese, whatever language the runner's environment asks for.
class ChineseCatalogue : public testing::Environment {
public:
    // Runs once before any test, so every expected text below is compared in Chinese whatever
    // locale the runner has.
    void SetUp() override { MessageCatalog::use(Language::chinese); }
};
// Registered during static initialisation; googletest owns the environment from here, and the
// pointer is kept only so the registration has somewhere to happen.
[[maybe_unused]] testing::Environment* const chineseCatalogue = testing::AddGlobalTestEnvironment(new ChineseCatalogue);

TEST(GrokAuthFile, TheFileIsNamedByGrokAuthPathThenGrokHomeThenTheHome) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::string expected;
    };
    // Each case adds one variable over the last: HOME alone gives HOME/.grok/auth.json, GROK_HOME
    // replaces the .grok directory, and GROK_AUTH_PATH names the whole file; the last case shows
    // that empty values fall through to HOME.
    const std::vector<Case> cases = {
        {"home", {{"HOME", "/home/dev"}}, "/home/dev/.grok/auth.json"},
        {"GROK_HOME", {{"HOME", "/home/dev"}, {"GROK_HOME", "/srv/grok"}}, "/srv/grok/auth.json"},
        {"GROK_AUTH_PATH wins",
         {{"HOME", "/home/dev"}, {"GROK_HOME", "/srv/grok"}, {"GROK_AUTH_PATH", "/run/grok-login.json"}},
         "/run/grok-login.json"},
        {"empty variables count as unset",
         {{"HOME", "/home/dev"}, {"GROK_HOME", ""}, {"GROK_AUTH_PATH", ""}},
         "/home/dev/.grok/auth.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MapEnvironment supplies only the listed variables, so the runner's own HOME or GROK_
        // variables cannot reach the result.
        EXPECT_EQ(GrokAuthFile::defaultPath(MapEnvironment(c.variables)), std::filesystem::path(c.expected));
    }
}

TEST(GrokAuthFile, TakesTheSignInScopeElseTheFirstScopeWithAKey) {
    struct Case {
        const char* name;
        std::string content;
        GrokLogin::Kind kind;
        std::string scope, key;
        std::optional<std::string> userID, authMode;
        // Both expiry forms meet here: the ISO text in the first case and 1797206400 given
        // directly; the millisecond text 1797206400000 divided by 1000 gives the same value.
        std::optional<double> expiresAt;  // Unix seconds
    };
    // The sign-in scope wins even when another scope sorts first; a sign-in scope with an empty
    // key yields to another scope that has one, and that key is trimmed, so " k2 " becomes "k2".
    const std::vector<Case> cases = {
        {"the program's own sign-in",
         R"({"https://accounts.x.ai/sign-in":{"key":"k-SECRET","auth_mode":"web_login","user_id":"u-1",
            "email":"dev@example.com","refresh_token":"r-SECRET","expires_at":"2026-12-14T00:00:00Z"}})",
         GrokLogin::Kind::signedIn, "https://accounts.x.ai/sign-in", "k-SECRET", "u-1", "web_login", 1797206400},
        {"the sign-in scope beats one before it in name order",
         R"({"a-scope":{"key":"first"},"https://accounts.x.ai/sign-in":{"key":"sign-in"}})", GrokLogin::Kind::signedIn,
         "https://accounts.x.ai/sign-in", "sign-in", std::nullopt, std::nullopt, std::nullopt},
        {"a sign-in scope without a key gives way",
         R"({"https://accounts.x.ai/sign-in":{"key":""},"oidc":{"key":" k2 ","auth_mode":"oidc"}})",
         GrokLogin::Kind::signedIn, "oidc", "k2", std::nullopt, "oidc", std::nullopt},
        // A member of an unexpected type costs that member only.
        {"odd members", R"({"s":{"key":"k","user_id":42,"auth_mode":["x"],"expires_at":{"when":"soon"},"email":null}})",
         GrokLogin::Kind::signedIn, "s", "k", std::nullopt, std::nullopt, std::nullopt},
        {"expiry in Unix seconds", R"({"s":{"key":"k","expires_at":1797206400}})", GrokLogin::Kind::signedIn, "s", "k",
         std::nullopt, std::nullopt, 1797206400},
        {"expiry in milliseconds, as text", R"({"s":{"key":"k","expires_at":"1797206400000"}})",
         GrokLogin::Kind::signedIn, "s", "k", std::nullopt, std::nullopt, 1797206400},
        {"signed out", "{}", GrokLogin::Kind::none, "", "", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fromText parses text only, with no file involved, so these cases exercise scope choice
        // and parsing apart from the file checks below.
        const GrokLogin login = GrokAuthFile::fromText(c.content);
        EXPECT_EQ(login.kind, c.kind);
        EXPECT_EQ(login.scope, c.scope);
        EXPECT_EQ(login.key, c.key);
        EXPECT_EQ(login.userID, c.userID);
        EXPECT_EQ(login.authMode, c.authMode);
        // The expected seconds go through the same conversion the code uses; a case without expiry
        // expects no time point.
        EXPECT_EQ(login.expiresAt, c.expiresAt ? timePointFromUnixSeconds(*c.expiresAt) : std::nullopt);
    }
}

TEST(GrokAuthFile, AFileThatCannotBeUsedSaysWhyWithoutTheKey) {
    TempDirectory directory;
    const auto file = directory / "auth.json";
    const std::string login = R"({"https://accounts.x.ai/sign-in":{"key":"xai-SECRET","auth_mode":"web_login"}})";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string summary;
    };
    // Returns a setup step that writes when called: content is copied into the inner lambda, while
    // file is taken by reference and outlives every case.
    auto write = [&](std::string content) { return [&, content] { std::ofstream(file) << content; }; };
    const std::vector<Case> cases = {
        {"absent", [] {}, "未登录"},
        {"a directory", [&] { std::filesystem::create_directories(file); }, "无法读取：auth.json 是一个目录，不是文件"},
        // Opened without blocking: a pipe in the file's place does not hold the fetch up.
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "无法读取：auth.json 不是普通文件"},
        {"empty", write(" \n"), "无法读取：auth.json 是空文件"},
        {"huge", write(login + std::string(GrokAuthFile::maximumSize, ' ')),
         "无法读取：auth.json 过大（超过 256 KB），不是 Grok 程序的登录文件"},
        {"cut short", write(login.substr(0, 50)), "无法读取：auth.json 不是有效的 JSON"},
        {"an array", write(R"(["xai-SECRET"])"), "无法读取：auth.json 的内容应为 JSON 对象"},
        {"scopes without a key", write(R"({"s":{"key":12},"t":"xai-SECRET","u":{"refresh_token":"r-SECRET"}})"),
         "无法读取：auth.json 中没有任何登录范围带有 key"},
        {"a login", write(login), "Grok 登录，web_login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left, a directory or pipe included, so each case
        // starts from an absent file.
        std::filesystem::remove_all(file);
        c.make();
        const GrokLogin read = GrokAuthFile::read(file);
        EXPECT_EQ(read.summary(), c.summary);
        // Every summary, success or failure, is searched for the marker that all secret values
        // here contain.
        EXPECT_EQ(read.summary().find("SECRET"), std::string::npos);
        // The path is kept on the result even when reading failed.
        EXPECT_EQ(read.file, file);
    }
}

}  // namespace
}  // namespace tallywick
