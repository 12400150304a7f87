#include <iostream>

#include "BuildInfo.h"
#include "cli/CommandContext.h"

using namespace tallywick;
using namespace tallywick::cli;

namespace {

const char* usageText = R"(用法：tallywick [命令] [选项]

Tallywick 在终端里显示各个 AI 编程套餐还剩多少额度。

命令：
  status                     刷新一次并显示面板（默认命令）
  status --json              刷新一次并输出 JSON
  detail ID                  刷新这个产品并显示它的详情（额度窗口、明细、技术信息）
  watch                      持续显示面板，数据变化时重绘；按 q 或 Ctrl-C 退出
  credentials                查看 Claude Code 与 Token Plan 产品的凭据状态
  credentials set ID         从标准输入读取凭据并保存（终端上不回显）
  credentials clear ID       清除保存的凭据
  settings                   查看偏好设置
  settings interval 0|60|300|600|1800
  settings enable ID | disable ID
  settings order ID…         把这些产品依次排在最前
  settings telemetry on|off
  feedback                   输出反馈邮件的 mailto 地址
  statusline-summary         读取标准输入中的 Claude Code statusLine JSON，输出摘要行（供桥接脚本使用）

选项：
  --product ID               只读取这些产品（可重复；用于 status、watch）
  --interval SECONDS         watch 的刷新间隔，覆盖偏好设置
  --demo                     使用演示数据，不读取任何账号
  --no-color                 不使用颜色（设置了 NO_COLOR 时同样如此）
  --version                  显示版本
  --help                     显示本帮助

ID：claude-code, codex, gemini-antigravity, cursor, kimi, grok, zhipu, minimax, xiaomi-mimo
)";

int dispatch(CommandContext& context) {
    const auto& args = context.arguments();
    std::string command = args.positional.empty() ? "status" : args.positional.front();
    if (command == "help") {
        context.out() << usageText;
        return 0;
    }
    if (command == "version") {
        context.out() << "tallywick " << build::version << " (" << build::buildNumber << ")\n";
        return 0;
    }
    if (!args.products.empty() && command != "status" && command != "watch") {
        throw UsageError("--product 只能用于 status 和 watch");
    }
    if (args.json && command != "status") throw UsageError("--json 只能用于 status");
    if (args.interval && command != "watch") throw UsageError("--interval 只能用于 watch");
    if (command == "status") return runStatus(context);
    if (command == "watch") return runWatch(context);
    if (command == "credentials") return runCredentials(context);
    if (command == "settings") return runSettings(context);
    if (command == "detail") return runDetail(context);
    if (command == "feedback") return runFeedback(context);
    if (command == "statusline-summary") return runStatuslineSummary(context);
    throw UsageError("未知的命令“" + command + "”");
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(true);
    try {
        CommandContext context(parseArguments(argc, argv), std::cout, std::cerr);
        return dispatch(context);
    } catch (const UsageError& e) {
        std::cerr << "tallywick: " << e.description() << "\n运行 tallywick --help 查看用法。\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "tallywick: " << describeError(e) << "\n";
        return 1;
    }
}
