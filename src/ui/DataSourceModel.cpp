#include "ui/DataSourceModel.h"

#include "model/PlatformTexts.h"

namespace tallywick {

const DataSourceModel& DataSourceModel::make() {
    static const DataSourceModel model{
        {"数据来源", "App 的价值是把各家差异巨大的用量统一成可信快照。", DashboardSectionHeader::Prominence::primary},
        {
            {"terminal",
             "Claude Code · statusLine 桥接",
             {"默认走 statusLine：首次使用自动写入 ~/.claude/settings.json。",
              "需在 Claude Code 完成一次响应后才会产生首个快照。", "statusLine 失败时自动回退到 OAuth usage API。"}},
            {"lock.shield",
             "隐私边界",
             {platformtext::explainerTokenStoredLocally, platformtext::explainerLauncherEnvironment,
              std::string(platformtext::explainerGlobalVariablePrefix) + "CLAUDE_CODE_OAUTH_TOKEN" +
                  platformtext::explainerGlobalVariableSuffix}},
            {"key.fill",
             "Token Plan（国内）",
             {"Kimi Code、智谱 GLM、MiniMax、MiMo 在「凭据」页填写套餐 Key 或 Cookie。",
              platformtext::explainerTokenPlanStorage, "智谱国内 monitor 接口不稳定时，会引导打开控制台用量统计。"}},
            {"cursorarrow.click",
             "系统登录态产品",
             {"Cursor、Antigravity 读取本机 IDE 登录态，无需在设置里填 Key。",
              "Codex 读取本地 rollout 文件；Grok 订阅额度暂指向官方入口。"}},
        }};
    return model;
}

}  // namespace tallywick
