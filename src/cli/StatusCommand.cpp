/*
 * Implements the status command: it builds a store for the chosen products, refreshes it once,
 * then prints either the status JSON document or the rendered panel. On a terminal it shows a
 * passing progress note on the error stream. Its exit code comes from the products' refresh
 * outcomes.
 */
#include <unistd.h>

#include <ostream>

#include "cli/CommandContext.h"
#include "cli/PanelText.h"
#include "cli/ProductStates.h"
#include "cli/StatusJson.h"
#include "model/Translation.h"
#include "platform/FreedesktopNotifications.h"
#include "store/QuotaAlertMonitor.h"

namespace tallywick::cli {

// Does nothing when the store has no quota alert monitor.
void enableDesktopAlerts(UsageDashboardStore& store) {
    if (auto* alerts = store.quotaAlerts()) alerts->setDelivery(std::make_shared<FreedesktopNotifications>());
}

int runStatus(CommandContext& context) {
    const auto& args = context.arguments();
    if (args.positional.size() > 1)
        throw UsageError(formatText(tr("{command} does not take the argument “{argument}”"),
                                    {{"command", "status"}, {"argument", args.positional[1]}}));
    auto store = context.makeStore(false, args.products);
    if (args.has("--notify")) enableDesktopAlerts(*store);
    // Progress goes only to a terminal and never with --json, so piped or scripted error output
    // stays free of it.
    bool showProgress = isatty(STDERR_FILENO) && !args.json;
    if (showProgress) context.err() << tr("Refreshing…") << std::flush;
    store->refreshAll(args.has("--refresh") ? RefreshTrigger::manual : RefreshTrigger::automatic);
    // A carriage return and erase-line remove the progress text before the real output follows.
    if (showProgress) context.err() << "\r\x1b[K" << std::flush;
    if (args.json) {
        context.out() << statusDocument(*store, args.products).dump(2) << "\n";
    } else {
        context.out() << renderPanel(MenuBarPanelModel::make(*store), context.terminal());
    }
    return refreshExitCode(productOutcomes(*store, args.products), args.has("--strict"));
}

}  // namespace tallywick::cli
