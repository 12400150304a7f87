#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/InMemoryUserDefaults.h"
#include "platform/SecretServiceCredentialStore.h"
#include "presentation/FormatContext.h"
#include "providers/ProviderCatalog.h"
#include "support/TempDirectory.h"
#include "ui/AboutModel.h"
#include "ui/DataSourceModel.h"
#include "ui/FeedbackMail.h"

namespace tallywick {
namespace {

using P = ProductID;

const ApplicationInfo app{"Tallywick", "0.3.1", "42"};
const SystemDescription pinned{"Debian GNU/Linux 12 (bookworm) · Linux 6.1.0", "x86_64", "zh_CN"};

ProviderRefreshError errorFor(P id, std::string message) { return {ProviderCatalog::product(id), std::move(message)}; }

std::string repeated(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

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

// The decoded value of one query field of a mailto URL.
std::string field(const std::string& url, const std::string& name) {
    auto start = url.find(name + "=");
    if (start == std::string::npos) return "<missing>";
    start += name.size() + 1;
    auto end = url.find('&', start);
    return percentDecoded(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

TEST(FeedbackMail, BodyDescribesApplicationSystemAndNoErrors) {
    EXPECT_EQ(FeedbackMail::body(app, pinned, {}),
              "反馈内容：\n[请在此处输入您的反馈意见或遇到的问题...]\n\n\n---\n应用与系统环境：\n"
              "- App名称: Tallywick\n- App版本: 0.3.1 (42)\n"
              "- 系统版本: Debian GNU/Linux 12 (bookworm) · Linux 6.1.0\n- 硬件架构: x86_64\n- 语言区域: zh_CN\n\n"
              "最新报错日志：\n无");
}

TEST(FeedbackMail, ErrorLogKeepsFiveErrorsAndCutsLongMessagesByGraphemes) {
    std::vector<ProviderRefreshError> seven;
    for (int i = 1; i <= 7; ++i) seven.push_back(errorFor(P::kimi, "错误 " + std::to_string(i)));
    EXPECT_EQ(FeedbackMail::errorLog(seven),
              "- [Kimi Token Plan] 错误 1\n- [Kimi Token Plan] 错误 2\n- [Kimi Token Plan] 错误 3\n"
              "- [Kimi Token Plan] 错误 4\n- [Kimi Token Plan] 错误 5");

    // One user-perceived character each, though made of several code points.
    const std::string family = "👨‍👩‍👧";  // man, ZWJ, woman, ZWJ, girl
    const std::string accented = "e\u0301";
    struct Case {
        std::string message;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {repeated(family, 100), repeated(family, 100)},
             {repeated(family, 101), repeated(family, 97) + "..."},
             {repeated(accented, 99) + "中", repeated(accented, 99) + "中"},
             {repeated("中", 150), repeated("中", 97) + "..."},
             {"", ""},
         }) {
        EXPECT_EQ(FeedbackMail::truncatedMessage(c.message), c.expected);
    }
    // Stray bytes become U+FFFD rather than breaking the mail.
    EXPECT_EQ(FeedbackMail::truncatedMessage("ok\xFF"), "ok\uFFFD");
}

TEST(FeedbackMail, QueryValuesArePercentEncodedAsUTF8) {
    EXPECT_EQ(FeedbackMail::percentEncoded("a b\n中-._~"), "a%20b%0A%E4%B8%AD-._~");
    // Characters that would end the value or start another header field are encoded too.
    EXPECT_EQ(FeedbackMail::percentEncoded("&=?#%+/:@"), "%26%3D%3F%23%25%2B%2F%3A%40");
    EXPECT_FALSE(FeedbackMail::percentEncoded("\xE4\xB8"));  // truncated UTF-8

    auto url = FeedbackMail::mailtoURL("feedback@tallywick.app", app, pinned, {errorFor(P::codex, "超时 100%")});
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rfind("mailto:feedback@tallywick.app?subject=Tallywick%20%E5%8F%8D%E9%A6%88", 0), 0u);
    EXPECT_EQ(field(*url, "subject"), "Tallywick 反馈与建议");
    EXPECT_EQ(field(*url, "body"), FeedbackMail::body(app, pinned, {errorFor(P::codex, "超时 100%")}));
    EXPECT_NE(url->find("%0A-%20%5BCodex%5D%20"), std::string::npos);
}

TEST(FeedbackMail, AnErrorMessageCannotAddFieldsToTheDraft) {
    auto url = FeedbackMail::mailtoURL("feedback@tallywick.app", app, pinned,
                                       {errorFor(P::cursor, "x&cc=evil@example.com&body=owned#frag")});
    ASSERT_TRUE(url);
    EXPECT_EQ(std::count(url->begin(), url->end(), '&'), 1);
    EXPECT_EQ(url->find('#'), std::string::npos);
    EXPECT_EQ(field(*url, "cc"), "<missing>");
    EXPECT_NE(field(*url, "body").find("- [Cursor] x&cc=evil@example.com&body=owned#frag"), std::string::npos);
}

TEST(FeedbackMail, UnusableAddressGivesNoFeedbackLink) {
    for (const std::string address : {"", "not an address", "someone", "a@b?x#y"}) {
        EXPECT_FALSE(FeedbackMail::mailtoURL(address, app, pinned, {})) << address;
        auto about = AboutModel::make(3, {}, app, "作者", address, pinned);
        EXPECT_FALSE(about.author.feedback) << address;
        EXPECT_EQ(about.author.contact.label, "联系作者");
    }
}

TEST(AboutModel, MissingMetadataFallsBackDifferentlyInTabAndMail) {
    ApplicationInfo bare{};
    auto about = AboutModel::make(9, {}, bare, "某人", "me@example.com", pinned);
    EXPECT_EQ(about.appName, "Tallywick");
    EXPECT_EQ(about.versionText, "版本 1.0 (—)");
    ASSERT_TRUE(about.author.feedback);
    EXPECT_NE(field(about.author.feedback->url, "body").find("- App版本: 1.0 (1)\n"), std::string::npos);
    EXPECT_EQ(about.author.byline, "由 某人 打造");
    EXPECT_EQ(about.author.contact.url, "mailto:me@example.com");
    EXPECT_EQ(about.author.accessibilityLabel, "作者 某人，邮箱 me@example.com");
    EXPECT_EQ(about.principles[2].title, "已覆盖 9 个产品");
    EXPECT_EQ(AboutModel::make(9, {}, app, "", "me@example.com", pinned).versionText, "版本 0.3.1 (42)");
}

TEST(AboutModel, FollowsTheStoresProductsAndErrors) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    UsageDashboardStore::Configuration c;
    c.clock = std::make_shared<FixedClock>(TimePoint{});
    c.tokenPlanCredentialStore = std::make_shared<UserSuppliedTokenPlanCredentialStore>(
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.About"),
        std::make_shared<MapEnvironment>());
    c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
    c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    c.telemetry = std::make_shared<NoopTelemetryReporter>();
    c.startsAutoRefresh = false;
    UsageDashboardStore store(std::move(c));
    for (auto id : {P::codex, P::cursor, P::kimi, P::zhipu}) store.providerVisibility().setEnabled(false, id);
    store.refresh(P::grok);  // no provider: the store records an error

    int described = 0;
    auto about = AboutModel::make(store, [&] {
        ++described;
        return pinned;
    });
    EXPECT_EQ(described, 1);
    EXPECT_EQ(about.principles[2].title, "已覆盖 5 个产品");
    ASSERT_TRUE(about.author.feedback);
    auto body = field(about.author.feedback->url, "body");
    EXPECT_TRUE(body.ends_with("最新报错日志：\n- [SuperGrok] 没有找到 grok 的用量刷新适配器")) << body;
    EXPECT_NE(body.find("- 硬件架构: x86_64\n"), std::string::npos);
}

TEST(SystemDescription, ReadsTheDistributionKernelMachineAndLocale) {
    test::TempDirectory dir;
    auto osRelease =
        dir.write("os-release", "NAME=Tallyix\n# comment\nPRETTY_NAME=\"Tallyix 7 \\\"Quoted\\\"\"\nID=tx\n");
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    ScopedFormatContext locale({"zh_CN", "Asia/Shanghai"});

    auto d = SystemDescription::running(osRelease);
    EXPECT_EQ(d.operatingSystem, std::string("Tallyix 7 \"Quoted\" · ") + names.sysname + " " + names.release);
    EXPECT_EQ(d.architecture, names.machine);
    EXPECT_EQ(d.localeIdentifier, "zh_CN");

    auto nameOnly = dir.write("name-only", "NAME='Tallyix'\n");
    EXPECT_EQ(SystemDescription::running(nameOnly).operatingSystem.rfind("Tallyix · ", 0), 0u);
    // Without an os-release file the kernel still names the system.
    EXPECT_EQ(SystemDescription::running(dir / "missing").operatingSystem,
              std::string(names.sysname) + " " + names.release);
}

TEST(DataSourceModel, FourExplainerCards) {
    const auto& m = DataSourceModel::make();
    EXPECT_EQ(m.header.title, "数据来源");
    EXPECT_EQ(m.header.caption, "App 的价值是把各家差异巨大的用量统一成可信快照。");
    std::vector<std::string> titles;
    for (const auto& card : m.cards) titles.push_back(card.icon + " " + card.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"terminal Claude Code · statusLine 桥接", "lock.shield 隐私边界",
                                                "key.fill Token Plan（国内）", "cursorarrow.click 系统登录态产品"}));
    EXPECT_EQ(m.cards[1].bullets[2],
              "需要全局环境变量时写入 ~/.config/environment.d/*.conf：CLAUDE_CODE_OAUTH_TOKEN=<token>。");
    EXPECT_EQ(m.cards[0].bullets.size(), 3u);
    EXPECT_EQ(m.cards[3].bullets.size(), 2u);
}

}  // namespace
}  // namespace tallywick
