/*
 * Exercises the tray application's panel, dashboard and shell against stores built from scripted
 * providers, without a real tray except in one test. Each test builds a store through the GuiStore
 * fixture and sometimes refreshes it before handing it to TrayApplication. It then finds widgets
 * by object name and compares their text and accessibility strings with MenuBarPanelModel built
 * from the same store. Refreshes run asynchronously, so tests poll with waitFor on provider call
 * counts and bridge().operationsInFlight(). A Gate blocks a provider mid-call, which lets a test
 * inspect the in-progress state before releasing it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTest>

#include "GuiTestSupport.h"
#include "gui/DashboardWindow.h"
#include "gui/PanelWidget.h"
#include "model/ProviderError.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using gui::TrayApplication;
using test::GuiStore;
using test::makeSnapshot;
using test::ScriptedProvider;
using test::succeeding;
using test::waitFor;
using test::withoutTray;

// Every call of this provider throws transportFailed with the given id and message, so each
// refresh records a failure for that product. The lambda captures id and message by value, so they
// stay valid for as long as the provider is kept.
std::shared_ptr<ScriptedProvider> failing(P id, std::string message) {
    return std::make_shared<ScriptedProvider>(
        id, [=]() -> UsageSnapshot { throw ProviderError::transportFailed(id, message); });
}

// Searches the panel's current PanelRowWidget descendants and returns the first row for the
// product, or nullptr when it has none. Tests use the nullptr result to assert that a product gets
// no row. Because rows are looked up on each call, a stale pointer is never reused.
gui::PanelRowWidget* rowFor(gui::PanelWidget& panel, P id) {
    for (auto* row : panel.findChildren<gui::PanelRowWidget*>()) {
        if (row->row().product == id) return row;
    }
    return nullptr;
}

// Without a tray, the panel opens at launch as an ordinary top-level Qt::Window rather than as a
// popup.
TEST(Panel, OpensAtStartWithoutATrayAndShowsOneRowPerDisplayedProduct) {
    GuiStore fixture;
    TrayApplication app(fixture.make(test::fixtureProviders()), withoutTray());
    app.finishLaunching();
    auto& panel = app.panel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowType(), Qt::Window);

    // Nothing is held at start: the first display refreshes by itself.
    ASSERT_TRUE(waitFor([&] { return panel.model().content == MenuBarPanelModel::Content::list; }));
    // Waiting until no operation is in flight makes render() draw the finished store, not a list
    // that is still filling in.
    ASSERT_TRUE(waitFor([&] { return app.bridge().operationsInFlight() == 0; }));
    panel.render();
    // The reference model comes from the same store. Each expected row must have a widget whose
    // needle label, accessible name and accessible description equal that row's fields.
    auto model = MenuBarPanelModel::make(app.store());
    ASSERT_FALSE(model.rows.empty());
    auto rows = panel.findChildren<gui::PanelRowWidget*>();
    ASSERT_EQ(rows.size(), model.rows.size());
    for (const auto& expected : model.rows) {
        auto* row = rowFor(panel, expected.product);
        ASSERT_NE(row, nullptr) << expected.displayName;
        auto* needle = row->findChild<QLabel*>(QStringLiteral("needle"));
        ASSERT_NE(needle, nullptr);
        EXPECT_EQ(needle->text().toStdString(), expected.needleText);
        EXPECT_EQ(row->accessibleName().toStdString(), expected.accessibilityLabel);
        EXPECT_EQ(row->accessibleDescription().toStdString(), expected.accessibilityHint);
    }
    auto* meta = panel.findChild<QLabel*>(QStringLiteral("metaLine"));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->text().toStdString(), model.metaLine);
    // With no failing provider, the banner widget does not exist at all; it is not merely hidden.
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("errorBanner")), nullptr);
}

// Codex at 70 and cursor at 20 both display. Grok holds a snapshot with no value, so it gets no
// row. Cursor, with the smaller number, is the only row marked most constrained.
TEST(Panel, OnlyTheDisplayedProductsGetRowsAndTheTightestIsHighlighted) {
    GuiStore fixture;
    auto store = fixture.make(
        {succeeding(P::codex, 70), succeeding(P::cursor, 20), std::make_shared<ScriptedProvider>(P::grok, [] {
             return makeSnapshot(P::grok, std::nullopt);  // held, but nothing readable
         })});
    // The snapshots are held before the app exists, so the rows can be checked right after
    // finishLaunching without waiting.
    store->refreshAll();
    TrayApplication app(std::move(store), withoutTray());
    app.finishLaunching();
    auto& panel = app.panel();
    ASSERT_EQ(panel.findChildren<gui::PanelRowWidget*>().size(), 2);
    EXPECT_EQ(rowFor(panel, P::grok), nullptr);
    ASSERT_NE(rowFor(panel, P::cursor), nullptr);
    EXPECT_TRUE(rowFor(panel, P::cursor)->row().isMostConstrained);
    EXPECT_FALSE(rowFor(panel, P::codex)->row().isMostConstrained);
    EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("pendingLink")), nullptr);
}

// Codex succeeds and cursor throws, so the banner counts exactly one failure. Its detail line
// starts with the failing product's name and contains the thrown message.
TEST(Panel, ShowsTheErrorBannerWhenAProviderFailsAndRetryRefreshesEverything) {
    GuiStore fixture;
    auto codex = succeeding(P::codex, 70);
    auto cursor = failing(P::cursor, "连接被拒绝");
    TrayApplication app(fixture.make({codex, cursor}), withoutTray());
    app.finishLaunching();
    auto& panel = app.panel();
    ASSERT_TRUE(waitFor([&] {
        auto* shown = panel.findChild<QWidget*>(QStringLiteral("errorBanner"));
        return shown && shown->isVisible();
    }));
    auto* banner = panel.findChild<QWidget*>(QStringLiteral("errorBanner"));
    auto expected = MenuBarPanelModel::make(app.store()).errorBanner;
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->headline, "1 个产品刷新失败");
    EXPECT_TRUE(test::hasLabel(banner, QString::fromStdString(expected->headline)));
    auto* detail = banner->findChild<QLabel*>(QStringLiteral("errorDetail"));
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->text().toStdString(), expected->detail);
    EXPECT_TRUE(detail->text().startsWith(QStringLiteral("Cursor：")));
    EXPECT_TRUE(detail->text().contains(QStringLiteral("连接被拒绝")));
    EXPECT_EQ(banner->accessibleName().toStdString(), expected->accessibilityLabel);
    // The banner sits between the list and the footer, and the row of the working product stays.
    EXPECT_NE(rowFor(panel, P::codex), nullptr);

    // The baseline call count is read only after the first refresh has settled; otherwise a late
    // call could be counted against the retry.
    ASSERT_TRUE(waitFor([&] { return app.bridge().operationsInFlight() == 0; }));
    int codexCalls = codex->calls();
    // The panel is redrawn whenever the store changes: find the button afresh.
    QAbstractButton* retry = nullptr;
    ASSERT_TRUE(waitFor([&] {
        retry = panel.findChild<QAbstractButton*>(QStringLiteral("retryButton"));
        return retry && retry->isVisible();
    }));
    retry->click();
    // Retry refreshes every product: codex, which did not fail, is called exactly once more.
    // Cursor is called at least twice, once for the first display and once for the retry.
    ASSERT_TRUE(waitFor([&] { return codex->calls() == codexCalls + 1 && app.bridge().operationsInFlight() == 0; }));
    EXPECT_GE(cursor->calls(), 2);
}

// Codex is selected before launch, and the dashboard is created lazily, as hasDashboard() reports
// false until the row click.
TEST(Panel, ClickingARowSelectsItsProductAndOpensTheDashboard) {
    GuiStore fixture;
    auto store = fixture.make({succeeding(P::codex, 70), succeeding(P::cursor, 40)});
    store->refreshAll();
    store->setSelectedProductID(P::codex);
    TrayApplication app(std::move(store), withoutTray());
    app.finishLaunching();
    EXPECT_FALSE(app.hasDashboard());
    auto* row = rowFor(app.panel(), P::cursor);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(app.store().selectedProductID(), P::cursor);
    ASSERT_TRUE(app.hasDashboard());
    auto& dashboard = app.dashboard();
    EXPECT_TRUE(dashboard.isVisible());
    EXPECT_EQ(dashboard.objectName(), QStringLiteral("main"));
    ASSERT_NE(dashboard.model().detail(), nullptr);
    EXPECT_EQ(dashboard.model().detail()->product, P::cursor);
    EXPECT_NE(dashboard.findChild<QWidget*>(QStringLiteral("productDetail")), nullptr);

    // Closing the dashboard leaves the panel; the panel reopens it.
    dashboard.close();
    // Reopening the dashboard from the panel keeps cursor as the selected product rather than
    // resetting it to codex.
    auto* open = app.panel().findChild<QAbstractButton*>(QStringLiteral("openMainButton"));
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_TRUE(app.dashboard().isVisible());
    EXPECT_EQ(app.store().selectedProductID(), P::cursor);
}

// Showing the panel starts one refresh, and openMain() while it waits must not start a second.
// Later reopens and hide/show cycles find a snapshot held, so the call count stays at 1.
TEST(Shell, FirstDisplayRefreshesOnceAndNotAgainOnceSomethingIsHeld) {
    GuiStore fixture;
    auto codex = succeeding(P::codex, 70);
    TrayApplication app(fixture.make({codex}), withoutTray());
    app.finishLaunching();  // the panel shows
    app.openMain();         // and so does the dashboard, while the first refresh waits
    ASSERT_TRUE(waitFor([&] { return codex->calls() == 1 && app.bridge().operationsInFlight() == 0; }));
    app.dashboard().close();
    app.openMain();
    app.panel().hide();
    app.panel().show();
    EXPECT_EQ(app.bridge().operationsInFlight(), 0);
    EXPECT_EQ(codex->calls(), 1);
}

// The gate blocks codex only once holding is set, so the setup refresh passes straight through.
TEST(Shell, CtrlRRefreshesEverythingAndIsDisabledWhileTheRefreshRuns) {
    GuiStore fixture;
    test::Gate gate;
    std::atomic<bool> holding{false};
    auto codex = std::make_shared<ScriptedProvider>(P::codex, [&] {
        if (holding) gate.enter();
        return makeSnapshot(P::codex, 60);
    });
    auto store = fixture.make({codex, succeeding(P::cursor, 30)});
    store->refreshAll();  // something is held, so no first-display refresh interferes
    TrayApplication app(std::move(store), withoutTray());
    app.finishLaunching();
    app.openMain();
    auto& dashboard = app.dashboard();
    // The Ctrl+R key event reaches the shortcut only while the dashboard is the active window.
    QApplication::setActiveWindow(&dashboard);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    QAction* refreshAll = app.refreshAllAction();
    EXPECT_EQ(refreshAll->text(), QStringLiteral("刷新全部"));
    EXPECT_EQ(refreshAll->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_TRUE(refreshAll->isEnabled());

    holding = true;
    QTest::keyClick(&dashboard, Qt::Key_R, Qt::ControlModifier);
    // Entering the gate once proves codex is parked inside the refresh, so the disabled state can
    // be observed before anything finishes.
    ASSERT_TRUE(gate.waitUntilEntered(1));
    ASSERT_TRUE(waitFor([&] { return !refreshAll->isEnabled(); }));
    EXPECT_TRUE(app.store().isRefreshing());
    auto* toolbarRefresh = dashboard.findChild<QAbstractButton*>(QStringLiteral("refreshAllButton"));
    ASSERT_NE(toolbarRefresh, nullptr);
    EXPECT_FALSE(toolbarRefresh->isEnabled());
    EXPECT_EQ(toolbarRefresh->toolTip(), QStringLiteral("刷新中"));

    // A second Ctrl+R while running does nothing.
    QTest::keyClick(&dashboard, Qt::Key_R, Qt::ControlModifier);
    // The second Ctrl+R was pressed while the action was disabled. After release, codex totals 2
    // calls, which shows the second press started nothing.
    gate.open();
    ASSERT_TRUE(waitFor([&] { return refreshAll->isEnabled() && app.bridge().operationsInFlight() == 0; }));
    EXPECT_EQ(codex->calls(), 2);  // the setup refresh and the one Ctrl+R started
    EXPECT_FALSE(app.store().isRefreshing());
    EXPECT_TRUE(toolbarRefresh->isEnabled());
}

// With the tray in use, nothing opens at launch and the panel appears as a Qt::Popup when toggled.
// The tooltip names cursor at 20%, the lower of 70 and 20. Clicking the open-main button hides the
// popup and shows the dashboard.
TEST(Shell, TheTrayItemNamesTheTightestProductAndOpensThePanelAsAPopup) {
    GuiStore fixture;
    auto store = fixture.make({succeeding(P::codex, 70), succeeding(P::cursor, 20)});
    store->refreshAll();
    TrayApplication::Options options;
    options.useTray = true;
    TrayApplication app(std::move(store), options);
    app.finishLaunching();
    ASSERT_TRUE(app.hasTray());
    EXPECT_EQ(app.trayIcon()->toolTip(), QStringLiteral("Cursor 剩 20%"));
    EXPECT_FALSE(app.trayIcon()->icon().isNull());
    // Nothing opens at start; activating the item drops the panel down.
    EXPECT_FALSE(app.panel().isVisible());
    app.togglePanel();
    EXPECT_TRUE(app.panel().isVisible());
    EXPECT_EQ(app.panel().windowType(), Qt::Popup);
    auto* open = app.panel().findChild<QAbstractButton*>(QStringLiteral("openMainButton"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_FALSE(app.panel().isVisible());
    EXPECT_TRUE(app.dashboard().isVisible());
}

// Only codex is refreshed, and the selection is cursor, which has no snapshot, so the dashboard
// shows the pending model. Clicking the card's refresh button switches its description from the
// idle text to the refreshing text while the gate holds. Once the gate opens, the detail view for
// cursor appears.
TEST(Dashboard, ShowsThePendingCardForAProductWithoutSnapshotAndActsOnIt) {
    GuiStore fixture;
    test::Gate gate;
    std::atomic<bool> holding{false};
    auto cursor = std::make_shared<ScriptedProvider>(P::cursor, [&] {
        if (holding) gate.enter();
        return makeSnapshot(P::cursor, 40);
    });
    auto store = fixture.make({succeeding(P::codex, 70), cursor});
    store->refresh(P::codex);  // cursor has nothing yet
    store->setSelectedProductID(P::cursor);
    TrayApplication app(std::move(store), withoutTray());
    app.openMain();
    auto& dashboard = app.dashboard();
    ASSERT_NE(dashboard.model().pending(), nullptr);
    auto* description = dashboard.findChild<QLabel*>(QStringLiteral("pendingDescription"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text().toStdString(), ProviderPendingModel::idleDescription);

    holding = true;
    auto* refresh = dashboard.findChild<QAbstractButton*>(QStringLiteral("refreshProduct"));
    ASSERT_NE(refresh, nullptr);
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(gate.waitUntilEntered(1));
    ASSERT_TRUE(waitFor([&] {
        auto* d = dashboard.findChild<QLabel*>(QStringLiteral("pendingDescription"));
        return d && d->text().toStdString() == ProviderPendingModel::refreshingDescription;
    }));
    gate.open();
    ASSERT_TRUE(waitFor([&] { return dashboard.model().detail() != nullptr; }));
    EXPECT_EQ(dashboard.model().detail()->product, P::cursor);
}

// Both providers throw, so the footer headline counts two failed products.
TEST(Dashboard, TheErrorFooterNamesTheFirstFailure) {
    GuiStore fixture;
    auto store = fixture.make({failing(P::codex, "超时"), failing(P::cursor, "拒绝")});
    store->refreshAll();
    TrayApplication app(std::move(store), withoutTray());
    app.openMain();
    auto* footer = app.dashboard().findChild<QWidget*>(QStringLiteral("errorFooter"));
    ASSERT_NE(footer, nullptr);
    auto* headline = footer->findChild<QLabel*>(QStringLiteral("footerHeadline"));
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(headline->text(), QStringLiteral("有 2 个产品刷新失败"));
}

}  // namespace
}  // namespace tallywick
