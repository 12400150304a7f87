#pragma once

// The vendors' hosts and addresses, in one place. Every client still takes its endpoint at
// construction, so tests can point it elsewhere.
namespace tallywick::vendor {

namespace claude {
inline constexpr const char* oauthUsageURL = "https://api.anthropic.com/api/oauth/usage";
inline constexpr const char* apiHost = "api.anthropic.com";
inline constexpr const char* accessTokenPrefix = "sk-ant-oat01-";
inline constexpr const char* consumerServiceName = "Claude";
inline constexpr const char* planName = "Claude Pro/Max";
}  // namespace claude

namespace codex {
// The live usage of a ChatGPT login (the tokens in Codex's auth.json).
inline constexpr const char* chatGPTHost = "chatgpt.com";
inline constexpr const char* liveUsageURL = "https://chatgpt.com/backend-api/wham/usage";
}  // namespace codex

namespace cursor {
inline constexpr const char* apiHost = "api2.cursor.sh";
inline constexpr const char* webHost = "cursor.com";
inline constexpr const char* dashboardURL = "https://cursor.com/dashboard/usage";
}  // namespace cursor

namespace kimi {
inline constexpr const char* usageURL = "https://api.kimi.com/coding/v1/usages";
inline constexpr const char* consoleURL = "https://www.kimi.com/code/console";
inline constexpr const char* webHost = "www.kimi.com";
}  // namespace kimi

namespace zhipu {
inline constexpr const char* apiHost = "open.bigmodel.cn";
inline constexpr const char* webHost = "bigmodel.cn";
inline constexpr const char* overviewURL = "https://bigmodel.cn/coding-plan/personal/overview";
inline constexpr const char* usageURL = "https://bigmodel.cn/coding-plan/personal/usage";
// Z.ai, the international service: the same endpoints and answers under another host.
inline constexpr const char* internationalAPIHost = "api.z.ai";
inline constexpr const char* internationalWebHost = "z.ai";
inline constexpr const char* internationalConsoleURL = "https://z.ai/manage-apikey/apikey-list";
}  // namespace zhipu

namespace minimax {
inline constexpr const char* remainsURL = "https://api.minimaxi.com/v1/token_plan/remains";
inline constexpr const char* consoleHost = "platform.minimaxi.com";
inline constexpr const char* consoleURL = "https://platform.minimaxi.com/user-center/payment/token-plan";
}  // namespace minimax

namespace mimo {
inline constexpr const char* platformHost = "platform.xiaomimimo.com";
inline constexpr const char* usageURL = "https://platform.xiaomimimo.com/api/v1/tokenPlan/usage";
inline constexpr const char* consoleURL = "https://platform.xiaomimimo.com/console/plan-manage";
}  // namespace mimo

namespace grok {
inline constexpr const char* consumerWebHost = "grok.com";
inline constexpr const char* apiConsoleHost = "console.x.ai";
}  // namespace grok

}  // namespace tallywick::vendor
