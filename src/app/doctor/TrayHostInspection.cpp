/*
 * Checks whether a StatusNotifierItem tray host is on the session bus and phrases the answer for
 * the doctor. inspectTrayHost only asks the bus daemon whether the watcher name has an owner. It
 * maps that answer, or any failure to reach or query the bus, to one of three states.
 * TrayHostFinding::of turns each state into its translated text and, when needed, a next step.
 */
#include "app/doctor/TrayHostInspection.h"

#include <gio/gio.h>

#include "model/Translation.h"

namespace tallywick {

std::string noTrayHostText() { return tr("No system tray: GNOME needs the AppIndicator extension"); }

// Only absent and noSessionBus get a next step; present gets text alone.
TrayHostFinding TrayHostFinding::of(State state) {
    TrayHostFinding finding;
    finding.state = state;
    switch (state) {
        case State::present:
            finding.text =
                formatText(tr("System tray: found a tray host ({name})"), {{"name", statusNotifierWatcherName}});
            break;
        case State::absent:
            finding.text = noTrayHostText();
            finding.nextStep =
                tr("Turn on the AppIndicator extension, or add the tray module to your status bar (such as waybar); "
                   "until then tallywick-tray shows the panel as an ordinary window, and the icon appears once a tray "
                   "does");
            break;
        case State::noSessionBus:
            finding.text = tr("System tray: cannot reach the session bus to look for a tray host");
            finding.nextStep = tr("Run tallywick doctor in a desktop session");
            break;
    }
    return finding;
}

TrayHostFinding inspectTrayHost() {
    using State = TrayHostFinding::State;
    GError* error = nullptr;
    // The shared session connection: libsecret uses the same one, so no second connection is made.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Without a session bus the tray host cannot be looked for at all, so the error is cleared and
    // reported as that state.
    if (!bus) {
        g_clear_error(&error);
        return TrayHostFinding::of(State::noSessionBus);
    }
    const std::string name(statusNotifierWatcherName);
    // NameHasOwner, not a call to the watcher itself: that could start a service.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // The bus reference is released right after the call, whether or not the call succeeded.
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        // A failed or timed-out query is reported the same way as an unreachable bus.
        return TrayHostFinding::of(State::noSessionBus);
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    // A name with an owner means a tray host is running.
    return TrayHostFinding::of(owned ? State::present : State::absent);
}

}  // namespace tallywick
