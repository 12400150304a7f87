#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/AppClock.h"
#include "model/UsageJson.h"
#include "model/Utf8.h"
#include "presentation/FormatContext.h"
#include "presentation/MessageText.h"
#include "providers/claude_code/ClaudeCodeUsageParser.h"
#include "providers/claude_code/ClaudeCodeUsageProvider.h"

namespace tallywick {
namespace {

// The usage panel as the terminal gave it, with a byte that begins no UTF-8 character in a
// model name (found by the fuzzer: `status --json` failed writing the snapshot as JSON).
TEST(HostileUsageText, BrokenUtf8ReachesTheSnapshotAsReplacementCharacters) {
    ScopedFormatContext context{{"en_US", "UTC"}};
    const TimePoint now = *parseInternetDateTime("2026-03-01T08:00:00Z");
    const std::string text =
        "Current session\r\n  12% used\r\n"
        "Usage by model:\r\n"
        "    claude-s\xe6nnet-4-5:  1.25k input, 2M output, 0 cache read, 300 cache write ($1.23)\r\n"
        "    \xe2\x96:  1 input, 2 output\r\n";
    const auto report = ClaudeCodeUsageParser().parse(text, now);
    ASSERT_EQ(report.modelUsages.size(), 1u);
    EXPECT_EQ(report.modelUsages[0].modelName, "claude-s\xEF\xBF\xBDnnet-4-5");
    EXPECT_EQ(report.modelUsages[0].inputTokens, 1250);

    const auto snapshot = ClaudeCodeUsageProvider(nullptr, std::make_shared<FixedClock>(now)).snapshot(report, now);
    nlohmann::json document = nlohmann::json::array();
    for (const auto& group : snapshot.detailGroups) {
        document.push_back(toJson(group));
        for (const auto& item : group.items)
            EXPECT_TRUE(isValidUtf8(textOf(item.title)) && isValidUtf8(textOf(item.value)));
    }
    EXPECT_NO_THROW(document.dump());
}

}  // namespace
}  // namespace tallywick
