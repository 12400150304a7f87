#pragma once

#include <optional>
#include <string>

#include "platform/CredentialStoring.h"

namespace tallywick {

// Secrets in the desktop keyring through the Secret Service (GNOME Keyring, KWallet): one
// item per account in the default collection, found by the attributes `service` and
// `account`. A missing, unreachable or locked keyring is a CredentialStoreError of kind
// serviceUnavailable whose text names the cause; it is never mistaken for "no item".
class SecretServiceCredentialStore final : public CredentialStoring {
public:
    // Recorded with every item (as xdg:schema) and matched on lookup, so only our own items
    // count; other programs' items with the same attribute names are left alone.
    static constexpr const char* schemaName = "app.tallywick.Tallywick.Credential";

    explicit SecretServiceCredentialStore(std::string service);

    const std::string& service() const { return service_; }

    std::optional<std::string> readSecret(const std::string& account) override;
    // Replaces an existing item in one step: a failed save keeps the earlier secret.
    void saveSecret(const std::string& secret, const std::string& account) override;
    void deleteSecret(const std::string& account) override;

private:
    std::string service_;
};

}  // namespace tallywick
