#pragma once

#include <iosfwd>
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

// Everything after the program name, with the options every command shares taken out.
struct Arguments {
    std::vector<std::string> positional;  // the command and its words
    bool demo = false;
    bool noColor = false;
    bool json = false;
    std::set<ProductID> products;
    std::optional<double> interval;
};

Arguments parseArguments(int argc, char** argv);
// A ProductID raw value, or a UsageError listing the valid ones.
ProductID parseProductID(const std::string& raw);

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
};

// Commands: each returns the exit code.
int runStatus(CommandContext& context);
int runWatch(CommandContext& context);
int runCredentials(CommandContext& context);
int runSettings(CommandContext& context);
int runDetail(CommandContext& context);
int runFeedback(CommandContext& context);
int runStatuslineSummary(CommandContext& context);

}  // namespace tallywick::cli
