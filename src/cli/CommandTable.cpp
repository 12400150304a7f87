/*
 * Defines the command line as two fixed tables: options and command forms, each form being a word
 * sequence with its own options. The tables drive parsing, dispatch, help text and completion
 * data. parseArguments turns argv into Arguments, recording every option and running its apply
 * step. runCommandLine answers help and version first. It then finds the longest matching form and
 * rejects non-global options that no form of that command accepts. Finally it runs the command's
 * first form. Help texts are stored as N_ markers and translated with tr only when printed.
 */
#include "cli/CommandTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "BuildInfo.h"
#include "cli/CommandContext.h"
#include "model/Enumerations.h"
#include "model/Translation.h"
#include "settings/AppRefreshSettings.h"

namespace tallywick::cli {

namespace {

// IDs in allCases order, with the separator only between them.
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
    // The whole string must parse as a finite number in [1, 86400]. "90" gives 90, and "1e3" gives
    // 1000. "90s" fails because end stops at 's', and "" fails before any number is read.
    if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 1 || seconds > 86400) {
        throw UsageError(formatText(tr("invalid refresh interval “{value}”: give a number of seconds from 1 to 86400"),
                                    {{"value", value}}));
    }
    return seconds;
}

// Options with an apply step set a typed field of Arguments as they are parsed. The others are
// only recorded in Arguments::options, where commands read them with has() or value(). Global
// options are accepted by every command without being listed in any form.
std::vector<OptionSpec> makeOptionTable() {
    std::vector<OptionSpec> options;
    // Each value is parsed at once, so an unknown ID stops parsing with a UsageError. Repeats
    // collect in a set, which drops duplicates.
    options.push_back({.name = "--product",
                       .valueName = "ID",
                       .help = N_("Only read these products"),
                       .completion = Completion::productIDs,
                       .repeatable = true,
                       .apply = [](Arguments& a, const std::string& v) { a.products.insert(parseProductID(v)); }});
    options.push_back({.name = "--json",
                       .help = N_("Print JSON instead of text"),
                       .apply = [](Arguments& a, const std::string&) { a.json = true; }});
    // The interval is validated during parsing, before any command runs.
    options.push_back({.name = "--interval",
                       .valueName = "SECONDS",
                       .help = N_("Refresh interval in seconds, overriding the preference"),
                       .apply = [](Arguments& a, const std::string& v) { a.interval = parseIntervalSeconds(v); }});
    // No apply step: commands read this one with has("--once").
    options.push_back({.name = "--once", .help = N_("Refresh once, print one line and exit")});
    options.push_back({.name = "--since",
                       .valueName = "TIME",
                       .help = N_("Only show records from this span, e.g. 24h, 7d, 90d, 30m (default 7d)")});
    options.push_back({.name = "--csv", .help = N_("Print CSV (with a header line) instead of text")});
    options.push_back({.name = "--refresh",
                       .help = N_("Ask the vendors anew instead of using numbers another process just fetched (except "
                                  "while rate limited)")});
    options.push_back(
        {.name = "--notify",
         .help = N_("Send quota alerts as desktop notifications (for use without the tray application)")});
    options.push_back(
        {.name = "--watch", .help = N_("Keep running, refresh on the interval and print a new line when it changes")});
    options.push_back(
        {.name = "--format",
         .valueName = "TEXT",
         .help =
             N_("Format of the line, with the placeholders {name} {remaining} {window} {reset} {pace} {stale} {all}; "
                "the default is \"{name} {remaining}{stale}\"")});
    options.push_back(
        {.name = "--strict", .help = N_("Exit with status 1 when any product that is set up could not be read")});
    options.push_back({.name = "--textfile",
                       .valueName = "DIR",
                       .help = N_("Write the metrics to DIR/tallywick.prom for node_exporter's textfile collector")});
    options.push_back(
        {.name = "--listen",
         .valueName = "ADDRESS",
         .help = N_("Serve the metrics over HTTP at /metrics on [HOST:]PORT (HOST 127.0.0.1 unless given)")});
    // Global options may follow any command and are listed apart from the per-command options in
    // help.
    options.push_back({.name = "--demo",
                       .help = N_("Use demo data and read no account"),
                       .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.demo = true; }});
    options.push_back({.name = "--no-color",
                       .help = N_("Use no color (as when NO_COLOR is set)"),
                       .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.noColor = true; }});
    options.push_back({.name = "--version",
                       .shortName = "-V",
                       .help = N_("Show the version"),
                       .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.version = true; }});
    options.push_back({.name = "--help",
                       .shortName = "-h",
                       .help = N_("Show help"),
                       .global = true,
                       .apply = [](Arguments& a, const std::string&) { a.help = true; }});
    return options;
}

// Table order is the order of the help listing. For a command word with several forms, the form
// pushed first must carry run, because runCommandLine calls the run of formsOf(word).front().
std::vector<CommandSpec> makeCommandTable() {
    const std::vector<std::string> onOff{"on", "off"};
    std::vector<std::string> intervals;
    // The interval choices are the autorefresh cases written as numbers of seconds.
    for (auto v : autorefresh::allCases()) intervals.push_back(std::to_string(autorefresh::rawValue(v)));

    std::vector<CommandSpec> commands;
    // Also what an empty command line runs, because findCommand treats no words as "status".
    commands.push_back({.words = {"status"},
                        .options = {"--json", "--product", "--notify", "--refresh", "--strict"},
                        .help = N_("Refresh once and show the panel (the default command); --json prints JSON"),
                        .run = runStatus});
    commands.push_back(
        {.words = {"doctor"},
         .argumentSyntax = "[ID…]",
         .argumentCompletion = Completion::productIDs,
         .repeatsArgument = true,
         .options = {"--json", "--strict"},
         .help = N_("Check how each product is connected: what was found, what is missing, what to do next"),
         .run = runDoctor});
    // Only the first word matches the form; the ID stays in positional for runDetail to read.
    commands.push_back(
        {.words = {"detail"},
         .argumentSyntax = "ID",
         .argumentCompletion = Completion::productIDs,
         .options = {"--strict"},
         .help = N_("Refresh this product and show its details (quota windows, breakdown, technical information)"),
         .run = runDetail});
    commands.push_back({.words = {"watch"},
                        .options = {"--product", "--interval", "--notify"},
                        .help = N_("Keep showing the panel, redrawn when the numbers change; q or Ctrl-C quits"),
                        .run = runWatch});
    commands.push_back(
        {.words = {"history"},
         .argumentSyntax = "[ID…]",
         .argumentCompletion = Completion::productIDs,
         .repeatsArgument = true,
         .options = {"--since", "--json", "--csv", "--product"},
         .help = N_("Show the usage history recorded on this machine; --json or --csv for other programs"),
         .run = runHistory});
    commands.push_back({.words = {"waybar"},
                        .options = {"--product", "--interval", "--once", "--strict"},
                        .help = N_("Print JSON lines for a waybar custom module, only when they change"),
                        .run = runWaybar});
    commands.push_back({.words = {"line"},
                        .options = {"--product", "--format", "--watch", "--interval", "--strict"},
                        .help = N_("Print one line of text for polybar, i3blocks or tmux"),
                        .run = runLine});
    commands.push_back({.words = {"metrics"},
                        .options = {"--product", "--textfile", "--listen", "--strict"},
                        .help = N_("Print the readings as Prometheus metrics (OpenMetrics text format)"),
                        .run = runMetrics});
    // The base form comes before its subforms and carries run. The subforms have none, so
    // "credentials set" and "credentials clear" also reach runCredentials.
    commands.push_back({.words = {"credentials"},
                        .help = N_("Show the credentials of Claude Code and the Token Plan products"),
                        .run = runCredentials});
    commands.push_back({.words = {"credentials", "set"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = N_("Read a credential from standard input and save it (not echoed on a terminal)")});
    commands.push_back({.words = {"credentials", "clear"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = N_("Clear the saved credential")});
    // Same arrangement as credentials: every settings subform is handled by runSettings.
    commands.push_back({.words = {"settings"}, .help = N_("Show the preferences"), .run = runSettings});
    // The syntax shown is fixed text, while completion offers the values built from autorefresh
    // above.
    commands.push_back({.words = {"settings", "interval"},
                        .argumentSyntax = "0|60|300|600|1800",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = intervals,
                        .help = N_("Automatic refresh interval in seconds; 0 turns it off")});
    commands.push_back({.words = {"settings", "enable"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = N_("Show this product")});
    commands.push_back({.words = {"settings", "disable"},
                        .argumentSyntax = "ID",
                        .argumentCompletion = Completion::productIDs,
                        .help = N_("Hide this product")});
    commands.push_back({.words = {"settings", "order"},
                        .argumentSyntax = "ID…",
                        .argumentCompletion = Completion::productIDs,
                        .repeatsArgument = true,
                        .help = N_("Put these products first, in this order")});
    commands.push_back({.words = {"settings", "telemetry"},
                        .argumentSyntax = "on|off",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = onOff,
                        .help = N_("Turn anonymous usage statistics and crash reports on or off")});
    commands.push_back({.words = {"settings", "history"},
                        .argumentSyntax = "on|off",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = onOff,
                        .help = N_("Turn the usage history on or off (kept on this machine only)")});
    // Completion offers only on and off, though the syntax also shows a list of percentages.
    commands.push_back({.words = {"settings", "alerts"},
                        .argumentSyntax = "on|off|20,5",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = onOff,
                        .help = N_("Turn quota alerts on or off, or set the percentages left that trigger them")});
    commands.push_back({.words = {"settings", "zhipu-host"},
                        .argumentSyntax = "open.bigmodel.cn|api.z.ai",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = {"open.bigmodel.cn", "api.z.ai"},
                        .help = N_("Where a Zhipu GLM Coding Plan key is sent: api.z.ai for a Z.ai key")});
    commands.push_back({.words = {"settings", "kimi-host"},
                        .argumentSyntax = "api.kimi.com|api.kimi.ai",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = {"api.kimi.com", "api.kimi.ai"},
                        .help = N_("Where Kimi Code's usage is asked: api.kimi.ai for an international account")});
    commands.push_back(
        {.words = {"settings", "language"},
         .argumentSyntax = "auto|en|zh_CN",
         .argumentCompletion = Completion::choices,
         .argumentChoices = {"auto", "en", "zh_CN"},
         .help =
             N_("Language of the texts: auto follows the system (LANGUAGE, LC_ALL, LANG), en English, zh_CN Chinese")});
    commands.push_back(
        {.words = {"feedback"}, .help = N_("Print the mailto address for feedback"), .run = runFeedback});
    commands.push_back(
        {.words = {"statusline-summary"},
         .help = N_(
             "Read Claude Code statusLine JSON from standard input and print the summary line (for the bridge script)"),
         .run = runStatuslineSummary});
    // Hidden forms stay dispatchable but are left out of the usage listing and of
    // commandsAccepting.
    commands.push_back({.words = {"completions"},
                        .argumentSyntax = "bash|zsh|fish",
                        .argumentCompletion = Completion::choices,
                        .argumentChoices = {"bash", "zsh", "fish"},
                        .help = N_("Print a shell completion script"),
                        .run = runCompletions,
                        .hidden = true});
    commands.push_back({.words = {"manual-reference"},
                        .help = N_("Print the commands and options part of the manual page (troff)"),
                        .run = runManualReference,
                        .hidden = true});
    // Listed so findCommand and formsOf know the word. For example, "tallywick help help" prints
    // this form's usage.
    commands.push_back({.words = {"help"},
                        .argumentSyntax = "[COMMAND]",
                        .help = N_("Show help"),
                        .run = [](CommandContext&) { return 0; },  // answered before dispatch
                        .hidden = true});
    commands.push_back({.words = {"version"},
                        .help = N_("Show the version"),
                        .run = [](CommandContext&) { return 0; },  // answered before dispatch
                        .hidden = true});
    return commands;
}

// Gives the first words of visible forms that list the option, without repeats, in table order.
// For "--strict" that is status, doctor, detail, waybar, line and metrics.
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

// For example "settings enable ID", or just "watch" when there is no argument syntax.
std::string formSyntax(const CommandSpec& form) {
    std::string text;
    for (const auto& word : form.words) text += (text.empty() ? "" : " ") + word;
    if (!form.argumentSyntax.empty()) text += " " + form.argumentSyntax;
    return text;
}

// For example "-V, --version", or "--product ID" for an option that takes a value.
std::string optionSyntax(const OptionSpec& option) {
    std::string text = option.name;
    if (!option.shortName.empty()) text = option.shortName + ", " + text;
    if (option.takesValue()) text += " " + option.valueName;
    return text;
}

// "  left<padding>right": right starts at a fixed column, or two spaces after a long left.
std::string helpLine(const std::string& left, const std::string& right, int column = 29) {
    std::string line = "  " + left;
    // The width is measured with displayWidth, so wide characters take their full columns. With
    // column 29, a left part 20 wide uses 22 columns and gets 7 spaces; one 30 wide still gets the
    // 2-space minimum.
    int used = 2 + displayWidth(left);
    if (right.empty()) return line + "\n";
    line += std::string(static_cast<size_t>(std::max(2, column - used)), ' ');
    return line + right + "\n";
}

// The exit codes of every command (status, detail, doctor, line and waybar --once refresh).
std::string exitStatusText() {
    // Column 6 here: the one-digit codes use 3 columns, so their texts start after 3 spaces.
    return helpLine("0", tr("Done: every product that is set up was read (numbers kept from before count)"), 6) +
           helpLine("1",
                    tr("No product could be read, or with --strict any one; the action failed; or the output could "
                       "not be written"),
                    6) +
           helpLine("2", tr("Usage error"), 6);
}

}  // namespace

const std::vector<OptionSpec>& optionTable() {
    // Built once on first use and never changed, so the pointers that findOption, findCommand and
    // formsOf return stay valid for the whole run.
    static const std::vector<OptionSpec> table = makeOptionTable();
    return table;
}

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table = makeCommandTable();
    return table;
}

// A linear search that matches the long name or the short name. The empty check keeps a table
// entry without a short name from matching "".
const OptionSpec* findOption(const std::string& nameOrShortName) {
    for (const auto& option : optionTable()) {
        if (option.name == nameOrShortName || (!option.shortName.empty() && option.shortName == nameOrShortName)) {
            return &option;
        }
    }
    return nullptr;
}

// The longest form whose words start the positional words wins, and any words left over are the
// command's arguments. For ["settings","enable","claude"], both "settings" and "settings enable"
// match, and the longer one is chosen. An unknown first word gives nullptr.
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

// All forms sharing the first word, in table order, hidden ones included.
std::vector<const CommandSpec*> formsOf(const std::string& commandWord) {
    std::vector<const CommandSpec*> forms;
    for (const auto& form : commandTable()) {
        if (form.words.front() == commandWord) forms.push_back(&form);
    }
    return forms;
}

// The union of the options of every form of the word, in the order first met. This is the set that
// runCommandLine accepts for the command.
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
    std::string text = tr("Usage: tallywick [command] [options]") + "\n\n" +
                       tr("Tallywick shows in the terminal how much of each AI coding plan is left.") + "\n\n" +
                       tr("Commands:") + "\n";
    for (const auto& form : commandTable()) {
        // Only visible forms are listed, each help text translated at this point.
        if (!form.hidden) text += helpLine(formSyntax(form), tr(form.help.c_str()));
    }
    text += "\n" + tr("Options:") + "\n";
    for (const auto& option : optionTable()) {
        std::string help = tr(option.help.c_str());
        // Each non-global option names the commands that accept it. Repeatable ones say so as
        // well.
        if (!option.global) {
            help = formatText(
                option.repeatable ? tr("{help} (repeatable; with {commands})") : tr("{help} (with {commands})"),
                {{"help", help}, {"commands", listed(commandsAccepting(option.name))}});
        }
        text += helpLine(optionSyntax(option), help);
    }
    text += "\n" + tr("Exit status:") + "\n" + exitStatusText();
    text += "\n" + tr("Options of each command: tallywick COMMAND --help") + "\n" +
            formatText(tr("ID: {ids}"), {{"ids", productIDList(", ")}}) + "\n";
    return text;
}

// A word with no forms gets the full usage instead.
std::string commandUsageText(const std::string& commandWord) {
    auto forms = formsOf(commandWord);
    if (forms.empty()) return usageText();
    std::string text = tr("Usage:") + "\n";
    for (const auto* form : forms) {
        std::string line = "tallywick " + formSyntax(*form);
        for (const auto& name : form->options) {
            const auto* option = findOption(name);
            // Each option of the form appears in brackets with its value name, and "…" follows a
            // repeatable one. For example, status shows "[--product ID]…".
            line += " [" + option->name + (option->takesValue() ? " " + option->valueName : "") + "]" +
                    (option->repeatable ? "…" : "");
        }
        text += "  " + line + "\n";
        if (!form->help.empty()) text += "      " + tr(form->help.c_str()) + "\n";
    }
    text += "\n" + tr("Options:") + "\n";
    for (const auto& name : optionsOf(commandWord)) {
        const auto* option = findOption(name);
        std::string help = tr(option->help.c_str());
        if (option->repeatable) help = formatText(tr("{help} (repeatable)"), {{"help", help}});
        text += helpLine(optionSyntax(*option), help);
    }
    for (const auto& option : optionTable()) {
        // The global options follow the command's own, since they work with it too.
        if (option.global) text += helpLine(optionSyntax(option), tr(option.help.c_str()));
    }
    // The ID list is added only when the command's argument or one of its options completes
    // product IDs.
    bool takesIDs = std::any_of(forms.begin(), forms.end(), [](const CommandSpec* form) {
        return form->argumentCompletion == Completion::productIDs;
    });
    for (const auto& name : optionsOf(commandWord)) {
        takesIDs = takesIDs || findOption(name)->completion == Completion::productIDs;
    }
    if (takesIDs) text += "\n" + formatText(tr("ID: {ids}"), {{"ids", productIDList(", ")}}) + "\n";
    return text;
}

// Words are processed left to right. A word that is only "-" or does not start with '-' is
// positional. Options must be known, and repeats append one value each. A UsageError stops parsing
// at the first bad word.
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
        // Only long options may attach a value with '='. "--interval=60" splits into name and
        // value, while "-V=x" stays whole and is then unknown.
        if (auto equals = word.find('='); word.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            attached = word.substr(equals + 1);
        }
        const OptionSpec* option = findOption(name);
        // A value attached to an option that takes none is reported as an unknown option, quoting
        // the whole word.
        if (!option || (attached && !option->takesValue()))
            throw UsageError(formatText(tr("unknown option “{option}”"), {{"option", word}}));
        std::string value;
        if (option->takesValue()) {
            if (attached) {
                value = *attached;
            } else {
                // The next word is taken as the value even if it starts with '-'. A value option
                // at the very end is an error.
                if (i + 1 >= argc)
                    throw UsageError(formatText(tr("option {option} needs a value"), {{"option", option->name}}));
                value = argv[++i];
            }
        }
        // The value is recorded before apply runs ("" for a flag), so has() and value() see every
        // option however it was applied.
        a.options[option->name].push_back(value);
        if (option->apply) option->apply(a, value);
    }
    return a;
}

// Help is answered first, then version, and only then is a command looked up, so "--help" works
// with any words. The command's options are checked before it runs, so a stray option fails with
// exit code 2 before anything is read.
int runCommandLine(CommandContext& context) {
    const auto& args = context.arguments();
    bool helpWord = !args.positional.empty() && args.positional.front() == "help";
    if (args.help || helpWord) {
        // "tallywick help watch", "tallywick watch --help": that command's help.
        size_t at = helpWord ? 1 : 0;
        // The next word gets its own help only if it matches a form alone; otherwise the full
        // usage is printed.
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
    // A null result can only come from a nonempty positional list, because no words mean status;
    // so front() below always has a word to name.
    const CommandSpec* form = findCommand(args.positional);
    if (!form) throw UsageError(formatText(tr("unknown command “{command}”"), {{"command", args.positional.front()}}));
    const std::string& command = form->words.front();
    auto accepted = optionsOf(command);
    // Every non-global option given must be accepted by some form of this command word. The error
    // lists every command that does accept it.
    for (const auto& option : optionTable()) {
        if (option.global || !args.has(option.name)) continue;
        if (std::find(accepted.begin(), accepted.end(), option.name) == accepted.end()) {
            throw UsageError(
                formatText(tr("{option} can only be used with {commands}"),
                           {{"option", option.name}, {"commands", listedWithAnd(commandsAccepting(option.name))}}));
        }
    }
    // The first form of the word runs, which for credentials and settings is the base form
    // handling all their subforms.
    return formsOf(command).front()->run(context);
}

}  // namespace tallywick::cli
