#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>

#include "gui/StoreBridge.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tallywick::gui {

class DashboardWindow;
class PanelWidget;
class SettingsWindow;

// The application shell: the one store, the tray item with its panel, the dashboard window
// ("main"), the settings window and the "刷新全部" command (Ctrl+R), disabled while a
// refresh runs. Windows are made when first opened.
class TrayApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Where the desktop has no tray (and offscreen) the panel is an ordinary window that
        // opens at start; tests force this.
        std::optional<bool> useTray;
    };

    explicit TrayApplication(std::unique_ptr<UsageDashboardStore> store, Options options = {},
                             QObject* parent = nullptr);
    ~TrayApplication() override;

    // The end of launching: sets the launch flag, then shows the tray item (or the panel
    // window) and starts the first-display refresh.
    void finishLaunching();

    StoreBridge& bridge() { return *bridge_; }
    UsageDashboardStore& store() { return bridge_->store(); }
    bool hasTray() const { return tray_ != nullptr; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QAction* refreshAllAction() const { return refreshAll_; }

    PanelWidget& panel();
    DashboardWindow& dashboard();
    SettingsWindow& settings();
    bool hasDashboard() const;

    void openMain();
    void openSettings();
    void togglePanel();

    // The tray item's tooltip and gauge follow the store.
    void updateTray();

private:
    void updateCommands();
    void addCommandsTo(QWidget* window);
    void positionPanel();

    std::unique_ptr<StoreBridge> bridge_;
    bool usesTray_;
    QAction* refreshAll_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QPointer<PanelWidget> panel_;
    QPointer<DashboardWindow> dashboard_;
    QPointer<SettingsWindow> settings_;
    QString trayKey_;
};

}  // namespace tallywick::gui
