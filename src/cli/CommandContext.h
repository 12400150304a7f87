#pragma once

#include <chrono>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/StoreFactory.h"
#include "cli/Terminal.h"
#include "model/TallywickError.h"

namespace tallywick::cli {

// Wrong words on the command line: exit code 2.
class UsageError : public TallywickError {
public:
    using TallywickError::TallywickError;
};

// The requested action failed: exit code 1 (the message is already printed).
struct ActionFailed {
    int code = 1;
};

// Everything after the program name: the words, and the options as the command table
// (cli/CommandTable) parsed them.
struct Arguments {
    std::vector<std::string> positional;  // the command and its words
    bool demo = false;
    bool noColor = false;
    bool json = false;
    bool help = false;
    bool version = false;
    std::set<ProductID> products;
    std::optional<double> interval;
    // Every option given, by its long name, with its values in the order given ("" for an
    // option without a value).
    std::map<std::string, std::vector<std::string>> options;

    bool has(const std::string& option) const { return options.count(option) > 0; }
    // The last value given, if the option was given.
    std::optional<std::string> value(const std::string& option) const {
        auto it = options.find(option);
        if (it == options.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }
};

// Parses the command line with the command table (cli/CommandTable.cpp).
Arguments parseArguments(int argc, char** argv);
// A ProductID raw value, or a UsageError listing the valid ones.
ProductID parseProductID(const std::string& raw);

// Names in a sentence: "a, b, c" (Chinese "a、b、c"), and "a, b and c" (Chinese "a、b 和 c").
std::string listed(const std::vector<std::string>& items);
std::string listedWithAnd(const std::vector<std::string>& items);

// What a command works with: its arguments, the terminal, and the store or preferences
// built the way the arguments ask.
class CommandContext {
public:
    CommandContext(Arguments arguments, std::ostream& out, std::ostream& err);

    const Arguments& arguments() const { return arguments_; }
    const Terminal& terminal() const { return terminal_; }
    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }

    // The store over the user's preferences and credentials (fixtures with --demo).
    std::unique_ptr<UsageDashboardStore> makeStore(bool startsAutoRefresh, std::set<ProductID> products,
                                                   std::shared_ptr<TelemetryReporting> telemetry = nullptr);
    // A store for commands that only look (credentials list, feedback): it refreshes nothing and
    // neither opens nor creates the reading store or the usage history.
    std::unique_ptr<UsageDashboardStore> makeLookingStore(std::set<ProductID> products);
    // Sources slower than this are shown from their kept readings (status-bar feeds).
    void setAnswerWithin(std::chrono::milliseconds bound) { answerWithin_ = bound; }
    // The application's telemetry reporter (a no-op while analytics is not configured).
    std::shared_ptr<TelemetryReporting> telemetryReporter();
    // The user's preferences file, opened once.
    std::shared_ptr<UserDefaults> preferences();
    // Prints the failure to persist preferences, if the last write failed; true when it did.
    bool reportPreferencesWriteError();

private:
    Arguments arguments_;
    Terminal terminal_;
    std::ostream& out_;
    std::ostream& err_;
    std::shared_ptr<UserDefaults> preferences_;
    std::optional<std::chrono::milliseconds> answerWithin_;
};

// Commands: each returns the exit code.
int runStatus(CommandContext& context);
int runWatch(CommandContext& context);
int runCredentials(CommandContext& context);
int runSettings(CommandContext& context);
int runDetail(CommandContext& context);
int runDoctor(CommandContext& context);
int runFeedback(CommandContext& context);
int runStatuslineSummary(CommandContext& context);
int runWaybar(CommandContext& context);
int runLine(CommandContext& context);
int runMetrics(CommandContext& context);
int runCompletions(CommandContext& context);
int runHistory(CommandContext& context);
int runManualReference(CommandContext& context);

}  // namespace tallywick::cli
