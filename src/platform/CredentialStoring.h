#pragma once

#include <optional>
#include <string>

#include "model/TallywickError.h"

namespace tallywick {

// Low-level secret store: one secret per account under the application's service name.
class CredentialStoring {
public:
    virtual ~CredentialStoring() = default;
    // The stored secret, or none when there is no item.
    virtual std::optional<std::string> readSecret(const std::string& account) = 0;
    // Stores or replaces the secret, byte for byte.
    virtual void saveSecret(const std::string& secret, const std::string& account) = 0;
    // Removes the item; removing a missing item succeeds.
    virtual void deleteSecret(const std::string& account) = 0;
};

class CredentialStoreError : public TallywickError {
public:
    enum class Kind { unexpectedStatus, invalidSecretEncoding, serviceUnavailable };

    static CredentialStoreError unexpectedStatus(int code);
    static CredentialStoreError invalidSecretEncoding();
    // The Secret Service is missing, locked or refused the call; the text names the cause.
    static CredentialStoreError serviceUnavailable(const std::string& description);

    Kind kind() const { return kind_; }
    int code() const { return code_; }

private:
    CredentialStoreError(Kind kind, int code, const std::string& description)
        : TallywickError(description), kind_(kind), code_(code) {}
    Kind kind_;
    int code_;
};

}  // namespace tallywick
