#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "GuiTestSupport.h"
#include "gui/DashboardWindow.h"
#include "gui/PanelWidget.h"
#include "gui/ScreenFit.h"
#include "gui/SettingsWindow.h"

namespace tallywick {
namespace {

namespace fit = gui::screenfit;
using gui::TrayApplication;
using test::GuiStore;
using test::waitFor;
using test::withoutTray;

// Where the panel of `size` lands, and whether it stays on the screen and off the item.
struct PanelCase {
    const char* name;
    QRect area;    // the screen's available geometry
    QRect anchor;  // the tray item
    int contentHeight;
    int expectedLimit;
    QPoint expectedPosition;
};

TEST(PanelPlacement, StaysInsideTheScreenAndOffTheItemWhereverTheTrayIs) {
    const QRect plain(0, 0, 1280, 720);
    const PanelCase cases[] = {
        // A bar at the bottom the desktop did not leave out: above the item, 6 from it.
        {"bottom right, tall", plain, QRect(1250, 694, 22, 22), 2000, 694 - 6 - 4, QPoint(1280 - 4 - 400, 4)},
        {"bottom right, short", plain, QRect(1250, 694, 22, 22), 300, 684, QPoint(876, 694 - 6 - 300)},
        // A top bar outside the available geometry: below it, never over it.
        {"top bar", QRect(0, 28, 1280, 692), QRect(600, 3, 22, 22), 2000, 720 - 4 - 32, QPoint(610 - 200, 32)},
        {"top bar, short", QRect(0, 28, 1280, 692), QRect(600, 3, 22, 22), 200, 684, QPoint(410, 32)},
        // A bar along the left edge: beside the item, the whole height.
        {"left bar", QRect(48, 0, 1232, 720), QRect(13, 400, 22, 22), 2000, 712, QPoint(52, 4)},
        {"left bar, short", QRect(48, 0, 1232, 720), QRect(13, 400, 22, 22), 300, 712, QPoint(52, 410 - 150)},
        // The right edge, half way down, inside the area.
        {"right edge", plain, QRect(1254, 350, 22, 22), 200, 712, QPoint(1254 - 6 - 400, 360 - 100)},
        // No position known: the middle of the screen.
        {"unknown", plain, QRect(), 300, 712, QPoint(439, 209)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int limit = fit::panelHeightLimit(c.anchor, c.area);
        EXPECT_EQ(limit, c.expectedLimit);
        QSize size(400, std::min(c.contentHeight, limit));
        QPoint position = fit::panelPosition(c.anchor, c.area, size);
        EXPECT_EQ(position, c.expectedPosition);
        QRect panel(position, size);
        EXPECT_TRUE(c.area.contains(panel)) << panel.x() << "," << panel.y() << " " << panel.height();
        if (c.anchor.isValid()) EXPECT_FALSE(panel.intersects(c.anchor));
    }
}

// A panel the desktop places (no tray item, or Wayland) fits between any bars wherever it goes.
TEST(PanelPlacement, APlacedPanelTakesAtMostFourFifthsOfTheScreenAndFitsItsAvailableArea) {
    struct Case {
        const char* name;
        QRect screen, available;
        QSize frame;
        int expectedLimit;
    } cases[] = {
        // Wayland: the available geometry is the whole output, bars and all.
        {"1280 × 720, bars not left out", {0, 0, 1280, 720}, {0, 0, 1280, 720}, {8, 40}, 576 - 40 - 8},
        {"1920 × 1080", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 26}, 864 - 26 - 8},
        // X11 with a tall panel the desktop left out: the available area is the smaller.
        {"a 200 px bar left out", {0, 0, 1280, 720}, {0, 200, 1280, 520}, {8, 40}, 520 - 40 - 8},
        {"a tiny screen", {0, 0, 320, 40}, {0, 0, 320, 40}, {8, 40}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fit::placedPanelHeightLimit(c.screen, c.available, c.frame), c.expectedLimit);
    }
}

TEST(WindowFit, ShrinksToTheScreenButNeverBelowWhatFitsNorAboveWhatIsPreferred) {
    struct Case {
        const char* name;
        QSize area, frame, minimum, preferred;
        QSize expectedMinimum, expectedSize;
    } cases[] = {
        {"dashboard, 1280 × 720 with a title bar",
         {1280, 720},
         {8, 40},
         {920, 620},
         {1080, 720},
         {920, 620},
         {1080, 680}},
        {"dashboard, roomy screen", {1920, 1080}, {8, 40}, {920, 620}, {1080, 720}, {920, 620}, {1080, 720}},
        {"dashboard, 800 × 600", {800, 600}, {0, 0}, {920, 620}, {1080, 720}, {800, 600}, {800, 600}},
        {"settings, exact fit", {1280, 720}, {0, 0}, {580, 720}, {580, 720}, {580, 720}, {580, 720}},
        {"settings, 1024 × 600", {1024, 600}, {2, 30}, {580, 720}, {580, 720}, {580, 570}, {580, 570}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = fit::fitWindow(QRect(QPoint(0, 0), c.area), c.frame, c.minimum, c.preferred);
        EXPECT_EQ(result.minimum, c.expectedMinimum);
        EXPECT_EQ(result.size, c.expectedSize);
    }
    const QRect area(0, 0, 1280, 720);
    EXPECT_EQ(fit::keepInside(QRect(1000, 500, 400, 300), area), QPoint(880, 420));
    EXPECT_EQ(fit::keepInside(QRect(100, 100, 400, 300), area), QPoint(100, 100));
    EXPECT_EQ(fit::keepInside(QRect(-50, 300, 1400, 800), area), QPoint(0, 0));
}

TEST(Panel, UnderAHeightLimitTheRowsScrollAndTheHeaderAndOpenMainStayVisible) {
    GuiStore fixture;
    auto store = fixture.make(test::fixtureProviders());
    store->refreshAll();
    TrayApplication app(std::move(store), withoutTray());
    auto& panel = app.panel();
    panel.show();
    ASSERT_TRUE(waitFor([&] { return app.bridge().operationsInFlight() == 0; }));
    panel.render();
    // The panel is redrawn whenever the store changes: find the list afresh.
    auto scroll = [&] { return panel.findChild<QScrollArea*>(QStringLiteral("panelScroll")); };
    ASSERT_NE(scroll(), nullptr);
    // A shown window takes its fixed size a moment later.
    auto settledHeight = [&] {
        waitFor([&] { return panel.height() == panel.minimumHeight(); });
        return panel.height();
    };
    int natural = settledHeight();
    ASSERT_GT(natural, 420) << "nine products should not fit in the limit below";
    ASSERT_TRUE(waitFor([&] { return scroll()->verticalScrollBar()->maximum() == 0; }));

    panel.setHeightLimit(420);
    EXPECT_LE(settledHeight(), 420);
    ASSERT_TRUE(waitFor([&] { return scroll()->verticalScrollBar()->maximum() > 0; }));
    auto* open = panel.findChild<QAbstractButton*>(QStringLiteral("openMainButton"));
    auto* refresh = panel.findChild<QAbstractButton*>(QStringLiteral("refreshButton"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(refresh, nullptr);
    for (QWidget* w : {static_cast<QWidget*>(open), static_cast<QWidget*>(refresh)}) {
        QRect inPanel(w->mapTo(&panel, QPoint(0, 0)), w->size());
        EXPECT_TRUE(panel.rect().contains(inPanel)) << w->objectName().toStdString();
    }
    // The last row can be scrolled into view.
    auto rows = panel.findChildren<gui::PanelRowWidget*>();
    ASSERT_FALSE(rows.empty());
    scroll()->ensureWidgetVisible(rows.back());
    QRect last(rows.back()->mapTo(scroll()->viewport(), QPoint(0, 0)), rows.back()->size());
    EXPECT_TRUE(scroll()->viewport()->rect().contains(last));

    // Lifting the limit gives the whole list back.
    panel.setHeightLimit(0);
    EXPECT_EQ(settledHeight(), natural);
}

TEST(Shell, TheDashboardAndSettingsFitTheScreenTheyOpenOn) {
    GuiStore fixture;
    auto store = fixture.make({test::succeeding(ProductID::codex, 70)});
    store->refreshAll();
    TrayApplication app(std::move(store), withoutTray());
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    app.openMain();
    auto& dashboard = app.dashboard();
    EXPECT_TRUE(area.contains(dashboard.frameGeometry())) << dashboard.width() << "x" << dashboard.height();
    // The minimum gives way only as far as the screen needs.
    EXPECT_LE(dashboard.QWidget::minimumWidth() + fit::frameOf(&dashboard).width(), area.width());
    EXPECT_GE(dashboard.QWidget::minimumWidth(),
              std::min(gui::DashboardWindow::minimumWidth, area.width() - fit::assumedFrame.width()));
    app.openSettings();
    auto& settings = app.settings();
    EXPECT_TRUE(area.contains(settings.frameGeometry())) << settings.width() << "x" << settings.height();
    EXPECT_EQ(settings.width(), std::min(580, area.width()));
}

}  // namespace
}  // namespace tallywick
