#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tallywick::cli {

struct Arguments;
class CommandContext;

// What completes a value or an argument word.
enum class Completion {
    none,        // free text: nothing to offer
    productIDs,  // the ProductID raw values
    choices,     // the listed words
};

// One option of the command line. Every option is parsed the same way for every command
// (`--name VALUE` or `--name=VALUE`); the commands that accept it list its name.
struct OptionSpec {
    std::string name;       // "--product"
    std::string shortName;  // "-h", or empty
    std::string valueName;  // "ID", "SECONDS"; empty for an option without a value
    std::string help;       // one line for --help
    Completion completion = Completion::none;
    std::vector<std::string> choices;  // with Completion::choices
    bool repeatable = false;           // shown as "…" in the usage line
    bool global = false;               // accepted by every command (--demo, --no-color, …)
    // Checks the value (empty for an option without one) and keeps it where the commands
    // read it; throws UsageError for a bad value. May be empty: Arguments::options has it.
    std::function<void(Arguments&, const std::string& value)> apply;

    bool takesValue() const { return !valueName.empty(); }
};

// One form of a command: the words that select it, what follows them, and what it accepts.
// The first form of a command word carries the function that runs every form of it; later
// forms ({"settings", "interval"}) describe sub-words for the help and the completions, and
// the command's function reads them from Arguments::positional.
struct CommandSpec {
    std::vector<std::string> words;  // {"credentials", "set"}
    std::string argumentSyntax;      // what follows the words in the help: "ID", "ID…", "on|off"
    Completion argumentCompletion = Completion::none;
    std::vector<std::string> argumentChoices;  // with Completion::choices
    bool repeatsArgument = false;              // "ID…": more than one word may follow
    std::vector<std::string> options;          // the options this form accepts, by long name
    std::string help;                          // one line for --help
    std::function<int(CommandContext&)> run;   // on the first form of each command word
    bool hidden = false;                       // left out of --help and the completions
};

// Every option, in the order --help lists them.
const std::vector<OptionSpec>& optionTable();
// Every command form, in the order --help lists them.
const std::vector<CommandSpec>& commandTable();

const OptionSpec* findOption(const std::string& nameOrShortName);
// The deepest form whose words start `positional` (an empty list means "status"); null when
// the first word is no command.
const CommandSpec* findCommand(const std::vector<std::string>& positional);
// Every form of one command word, in table order.
std::vector<const CommandSpec*> formsOf(const std::string& commandWord);
// The long names of the options a command word accepts (beyond the global ones).
std::vector<std::string> optionsOf(const std::string& commandWord);

// The whole help text, and one command's.
std::string usageText();
std::string commandUsageText(const std::string& commandWord);

// Parses, checks and runs the command line of `context`; returns the exit code. Throws
// UsageError for wrong words.
int runCommandLine(CommandContext& context);

}  // namespace tallywick::cli
