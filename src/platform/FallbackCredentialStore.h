#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/CredentialStoring.h"
#include "platform/Environment.h"
#include "platform/FileCredentialStore.h"

namespace tallywick {

// The application's secret store: the keyring (a Secret Service) wherever one answers, else the
// credentials file of FileCredentialStore, so that a machine without a desktop (SSH, a
// container, a server) can keep pasted keys too.
//
// Reading asks the keyring first and takes the file when the keyring does not answer or holds
// nothing for the account (keys saved while there was no keyring). Saving goes to the keyring
// when it answers, and then moves whatever the file still holds into it and removes the file;
// without a keyring it goes to the file. Clearing removes the key from both.
//
// A keyring that answers but refuses (locked, no default keyring) is reported as it is, never
// passed over for the file. TALLYWICK_CREDENTIALS_STORE=keyring or =file uses that store
// alone; any other value fails every operation with a message that names the variable.
class FallbackCredentialStore final : public CredentialStoring {
public:
    static constexpr const char* environmentVariable = "TALLYWICK_CREDENTIALS_STORE";

    // Why no Secret Service answers on the session bus, in a few words ("no D-Bus session
    // bus"), or none when one does.
    using KeyringProbe = std::function<std::optional<std::string>()>;

    enum class Kind { keyring, file };

    // `choice` is the value of TALLYWICK_CREDENTIALS_STORE (none or empty: choose by machine).
    FallbackCredentialStore(std::shared_ptr<CredentialStoring> keyring, std::shared_ptr<FileCredentialStore> file,
                            std::optional<std::string> choice, KeyringProbe probe = probeSecretService);

    // The application's store: keyring items under `service`, the file at its default place
    // (named as "~/…" in messages), `names` being the file's name for each account.
    static std::shared_ptr<FallbackCredentialStore> make(const std::string& service,
                                                         const EnvironmentProviding& environment,
                                                         std::map<std::string, std::string> names);

    // Asks the session bus whether a Secret Service answers (starting one that is installed but
    // not running, as any keyring call would).
    static std::optional<std::string> probeSecretService();

    // Where a save goes on this machine now, and whether it can succeed. Reads only.
    struct Placement {
        Kind kind = Kind::keyring;
        // For the file: why it is used ("no keyring: …", or the environment variable).
        std::string reason;
        // Why a save would fail now (an unknown value of the variable, a keyring that is forced
        // but absent, a file that is refused), or none.
        std::optional<std::string> problem;
        // The keyring is used but the file is still there: its keys move at the next save.
        bool fileLeftOver = false;
    };
    Placement placement();

    // A secret and the store it came from.
    struct Found {
        std::optional<std::string> secret;
        Kind from = Kind::keyring;
    };
    Found find(const std::string& account);

    // Moves every key of the file into the keyring (a key the keyring already holds stays as
    // the keyring has it) and removes the file. Returns why the file stays, or none. Does
    // nothing without a file or without a keyring that answers.
    std::optional<std::string> moveFileIntoKeyring(const std::string& savedJustNow = {});

    const FileCredentialStore& file() const { return *file_; }

    std::optional<std::string> readSecret(const std::string& account) override;
    void saveSecret(const std::string& secret, const std::string& account) override;
    void deleteSecret(const std::string& account) override;

private:
    enum class Choice { automatic, keyring, file, unknown };

    // The keyring failed with `error`: whether that is because no Secret Service answers.
    bool keyringIsAbsent(const CredentialStoreError& error) const;
    [[noreturn]] void throwUnknownChoice() const;

    std::shared_ptr<CredentialStoring> keyring_;
    std::shared_ptr<FileCredentialStore> file_;
    Choice choice_ = Choice::automatic;
    std::string choiceText_;
    KeyringProbe probe_;
};

}  // namespace tallywick
