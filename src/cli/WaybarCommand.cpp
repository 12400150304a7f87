#include <nlohmann/json.hpp>

#include "cli/CommandContext.h"
#include "cli/StatusBarFeed.h"
#include "model/Translation.h"
#include "ui/StatusBarFeedModel.h"

namespace tallywick::cli {

namespace {

// waybar reads text and tooltip as Pango markup.
std::string markupEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// One JSON object per line, as waybar's custom module reads it with "return-type": "json".
std::string waybarLine(const StatusBarFeedModel& feed) {
    // Stale numbers add the class "stale" (waybar takes a list of classes), so a style can
    // dim them.
    nlohmann::json classes =
        feed.stale ? nlohmann::json::array({feed.className(), "stale"}) : nlohmann::json(feed.className());
    nlohmann::json line{{"text", markupEscaped(feed.text)},
                        {"tooltip", markupEscaped(feed.tooltip())},
                        {"class", classes},
                        {"percentage", feed.percentage}};
    // A vendor's message may carry bytes that are not UTF-8: they must not end the feed.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int runWaybar(CommandContext& context) {
    const auto& args = context.arguments();
    if (args.positional.size() > 1)
        throw UsageError(formatText(tr("{command} does not take the argument “{argument}”"),
                                    {{"command", "waybar"}, {"argument", args.positional[1]}}));
    StatusBarFeedOptions options;
    options.once = args.has("--once");
    options.interval = args.interval;
    if (options.once && options.interval) throw UsageError(tr("--interval cannot be used together with --once"));
    return runStatusBarFeed(context, options, [](const UsageDashboardStore& store) -> std::optional<std::string> {
        auto feed = StatusBarFeedModel::make(store);
        if (!feed.hasRefreshed) return std::nullopt;
        return waybarLine(feed);
    });
}

}  // namespace tallywick::cli
