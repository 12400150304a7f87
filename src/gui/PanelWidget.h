#pragma once

#include <QWidget>

#include "gui/ClickableRow.h"
#include "ui/MenuBarPanelModel.h"

class QScrollArea;
class QVBoxLayout;

namespace tallywick::gui {

class StoreBridge;

// One product row of the panel: headline with the needle, subline, bar.
class PanelRowWidget : public ClickableRow {
    Q_OBJECT
public:
    explicit PanelRowWidget(const MenuBarProductRow& row, QWidget* parent = nullptr);
    const MenuBarProductRow& row() const { return row_; }

private:
    MenuBarProductRow row_;
};

// The panel under the tray item: header with the meta line and the refresh button, one row
// per product with a readable balance (or the empty and no-balance states), the first
// refresh error, the pending link and "打开主窗口". It draws MenuBarPanelModel and keeps no
// state of its own. Given a height limit (the room on the screen) it is never taller: the
// rows scroll, the header, banner and footer stay.
class PanelWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 400;

    explicit PanelWidget(StoreBridge& bridge, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    const MenuBarPanelModel& model() const { return model_; }
    // Rebuilds from the store when the model changed.
    void render();
    // The most the panel may be tall; 0 for no limit.
    void setHeightLimit(int limit);
    int heightLimit() const { return heightLimit_; }

signals:
    // Open or focus the dashboard window ("main") and bring the application forward.
    void openMainRequested();
    // The panel's size changed after a redraw (its place may have to follow).
    void sizeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void fitHeight();
    QWidget* makeHeader();
    QWidget* makePlaceholder(const MenuBarPanelModel::Placeholder& placeholder);
    QWidget* makeList();
    QWidget* makeErrorBanner(const MenuBarPanelModel::ErrorBanner& banner);
    QWidget* makeFooter();

    StoreBridge& bridge_;
    MenuBarPanelModel model_;
    bool hasModel_ = false;
    QVBoxLayout* layout_;
    // The content (rows or placeholder) scrolls in here; its natural height is its widget's.
    QScrollArea* scroll_ = nullptr;
    int heightLimit_ = 0;
};

}  // namespace tallywick::gui
