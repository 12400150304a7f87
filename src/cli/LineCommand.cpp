#include "cli/CommandContext.h"
#include "cli/StatusBarFeed.h"
#include "model/Translation.h"
#include "ui/StatusBarFeedModel.h"

namespace tallywick::cli {

int runLine(CommandContext& context) {
    const auto& args = context.arguments();
    if (args.positional.size() > 1)
        throw UsageError(formatText(tr("{command} does not take the argument “{argument}”"),
                                    {{"command", "line"}, {"argument", args.positional[1]}}));
    std::string format = args.value("--format").value_or(StatusBarFeedModel::defaultLineFormat);
    if (auto unknown = StatusBarFeedModel::unknownPlaceholder(format)) {
        throw UsageError(
            formatText(tr("unknown placeholder “{placeholder}”. Available: {placeholders}"),
                       {{"placeholder", *unknown}, {"placeholders", listed(StatusBarFeedModel::linePlaceholders())}}));
    }
    // A status line is one line: a line feed in the format would start a second one.
    for (char& c : format) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    StatusBarFeedOptions options;
    options.once = !args.has("--watch");
    options.interval = args.interval;
    if (options.once && options.interval) throw UsageError(tr("--interval works with line only together with --watch"));
    // {reset} counts down by the minute, so a watched line with it is recomputed each minute.
    options.minuteTicks = format.find("{reset}") != std::string::npos;
    return runStatusBarFeed(context, options, [format](const UsageDashboardStore& store) -> std::optional<std::string> {
        auto feed = StatusBarFeedModel::make(store);
        if (!feed.hasRefreshed) return std::nullopt;
        return feed.line(format);
    });
}

}  // namespace tallywick::cli
