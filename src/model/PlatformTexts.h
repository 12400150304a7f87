#pragma once

#include "model/Translation.h"

// User-facing texts whose original wording names a place or tool that only exists on macOS
// (the Keychain, Keychain Access, `security`, `launchctl setenv`, Finder and Dock,
// ~/Library paths). Each entry keeps the original beside it so a macOS build can restore it;
// on Linux the wording says the same thing about what is true here. Entries in English, marked
// with N_(), are shown through tr() (their Chinese is in the message catalogue).
namespace tallywick::platformtext {

// Original: "凭据仅写入本机钥匙串，不会上传。"
inline constexpr const char* privacyNoteStoredLocally =
    N_("Credentials are stored only in this computer's keyring and never uploaded.");
// Original: "凭据写入本机钥匙串。国内接口失败时不会上传任何内容。"
inline constexpr const char* privacyNoteZhipu =
    N_("Credentials are stored in this computer's keyring. Nothing is uploaded when the mainland endpoint fails.");
// Original: "Cookie 仅写入本机钥匙串；过期后需重新从浏览器复制。"
inline constexpr const char* privacyNoteMiMo =
    N_("The cookie is stored only in this computer's keyring; copy it from the browser again when it expires.");

// Where Claude Code keeps its own login, named in the message for a pasted text without a
// token ("…或粘贴 <this> 的 JSON 整段"). Original: the Keychain item "Claude Code-credentials".
inline constexpr const char* claudeCodeCredentialsItem = "~/.claude/.credentials.json";

// The dashboard and settings screens.

// Original: "正在申请钥匙串访问并读取本机登录态"
inline constexpr const char* authorizationInProgressDescription =
    N_("Asking for keyring access and reading the login on this computer");
// Original: "保存后立即刷新 Claude Code 用量；token 仅写入本机钥匙串，不上传。"
inline constexpr const char* claudeCodeCredentialCaption =
    N_("Claude Code usage is refreshed right after saving; the token is stored only in this computer's keyring and "
       "never uploaded.");
// Original: "1. 钥匙串访问.app 搜索「Claude Code-credentials」，查看并复制 claudeAiOauth.accessToken。"
inline constexpr const char* claudeCodeTokenStep1 =
    N_("1. Open ~/.claude/.credentials.json and copy claudeAiOauth.accessToken.");
// Original: "2. 终端执行 security find-generic-password -s 'Claude Code-credentials' -w。"
inline constexpr const char* claudeCodeTokenStep2 = N_("2. In a terminal, run cat ~/.claude/.credentials.json.");
// Original: "3. 直接粘贴整段 Claude Code-credentials JSON，App 会自动提取 access_token。"
inline constexpr const char* claudeCodeTokenStep3 =
    N_("3. Paste the whole JSON of .credentials.json; the app picks out the access_token.");
// Original: "国内 Coding Plan / Token Plan 套餐配额。保存后写入钥匙串并立即刷新对应产品。"
inline constexpr const char* tokenPlanSectionCaption =
    N_("Limits of the Coding Plan / Token Plan subscriptions in China. Saving stores the credential in the keyring "
       "and refreshes that product at once.");
// Original: "也可用环境变量：" + names + "（Finder 启动的 App 读不到 shell export）"
inline constexpr const char* environmentVariableLine =
    N_("Or use an environment variable: {names} (apps opened from a desktop launcher do not see shell exports)");
// Original: "手动录入的 token 只写入本机钥匙串，绝不上传。"
inline constexpr const char* explainerTokenStoredLocally =
    N_("Tokens you enter are stored only in this computer's keyring and never uploaded.");
// Original: "Finder / Dock 启动的 GUI App 读不到 .zshrc 里的 export。"
inline constexpr const char* explainerLauncherEnvironment =
    N_("GUI apps opened from a desktop launcher do not see the exports in .bashrc / .zshrc.");
// Original: "需要全局环境变量时用 launchctl setenv " + name + " <token>。"
inline constexpr const char* explainerGlobalVariable =
    N_("To set it for every program, add it to ~/.config/environment.d/*.conf: {name}=<token>.");
// Original: "凭据写入钥匙串；保存后立即刷新对应产品的 5 小时 / 周 / Credits 窗口。"
inline constexpr const char* explainerTokenPlanStorage =
    N_("Credentials are stored in the keyring; saving refreshes the product's 5-hour / weekly / credits windows at "
       "once.");
// Original: "\n- 系统版本: macOS " (the operating-system text that follows names the system here).
inline constexpr const char* feedbackSystemVersionLabel = N_("System version");
// Original: the fixed architecture text "Apple Silicon (arm64)"; here the machine name the
// kernel reports (x86_64, aarch64, …) is used instead.

// Original: "读取路径：~/Library/Application Support/Cursor/User/globalStorage/state.vscdb" (the
// Cursor not-logged-in note). Here the path is the one actually read, $XDG_CONFIG_HOME/Cursor/…,
// written with "~" for the home directory; this is its default.
inline constexpr const char* cursorDatabaseDisplayPath = "~/.config/Cursor/User/globalStorage/state.vscdb";

}  // namespace tallywick::platformtext
