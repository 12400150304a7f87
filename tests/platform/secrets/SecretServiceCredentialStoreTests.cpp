/*
 * Exercises the Secret Service credential store against a live keyring: saving, reading, replacing
 * and deleting items, keeping secret bytes exactly, refusing bytes that are not UTF-8, separating
 * services, and reporting a locked or missing service. Helpers read and write keyring items
 * straight through libsecret and raw D-Bus calls, so each result is checked against what the
 * keyring really holds rather than against the store's own view of it. A locking guard shows a
 * locked default collection to the store for one scope and unlocks it again on exit.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "platform/SecretServiceCredentialStore.h"

// These tests run against the gnome-keyring-daemon of the private session that the test
// harness starts; its login keyring is the default collection, unlocked with the password
// below.

namespace tallywick {
namespace {

// Must match the password the harness gives the login keyring, or the unlock in
// LockedDefaultKeyring's destructor fails and later tests find the keyring locked.
const char* const keyringPassword = "tallywick-test";

const SecretSchema& itemSchema() {
    // Static, so the pointer handed to libsecret stays valid. Same schema name and attributes as
    // the store, so items written or searched here are the store's items; the null-named entry
    // ends the attribute list.
    static const SecretSchema schema = {
        SecretServiceCredentialStore::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return schema;
}

// Puts bytes into the keyring exactly as given, bypassing the store's own checks.
void storeRawSecret(const std::string& service, const std::string& account, const std::string& bytes) {
    GError* error = nullptr;
    // The explicit length keeps every byte, including NULs and bytes that are not UTF-8.
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    gboolean stored =
        secret_password_store_binary_sync(&itemSchema(), SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error,
                                          "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    ASSERT_TRUE(stored) << (error ? error->message : "");
}

struct KeyringItem {
    std::string label;
    std::string secret;
};

// Every item with the service and account, read directly from the Secret Service.
std::vector<KeyringItem> keyringItems(const std::string& service, const std::string& account) {
    // The variadic name and value list ends with nullptr, as libsecret requires.
    GHashTable* attributes =
        secret_attributes_build(&itemSchema(), "service", service.c_str(), "account", account.c_str(), nullptr);
    GError* error = nullptr;
    GList* found = secret_service_search_sync(
        nullptr, &itemSchema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr) << error->message;
    std::vector<KeyringItem> items;
    for (GList* node = found; node != nullptr; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        KeyringItem entry;
        gchar* label = secret_item_get_label(item);
        entry.label = label;
        g_free(label);
        // An item whose secret could not be loaded is still listed, with an empty secret.
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Assigned with its length so embedded NULs are kept.
            entry.secret.assign(bytes, length);
            secret_value_unref(value);
        }
        items.push_back(entry);
    }
    // Frees the list and drops the reference held for each item.
    g_list_free_full(found, g_object_unref);
    return items;
}

GVariant* callSecretService(const char* interface, const char* method, GVariant* parameters,
                            const GVariantType* replyType) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GError* error = nullptr;
    // A direct call to the Secret Service's bus name and object path, with the default timeout; on
    // error the reply is null and the caller owns any reply.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method,
                                    parameters, replyType, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    EXPECT_NE(reply, nullptr) << method << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return reply;
}

std::string defaultCollectionPath() {
    // ReadAlias resolves the "default" alias to the default collection's object path.
    GVariant* reply = callSecretService("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
                                        G_VARIANT_TYPE("(o)"));
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // The "&o" format borrows the string from the reply, so it is copied before the reply is
    // released.
    std::string result = path;
    g_variant_unref(reply);
    return result;
}

// Locks the default keyring for its lifetime. Locking needs no prompt; unlocking goes
// through gnome-keyring's own interface with the master password, since no prompt can be
// answered here. The calls bypass libsecret so that its caches see nothing of it.
class LockedDefaultKeyring {
public:
    LockedDefaultKeyring() : collection_(defaultCollectionPath()) {
        const gchar* paths[] = {collection_.c_str(), nullptr};
        // Lock takes an array of object paths; the reply, the locked paths and a prompt path, is
        // discarded.
        GVariant* reply = callSecretService("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
                                            G_VARIANT_TYPE("(aoo)"));
        if (reply) g_variant_unref(reply);
    }

    ~LockedDefaultKeyring() {
        GVariant* opened =
            callSecretService("org.freedesktop.Secret.Service", "OpenSession",
                              g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
        // Without a session the keyring stays locked for the rest of the process.
        if (!opened) return;
        const gchar* session = nullptr;
        g_variant_get(opened, "(v&o)", nullptr, &session);
        // A plain session takes no algorithm parameters, so an empty byte array.
        GVariant* noParameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
        GVariant* password =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, keyringPassword, std::strlen(keyringPassword), 1);
        GVariant* reply = callSecretService(
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o(o@ay@ays))", collection_.c_str(), session, noParameters, password, "text/plain"),
            nullptr);
        if (reply) g_variant_unref(reply);
        // The session path is borrowed from opened, so opened is released only after the unlock
        // call.
        g_variant_unref(opened);
    }

    // Not copyable, so the unlock in the destructor runs exactly once for each lock.
    LockedDefaultKeyring(const LockedDefaultKeyring&) = delete;
    LockedDefaultKeyring& operator=(const LockedDefaultKeyring&) = delete;

private:
    std::string collection_;
};

// Runs the operation and returns the kind and text of the CredentialStoreError it throws.
template <typename Operation>
std::pair<CredentialStoreError::Kind, std::string> failureOf(Operation operation) {
    // Same contract as in the file store tests: the first CredentialStoreError's kind and text, or
    // a recorded failure with a placeholder.
    try {
        operation();
    } catch (const CredentialStoreError& error) {
        return {error.kind(), error.description()};
    }
    ADD_FAILURE() << "no CredentialStoreError was thrown";
    return {CredentialStoreError::Kind::unexpectedStatus, ""};
}

TEST(SecretServiceCredentialStore, SavesReadsReplacesAndDeletesOneItem) {
    SecretServiceCredentialStore store(build::applicationID);
    const std::string account = "token-plan.kimi-coding-api-key";

    EXPECT_EQ(store.readSecret(account), std::nullopt);
    // Deleting an item that was never stored is not an error.
    EXPECT_NO_THROW(store.deleteSecret(account));  // never stored

    store.saveSecret("sk-first", account);
    EXPECT_EQ(store.readSecret(account), "sk-first");

    store.saveSecret("sk-second", account);
    EXPECT_EQ(store.readSecret(account), "sk-second");
    // Two saves leave exactly one item, so a save replaces the item rather than adding a second
    // one.
    auto items = keyringItems(build::applicationID, account);
    ASSERT_EQ(items.size(), 1u);
    // The label is "Tallywick: " followed by the account id.
    EXPECT_EQ(items[0].label, "Tallywick: token-plan.kimi-coding-api-key");
    EXPECT_EQ(items[0].secret, "sk-second");

    store.deleteSecret(account);
    EXPECT_EQ(store.readSecret(account), std::nullopt);
    EXPECT_TRUE(keyringItems(build::applicationID, account).empty());
    // Deleting again after removal is also not an error.
    EXPECT_NO_THROW(store.deleteSecret(account));  // already gone
}

TEST(SecretServiceCredentialStore, KeepsSecretsByteForByte) {
    SecretServiceCredentialStore store("app.tallywick.tests.bytes");
    const std::vector<std::string> secrets = {
        "  spaces and a line break around\n",
        "中文密钥-🔑",
        std::string("nul\0inside", 10),
        "",
    };
    for (const auto& secret : secrets) {
        // Each save replaces the previous secret; both the store's read and the raw keyring bytes
        // must equal the input.
        store.saveSecret(secret, "account");
        EXPECT_EQ(store.readSecret("account"), secret);
        auto items = keyringItems("app.tallywick.tests.bytes", "account");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].secret, secret);
    }
}

TEST(SecretServiceCredentialStore, RefusesSecretsThatAreNotUtf8) {
    SecretServiceCredentialStore store("app.tallywick.tests.encoding");
    const std::vector<std::string> invalid = {
        "\xff\xfe",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80",
        "cut short \xe4\xb8",
        "beyond U+10FFFF \xf4\x90\x80\x80",
    };
    for (const auto& bytes : invalid) {
        SCOPED_TRACE(bytes);
        // Written raw, bypassing the store's checks, so reading must reject what is already in the
        // keyring.
        storeRawSecret("app.tallywick.tests.encoding", "raw", bytes);
        auto [kind, text] = failureOf([&] { store.readSecret("raw"); });
        EXPECT_EQ(kind, CredentialStoreError::Kind::invalidSecretEncoding);
        // A fixed message that does not echo the bytes.
        EXPECT_EQ(text, "凭据内容不是有效的 UTF-8 文本");

        // Saving such bytes is refused up front and leaves the earlier item alone.
        store.saveSecret("valid", "saved");
        EXPECT_EQ(failureOf([&] { store.saveSecret(bytes, "saved"); }).first,
                  CredentialStoreError::Kind::invalidSecretEncoding);
        EXPECT_EQ(store.readSecret("saved"), "valid");
    }
}

TEST(SecretServiceCredentialStore, KeepsServicesApart) {
    SecretServiceCredentialStore tallywick(build::applicationID);
    SecretServiceCredentialStore other("app.tallywick.tests.other");
    const std::string account = "token-plan.zhipu-coding-api-key";

    // Same account under two service names: each store sees only its own item.
    tallywick.saveSecret("ours", account);
    EXPECT_EQ(other.readSecret(account), std::nullopt);
    other.saveSecret("theirs", account);
    EXPECT_EQ(tallywick.readSecret(account), "ours");

    // Deleting under one service leaves the other service's item in place.
    other.deleteSecret(account);
    EXPECT_EQ(tallywick.readSecret(account), "ours");
    tallywick.deleteSecret(account);
}

TEST(SecretServiceCredentialStore, ReportsALockedKeyringInsteadOfAMissingItem) {
    SecretServiceCredentialStore store("app.tallywick.tests.locked");
    // Saved before locking, so afterwards a failure can be told apart from a missing item.
    store.saveSecret("before", "account");
    {
        // The keyring stays locked until the end of this block, when the destructor unlocks it.
        LockedDefaultKeyring locked;
        for (auto [operation, attempt] : std::vector<std::pair<const char*, std::function<void()>>>{
                 {"read", [&] { store.readSecret("account"); }},
                 {"save", [&] { store.saveSecret("after", "account"); }},
                 {"delete", [&] { store.deleteSecret("account"); }},
             }) {
            SCOPED_TRACE(operation);
            auto [kind, text] = failureOf(attempt);
            EXPECT_EQ(kind, CredentialStoreError::Kind::serviceUnavailable);
            // Each operation must say the keyring is locked, with this fixed text, rather than
            // report the item as absent.
            EXPECT_NE(text.find("密钥环已锁定"), std::string::npos) << text;
        }
    }
    // The failed save and delete changed nothing.
    EXPECT_EQ(store.readSecret("account"), "before");
    // Still exactly one item, so the failed save created no duplicate.
    EXPECT_EQ(keyringItems("app.tallywick.tests.locked", "account").size(), 1u);
}

// Runs only in the separate test registrations that take the Secret Service away (libsecret
// keeps its bus connection for the life of a process, so this needs a process of its own).
TEST(SecretServiceUnavailable, NamesTheCauseForEveryOperation) {
    const char* situation = std::getenv("TALLYWICK_TEST_MISSING_SECRET_SERVICE");
    if (situation == nullptr) GTEST_SKIP() << "runs in the no-session-bus and no-provider registrations";
    // The expected text differs between the no-session-bus registration and the one where no
    // provider is on the bus.
    const std::string expected =
        std::string(situation) == "no-session-bus" ? "无法连接 D-Bus 会话总线" : "会话总线上没有运行 Secret Service";

    SecretServiceCredentialStore store(build::applicationID);
    for (auto [operation, attempt] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"read", [&] { store.readSecret("account"); }},
             {"save", [&] { store.saveSecret("sk-not-in-any-message", "account"); }},
             {"delete", [&] { store.deleteSecret("account"); }},
         }) {
        SCOPED_TRACE(operation);
        auto [kind, text] = failureOf(attempt);
        EXPECT_EQ(kind, CredentialStoreError::Kind::serviceUnavailable);
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        // The secret being saved never appears in the message.
        EXPECT_EQ(text.find("sk-not-in-any-message"), std::string::npos);
    }
}

}  // namespace
}  // namespace tallywick
