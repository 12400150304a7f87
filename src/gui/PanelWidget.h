#pragma once

#include <QWidget>

#include "gui/Widgets.h"
#include "ui/MenuBarPanelModel.h"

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
// state of its own.
class PanelWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 400;

    explicit PanelWidget(StoreBridge& bridge, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    const MenuBarPanelModel& model() const { return model_; }
    // Rebuilds from the store when the model changed.
    void render();

signals:
    // Open or focus the dashboard window ("main") and bring the application forward.
    void openMainRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* makeHeader();
    QWidget* makePlaceholder(const MenuBarPanelModel::Placeholder& placeholder);
    QWidget* makeList();
    QWidget* makeErrorBanner(const MenuBarPanelModel::ErrorBanner& banner);
    QWidget* makeFooter();

    StoreBridge& bridge_;
    MenuBarPanelModel model_;
    bool hasModel_ = false;
    QVBoxLayout* layout_;
};

}  // namespace tallywick::gui
