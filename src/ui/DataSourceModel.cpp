#include "ui/DataSourceModel.h"

#include "model/PlatformTexts.h"

namespace tallywick {

const DataSourceModel& DataSourceModel::make() {
    static const DataSourceModel model{
        {"数据来源", "App 的价值是把各家差异巨大的用量统一成可信快照。", DashboardSectionHeader::Prominence::primary},
        {
            {"terminal",
             "Claude Code · statusLine 桥接",
             {"默认走 statusLine：本机已安装 Claude Code 时自动写入 ~/.claude/settings.json；未安装时不创建任何文件。",
              "需在 Claude Code 完成一次响应后才会产生首个快照；statusLine 失败时自动回退到 OAuth usage "
              "API（环境变量、粘贴的 token 或本机 Claude Code 登录）。",
              "只有没有任何 token 且尚无快照时才运行 claude -p 探测，每 24 小时最多一次，可能消耗 Claude Code 的 print 模式额度。"}},
            {"lock.shield",
             "隐私边界",
             {tr(platformtext::explainerTokenStoredLocally), tr(platformtext::explainerLauncherEnvironment),
              formatText(tr(platformtext::explainerGlobalVariable), {{"name", "CLAUDE_CODE_OAUTH_TOKEN"}}),
              "用量历史只保存在这台电脑上（~/.local/state/tallywick/history.sqlite3），保留 90 天，从不上传。"}},
            {"key.fill",
             "Token Plan（国内）",
             {"Kimi Code、智谱 GLM、MiniMax、MiMo 在「凭据」页填写套餐 Key 或 Cookie。",
              tr(platformtext::explainerTokenPlanStorage), "智谱国内 monitor 接口不稳定时，会引导打开控制台用量统计。"}},
            {"cursorarrow.click",
             "系统登录态产品",
             {"Cursor、Antigravity 读取本机 IDE 登录态，无需在设置里填 Key。",
              "Codex 读取本地 rollout 文件；没有可用记录时，用 Codex 的 ChatGPT 登录实时查询 chatgpt.com（只读 "
              "auth.json，不刷新登录）；Grok 订阅额度暂指向官方入口。"}},
        }};
    return model;
}

}  // namespace tallywick
