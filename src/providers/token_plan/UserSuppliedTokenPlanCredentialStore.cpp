/*
 * Reads, saves and clears token-plan credentials per product, trimming stray white space from both
 * ends. A lookup tries the secret store under the product's registry account first, then each
 * environment variable the product's guide names, and returns the first value that is not blank
 * after trimming. Products without a registry account have no credential: a lookup answers
 * nothing, and saving or clearing throws an input error.
 */
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

#include "providers/token_plan/TokenPlanCredentialRegistry.h"

namespace tallywick {

namespace {

// Length of a white-space or line-break character at `pos` (UTF-8), or 0.
size_t spaceLength(const std::string& s, size_t pos) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto starts = [&](const char* seq, size_t n) { return s.compare(pos, n, seq) == 0; };
    if (starts("\xC2\x85", 2) || starts("\xC2\xA0", 2)) return 2;  // NEL, NBSP
    if (starts("\xE3\x80\x80", 3) || starts("\xE2\x80\xA8", 3) || starts("\xE2\x80\xA9", 3))
        return 3;  // ideographic, LS, PS
    // The third byte is read only when it exists; a two-byte prefix at the very end of the string
    // matches nothing here.
    if (s.compare(pos, 2, "\xE2\x80") == 0 && pos + 2 < s.size()) {
        unsigned char t = static_cast<unsigned char>(s[pos + 2]);
        if (t <= 0x8A || t == 0xAF) return 3;  // U+2000–U+200A, U+202F
    }
    if (starts("\xE2\x81\x9F", 3)) return 3;  // U+205F
    return 0;
}

// Length of a white-space character ending at `end` (exclusive), or 0.
size_t trailingSpaceLength(const std::string& s, size_t end) {
    // Tries lengths 1, 2 and 3 and takes the first n whose bytes, read forward from end − n, form
    // one complete space character of exactly that length. The n ≤ end test keeps end − n from
    // wrapping below zero.
    for (size_t n = 1; n <= 3 && n <= end; ++n) {
        if (spaceLength(s, end - n) == n) return n;
    }
    return 0;
}

}  // namespace

std::string trimmedCredential(const std::string& value) {
    size_t begin = 0, end = value.size();
    // Worked example: "  key\r\n" loses two one-byte spaces at the front (begin 2) and the line
    // break at the back (end 5), leaving "key". An input made only of spaces ends with begin ==
    // end and returns an empty string.
    while (begin < end) {
        size_t n = spaceLength(value, begin);
        if (!n) break;
        begin += n;
    }
    while (end > begin) {
        size_t n = trailingSpaceLength(value, end);
        if (!n) break;
        end -= n;
    }
    return value.substr(begin, end - begin);
}

UserSuppliedTokenPlanCredentialStore::UserSuppliedTokenPlanCredentialStore(
    std::shared_ptr<CredentialStoring> credentialStore, std::shared_ptr<const EnvironmentProviding> environment)
    : credentialStore_(std::move(credentialStore)), environment_(std::move(environment)) {}

std::optional<std::string> UserSuppliedTokenPlanCredentialStore::loadCredential(ProductID id) {
    auto account = TokenPlanCredentialRegistry::account(id);
    if (!account) return std::nullopt;
    // Without a Secret Service the environment variables still work; the service's failure
    // is reported only when they hold nothing either.
    std::optional<CredentialStoreError> unavailable;
    try {
        if (auto secret = credentialStore_->readSecret(*account)) {
            auto trimmed = trimmedCredential(*secret);
            if (!trimmed.empty()) return trimmed;
        }
    } catch (const CredentialStoreError& error) {
        // Any other store failure propagates at once; only an unavailable service is held back.
        if (error.kind() != CredentialStoreError::Kind::serviceUnavailable) throw;
        unavailable = error;
    }
    auto guide = TokenPlanCredentialRegistry::guide(id);
    // Variables are tried in the guide's order and the first non-blank one wins, so an earlier
    // name shadows the later ones.
    for (const auto& name : guide->environmentVariableNames) {
        if (auto value = environment_->value(name)) {
            auto trimmed = trimmedCredential(*value);
            if (!trimmed.empty()) return trimmed;
        }
    }
    if (unavailable) throw *unavailable;
    return std::nullopt;
}

bool UserSuppliedTokenPlanCredentialStore::hasCredential(ProductID id) {
    if (!TokenPlanCredentialRegistry::account(id)) return false;
    try {
        return loadCredential(id).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

void UserSuppliedTokenPlanCredentialStore::saveCredential(const std::string& value, ProductID id) {
    auto account = TokenPlanCredentialRegistry::account(id);
    if (!account) throw TokenPlanCredentialInputError::unsupportedProduct(id);
    auto trimmed = trimmedCredential(value);
    // The trimmed value is what gets stored, so a later load returns exactly this text.
    if (trimmed.empty()) throw TokenPlanCredentialInputError::emptyCredential();
    credentialStore_->saveSecret(trimmed, *account);
}

void UserSuppliedTokenPlanCredentialStore::clearCredential(ProductID id) {
    auto account = TokenPlanCredentialRegistry::account(id);
    if (!account) throw TokenPlanCredentialInputError::unsupportedProduct(id);
    // Only the secret store is touched, so an environment variable for the product still supplies
    // a credential afterwards.
    credentialStore_->deleteSecret(*account);
}

}  // namespace tallywick
