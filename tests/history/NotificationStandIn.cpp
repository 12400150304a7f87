/*
 * Serves the org.freedesktop.Notifications interface from a worker thread on a session-bus
 * connection of its own, and records each Notify call instead of showing it. The constructor
 * starts the thread, which sets up its own main context and loop, connects, registers the object
 * and asks for the well-known name. It reports through a promise whether it became the primary
 * owner, and the constructor blocks until then. handleCall runs on that thread and passes each
 * Notify to record, which appends under mutex_; calls() copies under the same mutex. The
 * destructor queues a quit, joins, then releases the connection, loop and context.
 */
#include "NotificationStandIn.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>

namespace tallywick::test {

namespace {

// The in-arguments of Notify must stay in the order handleCall unpacks them: app name, replaces
// id, icon, summary, body, actions, hints, timeout. Only interfaces[0] of this node is registered.
constexpr const char* introspection = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self) {
    auto* standIn = static_cast<NotificationStandIn*>(self);
    if (g_strcmp0(method, "Notify") == 0) {
        const gchar *app, *icon, *summary, *body;
        guint32 replaces;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout;
        // "&s" borrows the strings from parameters, so they are copied into the std::string fields
        // before the call returns. "@as" and "@a{sv}" hand out new references, which are released
        // right after. The replaces id and the timeout are read but kept nowhere.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                      &timeout);
        NotificationStandIn::Call call{app, icon, summary, body, -1};
        guchar urgency = 0;
        // The lookup succeeds only when the hint exists with the byte type "y"; a hint of any
        // other type leaves urgency at -1.
        if (g_variant_lookup(hints, "urgency", "y", &urgency)) call.urgency = urgency;
        g_variant_unref(actions);
        g_variant_unref(hints);
        // The id sent back is the number of calls recorded so far, so the first Notify gets 1, the
        // second 2, and no id is 0.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", standIn->record(std::move(call))));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
        // "^as" needs a null-terminated array.
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "tallywick", "1", "1.2"));
    } else {
        // CloseNotification and any other method get an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};

}  // namespace

NotificationStandIn::NotificationStandIn() {
    std::promise<bool> ready;
    auto owned = ready.get_future();
    // ready is captured by reference. The constructor waits on owned.get() until set_value, and
    // the thread does not touch ready after that.
    thread_ = std::thread([this, &ready] {
        context_ = g_main_context_new();
        // Because context_ is the thread default while the object is registered, method calls are
        // dispatched on this thread by loop_.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        bool ok = false;
        if (connection_) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
            g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            // Flag 4 makes RequestName fail at once when another process holds the name, instead
            // of queuing. The timeout is 5000 ms.
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                // Any other reply code gives ok == false.
                ok = result == 1;  // primary owner
                g_variant_unref(reply);
            }
        }
        // Errors from the address lookup, the connection or RequestName are only freed. The
        // failure surfaces through ADD_FAILURE in the constructor.
        if (error) g_error_free(error);
        ready.set_value(ok);
        // Without the name, the thread ends here and the destructor only joins it.
        if (ok) g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    serving_ = owned.get();
    if (!serving_) ADD_FAILURE() << "the notification stand-in could not own its name on the session bus";
}

NotificationStandIn::~NotificationStandIn() {
    if (serving_) {
        // An idle source runs once the loop runs, so a quit that comes early is not lost.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
    }
    // The join comes before the connection is unreffed, so no handleCall can still be running on
    // freed state.
    thread_.join();
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
}

std::uint32_t NotificationStandIn::record(Call call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return static_cast<std::uint32_t>(calls_.size());
}

std::vector<NotificationStandIn::Call> NotificationStandIn::calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller reads it without holding the lock while the service thread
    // appends.
    return calls_;
}

}  // namespace tallywick::test
