#pragma once

// User-facing texts whose original wording names a place or tool that only exists on macOS
// (the Keychain, Keychain Access, `security`, `launchctl setenv`, Finder and Dock,
// ~/Library paths). Each entry keeps the original beside it so a macOS build can restore it;
// on Linux the wording says the same thing about what is true here.
namespace tallywick::platformtext {

// Original: "凭据仅写入本机钥匙串，不会上传。"
inline constexpr const char* privacyNoteStoredLocally = "凭据仅写入本机密钥环，不会上传。";
// Original: "凭据写入本机钥匙串。国内接口失败时不会上传任何内容。"
inline constexpr const char* privacyNoteZhipu = "凭据写入本机密钥环。国内接口失败时不会上传任何内容。";
// Original: "Cookie 仅写入本机钥匙串；过期后需重新从浏览器复制。"
inline constexpr const char* privacyNoteMiMo = "Cookie 仅写入本机密钥环；过期后需重新从浏览器复制。";

}  // namespace tallywick::platformtext
