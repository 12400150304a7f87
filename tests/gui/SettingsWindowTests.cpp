/*
 * Drives the settings window through a TrayApplication built on a GuiStore fixture with no tray.
 * It clicks widgets with QTest and checks the effect in the fixture's preferences, credential
 * store and telemetry recorder, and in the application store. Widgets are found by object name,
 * and product rows by their "product" property through productRow. Preference writes are checked
 * right after the click. Label, badge and other tab changes are awaited with waitFor, and widgets
 * are looked up again after each change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "GuiTestSupport.h"
#include "gui/BadgeWidget.h"
#include "gui/ClickableRow.h"
#include "gui/LaunchAtLogin.h"
#include "gui/SettingsWindow.h"
#include "model/ProviderError.h"
#include "settings/QuotaAlertSettings.h"
#include "settings/UsageHistorySettings.h"
#include "ui/AboutModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using gui::SettingsWindow;
using gui::TrayApplication;
using test::GuiStore;
using test::makeSnapshot;
using test::ScriptedProvider;
using test::succeeding;
using test::waitFor;
using test::withoutTray;

// Compares each productRow widget's "product" property with rawValue(id) and returns the first
// match, or nullptr when none matches; callers assert against the null.
QWidget* productRow(QWidget* tab, P id) {
    for (auto* row : tab->findChildren<QWidget*>(QStringLiteral("productRow"))) {
        if (row->property("product").toString().toStdString() == std::string(rawValue(id))) return row;
    }
    return nullptr;
}

TEST(GeneralTab, ChoosingAnIntervalWritesThePreferenceAndTheTimerFollows) {
    GuiStore fixture;
    // The store starts with auto refresh on, so the timer runs and the tab's summary shows the
    // five-minute interval before any click.
    TrayApplication app(fixture.make({succeeding(P::codex, 50)}, /*startsAutoRefresh=*/true), withoutTray());
    app.openSettings();
    auto& tab = app.settings().generalTab();
    EXPECT_TRUE(app.store().isAutoRefreshRunning());
    EXPECT_TRUE(test::hasLabel(&tab, QStringLiteral("每 5 分钟 刷新全部产品")));

    // Interval rows are named interval- plus seconds: interval-0 is the off choice and
    // interval-600 is ten minutes.
    auto* off = tab.findChild<gui::ClickableRow*>(QStringLiteral("interval-0"));
    ASSERT_NE(off, nullptr);
    QTest::mouseClick(off, Qt::LeftButton);
    // The preference is written and the timer stopped as soon as the click is handled; only the
    // summary label is awaited.
    EXPECT_EQ(fixture.defaults->integer(AppRefreshSettings::key), 0);
    EXPECT_FALSE(app.store().isAutoRefreshRunning());
    ASSERT_TRUE(waitFor([&] { return test::hasLabel(&tab, QStringLiteral("仅在手动刷新时更新数据")); }));
    EXPECT_EQ(tab.findChild<gui::ClickableRow*>(QStringLiteral("interval-0"))->accessibleName(),
              QStringLiteral("关闭，已选中"));

    auto* ten = tab.findChild<gui::ClickableRow*>(QStringLiteral("interval-600"));
    ASSERT_NE(ten, nullptr);
    QTest::mouseClick(ten, Qt::LeftButton);
    EXPECT_EQ(fixture.defaults->integer(AppRefreshSettings::key), 600);
    EXPECT_TRUE(app.store().isAutoRefreshRunning());
    ASSERT_TRUE(waitFor([&] { return test::hasLabel(&tab, QStringLiteral("每 10 分钟 刷新全部产品")); }));
}

TEST(GeneralTab, SwitchingAProductOffHidesItAndTheStoreDropsItsSnapshot) {
    GuiStore fixture;
    auto store = fixture.make({succeeding(P::codex, 50), succeeding(P::cursor, 30)});
    store->refreshAll();
    TrayApplication app(std::move(store), withoutTray());
    app.openSettings();
    auto& tab = app.settings().generalTab();
    ASSERT_TRUE(app.store().snapshot(P::cursor));
    auto* row = productRow(&tab, P::cursor);
    ASSERT_NE(row, nullptr);
    auto* toggle = row->findChild<QAbstractButton*>(QStringLiteral("productSwitch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);

    // The switch writes a disabled list holding exactly the one raw id, and the store at once
    // drops both the product's snapshot and its entry in products().
    auto disabled = fixture.defaults->stringList(ProviderVisibilitySettings::key);
    ASSERT_TRUE(disabled);
    EXPECT_EQ(*disabled, std::vector<std::string>{"cursor"});
    EXPECT_FALSE(app.store().snapshot(P::cursor));
    for (const auto& product : app.store().products()) EXPECT_NE(product.id, P::cursor);
    // The row stays, switched off, and the summary counts eight of nine.
    ASSERT_TRUE(waitFor([&] { return test::hasLabel(&tab, QStringLiteral("当前 8 / 9 个产品参与监控")); }));
    // The row is fetched again so the checks see it as it stands after the change.
    auto* again = productRow(&tab, P::cursor);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->findChild<QAbstractButton*>(QStringLiteral("productSwitch"))->isChecked());
    EXPECT_EQ(again->accessibleDescription(), QStringLiteral("关闭"));
}

TEST(GeneralTab, DroppingTheLastRowOnTopReordersTheProducts) {
    GuiStore fixture;
    TrayApplication app(fixture.make({succeeding(P::codex, 50)}), withoutTray());
    app.openSettings();
    auto& tab = app.settings().generalTab();
    auto before = app.store().providerOrder().orderedProductIDs();
    // moveRow takes a source and a target index. Moving the last row to 0 must put that product
    // first in the store's order, in allProducts() and in the stored order preference, and after a
    // while in the tab's first row.
    tab.moveRow(before.size() - 1, 0);
    auto after = app.store().providerOrder().orderedProductIDs();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.front(), before.back());
    EXPECT_EQ(app.store().allProducts().front().id, before.back());
    auto stored = fixture.defaults->stringList(ProviderOrderSettings::key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->front(), std::string(rawValue(before.back())));
    ASSERT_TRUE(waitFor([&] {
        auto rows = tab.findChildren<QWidget*>(QStringLiteral("productRow"));
        return !rows.empty() &&
               rows.front()->property("product").toString().toStdString() == std::string(rawValue(before.back()));
    }));
}

TEST(GeneralTab, TheTelemetrySwitchWritesConsentAndTheReporterFollows) {
    GuiStore fixture;
    TrayApplication app(fixture.make({succeeding(P::codex, 50)}), withoutTray());
    app.openSettings();
    auto* toggle = app.settings().generalTab().findChild<QAbstractButton*>(QStringLiteral("telemetrySwitch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());  // off until the user turns it on
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(fixture.defaults->boolean(TelemetrySettings::key), true);
    // Each consent change reaches the telemetry recorder. The last recorded switch is true after
    // the first click and false after the second.
    ASSERT_FALSE(fixture.telemetry->collectionSwitches().empty());
    EXPECT_TRUE(fixture.telemetry->collectionSwitches().back());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(fixture.defaults->boolean(TelemetrySettings::key), false);
    EXPECT_FALSE(fixture.telemetry->collectionSwitches().back());
}

TEST(GeneralTab, TheHistoryAndAlertSwitchesAndThresholdsWriteTheirPreferences) {
    GuiStore fixture;
    TrayApplication app(fixture.make({succeeding(P::codex, 50)}), withoutTray());
    app.openSettings();
    auto& tab = app.settings().generalTab();
    UsageHistorySettings history(fixture.defaults);
    QuotaAlertSettings alerts(fixture.defaults);
    auto find = [&](const char* name) { return tab.findChild<QAbstractButton*>(QString::fromLatin1(name)); };

    ASSERT_NE(find("historySwitch"), nullptr);
    EXPECT_TRUE(find("historySwitch")->isChecked());
    // History recording starts on; one click turns it off in both the saved settings and the tab's
    // model.
    QTest::mouseClick(find("historySwitch"), Qt::LeftButton);
    EXPECT_FALSE(history.isRecordingEnabled());
    EXPECT_FALSE(tab.model().history.isOn);

    // Another preset of thresholds, then alerts off: the presets dim with the switch.
    const auto& options = tab.model().alerts.thresholdOptions;
    // Takes the first threshold preset that is not selected, so clicking it must change the stored
    // thresholds.
    auto other = std::find_if(options.begin(), options.end(), [](const auto& o) { return !o.isSelected; });
    ASSERT_NE(other, options.end());
    auto wanted = other->thresholds;
    QWidget* row = nullptr;
    // Preset rows share the object name alertThresholds, so the row is picked by an accessible
    // name equal to the option's title; if several match, the last one wins.
    for (auto* candidate : tab.findChildren<gui::ClickableRow*>(QStringLiteral("alertThresholds")))
        if (candidate->accessibleName().toStdString() == other->title) row = candidate;
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(alerts.thresholds(), wanted);
    ASSERT_NE(find("alertSwitch"), nullptr);
    // Turning alerts off writes the setting and marks the thresholds disabled in the model.
    QTest::mouseClick(find("alertSwitch"), Qt::LeftButton);
    EXPECT_FALSE(alerts.isEnabled());
    EXPECT_FALSE(tab.model().alerts.thresholdsEnabled);
}

TEST(GeneralTab, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    GuiStore fixture;
    TrayApplication app(fixture.make({succeeding(P::codex, 50)}), withoutTray());
    app.openSettings();
    auto& tab = app.settings().generalTab();
    // A path with a space makes the quoting in the written Exec line visible.
    tab.setExecutable("/opt/Tally wick/bin/tallywick-tray");
    auto entry = gui::LaunchAtLogin::entryPath();
    // The test's own configuration home, never the real one.
    ASSERT_EQ(entry.parent_path().parent_path(), std::filesystem::path(std::getenv("XDG_CONFIG_HOME")));
    ASSERT_FALSE(std::filesystem::exists(entry));

    auto* toggle = tab.findChild<QAbstractButton*>(QStringLiteral("launchAtLoginSwitch"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    // The first click writes the autostart entry. It must contain a [Desktop Entry] header and an
    // Exec line that quotes the path set above.
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream file(entry);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Exec=\"/opt/Tally wick/bin/tallywick-tray\"\n"), std::string::npos);
    EXPECT_NE(text.str().find("[Desktop Entry]\n"), std::string::npos);

    // The switch is awaited in its checked state before the second click, which must delete the
    // entry file.
    ASSERT_TRUE(waitFor([&] {
        auto* t = tab.findChild<QAbstractButton*>(QStringLiteral("launchAtLoginSwitch"));
        return t && t->isChecked();
    }));
    QTest::mouseClick(tab.findChild<QAbstractButton*>(QStringLiteral("launchAtLoginSwitch")), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(LaunchAtLogin, QuotesTheExecutableAsDesktopEntriesAsk) {
    // quotedExec wraps the path in double quotes, puts a backslash before $, `, " and \, and
    // doubles %. For example, "100%" becomes "100%%", while the space is left as it is.
    EXPECT_EQ(gui::LaunchAtLogin::quotedExec("/usr/bin/tallywick-tray"), "\"/usr/bin/tallywick-tray\"");
    EXPECT_EQ(gui::LaunchAtLogin::quotedExec("/home/a b/$x`y\"z\\/100%"), "\"/home/a b/\\$x\\`y\\\"z\\\\/100%%\"");
}

TEST(CredentialsTab, HandsTheUntrimmedPasteToTheStoreAndEmptiesTheField) {
    GuiStore fixture;
    // A scripted provider that needs a credential; its calls() count shows when the store has
    // refreshed it.
    auto kimi = std::make_shared<test::ScriptedCredentialProvider>(P::kimi, [] { return makeSnapshot(P::kimi, 80); });
    TrayApplication app(fixture.make({succeeding(P::codex, 50), kimi}), withoutTray());
    app.openSettings();
    app.settings().selectTab(SettingsWindow::Tab::credentials);
    auto& tab = app.settings().credentialsTab();
    auto* card = tab.card(P::kimi);
    ASSERT_NE(card, nullptr);
    // The key field hides its text, and Save stays disabled while the field is empty.
    EXPECT_EQ(card->field()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(card->saveButton()->isEnabled());

    // Only blanks: still nothing to save.
    card->field()->setText(QStringLiteral("   "));
    ASSERT_TRUE(waitFor([&] { return tab.card(P::kimi) != nullptr; }));
    EXPECT_FALSE(tab.card(P::kimi)->saveButton()->isEnabled());

    tab.card(P::kimi)->field()->setText(QStringLiteral("  sk-kimi-test-1234  "));
    ASSERT_TRUE(waitFor([&] { return tab.card(P::kimi)->saveButton()->isEnabled(); }));
    QTest::mouseClick(tab.card(P::kimi)->saveButton(), Qt::LeftButton);

    // The saved value keeps the padding exactly as typed, while loadCredential reads it back
    // without it. The tab passes the text untrimmed, then empties both the field and its own
    // entry.
    ASSERT_TRUE(waitFor([&] { return fixture.credentials->savedValues().size() == 1; }));
    EXPECT_EQ(fixture.credentials->savedValues().front(), "  sk-kimi-test-1234  ");
    ASSERT_TRUE(waitFor([&] { return tab.card(P::kimi)->field()->text().isEmpty(); }));
    EXPECT_EQ(fixture.credentials->loadCredential(P::kimi), "sk-kimi-test-1234");
    EXPECT_TRUE(tab.entries().at(P::kimi).text.empty());
    // The store refreshed the product, and the card turns to configured.
    ASSERT_TRUE(waitFor([&] { return kimi->calls() >= 1; }));
    ASSERT_TRUE(waitFor([&] {
        auto* badge = tab.card(P::kimi)->findChild<gui::BadgeWidget*>(QStringLiteral("credentialBadge"));
        return badge && badge->badge().text == "已配置";
    }));
    ASSERT_TRUE(waitFor([&] { return tab.card(P::kimi)->clearButton()->isEnabled(); }));

    // Clear removes the stored credential, and the badge returns to its unconfigured text.
    QTest::mouseClick(tab.card(P::kimi)->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !fixture.credentials->hasCredential(P::kimi); }));
    ASSERT_TRUE(waitFor([&] {
        auto* badge = tab.card(P::kimi)->findChild<gui::BadgeWidget*>(QStringLiteral("credentialBadge"));
        return badge && badge->badge().text == "待填写";
    }));
}

TEST(CredentialsTab, SwitchingTheTokenPlanProductsOffRemovesTheirCards) {
    GuiStore fixture;
    TrayApplication app(fixture.make({succeeding(P::codex, 50)}), withoutTray());
    app.openSettings();
    auto& tab = app.settings().credentialsTab();
    EXPECT_NE(tab.card(P::zhipu), nullptr);
    // Turning one product off through the store's visibility settings removes its card while
    // another product's card stays.
    app.store().providerVisibility().setEnabled(false, P::zhipu);
    ASSERT_TRUE(waitFor([&] { return tab.card(P::zhipu) == nullptr; }));
    EXPECT_NE(tab.card(P::kimi), nullptr);
}

TEST(AboutTab, TheFeedbackLinkIsTheModelsMailtoAddressAndFollowsTheErrors) {
    GuiStore fixture;
    auto store =
        fixture.make({succeeding(P::codex, 50), std::make_shared<ScriptedProvider>(P::cursor, []() -> UsageSnapshot {
                          throw ProviderError::transportFailed(P::cursor, "网络不通");
                      })});
    TrayApplication app(std::move(store), withoutTray());
    app.openSettings();
    app.settings().selectTab(SettingsWindow::Tab::about);
    auto& tab = app.settings().aboutTab();
    // Reads the feedback button's url property, or an empty string when the button is missing.
    auto link = [&] {
        auto* button = tab.findChild<QAbstractButton*>(QStringLiteral("feedbackLink"));
        return button ? button->property("url").toString().toStdString() : std::string();
    };
    // Builds a fresh AboutModel from the store as it is now, giving "none" when the model has no
    // feedback link, so each call reflects the latest errors.
    auto expected = [&] {
        auto model = AboutModel::make(app.store(), [] { return gui::AboutTab::system(); });
        return model.author.feedback ? model.author.feedback->url : std::string("none");
    };
    EXPECT_EQ(link(), expected());
    EXPECT_NE(link().find("%0A%E6%97%A0"), std::string::npos);  // "\n无": no errors yet

    // After refreshAll the error list fills, and the tab's link must be rebuilt to match the new
    // model.
    app.bridge().refreshAll();
    ASSERT_TRUE(waitFor([&] { return !app.store().state().errors.empty(); }));
    ASSERT_TRUE(waitFor([&] { return link() == expected(); }));
    // rfind at position 0 checks that the link starts with the mailto prefix and a subject query.
    EXPECT_EQ(link().rfind("mailto:feedback@tallywick.app?subject=", 0), 0u);
    auto* contact = tab.findChild<QAbstractButton*>(QStringLiteral("contactLink"));
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->property("url").toString().toStdString(), tab.model().author.contact.url);
}

}  // namespace
}  // namespace tallywick
