#pragma once

#include <optional>

#include <QWidget>

#include "gui/ClickableRow.h"
#include "ui/DashboardWindowModel.h"
#include "ui/UsageHistoryChartModel.h"

class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace tallywick::gui {

class GlassButton;
class StoreBridge;

// One product in the sidebar.
class SidebarRowWidget : public ClickableRow {
    Q_OBJECT
public:
    SidebarRowWidget(const ProductSidebarRow& row, bool selected, QWidget* parent = nullptr);
    const ProductSidebarRow& row() const { return row_; }
    bool isSelected() const { return selected_; }

private:
    ProductSidebarRow row_;
    bool selected_;
};

// Builds the detail pane's three kinds of content; shared with the screenshot mode.
class DetailPaneBuilder {
public:
    using Perform = std::function<void(ProductID, ProductActionBar::Action)>;
    // `history`, when given, is drawn as a card after the quota windows.
    static QWidget* detail(const ProductDetailModel& model, const Perform& perform,
                           const std::function<void(bool)>& technicalToggled,
                           const UsageHistoryChartModel* history = nullptr);
    static QWidget* pending(const ProviderPendingModel& model, const Perform& perform);
    static QWidget* placeholder(const DashboardWindowModel::Placeholder& model);
    static QWidget* actionBar(const ProductActionBar& bar, ProductID product, const Perform& perform);
};

// The dashboard window ("main"): the product sidebar with the settings and refresh buttons,
// the detail pane of the selected product (with its usage history chart) and the error
// footer. It draws DashboardWindowModel and UsageHistoryChartModel; the selection lives in
// the store.
class DashboardWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 920;
    static constexpr int minimumHeight = 620;

    explicit DashboardWindow(StoreBridge& bridge, QWidget* parent = nullptr);
    const DashboardWindowModel& model() const { return model_; }
    // The history chart of the selected product, while its detail shows.
    const std::optional<UsageHistoryChartModel>& historyChart() const { return chart_; }
    void render();

signals:
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildSidebar();
    void rebuildDetail();
    void rebuildFooter();
    void updateToolbar();
    void select(std::optional<ProductID> id);
    void moveSelection(int step);
    void perform(ProductID id, ProductActionBar::Action action);

    StoreBridge& bridge_;
    DashboardWindowModel model_;
    std::optional<UsageHistoryChartModel> chart_;
    bool hasModel_ = false;
    bool technicalExpanded_ = false;
    std::optional<ProductID> technicalProduct_;

    QWidget* sidebar_;
    QVBoxLayout* sidebarRows_;
    GlassButton* settingsButton_;
    GlassButton* refreshButton_;
    QScrollArea* detailScroll_;
    QVBoxLayout* footerLayout_;
};

}  // namespace tallywick::gui
