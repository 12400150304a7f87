#include "platform/SecretServiceCredentialStore.h"

#include "model/Translation.h"
#include "model/Utf8.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace tallywick {

namespace {

std::string noSessionBusText() {
    return tr(
        "Cannot connect to the D-Bus session bus, so the system keyring cannot be reached. Run in a graphical desktop "
        "session, or start a session bus and a Secret Service such as GNOME Keyring or KWallet first, then try again.");
}
std::string noProviderText() {
    return tr(
        "No Secret Service (such as GNOME Keyring or KWallet) is running on the session bus, so credentials in the "
        "keyring cannot be read or saved. Install and start one of them, then try again.");
}
std::string lockedText() {
    return tr(
        "The system keyring is locked, so credentials cannot be read or saved. Unlock the default keyring first (for "
        "example in the desktop's Passwords and Keys tool, or by logging in to the desktop again), then try again.");
}
std::string noDefaultCollectionText() {
    return tr(
        "The system keyring has no default keyring to save credentials in. Create a default keyring in the desktop's "
        "Passwords and Keys tool, then try again.");
}
std::string noResponseText() {
    return tr(
        "The Secret Service does not answer, so credentials in the keyring cannot be read or saved. Make sure GNOME "
        "Keyring or KWallet is running properly, then try again.");
}

// libsecret's synchronous calls each spin a private main loop; one call at a time keeps
// concurrent refresh threads from racing over the shared service proxy and its session.
std::mutex& secretServiceMutex() {
    static std::mutex mutex;
    return mutex;
}

const SecretSchema& credentialSchema() {
    static const SecretSchema schema = {
        SecretServiceCredentialStore::schemaName,
        SECRET_SCHEMA_DONT_MATCH_NAME,  // items are found by service and account alone
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

std::string describeFailure(const GError* error) {
    if (error == nullptr)
        return tr(
            "Access to the system keyring failed for an unknown reason. Make sure the Secret Service is running "
            "properly, then try again.");
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return lockedText();
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
                return noProviderText();
            case G_DBUS_ERROR_UNKNOWN_OBJECT:
                // The "default" alias points at a collection that does not exist (no keyring
                // was ever created, e.g. on a machine without a desktop login).
                return noDefaultCollectionText();
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
                return noResponseText();
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
                return noSessionBusText();
            default:
                break;
        }
    }
    if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_TIMED_OUT) return noResponseText();
        if (error->code == G_IO_ERROR_CLOSED) return noSessionBusText();
    }
    // The service's own message names the cause; it never carries the secret itself.
    return formatText(tr("Access to the system keyring failed: {message}. Make sure the Secret Service is running "
                         "properly, then try again."),
                      {{"message", error->message}});
}

[[noreturn]] void throwFailure(const GError* error) {
    throw CredentialStoreError::serviceUnavailable(describeFailure(error));
}

// Checked first so that "no session bus" is reported as such rather than through whatever
// libsecret makes of a failed connection.
void requireSessionBus() {
    GError* rawError = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError);
    ErrorPtr error(rawError);
    if (bus == nullptr) throw CredentialStoreError::serviceUnavailable(noSessionBusText());
    // The shared bus connection would otherwise end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
}

// libsecret reports an item it could not unlock exactly like a missing one (no value, no
// error). Looking for locked matches tells the two apart, so a locked keyring is never
// taken for "no credential" and a delete that removed nothing never counts as done.
bool hasLockedItem(const std::string& service, const std::string& account) {
    GHashTable* attributes =
        secret_attributes_build(&credentialSchema(), "service", service.c_str(), "account", account.c_str(), nullptr);
    GError* rawError = nullptr;
    GList* items =
        secret_service_search_sync(nullptr, &credentialSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &rawError);
    g_hash_table_unref(attributes);
    ErrorPtr error(rawError);
    if (error) throwFailure(error.get());
    bool locked = false;
    for (GList* item = items; item != nullptr; item = item->next) {
        if (secret_item_get_locked(SECRET_ITEM(item->data))) locked = true;
    }
    g_list_free_full(items, g_object_unref);
    return locked;
}

}  // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> SecretServiceCredentialStore::readSecret(const std::string& account) {
    std::lock_guard lock(secretServiceMutex());
    requireSessionBus();
    GError* rawError = nullptr;
    SecretValuePtr value(secret_password_lookup_binary_sync(&credentialSchema(), nullptr, &rawError, "service",
                                                            service_.c_str(), "account", account.c_str(), nullptr));
    ErrorPtr error(rawError);
    if (error) throwFailure(error.get());
    if (!value) {
        if (hasLockedItem(service_, account)) throw CredentialStoreError::serviceUnavailable(lockedText());
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string secret(bytes, length);
    if (!isValidUtf8(secret)) throw CredentialStoreError::invalidSecretEncoding();
    return secret;
}

void SecretServiceCredentialStore::saveSecret(const std::string& secret, const std::string& account) {
    // An item that could never be read back as text is refused up front.
    if (!isValidUtf8(secret)) throw CredentialStoreError::invalidSecretEncoding();
    std::lock_guard lock(secretServiceMutex());
    requireSessionBus();
    const std::string label = "Tallywick: " + account;
    SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* rawError = nullptr;
    // The Secret Service replaces an item with the same attributes in one step, so there is
    // no delete beforehand that a failed add could leave behind.
    const gboolean stored = secret_password_store_binary_sync(&credentialSchema(), SECRET_COLLECTION_DEFAULT,
                                                              label.c_str(), value.get(), nullptr, &rawError, "service",
                                                              service_.c_str(), "account", account.c_str(), nullptr);
    ErrorPtr error(rawError);
    if (!stored) throwFailure(error.get());
}

void SecretServiceCredentialStore::deleteSecret(const std::string& account) {
    std::lock_guard lock(secretServiceMutex());
    requireSessionBus();
    GError* rawError = nullptr;
    // False without an error means nothing was removed: either there was no item (done) or
    // it stayed locked, which the check below reports.
    secret_password_clear_sync(&credentialSchema(), nullptr, &rawError, "service", service_.c_str(), "account",
                               account.c_str(), nullptr);
    ErrorPtr error(rawError);
    if (error) throwFailure(error.get());
    if (hasLockedItem(service_, account)) throw CredentialStoreError::serviceUnavailable(lockedText());
}

}  // namespace tallywick
