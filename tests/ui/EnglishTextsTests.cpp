/*
 * Checks that screen models produce English text once the message catalog is switched to English.
 * It covers plural forms of counts, chart date labels, and a sweep that gathers visible strings
 * from every screen and rejects any that contain CJK characters. Each test runs under the
 * EnglishScreens fixture. The fixture selects English before the test and restores the language
 * read from the environment afterwards, so no language state leaks between tests. Models are built
 * from a hand-assembled store state, a fixed instant and a UTC format context.
 */
#include <gtest/gtest.h>

#include "model/Translation.h"
#include "support/StoreTestDoubles.h"
#include "ui/AboutModel.h"
#include "ui/DashboardWindowModel.h"
#include "ui/FeedbackMail.h"
#include "ui/GeneralSettingsModel.h"
#include "ui/MenuBarPanelModel.h"
#include "ui/StatusBarFeedModel.h"
#include "ui/UsageHistoryChartModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using namespace std::chrono;

// A fixed instant keeps chart ticks and relative texts reproducible, so expected labels can be
// written as literals.
const TimePoint now = *parseInternetDateTime("2026-12-13T12:00:00Z");
// UTC matches the zone of the fixed instant, so the last chart tick falls on the same day as now.
const FormatContext utc{"en_US", "UTC"};

// True when the text holds a CJK ideograph or CJK punctuation (U+3000–U+9FFF, U+FF00–U+FFEF).
bool holdsChinese(const std::string& text) {
    // Scans UTF-8 bytes. The bound i + 2 < size keeps text[i + 1] in range and skips positions too
    // close to the end to start a three-byte sequence. ASCII and continuation bytes (0x80–0xBF)
    // can never pass the lead-byte test.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        auto lead = static_cast<unsigned char>(text[i]);
        auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead >= 0xE3 && lead <= 0xE9) || (lead == 0xEF && next >= 0xBC && next <= 0xBF)) return true;
    }
    return false;
}

// Pairs the catalog descriptor of a product with a raw message, in the shape of a refresh failure
// held in store state.
ProviderRefreshError errorFor(P id, std::string message) { return {ProviderCatalog::product(id), std::move(message)}; }

// The suite runs in Chinese; these cases switch the texts to English and back.
class EnglishScreens : public ::testing::Test {
protected:
    void SetUp() override { MessageCatalog::use(Language::english); }
    // Restores the language taken from the environment rather than forcing Chinese, so a run
    // configured otherwise keeps its own language.
    void TearDown() override { MessageCatalog::use(MessageCatalog::languageFromEnvironment()); }
};

TEST_F(EnglishScreens, CountsTakeTheirPluralForm) {
    UsageDashboardStore::State state;
    // With one error the headline takes the singular form; the second error pushed below checks
    // the plural form in the dashboard footer, whose sentence order differs.
    state.errors = {errorFor(P::codex, "timed out")};
    const std::vector<ProductDescriptor> products{ProviderCatalog::product(P::codex)};
    auto panel = MenuBarPanelModel::make(products, state, now, utc);
    ASSERT_TRUE(panel.errorBanner);
    EXPECT_EQ(panel.errorBanner->headline, "1 product failed to refresh");
    EXPECT_EQ(panel.errorBanner->detail, "Codex: timed out");
    EXPECT_EQ(panel.errorBanner->accessibilityLabel, "1 product failed to refresh, Codex: timed out");

    // Cursor is absent from products, yet the footer counts 2, so the count follows state.errors,
    // not the visible products.
    state.errors.push_back(errorFor(P::cursor, "HTTP 500"));
    auto dashboard = DashboardWindowModel::make(products, state, {}, now, utc);
    ASSERT_TRUE(dashboard.errorFooter);
    EXPECT_EQ(dashboard.errorFooter->headline, "Refresh failed for 2 products");

    const ApplicationInfo app{"Tallywick", "0.3.1", "42"};
    const SystemDescription system{"Debian GNU/Linux 12", "x86_64", "en_US"};
    // The first argument is the product count; principles[2] is the coverage line, checked with 1
    // and 9 for the singular and plural forms.
    EXPECT_EQ(AboutModel::make(1, {}, app, "Someone", "me@example.com", system).principles[2].title,
              "Covers 1 product");
    auto about = AboutModel::make(9, {}, app, "Someone", "me@example.com", system);
    EXPECT_EQ(about.principles[2].title, "Covers 9 products");
    EXPECT_EQ(about.versionText, "Version 0.3.1 (42)");
    EXPECT_EQ(about.author.byline, "Made by Someone");
}

TEST_F(EnglishScreens, ChartDatesFollowTheLanguage) {
    auto snapshot = test::makeSnapshot(P::codex, 80);
    auto chart = UsageHistoryChartModel::make(snapshot, nullptr, now, utc);
    ASSERT_FALSE(chart.timeTicks.empty());
    // The last tick carries the day of now in the English month-and-day form.
    EXPECT_EQ(chart.timeTicks.back().label, "Dec 13");
    EXPECT_EQ(chart.emptyText, "Usage history is off");
    EXPECT_EQ(chart.accessibilityLabel, "Usage history chart, last 7 days, 1 quota");

    // TearDown undoes this switch. The same snapshot then yields the Chinese label, which shows
    // that labels come from the catalog active when make runs.
    MessageCatalog::use(Language::chinese);
    EXPECT_EQ(UsageHistoryChartModel::make(snapshot, nullptr, now, utc).timeTicks.back().label, "12月13日");
}

TEST_F(EnglishScreens, NoScreenModelShowsChinese) {
    UsageDashboardStore::State state;
    auto codex = test::makeSnapshot(P::codex, 30);
    // A reset three hours ahead gives the window row a relative reset text to sweep.
    codex.windows[0].resetDate = now + hours(3);
    codex.windows[0].title = "5-hour limit";  // the vendor's own words
    state.snapshotsByProductID[P::codex] = codex;
    // A Grok snapshot with no known value makes the panel offer a pending link, which is asserted
    // below.
    state.snapshotsByProductID[P::grok] = test::makeSnapshot(P::grok, std::nullopt);
    // Cursor has an error but no snapshot, so failure texts enter the sweep as well.
    state.errors = {errorFor(P::cursor, "HTTP 500")};
    state.selectedProductID = P::codex;
    state.lastRefreshFinishedAt = now - minutes(2);
    const std::vector<ProductDescriptor> products{ProviderCatalog::product(P::codex), ProviderCatalog::product(P::grok),
                                                  ProviderCatalog::product(P::cursor)};

    std::vector<std::pair<std::string, std::string>> shown;
    auto panel = MenuBarPanelModel::make(products, state, now, utc);
    shown.push_back({"panel meta line", panel.metaLine});
    shown.push_back({"panel title", panel.title});
    ASSERT_TRUE(panel.pendingLink);
    shown.push_back({"pending link", panel.pendingLink->label});

    auto dashboard = DashboardWindowModel::make(products, state, {}, now, utc, true);
    ASSERT_TRUE(dashboard.detail());
    const auto& detail = *dashboard.detail();
    for (const auto& metric : detail.summary.keyMetrics)
        shown.push_back({"key metric", metric.title + " " + metric.value});
    for (const auto& row : detail.windows.rows) {
        for (const auto& amount : row.amounts) shown.push_back({"amount", amount.title});
        shown.push_back({"window row", row.accessibilityLabel});
    }
    for (const auto& line : detail.technical.lines) shown.push_back({"technical", line.title + " " + line.value});
    for (const auto& button : detail.summary.actionBar.buttons) shown.push_back({"button", button.button.label});

    auto feed = StatusBarFeedModel::make(products, state, now, utc);
    shown.push_back({"feed tooltip", feed.tooltip()});

    // This overload is built from plain values instead of the preference objects used by the
    // settings tests.
    auto general = GeneralSettingsModel::make(AutoRefreshInterval::fiveMinutes, {}, {P::codex, P::cursor}, true,
                                              now - minutes(2), utc);
    for (const auto& option : general.autoRefresh.options) shown.push_back({"interval", option.accessibilityLabel});
    shown.push_back({"enabled products", general.productDisplay.summary.accessibilityLabel});
    shown.push_back({"alerts", general.alerts.thresholdsText});

    const ApplicationInfo app{"Tallywick", "0.3.1", "42"};
    const SystemDescription system{"Debian GNU/Linux 12", "x86_64", "en_US"};
    shown.push_back({"feedback mail", FeedbackMail::body(app, system, {})});
    shown.push_back({"feedback subject", FeedbackMail::subject()});

    // Every gathered text must be non-empty, so a missing English string cannot pass by being
    // blank. Each text must also hold no CJK characters; the label names the source of the text in
    // failure output.
    for (const auto& [where, text] : shown) {
        EXPECT_FALSE(text.empty()) << where;
        EXPECT_FALSE(holdsChinese(text)) << where << ": " << text;
    }
}

}  // namespace
}  // namespace tallywick
