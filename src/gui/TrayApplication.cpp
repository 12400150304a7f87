#include "gui/TrayApplication.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/doctor/TrayHostInspection.h"
#include "gui/AppIcon.h"
#include "gui/DashboardWindow.h"
#include "gui/PanelWidget.h"
#include "gui/ScreenFit.h"
#include "gui/SettingsWindow.h"
#include "gui/Style.h"
#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"
#include "store/QuotaAlertMonitor.h"
#include "ui/DashboardWindowModel.h"
#include "ui/MenuBarPanelModel.h"
#include "ui/SettingsWindowModel.h"

namespace tallywick::gui {

namespace {

const QString watcherService = QString::fromUtf8(statusNotifierWatcherName.data(), statusNotifierWatcherName.size());
// How long a host that has taken the watcher's name gets to register itself before the item is
// shown anyway.
constexpr int hostWaitInterval = 200;  // ms
constexpr int hostWaitRounds = 25;

// Whether an XEmbed tray owns the X11 system-tray selection. Asked of the X server directly:
// QSystemTrayIcon::isSystemTrayAvailable() would also settle Qt on "no D-Bus tray" for the rest
// of the run, and a StatusNotifierItem host that starts later would never get the item.
bool xembedTrayPresent() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    const char* name = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    if (!atom) return false;
    xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner) return false;
    bool present = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return present;
}

}  // namespace

QString trayToolTip(const MenuBarPanelModel& model) {
    for (const auto& snapshot : model.displayedSnapshots) {
        if (snapshot.id() != model.mostConstrainedID) continue;
        return qs(formatText(tallywick::tr("{product}: {percent} left"),
                             {{"product", snapshot.product.shortName},
                              {"percent", UsageFormatters::percent(snapshot.summaryRemainingRatio())}}));
    }
    return QStringLiteral("Tallywick · ") + qs(model.metaLine);
}

TrayApplication::TrayApplication(std::unique_ptr<UsageDashboardStore> store, Options options, QObject* parent)
    : QObject(parent), bridge_(std::make_unique<StoreBridge>(std::move(store))), forcedTray_(options.useTray) {
    if (options.notifications) {
        if (auto* alerts = bridge_->store().quotaAlerts()) alerts->setDelivery(options.notifications);
    }

    refreshAll_ = new QAction(qs(tallywick::tr("Refresh all")), this);
    refreshAll_->setObjectName(QStringLiteral("refreshAllAction"));
    refreshAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    refreshAll_->setShortcutContext(Qt::WindowShortcut);
    connect(refreshAll_, &QAction::triggered, bridge_.get(), &StoreBridge::refreshAll);
    connect(bridge_.get(), &StoreBridge::changed, this, &TrayApplication::updateCommands);
    connect(bridge_.get(), &StoreBridge::changed, this, &TrayApplication::updateTray);
    // Quitting stops the store first, so no refresh outlives the windows.
    connect(qApp, &QCoreApplication::aboutToQuit, bridge_.get(), &StoreBridge::shutdown);
    updateCommands();
}

TrayApplication::~TrayApplication() {
    bridge_->shutdown();
    delete settings_;
    delete dashboard_;
    delete panel_;
    delete trayMenu_;
}

void TrayApplication::finishLaunching() {
    bridge_->markLaunchFinished();
    if (forcedTray_) {
        if (*forcedTray_)
            showTrayItem();
        else
            openPanelWindow();
        return;
    }
    watchTrayHost();
    if (trayHostReady()) {
        showTrayItem();
        return;
    }
    // A host that has taken the watcher's name but not yet registered (a bar starting up) is
    // waited for; asking Qt about the tray before then would make it settle on "no tray" for
    // the rest of the run.
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(watcherService)) {
        trayHostAppeared();
        return;
    }
    // X11 without a StatusNotifierItem host: an XEmbed tray (trayer, stalonetray, i3bar) may
    // hold the item instead.
    if (xembedTrayPresent()) {
        showTrayItem();
        return;
    }
    // Said once: on standard error, and in the panel window's title, where a user who started
    // the program from the desktop sees it.
    const std::string reason = noTrayHostText();
    std::cerr << formatText(
                     tallywick::tr("{reason}. The panel opens as an ordinary window for now; the icon appears once a "
                                   "tray does."),
                     {{"reason", reason}})
              << std::endl;
    panel().setWindowTitle(QStringLiteral("Tallywick — ") + qs(reason));
    openPanelWindow();
}

void TrayApplication::watchTrayHost() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || hostWatcher_) return;
    hostWatcher_ = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(hostWatcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayApplication::trayHostAppeared);
    hostWait_ = new QTimer(this);
    hostWait_->setInterval(hostWaitInterval);
    connect(hostWait_, &QTimer::timeout, this, [this] {
        if (trayHostReady() || ++hostWaitRounds_ >= hostWaitRounds) {
            hostWait_->stop();
            showTrayItem();
        }
    });
}

bool TrayApplication::trayHostReady() const {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService)) return false;
    QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService, bus);
    QVariant registered = watcher.property("IsStatusNotifierHostRegistered");
    // A watcher that does not say is taken at its name.
    return !registered.isValid() || registered.toBool();
}

void TrayApplication::trayHostAppeared() {
    // The item registers only when the host is there; whatever Qt registered with a watcher
    // that has gone is made anew.
    hostWaitRounds_ = 0;
    if (trayHostReady() || !hostWait_) {
        if (hostWait_) hostWait_->stop();
        showTrayItem();
    } else {
        hostWait_->start();
    }
}

void TrayApplication::showTrayItem() {
    if (!trayMenu_) {
        trayMenu_ = new QMenu;
        trayMenu_->addAction(qs(tallywick::tr("Open main window")), this, &TrayApplication::openMain);
        trayMenu_->addAction(qs(tallywick::tr("Settings")), this, &TrayApplication::openSettings);
        trayMenu_->addAction(refreshAll_);
        // Some hosts (GNOME's extension) never pass a click on: the panel is in the menu too.
        trayMenu_->addAction(qs(tallywick::tr("Open panel")), this, [this] {
            if (!panel_ || !panel_->isVisible()) togglePanel();
        });
        trayMenu_->addSeparator();
        trayMenu_->addAction(qs(tallywick::tr("Quit")), qApp, &QCoreApplication::quit);
    }
    // The tray is there now: the window no longer needs to say why it is not.
    if (panel_) panel_->setWindowTitle(QStringLiteral("Tallywick"));
    // A new item, not the old one shown again: Qt registers an item with the watcher only once.
    delete tray_;
    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) togglePanel();
    });
    trayKey_.clear();
    updateTray();
    tray_->show();
    // The tray item shows the tightest product at once, so it counts as the first display.
    bridge_->requestFirstDisplayRefresh();
}

void TrayApplication::openPanelWindow() {
    auto& p = panel();
    p.render();
    placePanelWindow();
    p.show();
    p.raise();
    p.activateWindow();
}

PanelWidget& TrayApplication::panel() {
    if (!panel_) {
        // It drops down from the item where the application places its windows; elsewhere it is
        // an ordinary window (a Wayland popup needs a parent window that has had input).
        bool dropsDown = tray_ && !screenfit::compositorPlacesWindows();
        Qt::WindowFlags flags = dropsDown ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window;
        panel_ = new PanelWidget(*bridge_, nullptr, flags);
        panel_->setWindowIcon(applicationIcon());
        // Window roles let a window manager's rules (and our desktop test) tell the windows apart.
        panel_->setWindowRole(QStringLiteral("panel"));
        // A click on the tray item that closes the popup must not reach the item and open it
        // again.
        if (dropsDown) panel_->setAttribute(Qt::WA_NoMouseReplay);
        panel_->installEventFilter(this);
        connect(panel_, &PanelWidget::openMainRequested, this, &TrayApplication::openMain);
        connect(panel_, &PanelWidget::sizeChanged, this, [this] {
            if (!panel_->isVisible()) return;
            if (panel_->windowType() == Qt::Popup) {
                positionPanel();
            } else if (screenfit::compositorPlacesWindows()) {
                // The compositor keeps a window's corner where it was when the window grows (the
                // first refresh filling the list): shown anew, it is placed anew, on the screen.
                QTimer::singleShot(0, panel_, [panel = panel_] {
                    if (!panel || !panel->isVisible()) return;
                    panel->hide();
                    panel->show();
                });
            }
        });
        addCommandsTo(panel_);
    }
    return *panel_;
}

DashboardWindow& TrayApplication::dashboard() {
    if (!dashboard_) {
        dashboard_ = new DashboardWindow(*bridge_);
        dashboard_->setWindowIcon(applicationIcon());
        dashboard_->setWindowRole(QStringLiteral("main"));
        connect(dashboard_, &DashboardWindow::settingsRequested, this, &TrayApplication::openSettings);
        addCommandsTo(dashboard_);
    }
    return *dashboard_;
}

SettingsWindow& TrayApplication::settings() {
    if (!settings_) {
        settings_ = new SettingsWindow(*bridge_);
        settings_->setWindowIcon(applicationIcon());
        settings_->setWindowRole(QStringLiteral("settings"));
        addCommandsTo(settings_);
    }
    return *settings_;
}

bool TrayApplication::eventFilter(QObject* watched, QEvent* event) {
    // A popup closes itself on Escape; a panel window opened from the item does the same.
    if (event->type() != QEvent::KeyPress || !tray_) return QObject::eventFilter(watched, event);
    // qobject_cast, not a comparison with panel_: the panel also sees events while it is being
    // destroyed, when it is no longer a PanelWidget.
    auto* panel = qobject_cast<PanelWidget*>(watched);
    if (panel && panel->windowType() != Qt::Popup && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        panel->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TrayApplication::hasDashboard() const { return !dashboard_.isNull(); }

void TrayApplication::addCommandsTo(QWidget* window) { window->addAction(refreshAll_); }

void TrayApplication::openMain() {
    if (panel_ && (panel_->windowType() == Qt::Popup)) panel_->hide();
    auto& window = dashboard();
    if (window.isMinimized()) window.showNormal();
    fitToScreen(window, QSize(DashboardWindow::minimumWidth, DashboardWindow::minimumHeight), window.size(), false);
    window.show();
    window.raise();
    window.activateWindow();
}

void TrayApplication::openSettings() {
    if (panel_ && (panel_->windowType() == Qt::Popup)) panel_->hide();
    auto& window = settings();
    QSize size(static_cast<int>(SettingsWindowModel::width), static_cast<int>(SettingsWindowModel::height));
    fitToScreen(window, size, size, true);
    window.show();
    window.raise();
    window.activateWindow();
}

void TrayApplication::togglePanel() {
    auto& p = panel();
    if (p.isVisible()) {
        p.hide();
        return;
    }
    p.render();
    if (p.windowType() == Qt::Popup)
        positionPanel();
    else
        placePanelWindow();
    p.show();
    p.raise();
    p.activateWindow();
}

QRect TrayApplication::panelAnchor() const {
    // Some trays do not say where their item is: the pointer that clicked it is close.
    QRect anchor = tray_ ? tray_->geometry() : QRect();
    return anchor.isValid() ? anchor : QRect(QCursor::pos(), QSize(1, 1));
}

void TrayApplication::positionPanel() {
    auto& p = panel();
    QRect anchor = panelAnchor();
    QScreen* screen = screenfit::screenFor(anchor);
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
    p.setHeightLimit(screenfit::panelHeightLimit(anchor, area));
    // The panel's size is fixed; a shown window reports a new one only a little later.
    p.move(screenfit::panelPosition(anchor, area, p.minimumSize()));
}

void TrayApplication::placePanelWindow() {
    auto& p = panel();
    QScreen* screen = p.isVisible() ? p.screen() : screenfit::screenFor(QRect());
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QSize frame = screenfit::frameOf(&p);
    p.setHeightLimit(screenfit::placedPanelHeightLimit(screen->geometry(), area, frame));
    // Where the application places its windows, the middle of the screen; elsewhere the
    // compositor decides (a move would be ignored anyway).
    if (!screenfit::compositorPlacesWindows() && !p.isVisible()) {
        QRect outer(QPoint(0, 0), p.minimumSize() + frame);
        outer.moveCenter(area.center());
        p.move(screenfit::keepInside(outer, area));
    }
}

void TrayApplication::fitToScreen(QWidget& window, QSize minimum, QSize preferred, bool fixedSize) {
    bool firstShow = !window.testAttribute(Qt::WA_WState_ExplicitShowHide);
    QScreen* screen = window.isVisible() ? window.screen() : screenfit::screenFor(tray_ ? tray_->geometry() : QRect());
    if (!screen) return;
    QRect area = screen->availableGeometry();
    QSize frame = screenfit::frameOf(&window);
    auto fit = screenfit::fitWindow(area, frame, minimum, preferred);
    if (fixedSize) {
        window.setFixedSize(fit.size);
    } else {
        window.setMinimumSize(fit.minimum);
        window.resize(fit.size);
    }
    QRect outer(window.pos(), fit.size + frame);
    if (firstShow) outer.moveCenter(area.center());
    window.move(screenfit::keepInside(outer, area));
}

void TrayApplication::updateCommands() { refreshAll_->setEnabled(!bridge_->store().isRefreshing()); }

void TrayApplication::updateTray() {
    if (!tray_) return;
    auto model = MenuBarPanelModel::make(bridge_->store());
    std::optional<double> ratio;
    for (const auto& snapshot : model.displayedSnapshots) {
        if (snapshot.id() == model.mostConstrainedID) ratio = snapshot.summaryRemainingRatio();
    }
    Appearance appearance = currentAppearance();
    QColor fill = toQColor(TallywickGlass::StatusPalette::fill(ratio), appearance);
    QColor track = withAlpha(isDark(appearance) ? QColor(255, 255, 255) : QColor(0, 0, 0), 0.28);
    QString key = QStringLiteral("%1|%2|%3").arg(ratio ? *ratio : -1.0).arg(fill.rgba()).arg(track.rgba());
    if (key != trayKey_) {
        trayKey_ = key;
        QIcon icon;
        for (int size : {16, 22, 24, 32, 48, 64})
            icon.addPixmap(QPixmap::fromImage(trayGaugeImage(ratio, fill, track, size)));
        tray_->setIcon(icon);
    }
    tray_->setToolTip(trayToolTip(model));
}

}  // namespace tallywick::gui
