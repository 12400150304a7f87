// The OAuth usage answers and statusLine documents Claude Code sends since late 2026: the limit
// marked active decides the headline, the "limits" list and the older members give one window
// each, idle windows are unused windows, usage credits are money in the answer's currency, and
// a member of an unexpected type costs that member only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "DrawnSnapshot.h"
#include "model/AppClock.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "platform/CurlHttpTransport.h"
#include "presentation/FormatContext.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/claude_code/ClaudeCodeStatusLineProvider.h"
#include "store/ReadingStore.h"
#include "support/HttpsTestServer.h"

namespace tallywick {
namespace {

using nlohmann::json;
using test::detail;
using test::drawn;
using test::HttpsTestServer;

const TimePoint now = *parseInternetDateTime("2026-12-13T17:00:00Z");

std::string fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(TALLYWICK_TEST_FIXTURES) / "e2e/claude-code" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The windows as identifiers with the share used: "claude-code:weekly:fable 100".
std::vector<std::string> windowsOf(const UsageSnapshot& s) {
    std::vector<std::string> shown;
    for (const auto& w : s.windows) shown.push_back(s.windowId(w) + " " + std::to_string(w.used.value_or(-1)));
    return shown;
}

std::string headline(const UsageSnapshot& s) {
    auto window = s.mostConstrainedWindow();
    return window ? s.windowId(*window) : "none";
}

// The suite speaks Chinese; so does every case here once it is over.
struct ChineseAfterwards {
    ~ChineseAfterwards() { MessageCatalog::use(Language::chinese); }
};

class ClaudeLateAnswers : public testing::Test {
protected:
    ScopedFormatContext context{{"en_US", "UTC"}};
    HttpsTestServer server{{"api.anthropic.com"}};
    std::shared_ptr<HttpTransport> transport =
        std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment());

    UsageSnapshot fetch(const std::string& body) {
        server.respond("GET", "/api/oauth/usage", 200, body);
        ClaudeCodeOAuthUsageProvider provider(
            std::make_shared<StaticClaudeCodeOAuthTokenProvider>("sk-ant-oat01-late"),
            std::make_shared<ClaudeCodeOAuthUsageClient>("https://api.anthropic.com/api/oauth/usage", transport,
                                                         "claude-cli/2.1.231 (external, cli)"),
            std::make_shared<FixedClock>(now));
        return provider.fetchUsage();
    }
};

// --- the headline -------------------------------------------------------------------------

TEST_F(ClaudeLateAnswers, TheActiveLimitDecidesTheHeadline) {
    const auto limit = [](const std::string& kind, int percent, const std::string& active,
                          const std::string& model = "") {
        const std::string scope = model.empty() ? "null" : R"({"model":{"id":null,"display_name":")" + model + R"("}})";
        return R"({"kind":")" + kind + R"(","percent":)" + std::to_string(percent) +
               R"(,"resets_at":"2026-12-18T00:00:00+00:00","scope":)" + scope + R"(,"is_active":)" + active + "}";
    };
    struct Case {
        std::string name, body;
        std::vector<std::string> windows;
        std::string headline;
    } cases[] = {
        {"a model's weekly limit used up while the weekly of all models is at 61 %",
         fixture("oauth-usage-late-2026.json"),
         {"claude-code:rolling5Hours 0", "claude-code:weekly 61", "claude-code:weekly:fable 100"},
         "claude-code:weekly:fable"},
        {"the active limit wins over a tighter one the vendor does not mark",
         R"({"limits":[)" + limit("session", 97, "false") + "," + limit("weekly_all", 50, "false") + "," +
             limit("weekly_scoped", 80, "true", "Fable") + "]}",
         {"claude-code:rolling5Hours 97", "claude-code:weekly 50", "claude-code:weekly:fable 80"},
         "claude-code:weekly:fable"},
        {"among several active limits the tightest",
         R"({"limits":[)" + limit("session", 12, "true") + "," + limit("weekly_all", 40, "true") + "," +
             limit("weekly_scoped", 95, "true", "Opus") + "]}",
         {"claude-code:rolling5Hours 12", "claude-code:weekly 40", "claude-code:weekly:opus 95"},
         "claude-code:weekly:opus"},
        {"none active: the tightest",
         R"({"limits":[)" + limit("session", 97, "false") + "," + limit("weekly_scoped", 80, "false", "Fable") + "]}",
         {"claude-code:rolling5Hours 97", "claude-code:weekly:fable 80"},
         "claude-code:rolling5Hours"},
        {"an active flag that is no boolean marks nothing",
         R"({"limits":[)" + limit("session", 97, "false") + "," + limit("weekly_scoped", 80, R"("yes")", "Fable") +
             "]}",
         {"claude-code:rolling5Hours 97", "claude-code:weekly:fable 80"},
         "claude-code:rolling5Hours"},
        {"an active limit without a share is no window and marks nothing",
         R"({"five_hour":{"utilization":90},"limits":[{"kind":"weekly_scoped","percent":null,"is_active":true,)"
         R"("scope":{"model":{"display_name":"Fable"}}},)" +
             limit("weekly_all", 95, "false") + "]}",
         {"claude-code:rolling5Hours 90", "claude-code:weekly 95"},
         "claude-code:weekly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = fetch(c.body);
        EXPECT_EQ(windowsOf(s), c.windows);
        EXPECT_EQ(headline(s), c.headline);
        // The flag is kept with the reading, so a reading read back has the same headline.
        const auto kept = ReadingStore::decodeSnapshot(ReadingStore::encodeSnapshot(s));
        ASSERT_TRUE(kept);
        EXPECT_EQ(headline(*kept), c.headline);
    }
}

// --- one window each ----------------------------------------------------------------------

TEST_F(ClaudeLateAnswers, TheLimitsListAndTheOlderMembersGiveOneWindowEach) {
    const std::string older = R"("five_hour":{"utilization":12.0,"resets_at":"2026-12-13T20:00:00.512301+00:00"},)"
                              R"("seven_day":{"utilization":40.0,"resets_at":"2026-12-18T00:00:00+00:00"},)";
    struct Case {
        std::string name, body;
        std::vector<std::string> windows;
    } cases[] = {
        {"both forms with the same figures",
         "{" + older +
             R"("limits":[{"kind":"session","percent":12,"resets_at":"2026-12-13T20:00:00.512301+00:00"},)"
             R"({"kind":"weekly_all","percent":40,"resets_at":"2026-12-18T00:00:00+00:00"}]})",
         {"claude-code:rolling5Hours 12", "claude-code:weekly 40"}},
        {"the list's newer figure wins",
         "{" + older + R"("limits":[{"kind":"weekly_all","percent":41},{"kind":"session","percent":13}]})",
         {"claude-code:rolling5Hours 13", "claude-code:weekly 41"}},
        {"an entry without a share leaves the older member",
         "{" + older + R"("limits":[{"kind":"session","percent":null},{"kind":"weekly_all","percent":40}]})",
         {"claude-code:rolling5Hours 12", "claude-code:weekly 40"}},
        {"an entry the list repeats",
         "{" + older + R"("limits":[{"kind":"session","percent":12},{"kind":"session","percent":12}]})",
         {"claude-code:rolling5Hours 12", "claude-code:weekly 40"}},
        {"a model's week in both forms",
         R"({"seven_day_sonnet":{"utilization":7},"limits":[{"kind":"weekly_scoped","percent":7,)"
         R"("scope":{"model":{"id":null,"display_name":"Sonnet"},"surface":null}}]})",
         {"claude-code:weekly:sonnet 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = fetch(c.body);
        EXPECT_EQ(windowsOf(s), c.windows);
        // The detail rows follow the windows shown.
        EXPECT_EQ(detail(s, "OAuth usage", "5 小时额度"), s.windows.front().kind == QuotaWindowKind::rolling5Hours
                                                              ? std::to_string(*s.windows.front().used) + "%"
                                                              : "暂无");
    }
}

// --- idle windows and unknown members -----------------------------------------------------

TEST_F(ClaudeLateAnswers, IdleWindowsAreUnusedAndUnknownMembersAreIgnored) {
    const std::string idle = R"("five_hour":{"utilization":0.0,"resets_at":null},)"
                             R"("seven_day":{"utilization":0.0,"resets_at":null})";
    for (const std::string& body : std::vector<std::string>{
             "{" + idle + "}", R"({"limits":[{"kind":"session","percent":0,"resets_at":null,"is_active":false},)"
                               R"({"kind":"weekly_all","percent":0.0,"resets_at":null}]})"}) {
        SCOPED_TRACE(body);
        const auto s = fetch(body);
        ASSERT_EQ(s.windows.size(), 2u);
        for (const auto& w : s.windows) {
            EXPECT_EQ(w.used, 0);
            EXPECT_EQ(w.remaining, 100);
            EXPECT_FALSE(w.resetDate);
            EXPECT_EQ(w.state(), QuotaState::available);
        }
        EXPECT_EQ(detail(s, "OAuth usage", "5 小时额度"), "0%");
        EXPECT_EQ(detail(s, "OAuth usage", "5 小时刷新"), "<missing>");
    }

    const auto plain = fetch("{" + idle + "}");
    const auto withUnknown = fetch(
        R"({"nimbus_quill":{"utilization":99.0,"resets_at":"2026-12-14T00:00:00+00:00","tier":"pilot"},)"
        R"("tangelo":{"limits":[{"kind":"session","percent":99}]},"seven_day_cowork":null,"iguana_necktie":[1],)" +
        idle + "}");
    EXPECT_EQ(withUnknown.windows, plain.windows);
    EXPECT_EQ(withUnknown.detailGroups, plain.detailGroups);
}

// --- usage credits ------------------------------------------------------------------------

TEST_F(ClaudeLateAnswers, UsageCreditsAreMoneyInTheAnswersCurrency) {
    const auto extra = [](const std::string& members) {
        return R"({"five_hour":{"utilization":1},"extra_usage":{)" + members + "}}";
    };
    const auto spend = [](const std::string& members) {
        return R"({"five_hour":{"utilization":1},"spend":{)" + members + "}}";
    };
    struct Case {
        std::string name, body;
        std::string status, credits;          // "<missing>": no such row
        std::optional<std::int64_t> monthly;  // the monthly window's share used, if there is one
    } cases[] = {
        {"euro cents without a cap",
         extra(R"("is_enabled":true,"monthly_limit":null,"used_credits":35.0,"utilization":null,"currency":"EUR",)"
               R"("decimal_places":2)"),
         "已启用", "已花费 €0.35 · 无每月上限", std::nullopt},
        {"the spend object says the same",
         spend(R"("used":{"amount_minor":35,"currency":"EUR","exponent":2},"limit":null,"enabled":true,"cap":null)"),
         "已启用", "已花费 €0.35 · 无每月上限", std::nullopt},
        {"both, as the endpoint sends them", fixture("oauth-usage-late-2026.json"), "已启用",
         "已花费 €0.35 · 无每月上限", std::nullopt},
        {"a cap makes a monthly window",
         extra(R"("is_enabled":true,"monthly_limit":5000,"used_credits":1250,"utilization":25.0,"currency":"USD")"),
         "已启用", "已花费 $12.50 · 每月上限 $50.00", 25},
        {"a cap in the spend object",
         spend(R"("used":{"amount_minor":2500,"currency":"EUR","exponent":2},)"
               R"("limit":{"amount_minor":10000,"currency":"EUR","exponent":2},"enabled":true)"),
         "已启用", "已花费 €25.00 · 每月上限 €100.00", 25},
        {"more spent than the cap",
         extra(R"("is_enabled":true,"monthly_limit":5000,"used_credits":6200,"currency":"USD")"), "已启用",
         "已花费 $62.00 · 每月上限 $50.00", 100},
        {"switched off: the amounts, no window",
         extra(R"("is_enabled":false,"monthly_limit":5000,"used_credits":100,"disabled_reason":"org policy")"),
         "未启用", "已花费 $1.00 · 每月上限 $50.00", std::nullopt},
        {"switched off without a cap says nothing of one",
         extra(R"("is_enabled":false,"monthly_limit":null,"used_credits":0,"currency":"EUR","decimal_places":2)"),
         "未启用", "已花费 €0.00", std::nullopt},
        {"the earlier flat spend object",
         R"({"five_hour":{"utilization":1},"extra_usage":{"is_enabled":false,"monthly_limit":null,)"
         R"("used_credits":null},"spend":{"amount_minor":1234,"currency":"USD","limit_minor":null}})",
         "未启用", "已花费 $12.34", std::nullopt},
        {"yen have no minor digits", spend(R"("used":{"amount_minor":350,"currency":"JPY","exponent":0},"limit":null)"),
         "已启用", "已花费 ¥350.00 · 无每月上限", std::nullopt},
        {"dinars have three",
         extra(R"("is_enabled":true,"used_credits":1234,"currency":"KWD","decimal_places":3,"monthly_limit":null)"),
         "已启用", "已花费 KWD\u00a01.234 · 无每月上限", std::nullopt},
        {"an exponent beyond four is rounded",
         spend(R"("used":{"amount_minor":35000000,"currency":"eur","exponent":6},"limit":null)"), "已启用",
         "已花费 €35.00 · 无每月上限", std::nullopt},
        {"a fraction of a minor unit",
         extra(R"("is_enabled":true,"used_credits":35.5,"currency":"EUR","decimal_places":2,"monthly_limit":null)"),
         "已启用", "已花费 €0.355 · 无每月上限", std::nullopt},
        {"an amount that cannot be read costs only the amount",
         extra(R"("is_enabled":true,"used_credits":"35","currency":"EUR","monthly_limit":null)"), "已启用",
         "无每月上限", std::nullopt},
        {"a currency that is none",
         spend(R"("used":{"amount_minor":35,"currency":"€uro","exponent":2},"limit":null,"enabled":true)"), "已启用",
         "无每月上限", std::nullopt},
        {"an exponent that is none",
         spend(R"("used":{"amount_minor":35,"currency":"EUR","exponent":-2},"limit":null,"enabled":true)"), "已启用",
         "无每月上限", std::nullopt},
        {"a cap that cannot be read is no statement of none",
         extra(R"("is_enabled":true,"used_credits":35,"currency":"EUR","monthly_limit":"none")"), "已启用",
         "已花费 €0.35", std::nullopt},
        {"nothing said", extra(R"("is_enabled":true)"), "已启用", "<missing>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = fetch(c.body);
        EXPECT_EQ(detail(s, "Extra usage", "状态"), c.status);
        EXPECT_EQ(detail(s, "Extra usage", "用量额度"), c.credits);
        std::optional<std::int64_t> monthly;
        for (const auto& w : s.windows) {
            if (w.kind != QuotaWindowKind::monthly) continue;
            EXPECT_EQ(s.windowId(w), "claude-code:monthly");
            EXPECT_EQ(w.unit, MetricUnit::percent);
            monthly = w.used;
        }
        EXPECT_EQ(monthly, c.monthly);
        // Money is never a count of credits, and a missing amount never "unknown credits".
        for (const auto& group : s.detailGroups) {
            for (const auto& item : group.items) {
                const std::string value = textOf(item.value);
                EXPECT_EQ(value.find("点额度"), std::string::npos) << value;
                EXPECT_EQ(value.find("未知"), std::string::npos) << value;
            }
        }
    }

    ChineseAfterwards restore;
    MessageCatalog::use(Language::english);
    const auto s = fetch(fixture("oauth-usage-late-2026.json"));
    EXPECT_EQ(detail(s, "Extra usage", "Usage credits"), "€0.35 spent · no monthly cap");
    EXPECT_EQ(detail(s, "Extra usage", "Status"), "On");
}

// --- members of unexpected types ----------------------------------------------------------

TEST_F(ClaudeLateAnswers, AMemberOfAnUnexpectedTypeCostsThatMemberOnly) {
    const std::string week = R"("seven_day":{"utilization":40,"resets_at":"2026-12-18T00:00:00+00:00"})";
    struct Case {
        std::string name, body;
        std::vector<std::string> windows;
    } cases[] = {
        {"a window that is text", R"({"five_hour":"12%",)" + week + "}", {"claude-code:weekly 40"}},
        {"a share that is text", R"({"five_hour":{"utilization":"42"},)" + week + "}", {"claude-code:weekly 40"}},
        {"a reset that is a number",
         R"({"five_hour":{"utilization":42,"resets_at":1797184800},)" + week + "}",
         {"claude-code:rolling5Hours 42", "claude-code:weekly 40"}},
        {"a list that is text", R"({"limits":"session",)" + week + "}", {"claude-code:weekly 40"}},
        {"entries that are no objects",
         R"({"limits":[1,"x",null,[],{"kind":"session","percent":12}],)" + week + "}",
         {"claude-code:rolling5Hours 12", "claude-code:weekly 40"}},
        {"a scope that is text",
         R"({"limits":[{"kind":"weekly_scoped","percent":95,"scope":"Fable"}],)" + week + "}",
         {"claude-code:weekly 40", "claude-code:weekly:single-model 95"}},
        {"a kind that is a number",
         R"({"limits":[{"kind":7,"percent":5}],)" + week + "}",
         {"claude-code:weekly 40", "claude-code:custom:other 5"}},
        {"usage credits that are a list",
         R"({"extra_usage":[],"spend":"lots",)" + week + "}",
         {"claude-code:weekly 40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowsOf(fetch(c.body)), c.windows);
    }
}

// Every member of each answer in turn deleted, null, text (where it is no text), an object, a
// list and a huge number: each answer still gives a reading or this product's clear parse
// error, no window appears twice, and no window takes another's kind (a session never reads as
// a week). The generic windows a limit falls back to when its kind or model is lost are the
// only newcomers.
std::vector<std::pair<std::string, std::string>> mutations(const std::string& answer) {
    const json document = json::parse(answer);
    const json replacements[] = {nullptr, "x", json::object(), json::array(), 1e300};
    std::vector<std::pair<std::string, std::string>> result;
    std::function<void(const json::json_pointer&)> visit = [&](const json::json_pointer& at) {
        const json& value = document.at(at);
        if (!at.empty()) {
            json removed = document;
            json& parent = removed.at(at.parent_pointer());
            if (parent.is_object()) {
                parent.erase(at.back());
            } else {
                parent.erase(static_cast<std::size_t>(std::stoul(at.back())));
            }
            result.emplace_back(at.to_string() + " deleted", removed.dump());
            for (const auto& replacement : replacements) {
                if (replacement.is_string() && value.is_string()) continue;  // another name is no other type
                json changed = document;
                changed.at(at) = replacement;
                result.emplace_back(at.to_string() + " = " + replacement.dump(), changed.dump());
            }
        }
        if (value.is_object()) {
            for (const auto& item : value.items()) visit(at / item.key());
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) visit(at / i);
        }
    };
    visit(json::json_pointer());
    return result;
}

std::set<std::string> idsOf(const UsageSnapshot& s) {
    std::set<std::string> ids;
    for (const auto& w : s.windows) EXPECT_TRUE(ids.insert(s.windowId(w)).second) << s.windowId(w);
    return ids;
}

void expectEveryMutationHandled(const std::vector<std::string>& answers,
                                const std::function<UsageSnapshot(const std::string&)>& read,
                                const std::set<std::string>& fallbacks) {
    for (const auto& answer : answers) {
        std::set<std::string> allowed = idsOf(read(answer));
        allowed.insert(fallbacks.begin(), fallbacks.end());
        const auto cases = mutations(answer);
        EXPECT_GT(cases.size(), 50u);
        for (const auto& [name, text] : cases) {
            SCOPED_TRACE(name);
            try {
                const auto s = read(text);
                for (const auto& id : idsOf(s)) {
                    EXPECT_TRUE(allowed.count(id) || id.rfind("claude-code:custom:", 0) == 0) << id;
                }
                for (const auto& group : s.detailGroups) {
                    for (const auto& item : group.items)
                        EXPECT_EQ(textOf(item.value).find("点额度"), std::string::npos);
                }
            } catch (const ProviderError& error) {
                EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed);
                EXPECT_EQ(error.product(), ProductID::claudeCode);
            }
        }
    }
}

TEST(ClaudeMutatedAnswers, TheOAuthAnswerLosesOnlyTheMemberThatChanged) {
    ScopedFormatContext context{{"en_US", "UTC"}};
    ClaudeCodeOAuthUsageProvider provider(nullptr, nullptr, std::make_shared<FixedClock>(now));
    expectEveryMutationHandled(
        {fixture("oauth-usage.json"), fixture("oauth-usage-limits.json"), fixture("oauth-usage-late-2026.json")},
        [&](const std::string& text) { return provider.snapshot(ClaudeCodeOAuthUsageResponse::decode(text), now); },
        {"claude-code:weekly:single-model"});
}

TEST(ClaudeMutatedAnswers, TheStatusLineLosesOnlyTheMemberThatChanged) {
    ScopedFormatContext context{{"en_US", "UTC"}};
    ClaudeCodeStatusLineProvider provider(nullptr, nullptr, nullptr);
    expectEveryMutationHandled({fixture("statusline.json"), fixture("statusline-2.1.2xx.json")},
                               [&](const std::string& text) {
                                   return provider.snapshot({text, now});
                               },
                               {"claude-code:custom:context"});
}

// --- the statusLine of Claude Code 2.1.2xx ------------------------------------------------

TEST(ClaudeStatusLine2_1_2xx, ManyNewMembersChangeNothingOfTheLimits) {
    ScopedFormatContext context{{"en_US", "UTC"}};
    ClaudeCodeStatusLineProvider provider(nullptr, nullptr, nullptr);
    const auto s = provider.snapshot({fixture("statusline-2.1.2xx.json"), now});
    ASSERT_EQ(s.windows.size(), 2u);
    EXPECT_EQ(drawn(s.windows[0]),
              (test::DrawnWindow{QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 23, 77, MetricUnit::percent,
                                 parseInternetDateTime("2100-01-01T05:00:00Z"), ""}));
    EXPECT_EQ(drawn(s.windows[1]),
              (test::DrawnWindow{QuotaWindowKind::weekly, "周额度", 100, 61, 39, MetricUnit::percent,
                                 parseInternetDateTime("2100-01-08T00:00:00Z"), ""}));
    EXPECT_EQ(detail(s, "当前会话", "Model"), "Opus 4.7");
    EXPECT_EQ(detail(s, "当前会话", "Claude Code"), "2.1.231");
    EXPECT_EQ(detail(s, "上下文窗口", "Context size"), "1M tokens");
    EXPECT_EQ(detail(s, "上下文窗口", "Input tokens"), "412K tokens");
}

}  // namespace
}  // namespace tallywick
