/*
 * Runs the built program as a child with its home and XDG directories in a temporary directory, a
 * Chinese language setting and UTC time. It checks detail, status and feedback by searching their
 * output for expected texts. Each test starts from an empty home, so a product disabled in one
 * test stays disabled only within that test. percentDecoded turns the feedback body back into
 * text, so it can be compared with the uname values of the machine running the tests.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::TempDirectory;

// Runs the built program with a home of its own inside the test's temporary directory.
class DetailAndFeedbackCommands : public testing::Test {
protected:
    TempDirectory home;

    Subprocess::Result run(std::vector<std::string> arguments) {
        Subprocess::Options options;
        options.arguments = std::move(arguments);
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", "zh_CN"},  // the Chinese texts these tests check
                                               {"TZ", "UTC"}};
        // Only these variables are copied from the test's own environment, and only when they are
        // set. This keeps the session bus and the sanitizer options while everything else stays
        // fixed.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        options.environment = env;
        options.timeout = std::chrono::seconds(60);
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Replaces each %XX with the byte of that hex value and copies everything else, so "a%20b" becomes
// "a b". A % with fewer than two characters after it is copied unchanged, so "a%2" stays "a%2".
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST_F(DetailAndFeedbackCommands, DetailShowsSummaryWindowsAndTechnicalInformation) {
    auto result = run({"detail", "claude-code", "--demo"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const auto& out = result.standardOutput;
    EXPECT_EQ(out.rfind("Claude Code", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "Anthropic · Max · 生效中"));
    EXPECT_TRUE(contains(out, "[已通过系统登录态]"));
    EXPECT_TRUE(contains(out, "最紧张窗口"));
    EXPECT_TRUE(contains(out, "额度窗口  各计费窗口的剩余与重置时间"));
    EXPECT_TRUE(contains(out, "[最紧张]"));
    EXPECT_TRUE(contains(out, "█"));
    EXPECT_TRUE(contains(out, "技术信息"));
    EXPECT_TRUE(contains(out, "数据来源  演示数据"));
    EXPECT_FALSE(contains(out, "\x1b["));  // no colour without a terminal
}

TEST_F(DetailAndFeedbackCommands, DetailOfAProductWithoutWindowsShowsItsGroups) {
    auto result = run({"detail", "grok"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const auto& out = result.standardOutput;
    EXPECT_TRUE(contains(out, "未知 剩余"));
    EXPECT_TRUE(contains(out, "暂无额度窗口数据"));
    EXPECT_TRUE(contains(out, "Token 明细"));
    EXPECT_TRUE(contains(out, "获取方式"));
}

// A disabled product makes detail exit 1 with a hint on standard error. A wrong-case ID, an extra
// product, a missing ID or an argument to feedback each exit 2 and print nothing on standard
// output.
TEST_F(DetailAndFeedbackCommands, DetailRefusesHiddenProductsAndBadWords) {
    ASSERT_EQ(run({"settings", "disable", "grok"}).exitStatus, 0);
    auto hidden = run({"detail", "grok"});
    EXPECT_EQ(hidden.exitStatus, 1);
    EXPECT_TRUE(hidden.standardOutput.empty());
    EXPECT_TRUE(contains(hidden.standardError, "tallywick settings enable grok")) << hidden.standardError;

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"detail"}, {"detail", "Grok"}, {"detail", "grok", "codex"}, {"feedback", "now"}}) {
        auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments.back();
        EXPECT_TRUE(result.standardOutput.empty());
    }
}

TEST_F(DetailAndFeedbackCommands, StatusPointsPendingProductsAtDoctor) {
    auto result = run({"status", "--product", "grok", "--no-color"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(contains(result.standardOutput, "查看 1 个待接入产品：tallywick doctor")) << result.standardOutput;
}

TEST_F(DetailAndFeedbackCommands, FeedbackPrintsOneEncodedMailtoAddress) {
    auto result = run({"feedback"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    auto url = result.standardOutput;
    ASSERT_TRUE(url.ends_with("\n"));
    url.pop_back();
    EXPECT_EQ(url.find_first_of(" \n\t"), std::string::npos);
    EXPECT_EQ(url.rfind("mailto:", 0), 0u);
    // The subject is matched on its exact percent-encoded bytes, and it must be followed directly
    // by the body parameter.
    auto subject = url.find("?subject=Tallywick%20%E5%8F%8D%E9%A6%88%E4%B8%8E%E5%BB%BA%E8%AE%AE&body=");
    ASSERT_NE(subject, std::string::npos) << url;

    // Skips the 6 characters of "&body=" and decodes the rest. The architecture and system lines
    // come from uname, so the expectations hold on any machine.
    auto body = percentDecoded(url.substr(url.find("&body=") + 6));
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_TRUE(contains(body, "- App名称: Tallywick\n"));
    EXPECT_TRUE(contains(body, std::string("- 硬件架构: ") + names.machine + "\n")) << body;
    EXPECT_TRUE(contains(body, std::string(names.sysname) + " " + names.release + "\n- 硬件架构")) << body;
    EXPECT_TRUE(body.ends_with("最新报错日志：\n无")) << body;
}

}  // namespace
}  // namespace tallywick
