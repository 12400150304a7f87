#include <gtest/gtest.h>

#include <mutex>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVariantMap>

#include "GuiTestSupport.h"
#include "gui/DashboardWindow.h"
#include "gui/HistoryChart.h"
#include "gui/Labels.h"
#include "gui/PanelWidget.h"
#include "gui/ProgressBarWidget.h"
#include "gui/Style.h"
#include "platform/FreedesktopNotifications.h"
#include "store/UsageHistoryDemoData.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick {
namespace {

using P = ProductID;
using gui::TrayApplication;
using test::GuiStore;
using test::ScriptedProvider;
using test::waitFor;
using test::withoutTray;
using namespace std::chrono_literals;

// A 5-hour window half gone with 80 % used: well ahead of pace, running out before the reset.
UsageSnapshot aheadOfPace(P id, TimePoint now, int used = 80) {
    // The reset is 150 minutes away in a 300-minute window, so about half of the window has gone;
    // with 80 used that is well past the 50 expected.
    UsageSnapshot s = test::makeSnapshot(id, std::nullopt);
    s.windows.push_back(QuotaWindow{QuotaWindowKind::rolling5Hours, "5 小时额度", 100, used, std::nullopt,
                                    MetricUnit::percent, now + 150min});
    return s;
}

std::shared_ptr<ScriptedProvider> returning(UsageSnapshot snapshot) {
    // The snapshot is copied into the lambda, so every refresh returns the same readings.
    return std::make_shared<ScriptedProvider>(snapshot.id(), [snapshot] { return snapshot; });
}

// Gives nullptr when no row shows the product.
gui::PanelRowWidget* rowFor(gui::PanelWidget& panel, P id) {
    for (auto* row : panel.findChildren<gui::PanelRowWidget*>())
        if (row->row().product == id) return row;
    return nullptr;
}

TEST(Pace, PanelRowsAndDashboardRowsCarryTheMarkAndTheForecastTheModelsGive) {
    auto now = std::chrono::system_clock::now();
    GuiStore fixture;
    auto store = fixture.make({returning(aheadOfPace(P::codex, now)), test::succeeding(P::cursor, 60)});
    // Refreshing before the application exists means the panel is first built from loaded
    // snapshots.
    store->refreshAll();
    store->setSelectedProductID(P::codex);
    TrayApplication app(std::move(store), withoutTray());
    app.finishLaunching();

    // The panel: a mark on the codex bar and the pace line under it; cursor's window has no
    // length or reset, so neither.
    auto& panel = app.panel();
    auto* codex = rowFor(panel, P::codex);
    ASSERT_NE(codex, nullptr);
    const auto& pace = codex->row().pace;
    ASSERT_TRUE(pace);
    EXPECT_EQ(pace->state, QuotaPaceState::ahead);
    ASSERT_TRUE(pace->forecastText);
    auto* bar = codex->findChild<gui::ProgressBarWidget*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->paceMark());
    EXPECT_DOUBLE_EQ(*bar->paceMark(), pace->markFraction);
    // At construction 150 of 300 minutes are gone, giving 0.5; the tolerance absorbs the seconds
    // that pass before the panel is built.
    EXPECT_NEAR(*bar->paceMark(), 0.5, 0.02);
    auto* line = codex->findChild<gui::ElidedLabel*>(QStringLiteral("paceLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(), pace->text);
    EXPECT_TRUE(line->text().contains(QString::fromStdString(*pace->forecastText)));

    auto* cursor = rowFor(panel, P::cursor);
    ASSERT_NE(cursor, nullptr);
    EXPECT_FALSE(cursor->row().pace);
    // The cursor row's bar is dereferenced directly, so the bar is expected to exist even without
    // a mark.
    EXPECT_FALSE(cursor->findChild<gui::ProgressBarWidget*>()->paceMark());
    // Without pace the line widget is not created at all, not merely hidden.
    EXPECT_EQ(cursor->findChild<QWidget*>(QStringLiteral("paceLine")), nullptr);

    // The dashboard's window row: the same mark and the forecast text.
    app.openMain();
    auto& dashboard = app.dashboard();
    ASSERT_NE(dashboard.model().detail(), nullptr);
    const auto& rowModel = dashboard.model().detail()->windows.rows.front();
    ASSERT_TRUE(rowModel.pace);
    auto* windowRow = dashboard.findChild<QWidget*>(QStringLiteral("quotaWindowRow"));
    ASSERT_NE(windowRow, nullptr);
    auto* windowBar = windowRow->findChild<gui::ProgressBarWidget*>();
    ASSERT_NE(windowBar, nullptr);
    ASSERT_TRUE(windowBar->paceMark());
    EXPECT_DOUBLE_EQ(*windowBar->paceMark(), rowModel.pace->markFraction);
    auto* paceText = windowRow->findChild<QLabel*>(QStringLiteral("paceText"));
    ASSERT_NE(paceText, nullptr);
    EXPECT_EQ(paceText->text().toStdString(), rowModel.pace->text);
}

TEST(ProgressBar, DrawsThePaceMarkWhereItIsToldAndNothingElseChanges) {
    QuotaProgressBar model{0.8, QuotaState::available, 6};
    gui::ProgressBarWidget plain(model);
    gui::ProgressBarWidget marked(model);
    marked.setPaceMark(0.25);
    // Both bars get the same 200-pixel width so their pixel columns line up.
    for (auto* w : {&plain, &marked}) w->resize(200, w->sizeHint().height());
    auto image = [](QWidget& w) {
        QImage out(w.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        w.render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
        return out;
    };
    QImage a = image(plain), b = image(marked);
    // Rounds 0.25 of the last pixel index: 0.5 + 0.25 × 199 = 50.25, so column 50.
    int markX = static_cast<int>(0.5 + 0.25 * (200 - 1.0));
    // The mark reaches above the capsule, where the plain bar has at most a faint glow.
    EXPECT_LT(qAlpha(a.pixel(markX, 1)), 40);
    EXPECT_GT(qAlpha(b.pixel(markX, 1)), 150);
    // Away from the mark the two bars are the same.
    EXPECT_EQ(a.pixel(150, a.height() / 2), b.pixel(150, b.height() / 2));
    // A mark that is not a number is no mark.
    marked.setPaceMark(std::nan(""));
    EXPECT_FALSE(marked.paceMark());
}

TEST(HistoryChart, TheDashboardDrawsSevenDaysWithTheResetsForTheSelectedProduct) {
    auto now = std::chrono::system_clock::now();
    auto snapshot = aheadOfPace(P::codex, now, 40);
    GuiStore fixture;
    fixture.history = UsageHistory::inMemory();
    // The history is seeded before the store is made, so the first chart already has readings to
    // draw.
    prepareDemoHistory(*fixture.history, {snapshot}, now);
    auto store = fixture.make({returning(snapshot), test::succeeding(P::cursor, 60)});
    store->refreshAll();
    store->setSelectedProductID(P::codex);
    TrayApplication app(std::move(store), withoutTray());
    app.openMain();
    auto& dashboard = app.dashboard();

    ASSERT_TRUE(dashboard.historyChart());
    const auto& chart = *dashboard.historyChart();
    ASSERT_FALSE(chart.emptyText);
    ASSERT_EQ(chart.series.size(), 1u);
    const auto& series = chart.series.front();
    ASSERT_GE(series.points.size(), 2u);
    // A 5-hour window resets many times in a week.
    EXPECT_GT(series.resetPoints.size(), 10u);
    auto* plot = dashboard.findChild<gui::HistoryPlotWidget*>(QStringLiteral("historyPlot"));
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->model(), chart);
    EXPECT_EQ(plot->accessibleName().toStdString(), chart.accessibilityLabel);

    // The line ends at the latest reading, in the series' colour; a reset has its ring at full.
    plot->resize(640, plot->height());
    QImage image(plot->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    plot->render(&image);
    QColor color = gui::toQColor(series.color);
    // Looks in a 5 × 5 square for a nearly opaque pixel within 24 per channel of the series
    // colour, which tolerates antialiasing and rounding of the position.
    auto inkNear = [&](QPointF at) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                QColor c = image.pixelColor(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
                if (std::abs(c.red() - color.red()) < 24 && std::abs(c.green() - color.green()) < 24 &&
                    std::abs(c.blue() - color.blue()) < 24 && c.alpha() > 200)
                    return true;
            }
        return false;
    };
    QRectF area = plot->plotArea();
    const auto& last = series.points.back();
    EXPECT_TRUE(inkNear(gui::HistoryPlotWidget::place(chart, area, last.time, last.remainingRatio)));
    QPointF ring = gui::HistoryPlotWidget::place(chart, area, series.resetPoints.back(), 1);
    // The ring is hollow, so ink is sought 3.2 pixels either side of its centre, where its outline
    // is drawn, rather than at the centre.
    EXPECT_TRUE(inkNear(ring + QPointF(3.2, 0)) || inkNear(ring - QPointF(3.2, 0)));

    // Another product without history: the card says so instead of drawing.
    app.store().setSelectedProductID(P::cursor);
    // The dashboard rebuilds its model after the selection changes, so the test waits instead of
    // reading it at once.
    ASSERT_TRUE(
        waitFor([&] { return dashboard.model().detail() && dashboard.model().detail()->product == P::cursor; }));
    ASSERT_TRUE(dashboard.historyChart());
    ASSERT_TRUE(dashboard.historyChart()->emptyText);
    auto* empty = dashboard.findChild<QLabel*>(QStringLiteral("historyEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text().toStdString(), *dashboard.historyChart()->emptyText);
}

// org.freedesktop.Notifications on the test's private session bus, keeping every call.
class NotificationsStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString application, icon, summary, body;
        int urgency = -1;
    };

    // Both the object path and the well-known name must be taken; false if either fails, for
    // example when the name is already owned.
    bool start() {
        auto bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationsStandIn() override {
        auto bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

public slots:
    // The unnamed replaces-id, actions and timeout arguments are ignored; urgency is -1 when the
    // hint is absent, and the returned id is the call count, so it starts at 1.
    uint Notify(const QString& application, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        std::lock_guard lock(mutex_);
        calls_.push_back({application, icon, summary, body, hints.value(QStringLiteral("urgency"), -1).toInt()});
        return static_cast<uint>(calls_.size());
    }
    // Advertises only body text support.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

TEST(Alerts, TheTrayApplicationShowsThemAsDesktopNotificationsOncePerCycle) {
    NotificationsStandIn standIn;
    // The service must be on the bus before the application can deliver anything.
    ASSERT_TRUE(standIn.start());
    auto now = std::chrono::system_clock::now();
    GuiStore fixture;
    fixture.history = UsageHistory::inMemory();
    // 4 % left: past both thresholds at once.
    auto store = fixture.make({returning(aheadOfPace(P::codex, now, 96)), test::succeeding(P::cursor, 60)});
    TrayApplication::Options options = withoutTray();
    options.notifications = std::make_shared<FreedesktopNotifications>();
    TrayApplication app(std::move(store), options);
    app.finishLaunching();  // the first display refreshes

    // The first display starts the refresh, and delivery happens inside it, so the wait is
    // generous.
    ASSERT_TRUE(waitFor([&] { return !standIn.calls().empty(); }, 60000)) << "no notification reached the bus";
    // Waiting for the bridge to go idle lets any extra notification from the same refresh arrive
    // before the calls are counted.
    ASSERT_TRUE(waitFor([&] { return app.bridge().operationsInFlight() == 0; }));
    auto first = standIn.calls();
    // Crossing both thresholds at once still gives a single notification.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].application, QStringLiteral("Tallywick"));
    EXPECT_EQ(first[0].icon, QStringLiteral("tallywick"));
    QString text = first[0].summary + QStringLiteral(" / ") + first[0].body;
    EXPECT_TRUE(text.contains(QStringLiteral("Codex"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4%"))) << text.toStdString();

    // Another refresh in the same cycle says nothing new (delivery happens within the refresh).
    bool done = false;
    // The first callback runs the refresh on the store; the second marks it finished, which the
    // wait below watches.
    app.bridge().run([](UsageDashboardStore& s) { s.refreshAll(); }, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(standIn.calls().size(), 1u);
}

}  // namespace
}  // namespace tallywick

#include "PaceHistoryAndAlertsTests.moc"
