#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tallywick {

// What the shared reading store remembers of a credential, so that it can tell when the
// credential changed (an account switched, a login renewed) without ever holding the
// credential: a shortened SHA-256 of a secret, or the identity and time of a login file.

// "s:" and the first 16 hexadecimal digits of the secret's SHA-256; "" for an empty secret.
std::string secretFingerprint(std::string_view secret);
// "f:" and the file's inode, size and modification time in nanoseconds; "f:-" when the file
// does not exist or cannot be examined.
std::string fileFingerprint(const std::filesystem::path& path);

// The SHA-256 of the bytes, as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace tallywick
