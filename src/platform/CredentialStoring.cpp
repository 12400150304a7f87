#include "platform/CredentialStoring.h"

#include "model/Translation.h"

namespace tallywick {

CredentialStoreError CredentialStoreError::unexpectedStatus(int code) {
    return CredentialStoreError(
        Kind::unexpectedStatus, code,
        formatText(tr("Keychain operation failed with status {code}"), {{"code", std::to_string(code)}}));
}

CredentialStoreError CredentialStoreError::invalidSecretEncoding() {
    return CredentialStoreError(Kind::invalidSecretEncoding, 0, tr("The credential is not valid UTF-8 text"));
}

CredentialStoreError CredentialStoreError::serviceUnavailable(const std::string& description) {
    return CredentialStoreError(Kind::serviceUnavailable, 0, description);
}

}  // namespace tallywick
