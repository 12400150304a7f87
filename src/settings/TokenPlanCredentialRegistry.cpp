#include "settings/TokenPlanCredentialRegistry.h"

#include "model/PlatformTexts.h"
#include "model/VendorHosts.h"

namespace tallywick {

const std::vector<ProductID>& TokenPlanCredentialRegistry::supportedProductIDs() {
    static const std::vector<ProductID> ids{ProductID::kimi, ProductID::zhipu, ProductID::miniMax,
                                            ProductID::xiaomiMimo};
    return ids;
}

std::optional<std::string> TokenPlanCredentialRegistry::account(ProductID id) {
    switch (id) {
        case ProductID::kimi: return "token-plan.kimi-coding-api-key";
        case ProductID::zhipu: return "token-plan.zhipu-coding-api-key";
        case ProductID::miniMax: return "token-plan.minimax-cn-subscription-key";
        case ProductID::xiaomiMimo: return "token-plan.mimo-platform-service-token";
        default: return std::nullopt;
    }
}

std::optional<TokenPlanCredentialGuide> TokenPlanCredentialRegistry::guide(ProductID id) {
    using std::string;
    switch (id) {
        case ProductID::kimi:
            return TokenPlanCredentialGuide{
                "Kimi Code API Key",
                string("https://") + vendor::kimi::webHost + "/code/console",
                {"KIMI_CODING_API_KEY", "KIMI_API_KEY"},
                {"打开 Kimi Code 控制台并登录会员账号。",
                 "在 API Key 区域创建新 Key（创建时仅显示一次，请立即复制）。",
                 "将 Key 粘贴到下方输入框，保存后 App 会查询 Token Plan 周额度与 5 小时频控。",
                 "注意：这是 Kimi Code 套餐 Key，不是 Kimi 开放平台按量余额 Key。"},
                platformtext::privacyNoteStoredLocally};
        case ProductID::zhipu:
            return TokenPlanCredentialGuide{
                "GLM Coding Plan API Key",
                string("https://") + vendor::zhipu::webHost + "/coding-plan/personal/overview",
                {"ZHIPU_API_KEY", "GLM_API_KEY"},
                {string("登录智谱 ") + vendor::zhipu::webHost + "，进入 GLM Coding Plan 概览或 API Key 管理。",
                 "创建或复制 Coding Plan 专用 API Key。",
                 "粘贴到下方并保存；App 将尝试读取 5 小时 / 每周 / MCP 月度额度。",
                 "若接口返回空响应，请改用控制台「用量统计」页面查看（国内 monitor 对非浏览器请求不稳定）。"},
                platformtext::privacyNoteZhipu};
        case ProductID::miniMax:
            return TokenPlanCredentialGuide{
                "MiniMax 订阅 Key",
                string("https://") + vendor::minimax::consoleHost + "/user-center/payment/token-plan",
                {"MINIMAX_CN_SUBSCRIPTION_KEY", "MINIMAX_CN_API_KEY"},
                {string("登录 MiniMax 国内控制台 ") + vendor::minimax::consoleHost + "。",
                 "进入「订阅管理 > Token Plan」，复制订阅 Key（不是按量计费 API Key）。",
                 "粘贴到下方并保存；App 将通过官方 remains 接口读取套餐窗口用量。"},
                platformtext::privacyNoteStoredLocally};
        case ProductID::xiaomiMimo:
            return TokenPlanCredentialGuide{
                "MiMo 控制台 Service Token",
                string("https://") + vendor::mimo::platformHost + "/console/plan-manage",
                {"MIMO_PLATFORM_SERVICE_TOKEN", "XIAOMI_MIMO_SERVICE_TOKEN"},
                {string("浏览器登录 ") + vendor::mimo::platformHost + "，打开 Token Plan 管理页。",
                 "按 F12 打开开发者工具 → Network，刷新页面。",
                 "找到 tokenPlan/usage 请求，在 Request Headers 的 Cookie 中复制 api-platform_serviceToken 的值。",
                 "仅粘贴 token 字符串（可带引号）；Cookie 通常约 1 天过期，失效后需重新复制。",
                 "MiMo 暂无公开 Key 查询接口，这是控制台登录态 Cookie，不是 API Key。"},
                platformtext::privacyNoteMiMo};
        default:
            return std::nullopt;
    }
}

}  // namespace tallywick
