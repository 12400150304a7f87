/*
 * Sends one desktop notification per call through a blocking Notify call to
 * org.freedesktop.Notifications on the session bus, with the body markup-escaped and urgency and
 * desktop-entry hints attached. Any failure, from no bus to an error reply or a time-out, returns
 * false; the mutex-guarded warned_ flag lets only the first failure write a warning line.
 */
#include "platform/FreedesktopNotifications.h"

#include <gio/gio.h>

#include <cstdio>

#include "BuildInfo.h"
#include "model/Translation.h"
#include "platform/WarningLine.h"

namespace tallywick {

FreedesktopNotifications::FreedesktopNotifications(WarningSink warningSink) : warningSink_(std::move(warningSink)) {}

bool FreedesktopNotifications::deliver(const DesktopNotification& notification) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GVariant* reply = nullptr;
    if (bus) {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // In the notification spec's urgency hint, byte 2 is critical and 1 is normal.
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(notification.isCritical ? 2 : 1));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(build::applicationID));
        // The body may be read as markup (servers that offer "body-markup"): a vendor's text in it
        // is escaped, so it shows as written and never as a link or an image. The summary is
        // plain text by definition.
        gchar* body = g_markup_escape_text(notification.body.c_str(), -1);
        // Arguments in Notify's order: application name, replaces-id 0 (a new notification), icon,
        // summary, body, no actions, hints, and expire timeout -1 (the server's default).
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", applicationName, 0u, iconName,
                                             notification.summary.c_str(), body, &actions, &hints, -1);
        // g_variant_new copies string arguments, so the escaped body can be freed at once.
        g_free(body);
        // Blocks for at most 5000 ms; the reply must have type (u), the new notification's id,
        // which is not used.
        reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "Notify", parameters,
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_object_unref(bus);
    }
    if (reply) {
        g_variant_unref(reply);
        return true;
    }
    // The message is copied before the error is freed; the fallback covers a missing GError or
    // message.
    std::string cause = error && error->message ? std::string(error->message) : tr("unknown reason");
    if (error) g_error_free(error);
    // The check and set of warned_ under the lock mean two threads failing together still write
    // one line.
    std::lock_guard lock(mutex_);
    if (warned_) return false;
    warned_ = true;
    writeWarningLine(warningSink_,
                     formatText(tr("Cannot show desktop notifications ({cause}); quota alerts will not pop up"),
                                {{"cause", cause}}));
    return false;
}

}  // namespace tallywick
