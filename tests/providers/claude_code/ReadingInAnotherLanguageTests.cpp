// A reading the adapters make is kept in the shared store and may be shown by another process
// in another language: what they put into a snapshot must read in English although it was
// made while the program spoke Chinese.
#include <gtest/gtest.h>

#include <functional>

#include "model/AppClock.h"
#include "model/Translation.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/claude_code/ClaudeCodeFallbackUsageProvider.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/claude_code/ClaudeCodeStatusLineProvider.h"
#include "providers/claude_code/ClaudeCodeUsageParser.h"
#include "providers/claude_code/ClaudeCodeUsageProvider.h"
#include "store/ReadingStore.h"
#include "support/StoreTestDoubles.h"

namespace tallywick {
namespace {

const TimePoint now = *parseInternetDateTime("2026-03-01T08:00:00Z");

UsageSnapshot oauthReading() {
    ClaudeCodeOAuthUsageProvider provider(nullptr, nullptr, std::make_shared<FixedClock>(now));
    const auto answer = ClaudeCodeOAuthUsageResponse::decode(
        R"({"five_hour": {"utilization": 42, "resets_at": "2026-03-01T12:30:00Z"},
            "limits": [{"kind": "weekly_scoped", "percent": 7, "scope": {"model": {"display_name": "Fable"}},
                        "is_active": true}],
            "spend": {"used": {"amount_minor": 35, "currency": "EUR", "exponent": 2}, "limit": null}})");
    ClaudeCodeOAuthCredential login{"sk-ant-oat01-x", ClaudeCodeOAuthCredential::Source::localLogin, "max", {}};
    return provider.snapshot(answer, now, login);
}

UsageSnapshot statusLineReading() {
    ClaudeCodeStatusLineProvider provider(nullptr, nullptr, nullptr);
    return provider.snapshot({R"({"context_window": {"context_window_size": 1000, "total_input_tokens": 250},
                                  "cost": {"total_cost_usd": 0.5}})",
                              now});
}

UsageSnapshot notSetUpReading() {
    auto unused = std::make_shared<test::ScriptedProvider>(ProductID::claudeCode,
                                                           []() -> UsageSnapshot { throw std::logic_error("unused"); });
    ClaudeCodeFallbackUsageProvider::Options options;
    options.clock = std::make_shared<FixedClock>(now);
    return ClaudeCodeFallbackUsageProvider(unused, unused, options).notSetUpSnapshot();
}

UsageSnapshot usagePanelReading() {
    const auto report = ClaudeCodeUsageParser().parse(
        "Current session\n12%\nCurrent week (all models)\n50%\nCurrent week (Sonnet only)\n3%\n", now);
    return ClaudeCodeUsageProvider(nullptr, std::make_shared<FixedClock>(now)).snapshot(report, now);
}

// The suite speaks Chinese; so does every case here once it is over.
struct ChineseAfterwards {
    ~ChineseAfterwards() { MessageCatalog::use(Language::chinese); }
};

TEST(ClaudeCodeReadingInAnotherLanguage, AReadingMadeInChineseReadsInEnglishAfterTheStore) {
    ScopedFormatContext context{{"en_US", "UTC"}};
    ChineseAfterwards restore;
    struct Case {
        std::string name;
        std::function<UsageSnapshot()> make;
        std::string plan;
        std::vector<std::string> windowTitles;
        std::size_t note;
        std::string noteText;
        std::string detailGroup, detailTitle, detailValue;
    };
    const Case cases[] = {
        {"OAuth",
         oauthReading,
         "Claude Max",
         {"5-hour limit", "Weekly Fable"},
         0,
         "From the Claude Code OAuth usage API, with this machine's Claude Code login (only read, never refreshed or "
         "rewritten).",
         "OAuth usage",
         "5-hour reset",
         "Mar 1, 2026, 12:30\u202fPM"},
        {"OAuth usage credits",
         oauthReading,
         "Claude Max",
         {"5-hour limit", "Weekly Fable"},
         0,
         "From the Claude Code OAuth usage API, with this machine's Claude Code login (only read, never refreshed or "
         "rewritten).",
         "Extra usage",
         "Usage credits",
         "€0.35 spent · no monthly cap"},
        {"statusLine",
         statusLineReading,
         "Claude Pro/Max",
         {"Context window"},
         1,
         "This statusLine has no rate_limits; what is shown is the context window left, not the plan's limit.",
         "Current session",
         "Model",
         "Unknown"},
        {"not set up",
         notSetUpReading,
         "Claude Code",
         {},
         1,
         "Next step: install Claude Code, then run claude once to sign in; the next refresh picks it up, with nothing "
         "else to set.",
         "How to connect",
         "Next step",
         "run claude once to sign in"},
        {"usage panel",
         usagePanelReading,
         "Claude Code CLI",
         {"Current session", "All models this week", "Weekly Sonnet"},
         0,
         "Read from the text of Claude Code CLI's usage panel; should Anthropic offer a JSON API later, only the "
         "provider's inside needs replacing.",
         "Session",
         "Total cost",
         "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCatalog::use(Language::chinese);
        const UsageSnapshot made = c.make();
        const auto kept = ReadingStore::decodeSnapshot(ReadingStore::encodeSnapshot(made));
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, made);

        MessageCatalog::use(Language::english);
        EXPECT_EQ(textOf(kept->planName), c.plan);
        std::vector<std::string> titles;
        for (const auto& w : kept->windows) titles.push_back(textOf(w.title));
        EXPECT_EQ(titles, c.windowTitles);
        ASSERT_GT(kept->notes.size(), c.note);
        EXPECT_EQ(textOf(kept->notes[c.note]), c.noteText);
        std::string value = "<missing>";
        for (const auto& group : kept->detailGroups) {
            for (const auto& item : group.items) {
                if (textOf(group.title) == c.detailGroup && textOf(item.title) == c.detailTitle)
                    value = textOf(item.value);
            }
        }
        EXPECT_EQ(value, c.detailValue);
    }
}

}  // namespace
}  // namespace tallywick
