#include <gtest/gtest.h>

#include "model/Translation.h"
#include "providers/ProviderCatalog.h"
#include "support/StoreTestDoubles.h"
#include "ui/StatusBarFeedModel.h"

namespace tallywick {
namespace {

using P = ProductID;
const TimePoint now = *parseInternetDateTime("2026-12-13T12:00:00Z");
const FormatContext utc{"zh_CN", "UTC"};

// A status line that shows kept numbers as current misleads for hours (a revoked key keeps
// its last share): the default line marks them, and {stale} lets a format place the mark.
TEST(StatusBarLine, KeptNumbersAreMarkedInTheDefaultLineAndThroughStale) {
    UsageDashboardStore::State state;
    state.snapshotsByProductID[P::kimi] = test::makeSnapshot(P::kimi, 37);
    state.snapshotsByProductID[P::codex] = test::makeSnapshot(P::codex, 80);
    state.readingsByProductID[P::kimi] = ReadingStatus{now - std::chrono::hours(23), true, std::nullopt};
    state.lastRefreshFinishedAt = now;
    const std::vector<ProductDescriptor> products{ProviderCatalog::product(P::kimi),
                                                  ProviderCatalog::product(P::codex)};
    auto feed = StatusBarFeedModel::make(products, state, now, utc);
    ASSERT_TRUE(feed.tightest);
    EXPECT_TRUE(feed.stale);
    const std::string kimi = feed.entries[*feed.tightest].shortName + " 37%";
    EXPECT_EQ(feed.line(), kimi + "（旧数据）");
    EXPECT_EQ(feed.line("{name} {remaining}"), kimi);
    EXPECT_NE(feed.line("{all}").find(kimi + "（旧数据）"), std::string::npos) << feed.line("{all}");
    EXPECT_EQ(feed.line("{all}").find("80%（旧数据）"), std::string::npos) << feed.line("{all}");
    EXPECT_FALSE(StatusBarFeedModel::unknownPlaceholder("{name}{stale}"));

    state.readingsByProductID[P::kimi].stale = false;
    EXPECT_EQ(StatusBarFeedModel::make(products, state, now, utc).line(), kimi);
}

}  // namespace
}  // namespace tallywick
