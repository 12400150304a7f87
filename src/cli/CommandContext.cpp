/*
 * Holds what each CLI command needs: the parsed arguments, a Terminal whose colour is decided once
 * at construction, and the output and error streams. It also hands out preferences and stores. The
 * preferences file opens lazily on first request and is shared by every store made afterwards.
 * makeStore builds a refreshing store. makeLookingStore builds one that keeps no history on disk
 * and shares no readings. Telemetry is configured once per process before any reporter is handed
 * out.
 */
#include "cli/CommandContext.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <ostream>

#include "BuildInfo.h"
#include "app/AnalyticsTelemetryReporter.h"
#include "model/Enumerations.h"
#include "model/Translation.h"
#include "platform/CurlHttpTransport.h"

namespace tallywick::cli {

namespace {

// In allCases order, for the unknown-ID message.
std::string validProductIDs() {
    std::string list;
    for (auto id : allCases<ProductID>()) {
        if (!list.empty()) list += ", ";
        list += rawValue(id);
    }
    return list;
}

// Any NO_COLOR value, even an empty one, turns colour off, as does TERM=dumb. Otherwise colour is
// used only when standard output is a terminal.
bool colorAllowed(const Arguments& arguments) {
    if (arguments.noColor || std::getenv("NO_COLOR")) return false;
    const char* term = std::getenv("TERM");
    if (term && std::string(term) == "dumb") return false;
    return isatty(STDOUT_FILENO);
}

}  // namespace

ProductID parseProductID(const std::string& raw) {
    if (auto id = fromRawValue<ProductID>(raw)) return *id;
    throw UsageError(
        formatText(tr("unknown product ID “{id}”. Valid IDs: {ids}"), {{"id", raw}, {"ids", validProductIDs()}}));
}

std::string listed(const std::vector<std::string>& items) {
    std::string text;
    // The separator comes from trc, so each language joins names its own way.
    for (const auto& item : items) text += (text.empty() ? "" : trc("between names", ", ")) + item;
    return text;
}

std::string listedWithAnd(const std::vector<std::string>& items) {
    // Lists of zero or one item need no "and". For ["a","b","c"], the first two are listed as "a,
    // b" and the last is joined as "a, b and c".
    if (items.size() < 2) return listed(items);
    return formatText(
        tr("{names} and {last}"),
        {{"names", listed(std::vector<std::string>(items.begin(), items.end() - 1))}, {"last", items.back()}});
}

CommandContext::CommandContext(Arguments arguments, std::ostream& out, std::ostream& err)
    : arguments_(std::move(arguments)), terminal_(colorAllowed(arguments_)), out_(out), err_(err) {}

std::shared_ptr<UserDefaults> CommandContext::preferences() {
    // Opened on first use and kept, so every store and the write-error report share one
    // preferences object.
    if (!preferences_) preferences_ = makeApplicationPreferences();
    return preferences_;
}

bool CommandContext::reportPreferencesWriteError() {
    // If preferences were never opened, there was no write to fail.
    if (!preferences_) return false;
    if (auto error = preferences_->lastWriteError()) {
        err_ << "tallywick: " << *error << "\n";
        return true;
    }
    return false;
}

std::unique_ptr<UsageDashboardStore> CommandContext::makeStore(bool startsAutoRefresh, std::set<ProductID> products,
                                                               std::shared_ptr<TelemetryReporting> telemetry) {
    StoreOptions options;
    options.demo = arguments_.demo;
    options.products = std::move(products);
    options.startsAutoRefresh = startsAutoRefresh;
    options.userDefaults = preferences();
    // The answer bound is unset unless setAnswerWithin was called before this.
    options.answerWithin = answerWithin_;
    if (!telemetry) telemetry = telemetryReporter();
    return makeUsageDashboardStore(std::move(telemetry), options);
}

std::unique_ptr<UsageDashboardStore> CommandContext::makeLookingStore(std::set<ProductID> products) {
    StoreOptions options;
    options.demo = arguments_.demo;
    options.products = std::move(products);
    // Looking stores refresh nothing, share no readings with other processes, and keep history
    // only in memory.
    options.startsAutoRefresh = false;
    options.userDefaults = preferences();
    options.sharesReadings = false;
    options.usageHistory = UsageHistory::inMemory();
    return makeUsageDashboardStore(telemetryReporter(), options);
}

std::shared_ptr<TelemetryReporting> CommandContext::telemetryReporter() {
    // The same reporter as the tray application, configured the same way; the launch
    // warning belongs to the tray application and is not printed here.
    static std::once_flag configured;
    // Configuration runs once per process, however many reporters are requested; each call still
    // returns a new reporter.
    std::call_once(configured, [] {
        configureAnalyticsAtLaunch(AnalyticsClient::shared(), analyticsConfigurationCandidates(), build::applicationID,
                                   [] { return std::make_shared<CurlHttpTransport>(); });
    });
    return std::make_shared<AnalyticsTelemetryReporter>();
}

}  // namespace tallywick::cli
