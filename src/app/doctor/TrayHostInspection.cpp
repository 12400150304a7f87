#include "app/doctor/TrayHostInspection.h"

#include <gio/gio.h>

namespace tallywick {

TrayHostFinding TrayHostFinding::of(State state) {
    TrayHostFinding finding;
    finding.state = state;
    switch (state) {
        case State::present:
            finding.text = "系统托盘：已找到托盘宿主（" + std::string(statusNotifierWatcherName) + "）";
            break;
        case State::absent:
            finding.text = std::string(noTrayHostText);
            finding.nextStep =
                "启用 AppIndicator 扩展，或在状态栏（如 waybar）加入 tray 模块；在此之前 tallywick-tray "
                "以普通窗口显示面板，托盘出现后图标自动出现";
            break;
        case State::noSessionBus:
            finding.text = "系统托盘：连不上会话总线，无法检查托盘宿主";
            finding.nextStep = "在桌面会话里运行 tallywick doctor";
            break;
    }
    return finding;
}

TrayHostFinding inspectTrayHost() {
    using State = TrayHostFinding::State;
    GError* error = nullptr;
    // The shared session connection: libsecret uses the same one, so no second connection is made.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return TrayHostFinding::of(State::noSessionBus);
    }
    const std::string name(statusNotifierWatcherName);
    // NameHasOwner, not a call to the watcher itself: that could start a service.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return TrayHostFinding::of(State::noSessionBus);
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return TrayHostFinding::of(owned ? State::present : State::absent);
}

}  // namespace tallywick
