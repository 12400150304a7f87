#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "gui/StoreBridge.h"
#include "platform/NotificationDelivering.h"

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
        // Where the store's quota alerts are shown (the desktop's notification service);
        // without it they are not evaluated at all.
        std::shared_ptr<NotificationDelivering> notifications;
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
    // Limits the panel to the room its screen leaves and puts it at the tray item.
    void positionPanel();
    // Shrinks a window to its screen when it is smaller than `preferred`, keeping `minimum`
    // where the screen allows; a window shown for the first time is centred there.
    void fitToScreen(QWidget& window, QSize minimum, QSize preferred, bool fixedSize);
    QRect panelAnchor() const;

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
