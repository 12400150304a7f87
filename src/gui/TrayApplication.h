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
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace tallywick {
struct MenuBarPanelModel;
}

namespace tallywick::gui {

class DashboardWindow;
class PanelWidget;
class SettingsWindow;

// The tray item's tooltip: the tightest product and how much of it is left ("MiniMax 剩 29%"),
// else the application's name and the meta line.
QString trayToolTip(const MenuBarPanelModel& model);

// The application shell: the one store, the tray item with its panel, the dashboard window
// ("main"), the settings window and the "刷新全部" command (Ctrl+R), disabled while a
// refresh runs. Windows are made when first opened.
//
// The item shows whenever the desktop has a tray host, also one that starts after the
// application or restarts (a bar reloading). Without one the panel is an ordinary window that
// opens at start, and the application keeps running for a host that comes later.
class TrayApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Forces the tray item on or off (tests, screenshots) instead of following the
        // desktop's tray host.
        std::optional<bool> useTray;
        // Where the store's quota alerts are shown (the desktop's notification service);
        // without it they are not evaluated at all.
        std::shared_ptr<NotificationDelivering> notifications;
    };

    explicit TrayApplication(std::unique_ptr<UsageDashboardStore> store, Options options = {},
                             QObject* parent = nullptr);
    ~TrayApplication() override;

    // The end of launching: sets the launch flag, then shows the tray item (or the panel
    // window, saying once why there is no tray) and starts the first-display refresh.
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

protected:
    // Escape closes the panel where it is an ordinary window opened from the tray item.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCommands();
    void addCommandsTo(QWidget* window);
    // Creates the tray item, or creates it anew so that it registers with a host that has
    // just (re)started.
    void showTrayItem();
    // Follows the tray host's name on the session bus.
    void watchTrayHost();
    // Whether a StatusNotifierItem host is there and has registered itself with its watcher.
    bool trayHostReady() const;
    // A tray host appeared: shows the item as soon as its host has registered.
    void trayHostAppeared();
    // The panel as an ordinary window (no tray to drop from).
    void openPanelWindow();
    // Limits the panel to the room its screen leaves and puts it at the tray item.
    void positionPanel();
    // Limits the panel to what fits between any bars; the desktop places it.
    void placePanelWindow();
    // Shrinks a window to its screen when it is smaller than `preferred`, keeping `minimum`
    // where the screen allows; a window shown for the first time is centred there.
    void fitToScreen(QWidget& window, QSize minimum, QSize preferred, bool fixedSize);
    QRect panelAnchor() const;

    std::unique_ptr<StoreBridge> bridge_;
    std::optional<bool> forcedTray_;
    QAction* refreshAll_;
    QDBusServiceWatcher* hostWatcher_ = nullptr;
    // Polls, for a few seconds, for a host that has taken the watcher's name to register.
    QTimer* hostWait_ = nullptr;
    int hostWaitRounds_ = 0;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QPointer<PanelWidget> panel_;
    QPointer<DashboardWindow> dashboard_;
    QPointer<SettingsWindow> settings_;
    QString trayKey_;
};

}  // namespace tallywick::gui
