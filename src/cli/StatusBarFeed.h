#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli/CommandContext.h"

namespace tallywick::cli {

// How a status-bar feed (waybar, line) runs.
struct StatusBarFeedOptions {
    bool once = false;               // one refresh, one line, exit
    std::optional<double> interval;  // refresh on this interval instead of the preference's
    bool minuteTicks = false;        // also recompute at each minute (for countdown texts)
};

// Prints what `render` makes of the store, one line at a time, and only when it differs from
// the line printed last; `render` returns nothing while there is nothing to show yet. Between
// changes it sleeps in poll() without any timer, so an idle feed never wakes up. It ends
// quietly (exit code 0) when its reader goes away (a closed pipe) or on SIGINT, SIGTERM or
// SIGHUP. With `once`, its exit code is that of a refresh (cli/ProductStates: 1 when no product
// could be read, or any one with --strict).
int runStatusBarFeed(CommandContext& context, const StatusBarFeedOptions& options,
                     const std::function<std::optional<std::string>(const UsageDashboardStore&)>& render);

}  // namespace tallywick::cli
