/*
 * Tests the two steps between a rollout's text and the usage shown.
 * CodexRolloutParser::latestReading finds the reading that decides in a whole text.
 * CodexUsageProvider::makeSnapshot turns a CodexRateLimitReading into windows, notes and detail
 * items. The reading helper builds readings directly, so the mapping is tested apart from parsing,
 * with percentages rounded and clamped, window kinds chosen from lengths, zero-length windows
 * dropped and other buckets' windows keyed and listed after the plan's. test::shown renders a
 * snapshot into comparable text. FailingSource checks that an error from the source reaches
 * fetchUsage's caller unchanged.
 */
#include <gtest/gtest.h>

#include "model/ProviderError.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/codex/CodexRolloutParser.h"
#include "providers/codex/CodexUsageProvider.h"
#include "providers/codex/ShownSnapshot.h"

namespace tallywick {
namespace {

using test::shown;

// Returns the message of a ProviderError thrown by action, after checking that the error is for
// Codex. It returns "(no error)" when nothing is thrown; any other exception propagates to the
// test.
std::string errorMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.product(), ProductID::codex);
        return error.message();
    }
    return "(no error)";
}

TEST(CodexRolloutParser, TheLastRateLimitLineDecides) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // used_percent of the primary window, or the error message
    };
    // good + used percent + tail makes a complete line, so each case varies only the number.
    const std::string good =
        R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":)";
    const std::string tail = R"(,"window_minutes":300}}}})";
    // Only the last line holding the marker is read: a null rate_limits there is an error, even
    // with valid data earlier. Timestamps must be full date-times written as text, and may have
    // fractions and offsets. rate_limits counts only inside payload and only as an object. A
    // missing window_minutes is allowed, but used_percent is required and must be a number.
    const std::vector<Case> cases = {
        {"last of several", good + "1" + tail + "\n\n" + good + "2" + tail + "\n{\"other\":1}\n", "2"},
        {"without a final line feed", "{}\n" + good + "3" + tail, "3"},
        {"milliseconds and Z",
         R"({"timestamp":"2026-01-01T00:00:00.123Z","payload":{"rate_limits":{"primary":{"used_percent":4,"window_minutes":300}}}})",
         "4"},
        {"an offset",
         R"({"timestamp":"2026-01-01T08:00:00+08:00","payload":{"rate_limits":{"secondary":{"used_percent":5,"window_minutes":10080}}}})",
         "-"},
        {"null after real data",
         good + "1" + tail + "\n" + R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":null}})",
         "rollout 记录缺少可解析的 rate_limits"},
        {"rate limits outside the payload", R"({"timestamp":"2026-01-01T00:00:00Z","rate_limits":{}})",
         "rollout 记录缺少可解析的 rate_limits"},
        {"no timestamp", R"({"payload":{"rate_limits":{}}})", "rollout 记录缺少可解析的 timestamp"},
        {"a date without time", R"({"timestamp":"2026-01-01","payload":{"rate_limits":{}}})",
         "rollout 记录缺少可解析的 timestamp"},
        {"not JSON", "{\"rate_limits\": ", "rollout 记录解析失败：内容不是有效的 JSON"},
        {"not an object", R"(["rate_limits"])", "rollout 记录解析失败：rollout 记录应为 JSON 对象"},
        // Older lines give no length: the key says which window it is.
        {"window without window_minutes",
         R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":1}}}})", "1"},
        {"window without used_percent",
         R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":{"primary":{"window_minutes":300}}}})",
         "rollout 记录解析失败：缺少字段 “used_percent”"},
        {"used_percent as text",
         R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":"1","window_minutes":300}}}})",
         "rollout 记录解析失败：字段 “used_percent” 应为数字"},
        {"timestamp as a number", R"({"timestamp":1767225600,"payload":{"rate_limits":{}}})",
         "rollout 记录缺少可解析的 timestamp"},
        // Another type where an object belongs: no rate limits.
        {"rate limits as text", R"({"timestamp":"2026-01-01T00:00:00Z","payload":{"rate_limits":"5%"}})",
         "rollout 记录缺少可解析的 rate_limits"},
    };
    for (const auto& c : cases) {
        std::string actual;
        try {
            auto reading = CodexRolloutParser::latestReading(c.text);
            ASSERT_TRUE(reading) << c.name;
            // A window that cannot be read is no window; the snapshot says why there is none.
            CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex), *reading);
            // "-" when the line has no primary window, as in the case with only a secondary.
            actual = reading->snapshot.primary
                         ? std::to_string(static_cast<int>(reading->snapshot.primary->usedPercent))
                         : "-";
        } catch (const ProviderError& error) {
            // Every error expected here must be of the parsingFailed kind, whichever of the two
            // calls raised it.
            EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed) << c.name;
            actual = error.message();
        }
        EXPECT_EQ(actual, c.expected) << c.name;
    }
    // Neither key matches the marker exactly, so there is no reading: nullopt, not an error.
    EXPECT_FALSE(CodexRolloutParser::latestReading("{\"rate_limit\":1}\n{\"rateLimits\":{}}\n"));
    EXPECT_EQ(
        CodexRolloutParser::latestReading(R"({"timestamp":"2026-01-01T00:00:00.123Z","payload":{"rate_limits":{}}})")
            ->capturedAt,
        *timePointFromUnixSeconds(1767225600.123));
}

TEST(CodexRolloutParser, OnlyThePlansOwnLinesDecide) {
    auto line = [](const std::string& time, const std::string& limits) {
        return R"({"timestamp":"2026-11-02T08:)" + time +
               R"(Z","type":"event_msg","payload":{"type":"token_count","rate_limits":)" + limits + "}}\n";
    };
    auto bucket = [](const std::string& id, const std::string& name, int used) {
        return R"({"limit_id":")" + id + R"(","limit_name":)" + name + R"(,"primary":{"used_percent":)" +
               std::to_string(used) + R"(,"window_minutes":300}})";
    };
    auto plan = [](const std::string& id, int used) {
        return R"({"limit_id":)" + id + R"(,"primary":{"used_percent":)" + std::to_string(used) +
               R"(,"window_minutes":10080},"plan_type":"plus"})";
    };
    // The plan's lines are those whose limit_id is "codex" or null. The line at 03:00 is the last
    // of them, so it decides. Bucket lines count only after the plan's previous line at 01:00,
    // which excludes spark at 00:00. For mini, the newer 04:00 line replaces the 02:00 one.
    const std::string text = line("00:00", bucket("spark", "\"Spark\"", 1)) +  // before the plan's previous line
                             line("01:00", plan("\"codex\"", 10)) +            // the plan's previous line
                             line("02:00", bucket("mini", "\"GPT-5 Mini\"", 20)) +
                             line("02:30", bucket("other", "null", 25)) + line("03:00", plan("null", 30)) +  // decides
                             line("04:00", bucket("mini", "\"GPT-5 Mini\"", 40)) +
                             // Another bucket's line that cannot be used is not shown, and decides nothing.
                             line("05:00", R"({"limit_id":"broken","primary":{"used_percent":"1"}})") +
                             "{\"type\":\"response_item\"}\n";
    // The bucket line after the plan's line (the last rate-limit line of the file) decides nothing.
    auto reading = CodexRolloutParser::latestReading(text);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->snapshot.primary->usedPercent, 30);
    EXPECT_EQ(reading->capturedAt, *parseInternetDateTime("2026-11-02T08:03:00Z"));
    std::vector<std::pair<std::string, double>> others;
    for (const auto& other : reading->otherBuckets) {
        others.emplace_back(*other.limitID, other.primary->usedPercent);
    }
    // broken's line has a used_percent that is text, so it is missing here. The expected order
    // puts mini (04:00) before other (02:30).
    EXPECT_EQ(others, (std::vector<std::pair<std::string, double>>{{"mini", 40}, {"other", 25}}));

    // A file with only other buckets' lines has no reading; "codex" itself is the plan's id.
    EXPECT_FALSE(CodexRolloutParser::latestReading(line("00:00", bucket("mini", "null", 5))));
    EXPECT_EQ(CodexRolloutParser::latestReading(line("00:00", plan("\"codex\"", 7)) +
                                                line("01:00", bucket("mini", "null", 5)))
                  ->snapshot.primary->usedPercent,
              7);
}

// Numbers are seconds since the epoch, and strings are date-times with or without an offset.
// resets_in_seconds is counted from the line's own time: 09:00 plus 3600 seconds gives the same
// instant as the 10:00Z string. resets_at wins when both are present. A resets_at that cannot be
// read yields no reset, or falls back to resets_in_seconds.
TEST(CodexRolloutParser, ReadsEveryFormOfTheResetTime) {
    struct Case {
        const char* window;
        std::optional<double> resetsAt;
    };
    const std::vector<Case> cases = {
        {R"("resets_at":1793000000)", 1793000000},
        {R"("resets_at":"2026-11-02T10:00:00Z")", 1793613600},
        {R"("resets_at":"2026-11-02T18:00:00+08:00")", 1793613600},
        {R"("resets_in_seconds":3600)", 1793613600},  // after the line's own time, 09:00
        {R"("resets_at":1793000000,"resets_in_seconds":3600)", 1793000000},
        {R"("resets_at":"next tuesday")", std::nullopt},
        {R"("window_minutes":300)", std::nullopt},
        // A reset of another type costs the reset alone.
        {R"("resets_at":true)", std::nullopt},
        {R"("resets_at":true,"resets_in_seconds":3600)", 1793613600},
        {R"("resets_at":{"at":1793000000})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto reading = CodexRolloutParser::latestReading(
            R"({"timestamp":"2026-11-02T09:00:00Z","payload":{"rate_limits":{"primary":{"used_percent":1,)" +
            std::string(c.window) + "}}}}");
        ASSERT_TRUE(reading) << c.window;
        EXPECT_EQ(reading->snapshot.primary->resetsAt, c.resetsAt) << c.window;
    }
}

// A reading of the plan's line only, captured at a fixed instant; tests add otherBuckets
// themselves where they need them.
CodexRateLimitReading reading(std::optional<CodexRateLimitWindow> primary,
                              std::optional<CodexRateLimitWindow> secondary, std::optional<std::string> plan) {
    return {{primary, secondary, plan}, *timePointFromUnixSeconds(1767000000)};
}

TEST(CodexUsageProvider, MapsTheReadingToTwoPercentWindows) {
    ScopedFormatContext context({"zh_CN", "UTC"});
    const auto& product = ProviderCatalog::product(ProductID::codex);
    // 12.5 percent rounds up to 13 used and 87 remaining. 104 clamps to 100 used and 0 remaining.
    // The reset 1767225600 is the same instant as the date-time string the expected window gives.
    auto snapshot = CodexUsageProvider::makeSnapshot(
        product,
        reading(CodexRateLimitWindow{12.5, 300, 1767225600}, CodexRateLimitWindow{104, 10080, 1767600000}, "plus"));

    const auto captured = *timePointFromUnixSeconds(1767000000);
    UsageSnapshot expected;
    expected.product = product;
    expected.planName = "ChatGPT Codex · plus";
    expected.subscriptionStatus = SubscriptionStatus::active;
    expected.authState = AuthState::authenticated(AuthMethod::localCLI);
    expected.windows = {
        {QuotaWindowKind::rolling5Hours, "5 小时额度", 100, 13, 87, MetricUnit::percent,
         *parseInternetDateTime("2026-01-01T00:00:00Z"), 300},
        {QuotaWindowKind::weekly, "周额度", 100, 100, 0, MetricUnit::percent, timePointFromUnixSeconds(1767600000),
         10080},
    };
    expected.lastUpdated = captured;
    expected.source = SnapshotSource::localCLI;
    expected.notes = {"数据来自本机 Codex rollout 快照，捕获于 2025年12月29日 09:20。",
                      "仅在你本机运行 Codex CLI 时更新；长时间未使用会偏旧，请以「捕获时间」为准。"};
    expected.detailGroups = {{"本地额度快照",
                              {{"套餐", "plus"},
                               {"捕获时间", "2025年12月29日 09:20"},
                               {"5 小时刷新", "2026年1月1日 00:00"},
                               {"周额度刷新", "2026年1月5日 08:00"}}}};
    EXPECT_EQ(shown(snapshot), expected);
}

// Rounding is to the nearest whole number, with a half going up, and the result is clamped to 0
// through 100, even for magnitudes like 1e300. remaining is always 100 minus used.
TEST(CodexUsageProvider, RoundsAndClampsPercentages) {
    const auto& product = ProviderCatalog::product(ProductID::codex);
    for (auto [percent, used] : std::vector<std::pair<double, std::int64_t>>{
             {12.5, 13}, {12.49, 12}, {-3, 0}, {104, 100}, {1e300, 100}, {-1e300, 0}}) {
        auto snapshot =
            CodexUsageProvider::makeSnapshot(product, reading(CodexRateLimitWindow{percent, 300, {}}, {}, {}));
        EXPECT_EQ(snapshot.windows.at(0).used, used) << percent;
        EXPECT_EQ(snapshot.windows.at(0).remaining, 100 - used) << percent;
        EXPECT_FALSE(snapshot.windows.at(0).resetDate);
    }
}

TEST(CodexUsageProvider, PlanAndWindowsFollowWhatTheLineCarries) {
    const auto& product = ProviderCatalog::product(ProductID::codex);
    // Only a secondary window, without a length or plan: the key makes it weekly, the plan name
    // has no suffix, and the plan item reads "未知".
    auto secondaryOnly = CodexUsageProvider::makeSnapshot(product, reading({}, CodexRateLimitWindow{40, {}, {}}, {}));
    ASSERT_EQ(secondaryOnly.windows.size(), 1u);
    EXPECT_EQ(secondaryOnly.windows[0].kind, QuotaWindowKind::weekly);  // without a length, the key decides
    EXPECT_FALSE(secondaryOnly.windows[0].lengthMinutes);
    EXPECT_EQ(textOf(secondaryOnly.planName), "ChatGPT Codex");
    const auto items = shown(secondaryOnly).detailGroups.at(0).items;
    // The plan and the capture time; without resets_at no reset item is added.
    ASSERT_EQ(items.size(), 2u);  // no reset items without resets_at
    EXPECT_EQ(items[0], (UsageDetailItem{"套餐", "未知"}));

    // An empty plan string gives the same plan name as no plan at all.
    EXPECT_EQ(
        textOf(CodexUsageProvider::makeSnapshot(product, reading(CodexRateLimitWindow{1, 300, {}}, {}, "")).planName),
        "ChatGPT Codex");
    // A reset beyond the clock's range (it ends in 2262) is shown as unknown, not overflowed.
    auto farReset = CodexUsageProvider::makeSnapshot(product, reading(CodexRateLimitWindow{1, 300, 1e12}, {}, {}));
    EXPECT_FALSE(farReset.windows.at(0).resetDate);
    EXPECT_EQ(shown(farReset).detailGroups.at(0).items.back(), (UsageDetailItem{"5 小时刷新", "未知"}));
    // A reading without any window cannot be shown and throws.
    EXPECT_EQ(errorMessage([&] { CodexUsageProvider::makeSnapshot(product, reading({}, {}, "pro")); }),
              "rate_limits 没有可展示的额度窗口");
}

// 300 and 10080 minutes give the 5-hour and weekly kinds in either place. Any other length is
// custom, titled from the length: 60 in minutes, 1440 and 43200 in days. A missing length falls
// back to the place. A null length never does and gives an unknown-length window keyed by its
// place.
TEST(CodexUsageProvider, AWindowsLengthDecidesItsKind) {
    struct Case {
        bool primary;
        std::optional<std::int64_t> minutes;
        QuotaWindowKind kind;
        std::string title;
        std::string resetItem;
        // Set when window_minutes was present but null, as opposed to absent.
        bool lengthUnknown = false;  // "window_minutes": null
        std::string key = "";
    };
    const std::vector<Case> cases = {
        {true, 300, QuotaWindowKind::rolling5Hours, "5 小时额度", "5 小时刷新"},
        {true, 10080, QuotaWindowKind::weekly, "周额度", "周额度刷新"},  // a weekly-only account
        {false, 300, QuotaWindowKind::rolling5Hours, "5 小时额度", "5 小时刷新"},
        {false, 10080, QuotaWindowKind::weekly, "周额度", "周额度刷新"},
        {true, 60, QuotaWindowKind::custom, "60 分钟额度", "60 分钟额度刷新"},
        {false, 1440, QuotaWindowKind::custom, "1 天额度", "1 天额度刷新"},
        {false, 43200, QuotaWindowKind::custom, "30 天额度", "30 天额度刷新"},
        // An older record without the member: the place says which window it is.
        {true, std::nullopt, QuotaWindowKind::rolling5Hours, "5 小时额度", "5 小时刷新"},
        // A length sent as null is unknown: no kind is guessed from the place, which keys it.
        {true, std::nullopt, QuotaWindowKind::custom, "时长未知的额度", "时长未知的额度刷新", true, "primary"},
        {false, std::nullopt, QuotaWindowKind::custom, "时长未知的额度", "时长未知的额度刷新", true, "secondary"},
    };
    ScopedFormatContext context({"zh_CN", "UTC"});
    for (const auto& c : cases) {
        // 25 percent used, the case's length, a reset at 1767225600, and the null-length flag.
        const CodexRateLimitWindow window{25, c.minutes, 1767225600, c.lengthUnknown};
        auto snapshot =
            CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex),
                                             c.primary ? reading(window, {}, "plus") : reading({}, window, "plus"));
        ASSERT_EQ(snapshot.windows.size(), 1u);
        const auto& made = snapshot.windows[0];
        EXPECT_EQ(made.kind, c.kind) << c.title;
        EXPECT_EQ(textOf(made.title), c.title);
        EXPECT_EQ(made.key, c.key) << c.title;  // the plan's windows of a known kind carry no key
        // lengthMinutes is kept only when it is positive; otherwise the window has none.
        EXPECT_EQ(made.lengthMinutes, c.minutes && *c.minutes > 0 ? c.minutes : std::nullopt) << c.title;
        EXPECT_EQ(shown(snapshot).detailGroups.at(0).items.back(),
                  (UsageDetailItem{c.resetItem, "2026年1月1日 00:00"}));
    }
}

TEST(CodexUsageProvider, AWindowOfZeroMinutesIsNoWindow) {
    const CodexRateLimitWindow disabled{0, 0, std::nullopt};
    const CodexRateLimitWindow weekly{61.5, 10080, 1767225600};
    struct Case {
        const char* name;
        std::optional<CodexRateLimitWindow> primary, secondary;
        std::vector<std::pair<QuotaWindowKind, std::int64_t>> windows;  // kind, used
    };
    const std::vector<Case> cases = {
        {"disabled 5-hour window, weekly beside it", disabled, weekly, {{QuotaWindowKind::weekly, 62}}},
        {"weekly as primary, disabled secondary", weekly, disabled, {{QuotaWindowKind::weekly, 62}}},
        {"a negative length", CodexRateLimitWindow{5, -300, {}}, weekly, {{QuotaWindowKind::weekly, 62}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto snapshot = CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex),
                                                         reading(c.primary, c.secondary, "team"));
        std::vector<std::pair<QuotaWindowKind, std::int64_t>> shown;
        for (const auto& window : snapshot.windows) shown.emplace_back(window.kind, *window.used);
        EXPECT_EQ(shown, c.windows);
        for (const auto& item : snapshot.detailGroups.at(0).items) EXPECT_NE(textOf(item.title), "5 小时刷新");
    }
    EXPECT_EQ(errorMessage([&] {
                  CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex),
                                                   reading(disabled, disabled, "team"));
              }),
              "rate_limits 没有可展示的额度窗口");
}

// The plan's windows come first, then each bucket's in the order given. A bucket's titles are
// prefixed with its name, or with its limit id when the name is empty. Its ids end in the limit
// id, or, for the id "--" made only of symbols, in extra-1.
TEST(CodexUsageProvider, ShowsOtherBucketsAfterThePlansWindows) {
    auto limits = reading(CodexRateLimitWindow{10, 10080, {}}, {}, "pro");
    CodexRateLimitSnapshot mini{
        CodexRateLimitWindow{50, 300, 1767225600}, CodexRateLimitWindow{5, 10080, {}}, {}, "gpt-5-mini", "GPT-5 Mini"};
    CodexRateLimitSnapshot unnamed{{}, CodexRateLimitWindow{70, {}, {}}, {}, "spark", ""};
    CodexRateLimitSnapshot symbols{{}, CodexRateLimitWindow{80, 10080, {}}, {}, "--", "??"};
    limits.otherBuckets = {mini, unnamed, symbols};
    auto snapshot = CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex), limits);
    // Each bucket's windows carry the bucket's key, so that every window has an identifier of its
    // own; the plan's windows have none.
    struct Shown {
        QuotaWindowKind kind;
        std::string title;
        std::string id;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> windows;
    for (const auto& window : snapshot.windows)
        windows.push_back({window.kind, textOf(window.title), snapshot.windowId(window)});
    EXPECT_EQ(windows, (std::vector<Shown>{{QuotaWindowKind::weekly, "周额度", "codex:weekly"},
                                           {QuotaWindowKind::rolling5Hours, "GPT-5 Mini · 5 小时额度",
                                            "codex:rolling5Hours:gpt-5-mini"},
                                           {QuotaWindowKind::weekly, "GPT-5 Mini · 周额度", "codex:weekly:gpt-5-mini"},
                                           {QuotaWindowKind::weekly, "spark · 周额度", "codex:weekly:spark"},
                                           {QuotaWindowKind::weekly, "?? · 周额度", "codex:weekly:extra-1"}}));
    // Index 1 is mini's primary window, at 50 percent.
    EXPECT_EQ(snapshot.windows[1].used, 50);
    EXPECT_EQ(textOf(snapshot.planName), "ChatGPT Codex · pro");  // the plan's line alone names the plan
    // A plan without windows of its own (a preview model's bucket is all some plans have): the
    // other buckets' windows under their names, none of them taken for the plan's.
    auto planWithout = reading({}, {}, "business");
    planWithout.otherBuckets = {mini};
    const auto withoutPlanWindows =
        CodexUsageProvider::makeSnapshot(ProviderCatalog::product(ProductID::codex), planWithout);
    std::vector<std::string> ids;
    for (const auto& window : withoutPlanWindows.windows) ids.push_back(withoutPlanWindows.windowId(window));
    EXPECT_EQ(ids, (std::vector<std::string>{"codex:rolling5Hours:gpt-5-mini", "codex:weekly:gpt-5-mini"}));
    EXPECT_EQ(textOf(withoutPlanWindows.planName), "ChatGPT Codex · business");
}

// A source that always fails with a transport error, so the provider's handling can be tested
// without any files.
class FailingSource final : public CodexRateLimitSource {
public:
    CodexRateLimitReading loadLatestReading() override {
        throw ProviderError::transportFailed(ProductID::codex, "读取 rollout 文件失败：x");
    }
};

TEST(CodexUsageProvider, PassesSourceErrorsThrough) {
    CodexUsageProvider provider(ProviderCatalog::product(ProductID::codex), std::make_shared<FailingSource>());
    // The source's message arrives unchanged, not wrapped or replaced.
    EXPECT_EQ(errorMessage([&] { provider.fetchUsage(); }), "读取 rollout 文件失败：x");
}

}  // namespace
}  // namespace tallywick
