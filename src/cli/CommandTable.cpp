#include "cli/CommandTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "BuildInfo.h"
#include "cli/CommandContext.h"
#include "model/Enumerations.h"
#include "settings/AppRefreshSettings.h"

namespace tallywick::cli {

namespace {

std::string productIDList(const std::string& separator) {
    std::string list;
    for (auto id : allCases<ProductID>()) {
        if (!list.empty()) list += separator;
        list += rawValue(id);
    }
    return list;
}

double parseIntervalSeconds(const std::string& value) {
    char* end = nullptr;
    double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 1 || seconds > 86400) {
        throw UsageError("无效的刷新间隔“" + value + "”：请给出 1 到 86400 之间的秒数");
    }
    return seconds;
}

std::vector<OptionSpec> makeOptionTable() {
    std::vector<OptionSpec> options;
    options.push_back({.name = "--product",
                       .valueName = "ID",
                       .help = "只读取这些产品",
                       .completion = Completion::productIDs,
                       .repeatable = true,
                       .apply = [](Arguments& a, const std::string& v) { a.products.insert(parseProductID(v)); }});
    options.push_back({.name = "--json",
                       .help = "输出 JSON 而不是文本",
                       .apply = [](Arguments& a, const std::string&) { a.json = true; }});
    options.push_back({.name = "--interval",
                       .valueName = "SECONDS",
                       .help = "刷新间隔（秒），覆盖偏好设置",
                       .apply = [](Arguments& a, const std::string& v) { a.interval = parseIntervalSeconds(v); }});
    options.push_back({.name = "--once", .help = "刷新一次，输出一行后退出"});
    options.push_back({.name = "--since",
                       .valueName = "TIME",
                       .help = "只显示这段时间内的记录，例如 24h、7d、90d、30m（默认 7d）"});
    options.push_back({.name = "--csv", .help = "输出 CSV（带表头）而不是文本"});
    options.push_back({.name = "--refresh", .help = "向服务商重新查询，不用其它进程刚取得的数据（限流等待期间除外）"});
    options.push_back({.name = "--notify", .help = "额度提醒以桌面通知发出（没有托盘应用时使用）"});
    options.push_back({.name = "--watch", .help = "持续运行，按刷新间隔刷新，内容变化时输出新的一行"});
    options.push_back({.name = "--format",
                       .valueName = "TEXT",
                       .help = "行的格式，占位符 {name} {remaining} {window} {reset} {pace} {all}"});
    options.push_back({.name = "--demo", .help = "使用演示数据，不读取任何账号", .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.demo = true; }});
    options.push_back({.name = "--no-color", .help = "不使用颜色（设置了 NO_COLOR 时同样如此）", .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.noColor = true; }});
    options.push_back({.name = "--version", .shortName = "-V", .help = "显示版本", .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.version = true; }});
    options.push_back({.name = "--help", .shortName = "-h", .help = "显示帮助", .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.help = true; }});
    return options;
}

std::vector<CommandSpec> makeCommandTable() {
    const std::vector<std::string> onOff{"on", "off"};
    std::vector<std::string> intervals;
    for (auto v : autorefresh::allCases()) intervals.push_back(std::to_string(autorefresh::rawValue(v)));

    std::vector<CommandSpec> commands;
    commands.push_back({.words = {"status"},
                        .options = {"--json", "--product", "--notify", "--refresh"},
                        .help = "刷新一次并显示面板（默认命令）；--json 输出 JSON",
                        .run = runStatus});
    commands.push_back({.words = {"doctor"},
                        .argumentSyntax = "[ID…]",
                        .argumentCompletion = Completion::productIDs,
                        .repeatsArgument = true,
                        .options = {"--json"},
                        .help = "检查每个产品的接入情况：找到了什么、缺什么、下一步怎么做",
                        .run = runDoctor});
    commands.push_back({.words = {"detail"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = "刷新这个产品并显示它的详情（额度窗口、明细、技术信息）",
                        .run = runDetail});
    commands.push_back({.words = {"watch"},
                        .options = {"--product", "--interval", "--notify"},
                        .help = "持续显示面板，数据变化时重绘；按 q 或 Ctrl-C 退出",
                        .run = runWatch});
    commands.push_back({.words = {"history"},
                        .argumentSyntax = "[ID…]",
                        .argumentCompletion = Completion::productIDs,
                        .repeatsArgument = true,
                        .options = {"--since", "--json", "--csv", "--product"},
                        .help = "显示本机记录的用量历史；--json 或 --csv 供其他程序读取",
                        .run = runHistory});
    commands.push_back({.words = {"waybar"},
                        .options = {"--product", "--interval", "--once"},
                        .help = "为 waybar 的自定义模块输出 JSON 行，内容变化时才输出",
                        .run = runWaybar});
    commands.push_back({.words = {"line"},
                        .options = {"--product", "--format", "--watch", "--interval"},
                        .help = "输出一行文字，供 polybar、i3blocks、tmux 使用",
                        .run = runLine});
    commands.push_back({.words = {"credentials"},
                        .help = "查看 Claude Code 与 Token Plan 产品的凭据状态",
                        .run = runCredentials});
    commands.push_back({.words = {"credentials", "set"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = "从标准输入读取凭据并保存（终端上不回显）"});
    commands.push_back({.words = {"credentials", "clear"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = "清除保存的凭据"});
    commands.push_back({.words = {"settings"}, .help = "查看偏好设置", .run = runSettings});
    commands.push_back({.words = {"settings", "interval"},
                        .argumentSyntax = "0|60|300|600|1800",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = intervals,
                        .help = "自动刷新间隔（秒），0 为关闭"});
    commands.push_back({.words = {"settings", "enable"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = "显示这个产品"});
    commands.push_back({.words = {"settings", "disable"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = "隐藏这个产品"});
    commands.push_back({.words = {"settings", "order"},
                        .argumentSyntax = "ID…",
                        .argumentCompletion = Completion::productIDs,
                        .repeatsArgument = true,
                        .help = "把这些产品依次排在最前"});
    commands.push_back({.words = {"settings", "telemetry"},
                        .argumentSyntax = "on|off",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = onOff,
                        .help = "开启或关闭匿名使用统计与崩溃报告"});
    commands.push_back({.words = {"settings", "history"},
                        .argumentSyntax = "on|off",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = onOff,
                        .help = "开启或关闭用量历史记录（只保存在本机）"});
    commands.push_back({.words = {"settings", "alerts"},
                        .argumentSyntax = "on|off|20,5",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = onOff,
                        .help = "开启或关闭额度提醒，或设置提醒的剩余百分比"});
    commands.push_back({.words = {"settings", "language"},
                        .argumentSyntax = "auto|en|zh_CN",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = {"auto", "en", "zh_CN"},
                        .help = "界面语言：auto 跟随系统（LANGUAGE、LC_ALL、LANG），en 英文，zh_CN 中文"});
    commands.push_back({.words = {"feedback"}, .help = "输出反馈邮件的 mailto 地址", .run = runFeedback});
    commands.push_back({.words = {"statusline-summary"},
                        .help = "读取标准输入中的 Claude Code statusLine JSON，输出摘要行（供桥接脚本使用）",
                        .run = runStatuslineSummary});
    commands.push_back({.words = {"completions"},
                        .argumentSyntax = "bash|zsh|fish",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = {"bash", "zsh", "fish"},
                        .help = "输出 shell 补全脚本",
                        .run = runCompletions,
                        .hidden = true});
    commands.push_back({.words = {"manual-reference"},
                        .help = "输出手册页的命令与选项部分（troff）",
                        .run = runManualReference,
                        .hidden = true});
    commands.push_back({.words = {"help"},
                        .argumentSyntax = "[命令]",
                        .help = "显示帮助",
                        .run = [](CommandContext&) { return 0; },  // answered before dispatch
                        .hidden = true});
    commands.push_back({.words = {"version"},
                        .help = "显示版本",
                        .run = [](CommandContext&) { return 0; },  // answered before dispatch
                        .hidden = true});
    return commands;
}

// "a", "a 和 b", "a、b 和 c".
std::string joinedList(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " 和 " : "、";
        text += items[i];
    }
    return text;
}

std::vector<std::string> commandsAccepting(const std::string& option) {
    std::vector<std::string> words;
    for (const auto& form : commandTable()) {
        if (form.hidden || std::find(form.options.begin(), form.options.end(), option) == form.options.end()) continue;
        if (std::find(words.begin(), words.end(), form.words.front()) == words.end()) {
            words.push_back(form.words.front());
        }
    }
    return words;
}

std::string formSyntax(const CommandSpec& form) {
    std::string text;
    for (const auto& word : form.words) text += (text.empty() ? "" : " ") + word;
    if (!form.argumentSyntax.empty()) text += " " + form.argumentSyntax;
    return text;
}

std::string optionSyntax(const OptionSpec& option) {
    std::string text = option.name;
    if (!option.shortName.empty()) text = option.shortName + ", " + text;
    if (option.takesValue()) text += " " + option.valueName;
    return text;
}

// "  left<padding>right": right starts at a fixed column, or two spaces after a long left.
std::string helpLine(const std::string& left, const std::string& right, int column = 29) {
    std::string line = "  " + left;
    int used = 2 + displayWidth(left);
    if (right.empty()) return line + "\n";
    line += std::string(static_cast<size_t>(std::max(2, column - used)), ' ');
    return line + right + "\n";
}

}  // namespace

const std::vector<OptionSpec>& optionTable() {
    static const std::vector<OptionSpec> table = makeOptionTable();
    return table;
}

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = makeCommandTable();
    return table;
}

const OptionSpec* findOption(const std::string& nameOrShortName) {
    for (const auto& option : optionTable()) {
        if (option.name == nameOrShortName || (!option.shortName.empty() && option.shortName == nameOrShortName)) {
            return &option;
        }
    }
    return nullptr;
}

const CommandSpec* findCommand(const std::vector<std::string>& positional) {
    std::vector<std::string> words = positional.empty() ? std::vector<std::string>{"status"} : positional;
    const CommandSpec* found = nullptr;
    for (const auto& form : commandTable()) {
        if (form.words.size() > words.size()) continue;
        if (!std::equal(form.words.begin(), form.words.end(), words.begin())) continue;
        if (!found || form.words.size() > found->words.size()) found = &form;
    }
    return found;
}

std::vector<const CommandSpec*> formsOf(const std::string& commandWord) {
    std::vector<const CommandSpec*> forms;
    for (const auto& form : commandTable()) {
        if (form.words.front() == commandWord) forms.push_back(&form);
    }
    return forms;
}

std::vector<std::string> optionsOf(const std::string& commandWord) {
    std::vector<std::string> names;
    for (const auto* form : formsOf(commandWord)) {
        for (const auto& name : form->options) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

std::string usageText() {
    std::string text = "用法：tallywick [命令] [选项]\n\nTallywick 在终端里显示各个 AI 编程套餐还剩多少额度。\n\n命令：\n";
    for (const auto& form : commandTable()) {
        if (!form.hidden) text += helpLine(formSyntax(form), form.help);
    }
    text += "\n选项：\n";
    for (const auto& option : optionTable()) {
        std::string help = option.help;
        if (!option.global) {
            help += "（" + std::string(option.repeatable ? "可重复；" : "") + "用于 ";
            auto users = commandsAccepting(option.name);
            for (size_t i = 0; i < users.size(); ++i) help += (i ? "、" : "") + users[i];
            help += "）";
        }
        text += helpLine(optionSyntax(option), help);
    }
    text += "\n每个命令的选项：tallywick 命令 --help\nID：" + productIDList(", ") + "\n";
    return text;
}

std::string commandUsageText(const std::string& commandWord) {
    auto forms = formsOf(commandWord);
    if (forms.empty()) return usageText();
    std::string text = "用法：\n";
    for (const auto* form : forms) {
        std::string line = "tallywick " + formSyntax(*form);
        for (const auto& name : form->options) {
            const auto* option = findOption(name);
            line += " [" + option->name + (option->takesValue() ? " " + option->valueName : "") + "]" +
                    (option->repeatable ? "…" : "");
        }
        text += "  " + line + "\n";
        if (!form->help.empty()) text += "      " + form->help + "\n";
    }
    text += "\n选项：\n";
    for (const auto& name : optionsOf(commandWord)) {
        const auto* option = findOption(name);
        text += helpLine(optionSyntax(*option), option->help + (option->repeatable ? "（可重复）" : ""));
    }
    for (const auto& option : optionTable()) {
        if (option.global) text += helpLine(optionSyntax(option), option.help);
    }
    bool takesIDs = std::any_of(forms.begin(), forms.end(), [](const CommandSpec* form) {
        return form->argumentCompletion == Completion::productIDs;
    });
    for (const auto& name : optionsOf(commandWord)) {
        takesIDs = takesIDs || findOption(name)->completion == Completion::productIDs;
    }
    if (takesIDs) text += "\nID：" + productIDList(", ") + "\n";
    return text;
}

Arguments parseArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.size() <= 1 || word[0] != '-') {
            a.positional.push_back(word);
            continue;
        }
        std::string name = word;
        std::optional<std::string> attached;
        if (auto equals = word.find('='); word.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            attached = word.substr(equals + 1);
        }
        const OptionSpec* option = findOption(name);
        if (!option || (attached && !option->takesValue())) throw UsageError("未知的选项“" + word + "”");
        std::string value;
        if (option->takesValue()) {
            if (attached) {
                value = *attached;
            } else {
                if (i + 1 >= argc) throw UsageError("选项 " + option->name + " 需要一个值");
                value = argv[++i];
            }
        }
        a.options[option->name].push_back(value);
        if (option->apply) option->apply(a, value);
    }
    return a;
}

int runCommandLine(CommandContext& context) {
    const auto& args = context.arguments();
    bool helpWord = !args.positional.empty() && args.positional.front() == "help";
    if (args.help || helpWord) {
        // "tallywick help watch", "tallywick watch --help": that command's help.
        size_t at = helpWord ? 1 : 0;
        if (args.positional.size() > at && findCommand({args.positional[at]})) {
            context.out() << commandUsageText(args.positional[at]);
        } else {
            context.out() << usageText();
        }
        return 0;
    }
    if (args.version || (!args.positional.empty() && args.positional.front() == "version")) {
        context.out() << "tallywick " << build::version << " (" << build::buildNumber << ")\n";
        return 0;
    }
    const CommandSpec* form = findCommand(args.positional);
    if (!form) throw UsageError("未知的命令“" + args.positional.front() + "”");
    const std::string& command = form->words.front();
    auto accepted = optionsOf(command);
    for (const auto& option : optionTable()) {
        if (option.global || !args.has(option.name)) continue;
        if (std::find(accepted.begin(), accepted.end(), option.name) == accepted.end()) {
            throw UsageError(option.name + " 只能用于 " + joinedList(commandsAccepting(option.name)));
        }
    }
    return formsOf(command).front()->run(context);
}

}  // namespace tallywick::cli
