/*
 * Checks the four preference objects that share one key-value store: the refresh interval, the
 * telemetry flag, the disabled products and the display order. Each test builds settings objects
 * on an InMemoryUserDefaults or a JsonFilePreferences file, then looks at the raw keys. This shows
 * that reading falls back to defaults without writing, and that unknown stored values are
 * tolerated and left as they are. It also shows that a real change writes once and fires its
 * callback once. The order tests pin where moveProduct places a product relative to its target,
 * and that replaceOrder accepts only a full permutation.
 */
#include <gtest/gtest.h>

#include "platform/InMemoryUserDefaults.h"
#include "platform/JsonFilePreferences.h"
#include "providers/ProviderCatalog.h"
#include "support/TempDirectory.h"

#include <nlohmann/json.hpp>
#include "settings/AppRefreshSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/TelemetrySettings.h"

namespace tallywick {
namespace {

using P = ProductID;

// Maps product IDs to their stored string form through rawString, so an order can be compared with
// the string list persisted under productDisplayOrder.
std::vector<std::string> raw(const std::vector<ProductID>& ids) {
    std::vector<std::string> out;
    for (auto id : ids) out.push_back(rawString(id));
    return out;
}

// Reading the preferences writes nothing; anonymous statistics are off until turned on.
TEST(Preferences, FreshDatabaseWritesNothing) {
    // Each getter below must answer from its built-in default; the contains checks that follow
    // prove that no getter persisted that default.
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AppRefreshSettings refresh(defaults);
    TelemetrySettings telemetry(defaults);
    ProviderVisibilitySettings visibility(defaults);
    ProviderOrderSettings order(defaults);
    EXPECT_EQ(refresh.autoRefreshInterval(), AutoRefreshInterval::fiveMinutes);
    EXPECT_FALSE(defaults->contains("autoRefreshIntervalSeconds"));
    EXPECT_FALSE(telemetry.isCollectionEnabled());
    EXPECT_FALSE(defaults->contains("telemetryCollectionEnabled"));
    EXPECT_TRUE(visibility.disabledProductIDs().empty());
    // With nothing stored, the order is the declaration order given by allCases<ProductID>().
    EXPECT_EQ(order.orderedProductIDs(), std::vector<ProductID>(allCases<P>().begin(), allCases<P>().end()));
    EXPECT_FALSE(defaults->contains("disabledProductIDs"));
    EXPECT_FALSE(defaults->contains("productDisplayOrder"));
}

// The settings objects are built and destroyed in the inner scope, so a write made on construction
// or destruction would already have created the file when the exists check runs.
TEST(Preferences, FreshPreferencesFileIsMadeOnlyByAChange) {
    test::TempDirectory home;
    auto path = home / "config/tallywick/preferences.json";
    {
        auto file = std::make_shared<JsonFilePreferences>(path);
        AppRefreshSettings refresh(file);
        ProviderVisibilitySettings visibility(file);
        ProviderOrderSettings order(file);
        TelemetrySettings telemetry(file);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    auto reloaded = std::make_shared<JsonFilePreferences>(path);
    ProviderOrderSettings order(reloaded);
    // The first real change is what creates the file; a second JsonFilePreferences on the same
    // path then reads it back, so the move survives a reload.
    order.moveProduct(P::kimi, P::claudeCode);
    ProviderOrderSettings again(std::make_shared<JsonFilePreferences>(path));
    EXPECT_EQ(again.orderedProductIDs().front(), P::kimi);
}

TEST(AppRefreshSettings, UnknownStoredNumbersMeanFiveMinutesWithoutRewriting) {
    // Stored seconds that match a known interval map to it (0 is disabled, 60, 600 and 1800 are
    // their named intervals); any other number, here 120 or -1, reads as fiveMinutes.
    for (auto [stored, expected] :
         std::vector<std::pair<int, AutoRefreshInterval>>{{0, AutoRefreshInterval::disabled},
                                                          {60, AutoRefreshInterval::oneMinute},
                                                          {600, AutoRefreshInterval::tenMinutes},
                                                          {1800, AutoRefreshInterval::thirtyMinutes},
                                                          {120, AutoRefreshInterval::fiveMinutes},
                                                          {-1, AutoRefreshInterval::fiveMinutes}}) {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        defaults->setInteger("autoRefreshIntervalSeconds", stored);
        AppRefreshSettings settings(defaults);
        EXPECT_EQ(settings.autoRefreshInterval(), expected) << stored;
        // Reading the interval must leave the stored integer as it was, not normalise it.
        EXPECT_EQ(defaults->integer("autoRefreshIntervalSeconds"), stored);
    }
}

TEST(AppRefreshSettings, ChangesWriteAndNotifyOnce) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    AppRefreshSettings settings(defaults);
    int calls = 0;
    settings.setOnIntervalChanged([&] { ++calls; });
    // fiveMinutes is already the default, so setting it changes nothing and must not notify.
    settings.setAutoRefreshInterval(AutoRefreshInterval::fiveMinutes);
    EXPECT_EQ(calls, 0);
    settings.setAutoRefreshInterval(AutoRefreshInterval::oneMinute);
    EXPECT_EQ(calls, 1);
    // oneMinute is stored as its count of seconds, 60.
    EXPECT_EQ(defaults->integer("autoRefreshIntervalSeconds"), 60);
    EXPECT_EQ(autorefresh::statusCaption(AutoRefreshInterval::fiveMinutes), "每 5 分钟 刷新全部产品");
    EXPECT_EQ(autorefresh::statusCaption(AutoRefreshInterval::disabled), "仅在手动刷新时更新数据");
    EXPECT_EQ(autorefresh::displayName(AutoRefreshInterval::thirtyMinutes), "每 30 分钟");
    // 120 seconds is not an offered interval, so fromRawValue gives no value, which matches the
    // fallback seen when 120 is stored.
    EXPECT_FALSE(autorefresh::fromRawValue(120));
}

TEST(ProviderVisibilitySettings, WritesSortedRawValuesOnlyOnChange) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    // The stored list holds a name that no product has; it stays in storage as long as nothing
    // changes.
    defaults->setStringList("disabledProductIDs", {"grok", "not-a-product"});
    ProviderVisibilitySettings settings(defaults);
    EXPECT_FALSE(settings.isEnabled(P::grok));
    int calls = 0;
    settings.setOnVisibilityChanged([&] { ++calls; });
    settings.setEnabled(true, P::codex);  // already enabled
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(defaults->stringList("disabledProductIDs"), (std::vector<std::string>{"grok", "not-a-product"}));
    settings.setEnabled(true, P::grok);
    settings.setEnabled(false, P::zhipu);
    // Three effective changes give three notifications; the rewrite drops the unknown entry and
    // writes the disabled IDs sorted by raw string, so codex comes before zhipu.
    settings.setEnabled(false, P::codex);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(defaults->stringList("disabledProductIDs"), (std::vector<std::string>{"codex", "zhipu"}));
}

TEST(ProviderOrderSettings, ResolvesStoredOrder) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    // The stored order holds an unknown name and a duplicate: resolution keeps the first
    // occurrence of each known ID, drops the rest, and appends every missing product in default
    // order.
    defaults->setStringList("productDisplayOrder", {"cursor", "bogus", "codex", "cursor"});
    ProviderOrderSettings settings(defaults);
    EXPECT_EQ(settings.orderedProductIDs(),
              (std::vector<ProductID>{P::cursor, P::codex, P::claudeCode, P::geminiAntigravity, P::kimi, P::grok,
                                      P::zhipu, P::miniMax, P::xiaomiMimo}));
    EXPECT_EQ(defaults->stringList("productDisplayOrder"),
              (std::vector<std::string>{"cursor", "bogus", "codex", "cursor"}));  // not rewritten at load
    // sortedProducts orders catalog products by the resolved order, so cursor, stored first, comes
    // ahead of kimi whatever order the input has.
    auto sorted = settings.sortedProducts({ProviderCatalog::product(P::kimi), ProviderCatalog::product(P::cursor)});
    EXPECT_EQ(sorted[0].id, P::cursor);
}

TEST(ProviderOrderSettings, MovesDownAfterAndUpBeforeTheTarget) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    ProviderOrderSettings down(defaults);
    // A product moved down lands just after its target: claudeCode, first by default, ends up
    // after cursor, and the whole new order is persisted as raw strings.
    EXPECT_TRUE(down.moveProduct(P::claudeCode, P::cursor));
    EXPECT_EQ(down.orderedProductIDs(),
              (std::vector<ProductID>{P::codex, P::geminiAntigravity, P::cursor, P::claudeCode, P::kimi, P::grok,
                                      P::zhipu, P::miniMax, P::xiaomiMimo}));
    EXPECT_EQ(defaults->stringList("productDisplayOrder"), raw(down.orderedProductIDs()));

    ProviderOrderSettings up(std::make_shared<InMemoryUserDefaults>());
    // A product moved up lands just before its target, so cursor moves in front of claudeCode at
    // the head.
    EXPECT_TRUE(up.moveProduct(P::cursor, P::claudeCode));
    EXPECT_EQ(up.orderedProductIDs(), (std::vector<ProductID>{P::cursor, P::claudeCode, P::codex, P::geminiAntigravity,
                                                              P::kimi, P::grok, P::zhipu, P::miniMax, P::xiaomiMimo}));
    // Moving a product onto itself changes nothing and returns false.
    EXPECT_FALSE(up.moveProduct(P::kimi, P::kimi));
}

TEST(ProviderOrderSettings, ReplaceOrderAcceptsOnlyPermutations) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    ProviderOrderSettings settings(defaults);
    auto original = settings.orderedProductIDs();
    // An eight-entry list (one short) and a nine-entry list with a duplicate are both rejected
    // without writing; only a true permutation, here the reverse, is stored.
    auto eight = original;
    eight.pop_back();
    settings.replaceOrder(eight);
    auto repeated = original;
    repeated[8] = repeated[0];
    settings.replaceOrder(repeated);
    EXPECT_EQ(settings.orderedProductIDs(), original);
    EXPECT_FALSE(defaults->contains("productDisplayOrder"));
    std::vector<ProductID> reversed(original.rbegin(), original.rend());
    settings.replaceOrder(reversed);
    EXPECT_EQ(settings.orderedProductIDs(), reversed);
    EXPECT_EQ(defaults->stringList("productDisplayOrder"), raw(reversed));
}

TEST(TelemetrySettings, StoredFlagWinsAndChangesNotifyWithTheNewValue) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    // An explicit stored false wins; setting false again must not notify, and the callback
    // receives the new value.
    defaults->setBoolean("telemetryCollectionEnabled", false);
    TelemetrySettings settings(defaults);
    EXPECT_FALSE(settings.isCollectionEnabled());
    std::vector<bool> seen;
    settings.setOnCollectionChanged([&](bool v) { seen.push_back(v); });
    settings.setCollectionEnabled(false);
    settings.setCollectionEnabled(true);
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_EQ(defaults->boolean("telemetryCollectionEnabled"), true);
}

}  // namespace
}  // namespace tallywick
