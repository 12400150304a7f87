/*
 * Generates shell completion scripts for bash, zsh and fish, and a troff reference of the commands
 * and options, all read from the option and command tables. completionData walks both tables once
 * and collects the product IDs, the options that take a value, the global options, each command
 * word's options, and the word nodes keyed by the words typed so far. Each script generator turns
 * that data into one shell function with the same three-way choice: complete an option's value,
 * then an option name for the first typed word, then the next word for the typed words.
 * runCompletions and runManualReference check the positional word count, then write the text to
 * the context's output and return 0.
 */
#include "cli/Completions.h"

#include <algorithm>
#include <ostream>

#include "cli/CommandContext.h"
#include "cli/CommandTable.h"
#include "model/Enumerations.h"
#include "model/Translation.h"

namespace tallywick::cli {

namespace {

// One word to offer, with the help line that zsh and fish show beside it; the help may be empty.
struct Candidate {
    std::string word;
    std::string help;
};

// What to offer after some words: the words typed so far ("settings order"), and whether
// more words may already follow them (an argument that repeats).
struct WordNode {
    // The typed words joined by single spaces; empty for the first word after the program name.
    std::string key;
    // True when the node matches its key followed by any further words, so a repeating argument
    // keeps offering its values.
    bool orMore = false;
    std::vector<Candidate> candidates;
};

// Everything the three scripts need, read from the command table.
struct CompletionData {
    std::vector<std::string> productIDs;
    std::vector<const OptionSpec*> valueOptions;  // options that take a value
    std::vector<const OptionSpec*> globalOptions;
    // One entry per command word in first-seen table order, holding the options of all its forms
    // without duplicates.
    std::vector<std::pair<std::string, std::vector<const OptionSpec*>>> commandOptions;  // by command word
    std::vector<WordNode> nodes;
};

// Joins the first `count` words with single spaces; count 0 gives the empty key of the top level,
// and {"settings", "order"} with count 1 gives "settings".
std::string joined(const std::vector<std::string>& words, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (i ? " " : "") + words[i];
    return text;
}

// Nodes are told apart by key and orMore together, so "credentials" and "credentials …" stay
// separate. A word already present is not added again, and only gets the new help when it had
// none. For example, a {"settings", "interval"} form listed before {"settings"} adds "settings"
// with empty help, and the later form fills it in.
void addCandidate(std::vector<WordNode>& nodes, const std::string& key, bool orMore, Candidate candidate) {
    auto node =
        std::find_if(nodes.begin(), nodes.end(), [&](const WordNode& n) { return n.key == key && n.orMore == orMore; });
    if (node == nodes.end()) {
        nodes.push_back({key, orMore, {}});
        node = nodes.end() - 1;
    }
    auto existing = std::find_if(node->candidates.begin(), node->candidates.end(),
                                 [&](const Candidate& c) { return c.word == candidate.word; });
    if (existing == node->candidates.end()) {
        node->candidates.push_back(std::move(candidate));
    } else if (existing->help.empty()) {
        existing->help = candidate.help;
    }
}

// An empty result means free text; the generators then write no case for that option, so nothing
// is offered.
std::vector<std::string> valuesOf(Completion completion, const std::vector<std::string>& choices,
                                  const std::vector<std::string>& productIDs) {
    if (completion == Completion::productIDs) return productIDs;
    if (completion == Completion::choices) return choices;
    return {};
}

CompletionData completionData() {
    CompletionData data;
    // Read once and reused for every option and argument that completes product IDs.
    for (auto id : allCases<ProductID>()) data.productIDs.emplace_back(rawValue(id));
    for (const auto& option : optionTable()) {
        if (option.takesValue()) data.valueOptions.push_back(&option);
        if (option.global) data.globalOptions.push_back(&option);
    }
    for (const auto& form : commandTable()) {
        if (form.hidden) continue;
        const auto& words = form.words;
        // The k-th word becomes a candidate under the first k words; only a form's last word
        // carries its help. {"credentials", "set"} adds "credentials" under "" and "set", with the
        // help, under "credentials".
        for (size_t k = 0; k < words.size(); ++k) {
            bool last = k + 1 == words.size();
            addCandidate(data.nodes, joined(words, k), false, {words[k], last ? tr(form.help.c_str()) : ""});
        }
        // Argument values go under the key of all the form's words; a repeating argument also gets
        // an orMore node, so values are offered again after one has been typed.
        for (const auto& value : valuesOf(form.argumentCompletion, form.argumentChoices, data.productIDs)) {
            addCandidate(data.nodes, joined(words, words.size()), false, {value, ""});
            if (form.repeatsArgument) addCandidate(data.nodes, joined(words, words.size()), true, {value, ""});
        }
        // Forms that share a first word pool their options into one entry, which is created even
        // when the form accepts no options.
        auto command = std::find_if(data.commandOptions.begin(), data.commandOptions.end(),
                                    [&](const auto& entry) { return entry.first == words.front(); });
        if (command == data.commandOptions.end()) {
            data.commandOptions.push_back({words.front(), {}});
            command = data.commandOptions.end() - 1;
        }
        for (const auto& name : form.options) {
            const auto* option = findOption(name);
            if (std::find(command->second.begin(), command->second.end(), option) == command->second.end()) {
                command->second.push_back(option);
            }
        }
    }
    return data;
}

// A single-quoted word for bash and zsh.
std::string shellQuoted(const std::string& text) {
    // Each quote becomes '\'' (close the quote, an escaped quote, reopen), so it's gives
    // 'it'\''s'.
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A single-quoted word for fish, where a backslash also needs escaping.
std::string fishQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string words(const std::vector<Candidate>& candidates) {
    std::string text;
    for (const auto& c : candidates) text += (text.empty() ? "" : " ") + c.word;
    return text;
}

// Only long names are offered; short names are never completed.
std::vector<Candidate> optionCandidates(const std::vector<const OptionSpec*>& options) {
    std::vector<Candidate> candidates;
    for (const auto* option : options) candidates.push_back({option->name, tr(option->help.c_str())});
    return candidates;
}

std::vector<std::string> valueOptionNames(const CompletionData& data) {
    std::vector<std::string> names;
    for (const auto* option : data.valueOptions) names.push_back(option->name);
    return names;
}

std::string alternatives(const std::vector<std::string>& names, const std::string& separator) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

// The options of the command named by the first word typed ("status" when none is).
std::vector<std::pair<std::string, std::vector<Candidate>>> optionCases(const CompletionData& data) {
    // Each command word's own options come first, followed by every global option, so a command
    // with no options of its own still offers the globals.
    std::vector<std::pair<std::string, std::vector<Candidate>>> cases;
    for (const auto& [command, options] : data.commandOptions) {
        auto candidates = optionCandidates(options);
        auto globals = optionCandidates(data.globalOptions);
        candidates.insert(candidates.end(), globals.begin(), globals.end());
        cases.push_back({command, candidates});
    }
    return cases;
}

// In the generated function, bash splits "--product=co" into "--product", "=", "co". The scan
// skips the "=", the value option sets expect, and a current word of "=" is cleared so every value
// matches. Words after a value option are its values and are not counted as typed words.
std::string bashScript(const CompletionData& data) {
    std::string s =
        "# bash completion for tallywick                           -*- shell-script -*-\n"
        "# Generated by `tallywick completions bash` from the program's command table.\n\n"
        "_tallywick() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
        "    local -a typed=()\n"
        "    local i w expect=\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        w=${COMP_WORDS[i]}\n"
        "        [[ $w == = ]] && continue  # bash splits --option=value at the =\n"
        "        if [[ -n $expect ]]; then expect=; continue; fi\n"
        "        case $w in\n"
        "            " +
        alternatives(valueOptionNames(data), "|") +
        ") expect=$w ;;\n"
        "            -*) ;;\n"
        "            *) typed+=(\"$w\") ;;\n"
        "        esac\n"
        "    done\n"
        "    [[ $cur == = ]] && cur=\n"
        "    local candidates=\n"
        "    if [[ -n $expect ]]; then\n"
        "        case $expect in\n";
    // A value option without completable values gets no case; candidates stays empty and compgen
    // offers nothing.
    for (const auto* option : data.valueOptions) {
        auto values = valuesOf(option->completion, option->choices, data.productIDs);
        if (values.empty()) continue;
        s += "            " + option->name + ") candidates=" + shellQuoted(alternatives(values, " ")) + " ;;\n";
    }
    s += "        esac\n"
         "    elif [[ $cur == -* ]]; then\n"
         "        case ${typed[0]:-status} in\n";
    // Chosen by the first typed word, or "status" when none is typed yet; an unknown word falls to
    // the globals-only case.
    for (const auto& [command, candidates] : optionCases(data)) {
        s += "            " + command + ") candidates=" + shellQuoted(words(candidates)) + " ;;\n";
    }
    s += "            *) candidates=" + shellQuoted(words(optionCandidates(data.globalOptions))) +
         " ;;\n"
         "        esac\n"
         "    else\n"
         "        case \"${typed[*]}\" in\n";
    // The quoted key matches the typed words exactly, and the empty key matches when none are
    // typed. An orMore node appends an unquoted * after "key ", so "'status '*" matches any
    // further words but not "status" alone.
    for (const auto& node : data.nodes) {
        s += "            " + (node.orMore ? shellQuoted(node.key + " ") + "*" : shellQuoted(node.key)) +
             ") candidates=" + shellQuoted(words(node.candidates)) + " ;;\n";
    }
    s += "        esac\n"
         "    fi\n"
         "    COMPREPLY=($(compgen -W \"$candidates\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _tallywick tallywick\n";
    return s;
}

// "word:help" entries for zsh's _describe.
std::string zshEntries(const std::vector<Candidate>& candidates) {
    std::string text;
    for (const auto& c : candidates) {
        std::string entry = c.word;
        // Entries without help leave out the colon, so _describe shows the bare word.
        if (!c.help.empty()) entry += ":" + c.help;
        text += (text.empty() ? "" : " ") + shellQuoted(entry);
    }
    return text;
}

// zsh's words array is 1-based with the program name at 1, so the scan starts at 2 and typed[1] is
// the first command word. For a current word like --product=co, expect is taken from the part
// before "=", and compset -P strips through the "=" so the values complete after it.
std::string zshScript(const CompletionData& data) {
    std::string s =
        "#compdef tallywick\n"
        "# zsh completion for tallywick; generated by `tallywick completions zsh` from the program's\n"
        "# command table.\n\n"
        "_tallywick() {\n"
        "    local cur=${words[CURRENT]}\n"
        "    local -a typed candidates\n"
        "    local i w expect=\n"
        "    for ((i = 2; i < CURRENT; i++)); do\n"
        "        w=${words[i]}\n"
        "        if [[ -n $expect ]]; then expect=; continue; fi\n"
        "        case $w in\n"
        "            (" +
        alternatives(valueOptionNames(data), "|") +
        ") expect=$w ;;\n"
        "            (-*) ;;\n"
        "            (*) typed+=(\"$w\") ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $expect && $cur == --*=* ]]; then\n"
        "        expect=${cur%%=*}\n"
        "        compset -P '*='\n"
        "    fi\n"
        "    if [[ -n $expect ]]; then\n"
        "        case $expect in\n";
    for (const auto* option : data.valueOptions) {
        auto values = valuesOf(option->completion, option->choices, data.productIDs);
        if (values.empty()) continue;
        std::vector<Candidate> candidates;
        for (const auto& v : values) candidates.push_back({v, ""});
        s += "            (" + option->name + ") candidates=(" + zshEntries(candidates) + ") ;;\n";
    }
    s += "        esac\n"
         "        (( ${#candidates} )) && _describe -t values 'value' candidates\n"
         "        return\n"
         "    fi\n"
         "    if [[ $cur == -* ]]; then\n"
         "        case ${typed[1]:-status} in\n";
    for (const auto& [command, candidates] : optionCases(data)) {
        s += "            (" + command + ") candidates=(" + zshEntries(candidates) + ") ;;\n";
    }
    s += "            (*) candidates=(" + zshEntries(optionCandidates(data.globalOptions)) +
         ") ;;\n"
         "        esac\n"
         "        _describe -t options 'option' candidates\n"
         "        return\n"
         "    fi\n"
         "    case \"${typed[*]}\" in\n";
    for (const auto& node : data.nodes) {
        s += "        (" + (node.orMore ? shellQuoted(node.key + " ") + "*" : shellQuoted(node.key)) +
             ") candidates=(" + zshEntries(node.candidates) + ") ;;\n";
    }
    s += "    esac\n"
         "    (( ${#candidates} )) && _describe -t commands 'command' candidates\n"
         "}\n\n"
         "_tallywick \"$@\"\n";
    return s;
}

// printf arguments for fish: word, tab, help, one candidate per line.
// `withPrefix`: each word follows the value of $prefix ("--product=" while completing
// "--product=co"), in double quotes, so that an empty prefix still gives the word.
std::string fishPrint(const std::vector<Candidate>& candidates, bool withPrefix = false) {
    // printf repeats its format for each word and help pair, printing one "word<TAB>help" line per
    // candidate; fish shows the text after the tab as the description.
    std::string text = "printf '%s\\t%s\\n'";
    for (const auto& c : candidates) {
        text += std::string(" ") + (withPrefix ? "\"$prefix\"" : "") + fishQuoted(c.word) + " " + fishQuoted(c.help);
    }
    return text;
}

// The generated function takes the tokens before the cursor from commandline -opc, drops the
// program name, and reads the current token with -ct. When that token is --option=partial, prefix
// holds "--option=" and each value is printed after it, because fish matches candidates against
// the whole token.
std::string fishScript(const CompletionData& data) {
    std::string valueNames;
    for (const auto& name : valueOptionNames(data)) valueNames += " " + name;
    std::string s =
        "# fish completion for tallywick; generated by `tallywick completions fish` from the program's\n"
        "# command table.\n\n"
        "function __tallywick_complete\n"
        "    set -l tokens (commandline -opc)\n"
        "    set -e tokens[1]\n"
        "    set -l cur (commandline -ct)\n"
        "    set -l typed\n"
        "    set -l expect\n"
        "    set -l prefix\n"
        "    for w in $tokens\n"
        "        if test -n \"$expect\"\n"
        "            set expect\n"
        "            continue\n"
        "        end\n"
        "        switch $w\n"
        "            case" +
        valueNames +
        "\n"
        "                set expect $w\n"
        "            case '-*'\n"
        "            case '*'\n"
        "                set -a typed $w\n"
        "        end\n"
        "    end\n"
        "    if test -z \"$expect\"; and string match -q -- '--*=*' $cur\n"
        "        set expect (string split -m 1 = -- $cur)[1]\n"
        "        set prefix \"$expect=\"\n"
        "    end\n"
        "    if test -n \"$expect\"\n"
        "        switch $expect\n";
    for (const auto* option : data.valueOptions) {
        auto values = valuesOf(option->completion, option->choices, data.productIDs);
        if (values.empty()) continue;
        std::vector<Candidate> candidates;
        for (const auto& v : values) candidates.push_back({v, ""});
        // fishPrint is called with the prefix here only; option names and command words are
        // printed bare.
        s += "            case " + option->name + "\n                " + fishPrint(candidates, true) + "\n";
    }
    s += "        end\n"
         "        return\n"
         "    end\n"
         "    if string match -q -- '-*' $cur\n"
         "        set -l command $typed[1]\n"
         "        test -n \"$command\"; or set command status\n"
         "        switch $command\n";
    for (const auto& [command, candidates] : optionCases(data)) {
        s += "            case " + fishQuoted(command) + "\n                " + fishPrint(candidates) + "\n";
    }
    s += "            case '*'\n                " + fishPrint(optionCandidates(data.globalOptions)) +
         "\n"
         "        end\n"
         "        return\n"
         "    end\n"
         "    switch \"$typed\"\n";
    // The switch compares the typed words joined by spaces; fishQuoted keeps each key literal,
    // while a trailing '*' globs any further words.
    for (const auto& node : data.nodes) {
        s += "        case " + (node.orMore ? fishQuoted(node.key + " ") + "'*'" : fishQuoted(node.key)) +
             "\n            " + fishPrint(node.candidates) + "\n";
    }
    s += "    end\n"
         "end\n\n"
         "complete -c tallywick -f -a '(__tallywick_complete)'\n";
    return s;
}

// Text for troff: backslashes and hyphens escaped, no control character at a line start.
std::string troff(const std::string& text) {
    // \e prints a backslash and \- a minus sign. The check below sees the escaped text, so only a
    // leading "." or "'" from the input gets the zero-width \& that keeps troff from reading the
    // line as a request; ".x" becomes "\&.x".
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string troffOption(const OptionSpec& option) {
    // Bold names with the value name in italics, e.g. \fB\-h\fR, \fB\-\-help\fR \fIID\fR once
    // escaped.
    std::string text = "\\fB" + troff(option.name) + "\\fR";
    if (!option.shortName.empty()) text = "\\fB" + troff(option.shortName) + "\\fR, " + text;
    if (option.takesValue()) text += " \\fI" + troff(option.valueName) + "\\fR";
    return text;
}

}  // namespace

std::string manualReference() {
    // Each visible form becomes a .TP tagged paragraph with its words in bold, its argument syntax
    // in italics, its help, and its options on a line after .br. The OPTIONS section lists the
    // whole option table, and a closing paragraph lists the product IDs.
    std::string s = ".SH COMMANDS\n";
    for (const auto& form : commandTable()) {
        if (form.hidden) continue;
        std::string words;
        for (const auto& word : form.words) words += (words.empty() ? "" : " ") + word;
        s += ".TP\n\\fB" + troff(words) + "\\fR";
        if (!form.argumentSyntax.empty()) s += " \\fI" + troff(form.argumentSyntax) + "\\fR";
        s += "\n" + troff(tr(form.help.c_str())) + "\n";
        if (!form.options.empty()) {
            std::vector<std::string> options;
            for (const auto& name : form.options) options.push_back(troffOption(*findOption(name)));
            s += ".br\n" + formatText(tr("Options: {options}"), {{"options", listed(options)}}) + "\n";
        }
    }
    s += ".SH OPTIONS\n";
    for (const auto& option : optionTable()) {
        std::string help = troff(tr(option.help.c_str()));
        // The translated help is escaped before it is put into the template, so only the help text
        // passes through troff().
        if (option.repeatable) help = formatText(tr("{help} (repeatable)"), {{"help", help}});
        s += ".TP\n" + troffOption(option) + "\n" + help + "\n";
    }
    std::vector<std::string> ids;
    for (auto id : allCases<ProductID>()) ids.push_back(troff(std::string(rawValue(id))));
    // TRANSLATORS: troff: \fI…\fR sets ID in italics.
    s += ".PP\n" + formatText(tr("\\fIID\\fR is a product ID: {ids}."), {{"ids", listed(ids)}}) + "\n";
    return s;
}

int runManualReference(CommandContext& context) {
    // positional holds the command word itself, so "manual-reference x" has two words and is
    // refused.
    if (context.arguments().positional.size() > 1) {
        throw UsageError(formatText(tr("{command} takes no arguments"), {{"command", "manual-reference"}}));
    }
    context.out() << manualReference();
    return 0;
}

const std::vector<std::string>& completionShells() {
    static const std::vector<std::string> shells{"bash", "zsh", "fish"};
    return shells;
}

// The data is rebuilt on every call, even for an unknown shell, which throws UsageError after the
// three names are compared.
std::string completionScript(const std::string& shell) {
    auto data = completionData();
    if (shell == "bash") return bashScript(data);
    if (shell == "zsh") return zshScript(data);
    if (shell == "fish") return fishScript(data);
    throw UsageError(formatText(tr("unsupported shell “{shell}”. Supported: {shells}"),
                                {{"shell", shell}, {"shells", listed(completionShells())}}));
}

int runCompletions(CommandContext& context) {
    const auto& words = context.arguments().positional;
    // Exactly the command word and one shell name; completionScript rejects any other name.
    if (words.size() != 2)
        throw UsageError(formatText(tr("usage: {syntax}"), {{"syntax", "tallywick completions bash|zsh|fish"}}));
    context.out() << completionScript(words[1]);
    return 0;
}

}  // namespace tallywick::cli
