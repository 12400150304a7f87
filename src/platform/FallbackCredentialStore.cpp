/*
 * Routes reads, saves and deletes between a keyring store and a file store, following the store
 * choice parsed once in the constructor. With the choice left automatic, the keyring is asked
 * first, and a keyring error is passed over for the file only when it is serviceUnavailable and
 * the probe then finds no Secret Service. A forced choice uses one store alone, and an unknown one
 * makes every operation throw the same message. After each successful keyring save,
 * moveFileIntoKeyring copies what the file still holds into the keyring and removes the file.
 * placement predicts where a save would go by running the same probe and the file store's own
 * checks, without writing anything.
 */
#include "platform/FallbackCredentialStore.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/Paths.h"
#include "platform/SecretServiceCredentialStore.h"

namespace tallywick {

namespace fs = std::filesystem;

namespace {

// "~/.config/tallywick/credentials.json" for a file below the home folder.
std::string displayPathOf(const fs::path& file, const EnvironmentProviding& environment) {
    // Any exception, such as one from finding the home folder, leaves the full path as the
    // displayed name.
    try {
        const fs::path relative = file.lexically_relative(homeDirectory(environment));
        // Only a path below home gets the "~/" form: with home /home/u, /home/u/.config/x becomes
        // "~/.config/x", while /etc/x gives "../../etc/x" and keeps its full path.
        if (!relative.empty() && *relative.begin() != ".." && relative.is_relative()) return "~/" + relative.string();
    } catch (const std::exception&) {
    }
    return file.string();
}

// explicit_bzero is not removed by the optimiser the way a plain memset of dying memory can be, so
// the key's bytes are really zeroed before the string is cleared.
void wipe(std::string& text) {
    if (!text.empty()) ::explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

FallbackCredentialStore::FallbackCredentialStore(std::shared_ptr<CredentialStoring> keyring,
                                                 std::shared_ptr<FileCredentialStore> file,
                                                 std::optional<std::string> choice, KeyringProbe probe)
    : keyring_(std::move(keyring)), file_(std::move(file)), probe_(std::move(probe)) {
    // Matching ignores case, so "File" or "KEYRING" both count, while choiceText_ keeps the exact
    // text for the error message.
    std::string value = choice.value_or("");
    choiceText_ = value;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value.empty()) {
        choice_ = Choice::automatic;
    } else if (value == "keyring") {
        choice_ = Choice::keyring;
    } else if (value == "file") {
        choice_ = Choice::file;
    } else {
        // An unrecognised value is stored rather than thrown here, so building the store always
        // succeeds and each later operation reports the problem.
        choice_ = Choice::unknown;
    }
}

std::shared_ptr<FallbackCredentialStore> FallbackCredentialStore::make(const std::string& service,
                                                                       const EnvironmentProviding& environment,
                                                                       std::map<std::string, std::string> names) {
    // path stays empty when defaultPath throws, and an empty filename is what the file store
    // treats as having no place.
    fs::path path;
    try {
        path = FileCredentialStore::defaultPath(environment);
    } catch (const std::exception&) {
        // No home folder: the file store then has no place, and says so when asked to save.
    }
    auto file = std::make_shared<FileCredentialStore>(path, std::move(names),
                                                      path.empty() ? "" : displayPathOf(path, environment));
    // The environment variable is read only here, so a later change to it does not affect this
    // store.
    return std::make_shared<FallbackCredentialStore>(std::make_shared<SecretServiceCredentialStore>(service),
                                                     std::move(file), environment.value(environmentVariable));
}

std::optional<std::string> FallbackCredentialStore::probeSecretService() {
    GError* error = nullptr;
    // A failure to reach the session bus at all is reported as no bus, without trying the service.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return tr("no D-Bus session bus");
    }
    // The shared connection would otherwise end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Every Secret Service has this property; asking for it also starts one that is installed
    // but not running, as the keyring calls themselves would.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // Dropping the bus reference before inspecting the reply is fine, since only the reply and the
    // error are used afterwards.
    g_object_unref(bus);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return std::nullopt;
    }
    std::string reason;
    // Errors meaning the service name is unowned or could not be started map to "no Secret
    // Service", and loss of the bus maps to "no D-Bus session bus"; any other code, such as a
    // timeout, keeps reason empty.
    if (error != nullptr && error->domain == G_DBUS_ERROR) {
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
                reason = tr("no Secret Service on the session bus");
                break;
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
                reason = tr("no D-Bus session bus");
                break;
            default:
                break;
        }
    }
    // A timeout or an access refusal, for example, is reported with the bus's own message, or "?"
    // when no error object came back.
    if (reason.empty()) {
        // The bus's own words; they never hold a secret.
        reason = formatText(tr("the Secret Service does not answer ({message})"),
                            {{"message", error != nullptr ? error->message : "?"}});
    }
    g_clear_error(&error);
    return reason;
}

// Only a serviceUnavailable error triggers the probe, and each call is a fresh D-Bus round trip. A
// keyring that is locked but answers makes the probe return none, so the error is rethrown instead
// of falling back to the file.
bool FallbackCredentialStore::keyringIsAbsent(const CredentialStoreError& error) const {
    return error.kind() == CredentialStoreError::Kind::serviceUnavailable && probe_().has_value();
}

void FallbackCredentialStore::throwUnknownChoice() const {
    throw CredentialStoreError::serviceUnavailable(
        formatText(tr("{variable} is “{value}”, which names no credential store. Set it to keyring or file, or "
                      "remove it, then try again."),
                   {{"variable", environmentVariable}, {"value", choiceText_}}));
}

// Placement starts as the keyring with no problem, and each branch below only overwrites the
// fields that apply.
FallbackCredentialStore::Placement FallbackCredentialStore::placement() {
    Placement p;
    switch (choice_) {
        case Choice::unknown:
            // Throwing and catching its own error lets placement show exactly the text that every
            // operation would throw.
            try {
                throwUnknownChoice();
            } catch (const CredentialStoreError& error) {
                p.problem = error.description();
            }
            return p;
        case Choice::file:
            p.kind = Kind::file;
            p.reason = formatText(tr("chosen with {variable}=file"), {{"variable", environmentVariable}});
            p.problem = file_->savingProblem();
            return p;
        case Choice::keyring:
            // With the keyring forced, kind stays keyring even when it is absent; the absence is
            // only reported as a problem, since saving never falls back to the file.
            if (auto absence = probe_()) {
                p.problem = formatText(tr("{variable}=keyring, but there is no keyring: {reason}"),
                                       {{"variable", environmentVariable}, {"reason", *absence}});
            }
            return p;
        case Choice::automatic:
            break;
    }
    // Automatic: an absent keyring sends saves to the file, along with any refusal the file's
    // checks raise; otherwise the keyring is used and a file still present is flagged.
    if (auto absence = probe_()) {
        p.kind = Kind::file;
        p.reason = formatText(tr("no keyring: {reason}"), {{"reason", *absence}});
        p.problem = file_->savingProblem();
    } else {
        p.fileLeftOver = file_->exists();
    }
    return p;
}

FallbackCredentialStore::Found FallbackCredentialStore::find(const std::string& account) {
    switch (choice_) {
        // throwUnknownChoice never returns, so this case cannot fall into the keyring case below.
        case Choice::unknown:
            throwUnknownChoice();
        case Choice::keyring:
            return {keyring_->readSecret(account), Kind::keyring};
        case Choice::file:
            return {file_->readSecret(account), Kind::file};
        case Choice::automatic:
            break;
    }
    // A keyring hit wins. A keyring that answers but holds nothing, or one that is absent, leads
    // to the file; any other keyring error propagates.
    try {
        if (auto secret = keyring_->readSecret(account)) return {std::move(secret), Kind::keyring};
    } catch (const CredentialStoreError& error) {
        if (!keyringIsAbsent(error)) throw;
    }
    return {file_->readSecret(account), Kind::file};
}

// Only the secret is kept; the store it came from matters to callers of find.
std::optional<std::string> FallbackCredentialStore::readSecret(const std::string& account) {
    return find(account).secret;
}

void FallbackCredentialStore::saveSecret(const std::string& secret, const std::string& account) {
    switch (choice_) {
        case Choice::unknown:
            throwUnknownChoice();
        case Choice::file:
            file_->saveSecret(secret, account);
            return;
        case Choice::keyring:
        case Choice::automatic:
            break;
    }
    try {
        keyring_->saveSecret(secret, account);
    } catch (const CredentialStoreError& error) {
        // With the keyring forced, every keyring error propagates. In automatic mode only an
        // absent keyring diverts the key to the file, and then no move is attempted.
        if (choice_ == Choice::keyring || !keyringIsAbsent(error)) throw;
        file_->saveSecret(secret, account);
        return;
    }
    // The keys kept while there was no keyring join this one; a file that cannot move stays,
    // and `credentials set` and doctor say why.
    moveFileIntoKeyring(account);
}

void FallbackCredentialStore::deleteSecret(const std::string& account) {
    switch (choice_) {
        case Choice::unknown:
            throwUnknownChoice();
        case Choice::keyring:
            keyring_->deleteSecret(account);
            return;
        case Choice::file:
            file_->deleteSecret(account);
            return;
        case Choice::automatic:
            break;
    }
    // In automatic mode the key is removed from both stores, so a copy left in the file cannot
    // reappear on the next read; only a keyring absence error is passed over.
    try {
        keyring_->deleteSecret(account);
    } catch (const CredentialStoreError& error) {
        if (!keyringIsAbsent(error)) throw;
    }
    file_->deleteSecret(account);
}

std::optional<std::string> FallbackCredentialStore::moveFileIntoKeyring(const std::string& savedJustNow) {
    // A file-only or unknown choice never moves anything.
    if (choice_ != Choice::automatic && choice_ != Choice::keyring) return std::nullopt;
    if (!file_->exists()) return std::nullopt;
    try {
        // readAll returns the entries keyed by account, already translated back from the file's
        // names.
        auto secrets = file_->readAll();
        try {
            for (auto& [account, secret] : secrets) {
                // What the keyring holds is what was read so far (the keyring comes first), so it
                // stays; so does the key saved just now.
                if (account == savedJustNow) continue;
                // The keyring's copy is left as it is; the fetched value is only wiped and the
                // loop moves on.
                auto held = keyring_->readSecret(account);
                if (held) {
                    wipe(*held);
                    continue;
                }
                // If this throws, the inner handler wipes every read key and rethrows, and the
                // outer handler turns the error into the returned reason. Keys copied before the
                // failure stay in the keyring, and the file stays whole.
                keyring_->saveSecret(secret, account);
            }
        } catch (...) {
            for (auto& [account, secret] : secrets) wipe(secret);
            throw;
        }
        for (auto& [account, secret] : secrets) wipe(secret);
        // The file is removed only after every entry is in the keyring; a failure to remove it is
        // also returned as the reason.
        file_->remove();
        return std::nullopt;
    } catch (const std::exception& error) {
        return describeError(error);
    }
}

}  // namespace tallywick
