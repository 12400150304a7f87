#include "platform/CredentialStoring.h"

namespace tallywick {

CredentialStoreError CredentialStoreError::unexpectedStatus(int code) {
    return CredentialStoreError(Kind::unexpectedStatus, code, "Keychain 操作失败，状态码：" + std::to_string(code));
}

CredentialStoreError CredentialStoreError::invalidSecretEncoding() {
    return CredentialStoreError(Kind::invalidSecretEncoding, 0, "凭据内容不是有效的 UTF-8 文本");
}

CredentialStoreError CredentialStoreError::serviceUnavailable(const std::string& description) {
    return CredentialStoreError(Kind::serviceUnavailable, 0, description);
}

}  // namespace tallywick
