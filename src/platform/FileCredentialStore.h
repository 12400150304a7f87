#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/CredentialStoring.h"
#include "platform/Environment.h"

namespace tallywick {

// Secrets in one JSON file of the user's own, for machines without a keyring: an object whose
// names are product ids and whose values are the saved keys. The file has mode 0600 in a folder
// of mode 0700; it is replaced as a whole (a temporary file, fsync, rename) under a lock on the
// folder, so a reader sees either the old or the new content and two writers never lose each
// other's keys.
//
// A folder or file that is a symbolic link, belongs to another user or is open to other users
// is refused, for reading and for saving, and nothing is written; so is a file that is not such
// a JSON object, which is left as it is. Every refusal is a CredentialStoreError of kind
// serviceUnavailable whose text names the file and what to do, never a secret.
class FileCredentialStore final : public CredentialStoring {
public:
    // `names` gives the name in the file of each account (its product's id); an account not
    // listed goes under its own name. `displayPath` is how messages name the file
    // ("~/.config/tallywick/credentials.json"); the path itself when empty.
    explicit FileCredentialStore(std::filesystem::path file, std::map<std::string, std::string> names = {},
                                 std::string displayPath = {});

    // $XDG_CONFIG_HOME/tallywick/credentials.json (default ~/.config/tallywick/credentials.json).
    static std::filesystem::path defaultPath(const EnvironmentProviding& environment);

    const std::filesystem::path& path() const { return file_; }
    const std::string& displayPath() const { return displayPath_; }

    std::optional<std::string> readSecret(const std::string& account) override;
    // Adds or replaces the account's key; creates the folder (0700) and the file (0600) when
    // they are missing.
    void saveSecret(const std::string& secret, const std::string& account) override;
    // Removes the account's key; the file goes away with its last key.
    void deleteSecret(const std::string& account) override;

    // Every key in the file by account; empty when there is no file.
    std::map<std::string, std::string> readAll();
    // Something (a file, a link, anything) is at the file's place.
    bool exists() const;
    // Removes the file (its keys have moved elsewhere); a missing file is fine. A link in the
    // file's place is refused like everywhere else.
    void remove();
    // Why a save would be refused now (a link, a lax mode, a file that is not JSON, …), or
    // none. Reads only.
    std::optional<std::string> savingProblem();

private:
    std::string nameOf(const std::string& account) const;
    std::string accountOf(const std::string& name) const;

    std::filesystem::path file_;
    std::map<std::string, std::string> names_;
    std::string displayPath_;
};

}  // namespace tallywick
