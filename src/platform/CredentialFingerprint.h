#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallywick {

// What the shared reading store remembers of a credential, so that it can tell when the
// credential changed (an account switched, a login renewed) without ever holding the
// credential: a shortened SHA-256 of a secret, or the identity and time of a login file.

// "k:" and the first 16 hexadecimal digits of the secret's HMAC-SHA-256 under this
// installation's fingerprint key; "" for an empty secret. Whoever reads a stored fingerprint
// cannot test guessed secrets against it without the key.
std::string secretFingerprint(std::string_view secret);

// The key secretFingerprint uses in this process. Until one is set, a random key of the process
// (fingerprints then only compare within it).
void setFingerprintKey(std::string key);

// The installation's fingerprint key kept at `path` (32 random bytes, mode 0600), made on first
// use; none when it can be neither read nor made (the caller keeps the process's own key).
std::optional<std::string> loadOrCreateFingerprintKey(const std::filesystem::path& path);
// "f:" and the file's inode, size and modification time in nanoseconds; "f:-" when the file
// does not exist or cannot be examined.
std::string fileFingerprint(const std::filesystem::path& path);

// The SHA-256 of the bytes, as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// HMAC-SHA-256 (RFC 2104) of the message under the key, as 64 lowercase hexadecimal digits.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace tallywick
